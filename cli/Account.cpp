/*
 * Implements the login, logout and whoami commands around the saved credentials. Login and whoami
 * build a session through TClientSetup and get the client object from app::GetFlickr inside
 * CallLibrary. Login then prints a token or saves the OAuth credentials; whoami checks the stored
 * token with the service and prints the user as text or as a JSON object. Logout only deletes the
 * credentials file.
 */
#include "Account.h"

#include <iostream>

#include "ClientSetup.h"
#include "Credentials.h"
#include "JsonLines.h"

namespace corvane::cli {

namespace {

// "USERNAME (NSID), LEVEL" of the client object's user.
std::string UserLine(const TFlickr& flickr, TTextMode mode) {
  // Name and NSID go through TerminalText for the session's text mode, while Perms is appended as
  // it is.
  return TerminalText(flickr.UserName, mode) + " (" + TerminalText(flickr.UserNsid, mode) + "), " +
         flickr.Perms;
}

}  // namespace

int RunLogin(const TOptions& Options, const std::vector<std::string>&) {
  TClientSetup setup(Options);
  app::TSession& session = setup.Session();
  session.UseAuthentication = true;
  TTerminalHost host(std::cerr, session.Token, session.TextMode);
  setup.Prepare(host);
  const auto flickr = setup.CallLibrary([&] { return app::GetFlickr(session, host); });
  if (!flickr) return ExitCommandError;
  // Without OAuth the token is the whole result, printed on standard output while messages go to
  // standard error.
  if (!setup.OAuth()) {
    std::cout << session.Token << std::endl;
    return ExitOk;
  }
  if (setup.OnEmbeddedSandbox()) {
    std::cerr << "corvane: the embedded sandbox ends with this run, so nothing is saved\n";
  } else {
    // The saved record is copied from the client object after login, not from the session.
    app::SaveCredentials(app::CredentialsFilePath(),
                         {flickr->Token, flickr->TokenSecret, flickr->Perms, flickr->UserNsid,
                          flickr->UserName, flickr->UserFullName});
  }
  std::cerr << "Logged in as " << UserLine(*flickr, session.TextMode) << std::endl;
  return ExitOk;
}

int RunLogout(const TOptions&, const std::vector<std::string>&) {
  const auto path = app::CredentialsFilePath();
  if (app::DeleteCredentials(path)) {
    std::cerr << "Logged out: removed " << path.string() << '\n';
  } else {
    std::cerr << "Not logged in: there is no " << path.string() << '\n';
  }
  // A missing file is reported but still ends with ExitOk.
  return ExitOk;
}

int RunWhoami(const TOptions& Options, const std::vector<std::string>&) {
  TClientSetup setup(Options);
  app::TSession& session = setup.Session();
  // With --json a failure is also a JSON line on standard output.
  const auto writeFailure = [&](const std::exception& failure) {
    std::cout << ConcealToken(app::JsonError(failure), session.Token) << std::endl;
  };
  // An empty token fails before any client is built or any call is made.
  if (session.Token.empty()) {
    const Exception missing("not logged in; run corvane login");
    if (Options.Json) {
      writeFailure(missing);
    } else {
      std::cerr << "corvane: " << missing.what() << '\n';
    }
    return ExitCommandError;
  }
  session.UseAuthentication = false;
  TTerminalHost host(std::cerr, session.Token, session.TextMode);
  const auto flickr = setup.CallLibrary([&] {
    try {
      auto checked = app::GetFlickr(session, host);
      if (setup.OAuth()) {
        // The OAuth check needs both the token and the secret set on the client first; the other
        // path passes the token to Authenticate with read permission.
        checked->Token = session.Token;
        checked->TokenSecret = session.TokenSecret;
        checked->OAuthCheckToken();
      } else {
        checked->Authenticate(session.Token, "read");
      }
      return checked;
    } catch (const std::exception& failure) {
      // The JSON line is written here and the failure is rethrown, so CallLibrary still sees it.
      if (Options.Json) writeFailure(failure);
      throw;
    }
  });
  if (Options.Json) {
    // The names of the answer's user attributes and perms element.
    std::cout << app::TJsonObject()
                     .Add("nsid", flickr->UserNsid)
                     .Add("username", flickr->UserName)
                     .Add("fullname", flickr->UserFullName)
                     .Add("perms", flickr->Perms)
                     .Text()
              << std::endl;
  } else {
    std::cout << UserLine(*flickr, session.TextMode) << std::endl;
  }
  return ExitOk;
}

}  // namespace corvane::cli
