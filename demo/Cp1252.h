#pragma once

#include <corvane/XmlParser.h>

#include <QString>
#include <string_view>

namespace corvane::demo {

// The library's texts are Windows-1252 bytes; this is how the window shows
// them. The five bytes that code page leaves unassigned show as the C1
// controls of the same value, so no byte is lost.
QString FromCp1252(std::string_view Bytes);

// A text of the library in the client object's text mode: Windows-1252 as
// above, or UTF-8 (a byte that is not part of valid UTF-8 shows as U+FFFD).
QString FromLibraryText(std::string_view Bytes, TTextMode Mode);

}  // namespace corvane::demo
