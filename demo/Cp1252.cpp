#include "Cp1252.h"

#include <QList>
#include <array>

namespace corvane::demo {

namespace {

// The code points of the bytes 0x80 to 0x9F; the rest of the code page is
// Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char EncodeOne(char32_t CodePoint) {
  if (CodePoint < 0x80 || (CodePoint >= 0xA0 && CodePoint <= 0xFF)) {
    return static_cast<char>(CodePoint);
  }
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == CodePoint) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

QString FromCp1252(std::string_view Bytes) {
  QString Text;
  Text.reserve(static_cast<qsizetype>(Bytes.size()));
  for (const char c : Bytes) {
    const auto Byte = static_cast<unsigned char>(c);
    Text.append(Byte >= 0x80 && Byte < 0xA0 ? QChar(kHighControls[Byte - 0x80]) : QChar(Byte));
  }
  return Text;
}

std::string ToCp1252(QStringView Text) {
  std::string Bytes;
  Bytes.reserve(static_cast<std::size_t>(Text.size()));
  for (const char32_t CodePoint : Text.toUcs4()) Bytes.push_back(EncodeOne(CodePoint));
  return Bytes;
}

}  // namespace corvane::demo
