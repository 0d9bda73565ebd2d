#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Commands.h"

namespace corvane::sandbox {
class TSandbox;
}

namespace corvane::app {

// What the user configured: the application's credentials and, optionally,
// the three endpoints. Empty texts are "not configured".
struct TSettings {
  std::string ApiKey;
  std::string SharedSecret;
  std::string RestBaseUrl;
  std::string AuthBaseUrl;
  std::string UploadUrl;
  std::string Auth{};  // "oauth" (also when empty) or "legacy"
  // The CA certificates (PEM) that the service's certificate must chain to;
  // empty: the system's.
  std::string CaFile{};
  std::string Text{};  // "utf-8" (also when empty) or "cp1252"
  int Retries = 2;     // tries after the first of a failed call
  int CallsPerHour = 0;
};

// $XDG_CONFIG_HOME/corvane/corvane.ini, else ~/.config/corvane/corvane.ini.
// The file is read, never written:
//
//   # comments start with '#' or ';'
//   [service]
//   api_key = 0123456789abcdef0123456789abcdef
//   shared_secret = 0123456789abcdef
//   rest_url = https://api.flickr.com/services/rest/
//   upload_url = https://up.flickr.com/services/upload/
//   auth_url = https://www.flickr.com/services/auth/
//   auth = oauth            # or legacy, the frob login
//   ca_file = /etc/ssl/certs/my-ca.pem
//   text = utf-8            # or cp1252, the library's own texts
//   retries = 2             # tries after the first; 0 turns retrying off
//   calls_per_hour = 3600   # pace the calls; none by default
//
// Every key is optional; blanks around keys and values are dropped, as is one
// pair of double quotes around a value. Other sections are skipped; an
// unknown key in [service] or a line that is no "key = value" is an error.
std::filesystem::path ConfigFilePath();

// CORVANE_API_KEY, CORVANE_SHARED_SECRET, CORVANE_AUTH and CORVANE_TEXT from
// the environment, else the config file's values; the endpoints from the
// config file; ca_file from the config file, else CURL_CA_BUNDLE. A missing
// file is no error; an unreadable or malformed one, an auth other than oauth
// or legacy, or a text other than utf-8 or cp1252, raises Exception naming it.
TSettings LoadSettings();

// A count setting (retries, calls_per_hour) read from Text: a whole number,
// 0 or more; anything else raises Exception naming Name.
int ParseCount(std::string_view Name, const std::string& Text);

// The signing mode that an auth setting names: "oauth" or empty gives
// OAuth, "legacy" the frob login; anything else raises Exception.
TFlickrSigning SigningOf(const std::string& Auth);

// The text mode that a text setting names: "utf-8" or empty keeps the
// service's UTF-8, "cp1252" the library's Windows-1252; anything else raises
// Exception.
TTextMode TextModeOf(const std::string& Text);

// The service a window or terminal talks to: the configured one, or, when no
// API key is configured, a sandbox started in-process with its default data.
class TService {
 public:
  // Starts the embedded sandbox when Settings has no API key or when forced.
  explicit TService(const TSettings& Settings, bool ForceSandbox = false);
  ~TService();
  TService(const TService&) = delete;
  TService& operator=(const TService&) = delete;

  // A session with the credentials and endpoints filled in.
  TSession NewSession() const;
  bool IsSandbox() const { return sandbox_ != nullptr; }
  // The embedded sandbox's "http://127.0.0.1:PORT"; empty when none.
  std::string SandboxOrigin() const;
  // One line for a status bar: which service, and where.
  std::string Description() const;
  // An e-mail address worth trying: one of the sandbox's users, else a sample.
  std::string SampleEmail() const;

 private:
  TSettings settings_;
  std::unique_ptr<sandbox::TSandbox> sandbox_;
};

}  // namespace corvane::app
