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

// Writes an answer of the REST endpoint: the XML declaration, the "rsp"
// element, and the payload indented with one tab per level, as the service's
// documented examples are.
class TXmlAnswer {
 public:
  // Stat is "ok" or "fail". Root is the outer element, "rsp" for the REST
  // endpoint and "uploader" for the older upload answers.
  explicit TXmlAnswer(std::string_view Stat = "ok", std::string_view Root = "rsp");

  TXmlAnswer& Open(std::string_view Name, const TAttrs& Attrs = {});
  // Closes the latest open element; one that got no content becomes an empty tag.
  TXmlAnswer& Close();
  TXmlAnswer& Empty(std::string_view Name, const TAttrs& Attrs = {});
  // An element holding only Text; an empty Text gives an empty tag.
  TXmlAnswer& Text(std::string_view Name, std::string_view Text, const TAttrs& Attrs = {});

  // Closes every open element and returns the document.
  std::string Finish();

 private:
  void StartTag(std::string_view Name, const TAttrs& Attrs);
  std::string out_;
  std::vector<std::string> open_;
  std::size_t openEnd_ = 0;  // where the latest start tag ended
};

// The REST failure answer: <rsp stat="fail"><err code=".." msg=".." /></rsp>.
std::string RestFailure(int Code, std::string_view Msg);

}  // namespace corvane::sandbox
