#pragma once

#include <QString>
#include <string_view>

namespace corvane::demo {

// The library's texts are Windows-1252 bytes; this is how the window shows
// them. The five bytes that code page leaves unassigned show as the C1
// controls of the same value, so no byte is lost.
QString FromCp1252(std::string_view Bytes);

}  // namespace corvane::demo
