#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::sandbox {

// Text for an XML or HTML document: & < > " ' escaped, and every byte that
// would make the document invalid (broken UTF-8, control characters) replaced
// by U+FFFD, so that bad input never breaks an answer.
std::string XmlEscape(std::string_view text);

// The same bytes as valid UTF-8, unescaped.
std::string RepairUtf8(std::string_view text);

using TAttrs = std::vector<std::pair<std::string, std::string>>;

// One element of an answer.
struct TXmlNode {
  std::string Name;
  TAttrs Attrs{};
  bool HoldsText = false;  // made by Text(): it holds a text, maybe an empty one
  std::string Text{};
  std::vector<TXmlNode> Children{};
  // The names of children that form lists, even of one or none (arrays in JSON).
  std::vector<std::string> Lists{};
};

// Builds an answer of the REST endpoint: the "rsp" element and its payload.
// Finish() writes it as the service's XML (the declaration, one tab per
// level, as the documented examples are); the JSON writer reads Root().
class TXmlAnswer {
 public:
  // Stat is "ok" or "fail". Root is the outer element, "rsp" for the REST
  // endpoint and "uploader" for the older upload answers.
  explicit TXmlAnswer(std::string_view Stat = "ok", std::string_view Root = "rsp");

  TXmlAnswer& Open(std::string_view Name, const TAttrs& Attrs = {});
  // Marks the latest open element as holding a list of Item elements.
  TXmlAnswer& ListOf(std::string_view Item);
  // Closes the latest open element; one that got no content becomes an empty tag.
  TXmlAnswer& Close();
  TXmlAnswer& Empty(std::string_view Name, const TAttrs& Attrs = {});
  // An element holding only Text; an empty Text gives an empty tag.
  TXmlAnswer& Text(std::string_view Name, std::string_view Text, const TAttrs& Attrs = {});

  // Closes every open element and returns the XML document.
  std::string Finish();
  const TXmlNode& Root() const { return root_; }

 private:
  TXmlNode& Current() { return *open_.back(); }
  TXmlNode root_;
  std::vector<TXmlNode*> open_;
};

// The REST failure answer: <rsp stat="fail"><err code=".." msg=".." /></rsp>.
std::string RestFailure(int Code, std::string_view Msg);

}  // namespace corvane::sandbox
