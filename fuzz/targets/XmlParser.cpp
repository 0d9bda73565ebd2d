// The pull parser in each decode mode: whitespace collapsed or kept, and
// UTF-8 converted (declared or by default) or kept (another encoding declared).
#include <corvane/XmlParser.h>

#include <string>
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
  text += input.Rest();

  corvane::TXmlParser parser;
  parser.CollapseWhitespace = (mode / 3) % 2 == 1;
  parser.LoadText(text);
  const auto first = ReadAll(parser, text.size());
  parser.Rewind();
  Check(ReadAll(parser, text.size()) == first, "a second reading after Rewind differs");
  return 0;
}
