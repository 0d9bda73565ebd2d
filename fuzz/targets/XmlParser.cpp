// The pull parser in each decode mode: whitespace collapsed or kept, UTF-8
// decoded (declared or by default) or kept (another encoding declared), and
// decoded to Windows-1252 or kept as UTF-8.
#include <corvane/Cp1252.h>
#include <corvane/XmlParser.h>

#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"

namespace {

using corvane::fuzz::Check;

struct TPart {
  corvane::TPartKind Kind;
  std::string Name;
  std::string Text;
  std::vector<corvane::TAttr> Attrs;
  bool operator==(const TPart& other) const {
    return Kind == other.Kind && Name == other.Name && Text == other.Text &&
           Attrs.size() == other.Attrs.size() &&
           std::equal(Attrs.begin(), Attrs.end(), other.Attrs.begin(),
                      [](const corvane::TAttr& a, const corvane::TAttr& b) {
                        return a.Name == b.Name && a.Value == b.Value;
                      });
  }
};

bool IsUtf8(std::string_view text) {
  std::string copy;
  for (std::string_view rest = text; !rest.empty();) {
    rest.remove_prefix(corvane::CopyUtf8Char(rest, copy));
  }
  return copy == text;
}

// In UTF-8 mode after a UTF-8 declaration, what the parser decodes is UTF-8.
void CheckUtf8(const std::vector<TPart>& parts) {
  for (const TPart& part : parts) {
    if (part.Kind == corvane::TextPart || part.Kind == corvane::CDataPart) {
      Check(IsUtf8(part.Text), "a text that is not UTF-8 in UTF-8 mode");
    }
    if (part.Kind == corvane::StartTagPart || part.Kind == corvane::EmptyTagPart) {
      for (const auto& attr : part.Attrs) {
        Check(IsUtf8(attr.Value), "an attribute value that is not UTF-8 in UTF-8 mode");
      }
    }
  }
}

std::vector<TPart> ReadAll(corvane::TXmlParser& parser, std::size_t textSize) {
  std::vector<TPart> parts;
  while (parser.NextPart()) {
    // Every part takes at least one byte of the text.
    Check(parts.size() < textSize, "more parts than bytes");
    TPart part{parser.PartKind(), parser.PartName(), parser.PartText(), {}};
    Check(part.Kind != corvane::NoPart, "a part without a kind");
    Check(part.Text.find('\0') == std::string::npos, "a NUL in a part's text");
    for (const auto& attr : parser.PartAttrs()) {
      Check(attr.Value.find('\0') == std::string::npos, "a NUL in an attribute value");
      Check(parser.PartAttrs().FindAttr(attr.Name) != nullptr, "an attribute FindAttr misses");
      part.Attrs.push_back(attr);
    }
    parts.push_back(std::move(part));
  }
  Check(!parser.NextPart(), "a part after the end");
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::fuzz::TFuzzInput input(data, size);
  const std::uint8_t mode = input.Byte();
  std::string text;
  switch (mode % 3) {
    case 1:
      text = R"(<?xml version="1.0" encoding="utf-8"?>)";
      break;
    case 2:
      text = R"(<?xml version="1.0" encoding="ISO-8859-1"?>)";
      break;
    default:
      break;
  }
  const std::string_view rest = input.Rest();
  text += rest;

  corvane::TXmlParser parser;
  parser.CollapseWhitespace = (mode / 3) % 2 == 1;
  parser.TextMode = (mode / 6) % 2 == 1 ? corvane::tmUtf8 : corvane::tmCp1252;
  parser.LoadText(text);
  const auto first = ReadAll(parser, text.size());
  parser.Rewind();
  Check(ReadAll(parser, text.size()) == first, "a second reading after Rewind differs");
  // A later declaration may name another encoding, whose bytes pass unchanged.
  if (parser.TextMode == corvane::tmUtf8 && mode % 3 == 1 &&
      rest.find("<?xml") == std::string_view::npos) {
    CheckUtf8(first);
  }
  return 0;
}
