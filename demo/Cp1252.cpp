#include "Cp1252.h"

#include "Windows1252.h"

namespace corvane::demo {

QString FromCp1252(std::string_view Bytes) {
  return QString::fromStdString(app::Cp1252ToUtf8(Bytes));
}

}  // namespace corvane::demo
