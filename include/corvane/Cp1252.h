#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <corvane/Export.h>

namespace corvane {

// The library's texts are Windows-1252 by default (or UTF-8, as TTextMode
// chooses); the service and the terminal speak UTF-8.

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

// Appends the UTF-8 form of a code point; a surrogate or a value beyond
// U+10FFFF, which UTF-8 cannot carry, becomes U+FFFD.
CORVANE_API void AppendUtf8(std::string& out, char32_t code);

// Appends the UTF-8 character at the start of text (not empty) to out as it
// is and returns how many bytes it took. A byte that does not begin a
// well-formed sequence takes one byte and becomes U+FFFD, as Utf8CharToCp1252
// makes it 0xBF.
CORVANE_API std::size_t CopyUtf8Char(std::string_view text, std::string& out);

// Windows-1252 text to UTF-8. The five bytes the code page leaves unassigned
// become the C1 control of the same number, as browsers decode them, so no
// byte is lost.
CORVANE_API std::string Cp1252ToUtf8(std::string_view text);

}  // namespace corvane
