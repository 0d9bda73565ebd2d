/*
 * Shows Windows-1252 bytes of the library as a QString by way of UTF-8.
 */
#include "Cp1252.h"

#include <corvane/Cp1252.h>

namespace corvane::demo {

QString FromCp1252(std::string_view Bytes) {
  return QString::fromStdString(corvane::Cp1252ToUtf8(Bytes));
}

}  // namespace corvane::demo
