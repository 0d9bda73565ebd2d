/*
 * Builds JSON text by appending to strings. AppendJsonString escapes each string. TJsonObject
 * collects members into a comma-separated body and wraps it in braces in Text. ElementObject maps
 * a parsed element onto a TJsonObject and recurses through ElementJson for the children. JsonError
 * and TJsonLines sit on top of these: the first turns a failure into an error object, and the
 * second writes finished objects one per line.
 */
#include "JsonLines.h"

#include <corvane/Cp1252.h>

#include <charconv>
#include <map>
#include <vector>

namespace corvane::app {

namespace {

// These two overloads let ArrayOf take either a vector of elements or a vector of pointers.
const TElement& Deref(const TElement& Element) {
  return Element;
}
const TElement& Deref(const TElement* Element) {
  return *Element;
}

// "[...]" of the elements, or of those the pointers point to.
template <class Range>
std::string ArrayOf(const Range& Elements) {
  std::string array = "[";
  for (const auto& element : Elements) {
    // A size above 1 means something already follows "[", so a comma comes before every element
    // except the first.
    if (array.size() > 1) array += ',';
    array += ElementJson(Deref(element));
  }
  return array + "]";
}

}  // namespace

void AppendJsonString(std::string& Out, std::string_view Text) {
  static constexpr char kHex[] = "0123456789abcdef";
  Out += '"';
  while (!Text.empty()) {
    const auto c = static_cast<unsigned char>(Text.front());
    if (c >= 0x80) {
      // CopyUtf8Char appends a whole character and returns the number of input bytes to drop.
      Text.remove_prefix(CopyUtf8Char(Text, Out));
      continue;
    }
    Text.remove_prefix(1);
    switch (c) {
      case '"':
        Out += "\\\"";
        break;
      case '\\':
        Out += "\\\\";
        break;
      case '\b':
        Out += "\\b";
        break;
      case '\t':
        Out += "\\t";
        break;
      case '\n':
        Out += "\\n";
        break;
      case '\f':
        Out += "\\f";
        break;
      case '\r':
        Out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          Out += "\\u00";
          Out += kHex[c >> 4];
          Out += kHex[c & 0xF];
        } else {
          Out += static_cast<char>(c);
        }
    }
  }
  Out += '"';
}

std::string JsonString(std::string_view Text) {
  std::string out;
  AppendJsonString(out, Text);
  return out;
}

void TJsonObject::Member(std::string_view Name) {
  // An empty body means this is the first member, so no comma is written before it.
  if (!body_.empty()) body_ += ',';
  AppendJsonString(body_, Name);
  body_ += ':';
}

TJsonObject& TJsonObject::Add(std::string_view Name, std::string_view Value) {
  Member(Name);
  AppendJsonString(body_, Value);
  return *this;
}

TJsonObject& TJsonObject::AddNumber(std::string_view Name, std::int64_t Value) {
  Member(Name);
  body_ += std::to_string(Value);
  return *this;
}

TJsonObject& TJsonObject::AddBool(std::string_view Name, bool Value) {
  Member(Name);
  body_ += Value ? "true" : "false";
  return *this;
}

TJsonObject& TJsonObject::AddNull(std::string_view Name) {
  Member(Name);
  body_ += "null";
  return *this;
}

TJsonObject& TJsonObject::AddJson(std::string_view Name, std::string_view Json) {
  Member(Name);
  body_ += Json;
  return *this;
}

TJsonObject& TJsonObject::AddObject(std::string_view Name, const TJsonObject& Value) {
  return AddJson(Name, Value.Text());
}

std::string TJsonObject::Text() const {
  return "{" + body_ + "}";
}

std::string ElementJson(const TElement& Element) {
  return ElementObject(Element).Text();
}

TJsonObject ElementObject(const TElement& Element) {
  TJsonObject object;
  for (const TAttr& attr : Element.Attrs) object.Add(attr.Name, attr.Value);
  // For example, <description/> has no text, attributes or children, so it gets "_content":"".
  // <photo id="1"/> gets only "id".
  if (!Element.Text.empty() || (Element.Attrs.empty() && Element.Children.empty())) {
    object.Add("_content", Element.Text);
  }
  // The children by name, names in the order they first appear.
  std::vector<std::string_view> names;
  // The map sorts its keys, so names keeps the first-appearance order. Its keys view the
  // children's names and are valid only while Element lives.
  std::map<std::string_view, std::vector<const TElement*>> byName;
  for (const TElement& child : Element.Children) {
    auto& group = byName[child.Name];
    if (group.empty()) names.push_back(child.Name);
    group.push_back(&child);
  }
  for (const std::string_view name : names) {
    const auto& group = byName[name];
    // One child of a name becomes an object, and two or more become an array. The shape of a
    // member therefore depends on the count.
    if (group.size() == 1) {
      object.AddJson(name, ElementJson(*group.front()));
      continue;
    }
    object.AddJson(name, ArrayOf(group));
  }
  return object;
}

std::string ElementArray(const std::vector<TElement>& Elements) {
  return ArrayOf(Elements);
}

std::string JsonError(const std::exception& Failure) {
  TJsonObject error;
  const auto* answer = dynamic_cast<const EFlickrError*>(&Failure);
  std::int64_t code = 0;
  const std::string_view text = answer ? answer->Code() : std::string_view{};
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), code);
  // The code counts only if all of it parses as a 64-bit integer. "105" gives code 105 and the
  // bare message. "12a", an empty code or one out of range falls to the branch below.
  if (answer && fault == std::errc{} && end == text.data() + text.size()) {
    error.AddNumber("code", code).Add("message", answer->Msg());
  } else {
    // A code that is no number stays in the message, as "CODE=MESSAGE".
    error.AddNumber("code", 0).Add("message", Failure.what());
  }
  return TJsonObject().AddObject("error", error).Text();
}

void TJsonLines::Write(const TJsonObject& Object) {
  WriteJson(Object.Text());
}

void TJsonLines::Write(const TElement& Element) {
  WriteJson(ElementJson(Element));
}

void TJsonLines::WriteJson(std::string_view Json) {
  out_ << Json << '\n';
  // Nothing is flushed here. The count rises even if the stream has failed.
  ++lines_;
}

}  // namespace corvane::app
