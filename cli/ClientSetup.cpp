/*
 * Builds the state every client command shares. A service is chosen from the loaded settings, and
 * a session takes endpoints, token, authentication flags and text mode from the command line.
 * Under OAuth, the token pair comes from the environment or the saved credentials instead of
 * --token. RunOnClient and WindowCommand wrap a command in this set-up: Prepare, then CallLibrary,
 * then the command's bool mapped to an exit code. EngineClient does the same for long jobs.
 */
#include "ClientSetup.h"

#include <cstdlib>
#include <iostream>

#include "Credentials.h"
#include "JsonCommands.h"

namespace corvane::cli {

namespace {

// An unset variable reads the same as one set to the empty string.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::string GivenToken(const TOptions& Options) {
  // --token wins over CORVANE_TOKEN.
  if (Options.Token) return *Options.Token;
  return Env("CORVANE_TOKEN");
}

TClientSetup::TClientSetup(const TOptions& Options)
    : service_(app::LoadSettings(Options.Settings), Options.ForceSandbox),
      session_(service_.NewSession()) {
  // Given endpoints win even over the embedded sandbox's.
  const app::TGivenSettings& given = Options.Settings;
  if (given.RestBaseUrl) session_.RestBaseUrl = *given.RestBaseUrl;
  if (given.AuthBaseUrl) session_.AuthBaseUrl = *given.AuthBaseUrl;
  if (given.UploadUrl) session_.UploadUrl = *given.UploadUrl;
  // Under OAuth this value is only checked, then replaced by LoadPair below.
  session_.Token = GivenToken(Options);
  session_.UseAuthentication = !Options.NoAuth;
  session_.AuthLevel = Options.Perms;
  // JSON is UTF-8, and reading it so keeps every character --text would lose.
  if (Options.Json) session_.TextMode = tmUtf8;
  // This check comes after the session is built, because OAuth() reads the session's signing mode.
  if (OAuth() && Options.Token) {
    // Silently dropping it would run the command as someone else, or as no one.
    throw Exception(
        "--token takes a token of the legacy login; under OAuth run 'corvane login' or set "
        "CORVANE_OAUTH_TOKEN and CORVANE_OAUTH_TOKEN_SECRET, or add --auth legacy");
  }
  if (OAuth()) LoadPair();
}

void TClientSetup::Prepare(TTerminalHost& Host) const {
  if (!OAuth()) return;
  Host.QuietBrowser();
  const std::string origin = service_.SandboxOrigin();
  // The trailing slash keeps a URL whose host or port merely begins with the origin from counting
  // as the sandbox.
  if (!origin.empty() && session_.AuthBaseUrl.starts_with(origin + "/")) {
    Host.AuthorizeOnSandbox(origin);
  }
}

// CORVANE_OAUTH_TOKEN and CORVANE_OAUTH_TOKEN_SECRET over the saved pair.
std::unique_ptr<TFlickr> TClientSetup::EngineClient(TTerminalHost& Host, bool Json) {
  Prepare(Host);
  auto flickr = CallLibrary(
      [&] { return Json ? app::GetFlickrJson(session_, Host) : app::GetFlickr(session_, Host); });
  // Only a client that was built gets its wait cleared; null passes through to the caller.
  if (flickr) flickr->RetryPolicy.Wait = nullptr;
  return flickr;
}

void TClientSetup::LoadPair() {
  session_.Token = Env("CORVANE_OAUTH_TOKEN");
  session_.TokenSecret = Env("CORVANE_OAUTH_TOKEN_SECRET");
  // Either variable being set, even alone, skips the file entirely; on the embedded sandbox
  // nothing is loaded at all.
  if (!session_.Token.empty() || !session_.TokenSecret.empty() || OnEmbeddedSandbox()) return;
  // Without a saved file both values stay as the environment left them.
  if (const auto saved = app::LoadCredentials(app::CredentialsFilePath())) {
    session_.Token = saved->Token;
    session_.TokenSecret = saved->TokenSecret;
  }
}

int RunOnClient(const TOptions& Options,
                const std::function<bool(app::TSession&, app::TCommandHost&)>& Command) {
  TClientSetup setup(Options);
  // The host is built before Prepare, which configures its browser and sandbox behaviour.
  TTerminalHost host(std::cout, setup.Session().Token, setup.Session().TextMode);
  setup.Prepare(host);
  const bool ok = setup.CallLibrary([&] { return Command(setup.Session(), host); });
  return ok ? ExitOk : ExitCommandError;
}

TRun WindowCommand(TWindowCommand Plain, TWindowCommand Json) {
  return [Plain, Json](const TOptions& options, const std::vector<std::string>& args) {
    // The plain or JSON form is picked per run from options.Json; both function pointers are
    // captured by value.
    const TWindowCommand Command = options.Json ? Json : Plain;
    return RunOnClient(options, [&](app::TSession& session, app::TCommandHost& host) {
      // A command given no argument receives the empty string.
      return Command(session, host, args.empty() ? std::string() : args[0]);
    });
  };
}

}  // namespace corvane::cli
