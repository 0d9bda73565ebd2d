#pragma once

#include <ostream>
#include <span>

#include "Options.h"

namespace corvane::cli {

// `corvane --help`: the usage, the commands' summaries and the client's
// options, made from the tables.
void PrintHelp(std::ostream& Out, std::span<const TCommand> Commands);

// `corvane COMMAND --help`: its usage, its help and the options of its scope.
void PrintCommandHelp(std::ostream& Out, const TCommand& Command);

}  // namespace corvane::cli
