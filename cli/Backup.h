#pragma once

#include <string>
#include <vector>

#include "Options.h"

namespace corvane::cli {

// `corvane backup DIR`: the library's backup engine with a progress bar on a
// terminal (else a line every 100 photos) on standard error, one "Error: "
// line per photo not saved and the summary on standard output. Ctrl-C stops
// it within two seconds; the next run goes on from there.
int RunBackup(const TOptions& Options, const std::vector<std::string>& Args);

}  // namespace corvane::cli
