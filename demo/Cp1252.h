#pragma once

#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace corvane::demo {

// The library's texts are Windows-1252 bytes. The five bytes that code page
// leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of
// the same value, so every byte survives a round trip.
QString FromCp1252(std::string_view Bytes);

// Characters that Windows-1252 lacks become "?", one per character.
std::string ToCp1252(QStringView Text);

}  // namespace corvane::demo
