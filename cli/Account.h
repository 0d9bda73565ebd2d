#pragma once

#include <string>
#include <vector>

#include "Options.h"

// The commands about the user's own login: who holds the token, getting one,
// dropping it.
namespace corvane::cli {

// `corvane login`: the token alone on standard output (--auth legacy), or the
// pair saved to the credentials file (OAuth); the set-up lines on standard
// error, where they cannot spoil `$(corvane login)`.
int RunLogin(const TOptions& Options, const std::vector<std::string>& Args);

// `corvane logout`: deletes the credentials file.
int RunLogout(const TOptions& Options, const std::vector<std::string>& Args);

// `corvane whoami`: asks the service about the held token; starts no login.
int RunWhoami(const TOptions& Options, const std::vector<std::string>& Args);

}  // namespace corvane::cli
