#include <corvane/Cp1252.h>
#include <corvane/Tree.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "ServiceAnswer.h"

namespace corvane {

namespace {

bool IsLayout(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The parser hands names over as written; a tree's names are keys of its
// JSON lines, so each byte that is no UTF-8 becomes U+FFFD.
std::string Utf8Name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) name.remove_prefix(CopyUtf8Char(name, out));
  return out;
}

// Builds the tree part by part with the library's own reader, so that
// failure answers are told apart and reported as every typed reader does.
class TTreeReader : public TFlickrXml {
 public:
  std::optional<TElement> Root;

  void ReadResponse() override {
    // Texts reach the tree as written; Close drops the layout between tags.
    Parser->CollapseWhitespace = false;
    while (!Root && Parser->NextPart()) {
      switch (Parser->PartKind()) {
        case StartTagPart:
          if (open_.size() == MaxTreeDepth) {
            throw Exception("The answer nests elements deeper than " +
                            std::to_string(MaxTreeDepth) + " levels");
          }
          open_.push_back(Start());
          break;
        case EmptyTagPart:
          Attach(Start());
          break;
        case EndTagPart:
          End(Utf8Name(Parser->PartNameView()));
          break;
        case TextPart:
        case CDataPart:
          if (!open_.empty()) open_.back().Text += Parser->PartTextView();
          break;
        default:
          break;
      }
    }
    // Elements left open by an answer cut short end with it.
    while (!open_.empty()) Close();
    if (!Root) throw Exception("Not an answer of the service: it holds no element");
  }

 private:
  TElement Start() const {
    TElement element;
    element.Name = Utf8Name(Parser->PartNameView());
    const TAttrList& attrs = Parser->PartAttrs();
    element.Attrs.reserve(attrs.Count());
    for (std::size_t i = 0; i < attrs.Count(); ++i) {
      element.Attrs.push_back({Utf8Name(attrs.View(i).Name), std::string(attrs.View(i).Value)});
    }
    return element;
  }

  // An end tag closes the innermost open element of its name and every
  // element opened inside it; a stray one closes nothing.
  void End(std::string_view name) {
    const auto match = std::find_if(open_.rbegin(), open_.rend(),
                                    [&](const TElement& element) { return element.Name == name; });
    if (match == open_.rend()) return;
    for (auto left = match - open_.rbegin() + 1; left > 0; --left) Close();
  }

  void Close() {
    TElement element = std::move(open_.back());
    open_.pop_back();
    if (!element.Children.empty() && IsLayout(element.Text)) element.Text.clear();
    Attach(std::move(element));
  }

  void Attach(TElement element) {
    if (open_.empty()) {
      Root = std::move(element);
    } else {
      open_.back().Children.push_back(std::move(element));
    }
  }

  std::vector<TElement> open_;
};

}  // namespace

const std::string* TElement::Attr(std::string_view AttrName) const {
  for (const TAttr& attr : Attrs) {
    if (attr.Name == AttrName) return &attr.Value;
  }
  return nullptr;
}

const TElement* TElement::Child(std::string_view ChildName) const {
  for (const TElement& child : Children) {
    if (child.Name == ChildName) return &child;
  }
  return nullptr;
}

bool TElement::operator==(const TElement& Other) const {
  const auto sameAttr = [](const TAttr& a, const TAttr& b) {
    return a.Name == b.Name && a.Value == b.Value;
  };
  return Name == Other.Name && Text == Other.Text && Children == Other.Children &&
         std::equal(Attrs.begin(), Attrs.end(), Other.Attrs.begin(), Other.Attrs.end(), sameAttr);
}

TElement ReadTree(std::string Answer, TFlickrError& Err) {
  Err = TFlickrError{};
  CheckServiceAnswer(Answer);
  TTreeReader reader;
  reader.TextMode = tmUtf8;
  reader.ParseResponse(std::move(Answer), Err);
  return std::move(*reader.Root);
}

TElement ReadTree(std::string Answer) {
  TFlickrError err;
  return ReadTree(std::move(Answer), err);
}

}  // namespace corvane
