/*
 * Decodes byte strings for display: Windows-1252 bytes are converted to UTF-8 and then decoded
 * like the app's own UTF-8 texts.
 */
#include "QtText.h"

#include <corvane/Cp1252.h>

namespace corvane::demo {

QString FromCp1252(std::string_view Bytes) {
  return FromAppText(corvane::Cp1252ToUtf8(Bytes));
}

QString FromLibraryText(std::string_view Bytes, TTextMode Mode) {
  if (Mode == tmCp1252) return FromCp1252(Bytes);
  return FromAppText(Bytes);
}

QString FromAppText(std::string_view Bytes) {
  return QString::fromUtf8(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
}

}  // namespace corvane::demo
