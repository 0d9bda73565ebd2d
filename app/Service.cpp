/*
 * Chooses, once at construction, between the configured service and an in-process sandbox, and
 * answers every later question from that choice. sandbox_ is non-null exactly when the sandbox is
 * in use, and each method branches on it.
 */
#include "Service.h"

#include "Sandbox.h"

namespace corvane::app {

namespace {

constexpr const char* kSampleEmail = "someone@example.com";

}  // namespace

TService::TService(const TSettings& Settings, bool ForceSandbox) : settings_(Settings) {
  // An empty API key alone selects the sandbox, whatever URLs are configured.
  if (ForceSandbox || settings_.ApiKey.empty()) sandbox_ = std::make_unique<sandbox::TSandbox>();
}

TService::~TService() = default;

TSession TService::NewSession() const {
  TSession Session;
  Session.Signing = settings_.Signing;
  Session.CaFile = settings_.CaFile;
  Session.TextMode = settings_.TextMode;
  Session.Retries = settings_.Retries;
  Session.CallsPerHour = settings_.CallsPerHour;
  // The keys and all three endpoints come from the same branch, so a session never mixes sandbox
  // keys with configured URLs. Signing, CA file, text mode and limits always come from the
  // settings.
  if (sandbox_) {
    Session.ApiKey = sandbox_->ApiKey();
    Session.SharedSecret = sandbox_->SharedSecret();
    Session.RestBaseUrl = sandbox_->RestUrl();
    Session.AuthBaseUrl = sandbox_->AuthUrl();
    Session.UploadUrl = sandbox_->UploadUrl();
  } else {
    Session.ApiKey = settings_.ApiKey;
    Session.SharedSecret = settings_.SharedSecret;
    Session.RestBaseUrl = settings_.RestBaseUrl;
    Session.AuthBaseUrl = settings_.AuthBaseUrl;
    Session.UploadUrl = settings_.UploadUrl;
  }
  return Session;
}

std::string TService::Description() const {
  if (sandbox_) {
    return "Embedded sandbox at " + sandbox_->BaseUrl() +
           (settings_.ApiKey.empty() ? " (no API key configured)" : "");
  }
  // An empty rest URL counts as the default, so it shows the public API's address too.
  if (settings_.RestBaseUrl.empty() || settings_.RestBaseUrl == DefaultRestBaseUrl) {
    return std::string("Flickr API at ") + DefaultRestBaseUrl;
  }
  return "Service at " + settings_.RestBaseUrl;
}

std::string TService::SandboxOrigin() const {
  return sandbox_ ? sandbox_->BaseUrl() : std::string();
}

std::string TService::SampleEmail() const {
  return sandbox_ ? sandbox_->SampleEmail() : kSampleEmail;
}

}  // namespace corvane::app
