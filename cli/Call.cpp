/*
 * Parses `call`'s NAME=VALUE arguments into a request and runs it on a client made by RunOnClient.
 */
#include "Call.h"

#include <iostream>

#include "../app/Call.h"
#include "ClientSetup.h"

namespace corvane::cli {

int RunCallCommand(const TOptions& Options, const std::vector<std::string>& Args) {
  app::TCallRequest request;
  request.Method = Args.at(0);
  try {
    request.Params = app::ParseCallArguments({Args.begin() + 1, Args.end()});
  } catch (const Exception& refused) {
    // A refusal becomes a usage error, raised before any request is sent.
    throw EUsage(refused.what());
  }
  request.Json = Options.Json;
  request.All = Options.All;
  return RunOnClient(Options, [&](app::TSession& session, app::TCommandHost& host) {
    return app::RunCall(session, host, request, std::cout);
  });
}

}  // namespace corvane::cli
