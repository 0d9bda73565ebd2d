#pragma once

#include <corvane/XmlParser.h>

#include <QString>
#include <string_view>

// The texts the window shows, each decoded as what it is: the app's own texts
// are UTF-8; the library's come in the client object's text mode.
namespace corvane::demo {

// The library's Windows-1252 bytes. The five bytes that code page leaves
// unassigned show as the C1 controls of the same value, so no byte is lost.
QString FromCp1252(std::string_view Bytes);

// A text of the library in the client object's text mode: Windows-1252 as
// above, or UTF-8 (a byte that is not part of valid UTF-8 shows as U+FFFD).
QString FromLibraryText(std::string_view Bytes, TTextMode Mode);

// A text of the app (settings, the service's description, the messages of a
// failed set-up): UTF-8 whatever the text mode.
QString FromAppText(std::string_view Bytes);

}  // namespace corvane::demo
