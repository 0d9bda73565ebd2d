#pragma once

#include <string>
#include <vector>

#include "Options.h"

namespace corvane::cli {

// `corvane call METHOD [NAME=VALUE ...]`: any method of the service, logged
// in at the level the method table names; the answer on standard output as
// the service sent it. Raises EUsage for an argument that is no NAME=VALUE,
// before anything is sent.
int RunCallCommand(const TOptions& Options, const std::vector<std::string>& Args);

}  // namespace corvane::cli
