// ReadTree on any answer, and the tree as a JSON line: no tree nests deeper
// than MaxTreeDepth, an answer that declares UTF-8 gives UTF-8 texts, and
// every JSON line parses back with the element's attributes.
#include <corvane/Cp1252.h>
#include <corvane/Tree.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "JsonLines.h"

namespace {

using corvane::fuzz::Check;

bool IsUtf8(std::string_view text) {
  std::string copy;
  for (std::string_view rest = text; !rest.empty();) {
    rest.remove_prefix(corvane::CopyUtf8Char(rest, copy));
  }
  return copy == text;
}

void Walk(const corvane::TElement& element, std::size_t depth, bool utf8) {
  Check(depth <= corvane::MaxTreeDepth, "tree deeper than MaxTreeDepth");
  if (utf8) {
    Check(IsUtf8(element.Name) && IsUtf8(element.Text), "name or text not UTF-8");
    for (const auto& attr : element.Attrs) {
      Check(IsUtf8(attr.Name) && IsUtf8(attr.Value), "attribute not UTF-8");
    }
  }
  for (const auto& child : element.Children) Walk(child, depth + 1, utf8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);
  corvane::TElement root;
  try {
    corvane::TFlickrError err;
    root = corvane::ReadTree(answer, err);
  } catch (const corvane::Exception&) {
    return 0;
  }
  // A later declaration naming another encoding turns decoding off again.
  constexpr std::string_view kUtf8Declaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";
  Walk(root, 1,
       answer.starts_with(kUtf8Declaration) &&
           answer.find("<?xml", kUtf8Declaration.size()) == std::string::npos);
  const auto json = nlohmann::json::parse(corvane::app::ElementJson(root), nullptr, false);
  Check(json.is_object(), "ElementJson is no JSON object");
  for (const auto& attr : root.Attrs) {
    if (IsUtf8(attr.Name) && IsUtf8(attr.Value)) {
      Check(json.contains(attr.Name), "attribute missing from the JSON line");
    }
  }
  return 0;
}
