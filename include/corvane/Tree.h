#pragma once

#include <corvane/Export.h>
#include <corvane/FlickrXml.h>
#include <corvane/XmlParser.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One element of an answer, for the methods no typed reader covers. Texts
// are read as tmUtf8 reads them, whatever the client object's text mode:
// references replaced, each byte that is no UTF-8 made U+FFFD. As for every
// reader of the library, that decoding starts at the XML declaration, which
// every answer of the service has; before it bytes pass as written. Names
// are always UTF-8, with U+FFFD for each byte that is not.
struct CORVANE_API TElement {
  std::string Name;
  std::vector<TAttr> Attrs;  // in the order written
  std::vector<TElement> Children;
  // The text and CDATA directly inside, joined; layout (a text of blanks
  // only) around child elements is dropped.
  std::string Text;

  // The value of the first attribute of this name, or nullptr.
  const std::string* Attr(std::string_view AttrName) const;
  // The first child element of this name, or nullptr.
  const TElement* Child(std::string_view ChildName) const;

  bool operator==(const TElement& Other) const;
};

// Elements nest at most this deep in a tree; deeper markup is no answer of
// the service, and a bound keeps every walk over a tree shallow.
inline constexpr std::size_t MaxTreeDepth = 256;

// Reads an answer of the service into its tree, whose root is the <rsp> (or
// the upload's <rsp>/<uploader>) element. Raises Exception for a text that
// is no answer of the service or nests deeper
// than MaxTreeDepth, and EFlickrError for a failure answer, with Err filled
// as the typed readers fill TFlickr::LastError.
CORVANE_API TElement ReadTree(std::string Answer, TFlickrError& Err);
CORVANE_API TElement ReadTree(std::string Answer);

}  // namespace corvane
