#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <corvane/Export.h>

namespace corvane {

// The library's texts are Windows-1252; the service and the terminal speak UTF-8.

// The Windows-1252 byte of a code point, or 0xBF (an inverted question mark)
// when the code page has none: C1 controls included.
CORVANE_API char CodePointToCp1252(char32_t code);

// Converts the UTF-8 character at the start of text (not empty) to one
// Windows-1252 byte and returns how many bytes it took. A byte that does not
// begin a well-formed sequence (overlong, a surrogate, beyond U+10FFFF, cut
// off) takes one byte and becomes 0xBF.
CORVANE_API std::size_t Utf8CharToCp1252(std::string_view text, char& out);

// UTF-8 text to Windows-1252, character by character as above.
CORVANE_API std::string Utf8ToCp1252(std::string_view text);

// Windows-1252 text to UTF-8. The five bytes the code page leaves unassigned
// become the C1 control of the same number, as browsers decode them, so no
// byte is lost.
CORVANE_API std::string Cp1252ToUtf8(std::string_view text);

}  // namespace corvane
