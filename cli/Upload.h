#pragma once

#include <string>
#include <vector>

#include "Options.h"

namespace corvane::cli {

// `corvane upload PATH...`: one file alone, without upload options, goes up
// as the window's Upload button sends it; anything else through the
// library's folder upload, with a progress bar on a terminal (else a line
// per file) on standard error, the lines of files left out or failed and the
// summary on standard output. Ctrl-C stops it; the next run sends the rest.
int RunUpload(const TOptions& Options, const std::vector<std::string>& Args);

}  // namespace corvane::cli
