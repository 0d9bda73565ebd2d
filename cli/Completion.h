#pragma once

#include <ostream>
#include <span>
#include <string_view>

#include "Options.h"

namespace corvane::cli {

// The completion script of corvane for Shell, "bash" or "zsh", from the
// command table, the option table and the library's table of methods; raises
// EUsage for any other shell.
void PrintCompletion(std::ostream& Out, std::string_view Shell, std::span<const TCommand> Commands);

}  // namespace corvane::cli
