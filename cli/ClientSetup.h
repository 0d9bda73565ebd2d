#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "Commands.h"
#include "Options.h"
#include "Service.h"
#include "TerminalHost.h"

namespace corvane::cli {

// The token that --token or CORVANE_TOKEN gives; messages never show it.
std::string GivenToken(const TOptions& Options);

// The set-up that every client command shares: settings from the command
// line over the environment and the config file, and the service they choose.
class TClientSetup {
 public:
  explicit TClientSetup(const TOptions& Options);

  app::TSession& Session() { return session_; }
  bool OAuth() const { return session_.Signing == fsOAuth; }
  // The embedded sandbox's tokens die with it, so none is saved or loaded.
  bool OnEmbeddedSandbox() const { return service_.IsSandbox(); }

  // On the embedded sandbox, and only there, the OAuth login needs no user.
  void Prepare(TTerminalHost& Host) const;

  // Prepare, then the client of a long job's engine (null when the login
  // failed, which Host said). Its retries wait in the engine, which notices
  // Ctrl-C; the terminal host's waits would sleep through it.
  std::unique_ptr<TFlickr> EngineClient(TTerminalHost& Host, bool Json);

  // Runs Call, which uses the library. The message of a failure comes in the
  // session's text mode and passes on in UTF-8, as main prints it; the set-up's
  // own messages are UTF-8 already.
  template <class F>
  decltype(auto) CallLibrary(F&& Call) const {
    try {
      return std::forward<F>(Call)();
    } catch (const std::exception& Failure) {
      throw Exception(TerminalText(Failure.what(), session_.TextMode));
    }
  }

 private:
  void LoadPair();

  app::TService service_;
  app::TSession session_;
};

// The client set-up, then Command with its lines on standard output; ExitOk
// when it wrote no "Error: " line (it returns true), else ExitCommandError.
int RunOnClient(const TOptions& Options,
                const std::function<bool(app::TSession&, app::TCommandHost&)>& Command);

// A command of the window, bool (*)(session, host, argument), as a row's Run:
// the client set-up, then the command with its lines on standard output;
// with --json its JSON Lines form.
using TWindowCommand = bool (*)(app::TSession&, app::TCommandHost&, const std::string&);
TRun WindowCommand(TWindowCommand Plain, TWindowCommand Json);

}  // namespace corvane::cli
