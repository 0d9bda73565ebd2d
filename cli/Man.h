#pragma once

#include <ostream>
#include <span>

#include "Options.h"

namespace corvane::cli {

// corvane(1) in roff, from the tables and texts that print --help.
void PrintManPage(std::ostream& Out, std::span<const TCommand> Commands);

}  // namespace corvane::cli
