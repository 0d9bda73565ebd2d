#pragma once

#include <filesystem>
#include <string>

namespace corvane::bench {

// A folder for a benchmark program's files, named after the program and its
// process, made on the first call and removed when the program ends. Every
// call of one program gets the folder of the first.
const std::filesystem::path& Scratch(const std::string& program);

}  // namespace corvane::bench
