#pragma once

#include <corvane/FlickrXml.h>
#include <corvane/XmlParser.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace corvane {

// A field of T filled from the text of the element of that name.
template <class T>
struct TTextField {
  std::string_view Element;
  std::string T::*Field;
};

// A field of T filled from the text of the element of that name, as a number.
template <class T>
struct TNumberField {
  std::string_view Element;
  std::int32_t T::*Field;
};

// True while a first-text-wins field has not taken a text yet.
inline bool EmptyOrNotLoaded(std::string_view value) {
  return value.empty() || value == NotLoaded;
}

// Reads the parser's current part into Target's element fields. The start tag
// clears its field, so that an element without text reads as "" or -1 rather
// than staying not loaded; the text that follows the tag then fills it.
template <class T>
void ReadElementFields(const TXmlParser& Parser, T& Target,
                       std::span<const TTextField<std::type_identity_t<T>>> Texts,
                       std::span<const TNumberField<std::type_identity_t<T>>> Numbers = {}) {
  const TPartKind kind = Parser.PartKind();
  const bool atTag = kind == StartTagPart || kind == EmptyTagPart;
  if (!atTag && kind != TextPart && kind != CDataPart) return;
  const std::string_view name = Parser.PartNameView();
  for (const auto& [element, field] : Texts) {
    if (name == element) (Target.*field).assign(atTag ? std::string_view() : Parser.PartTextView());
  }
  for (const auto& [element, field] : Numbers) {
    if (name == element) Target.*field = atTag ? -1 : ReadInt(Parser.PartTextView());
  }
}

}  // namespace corvane
