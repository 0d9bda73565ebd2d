#pragma once

#include <string>
#include <string_view>

namespace corvane::app {

// Decodes the library's Windows-1252 text to UTF-8. The five bytes that Windows-1252 leaves
// unassigned become the C1 control of the same number, as browsers decode them,
// so no byte is lost.
std::string Cp1252ToUtf8(std::string_view text);

}  // namespace corvane::app
