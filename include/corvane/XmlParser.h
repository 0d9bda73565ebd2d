#pragma once

#include <corvane/Export.h>
#include <corvane/TextMode.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum TPartKind : std::uint8_t {
  NoPart,
  XmlDeclPart,
  CommentPart,
  InstructionPart,
  DoctypePart,
  StartTagPart,
  EmptyTagPart,
  EndTagPart,
  TextPart,
  CDataPart,
};

struct TAttr {
  std::string Name;
  std::string Value;
};

// An attribute as the parser holds it: views into the loaded text, or into
// the parser's own buffer where the value needed decoding. Valid until the
// parser moves on.
struct TAttrView {
  std::string_view Name;
  std::string_view Value;
};

// The attributes of the current tag. Its storage is reused from part to part,
// so reading a document allocates only while a tag is larger than any before.
// The TAttr strings are made on first use for each tag; View and FindValue
// copy nothing.
class CORVANE_API TAttrList {
 public:
  std::size_t Count() const { return count_; }
  const TAttrView& View(std::size_t index) const { return views_[index]; }
  // The value of the first attribute of exactly this name, if there is one.
  std::optional<std::string_view> FindValue(std::string_view name) const;

  const TAttr& operator[](std::size_t index) const { return Strings()[index]; }
  const TAttr* begin() const { return Strings(); }
  const TAttr* end() const { return Strings() + count_; }
  // The attribute of exactly this name (letter case included), or nullptr.
  // With a name given twice, the first one.
  const TAttr* FindAttr(std::string_view name) const;

 private:
  friend class TXmlParser;
  TAttrView& Add() {
    if (count_ == views_.size()) views_.emplace_back();
    return views_[count_++];
  }
  void Clear() {
    count_ = 0;
    stringsMade_ = false;
  }
  const TAttr* Strings() const;

  std::vector<TAttrView> views_;
  std::size_t count_ = 0;
  mutable std::vector<TAttr> strings_;
  mutable bool stringsMade_ = false;
};

// A forgiving pull parser: it reports a text part by part and never fails;
// malformed input yields what can be read and then the end.
//
// Per kind of part:
// - start, empty and end tags: PartName is the tag's name, PartText is empty;
//   end tags carry no attributes.
// - text and CDATA: PartName is the name of the latest tag or instruction.
// - comments: PartName likewise stays, PartText is the comment as written.
// - instructions: PartName is the target, PartText the rest as written.
// - XML declaration: PartName is empty, PartText the rest as written, and
//   PartAttrs holds its pseudo-attributes (version, encoding, ...).
// - any other "<!...>" markup is a DoctypePart: PartName is empty, PartText
//   its content as written, without a leading "DOCTYPE".
//
// References in text and attribute values: the five predefined ones and
// character references from 1 to 127 are replaced ("&#0;" stays, since no
// text may hold a NUL); one of 128 and above becomes, while decoding UTF-8,
// its Windows-1252 byte (or 0xBF) under tmCp1252 and its UTF-8 bytes (U+FFFD
// for a surrogate) under tmUtf8, and is kept as written otherwise, like every
// unknown or malformed reference. Whitespace collapsing sees the text as
// written, so "&#32;" or "&#10;" survives it. Before any XML declaration, or
// after one that names another encoding, bytes pass unchanged in either mode.
class CORVANE_API TXmlParser {
 public:
  // Copies text up to its first NUL byte and rewinds.
  void LoadText(std::string_view text);
  // The same without the copy: the caller keeps text alive and unchanged for
  // as long as the parser reads it.
  void LoadTextInPlace(std::string_view text);
  // Trim text parts, collapse inner whitespace runs, drop empty text parts.
  bool CollapseWhitespace = true;
  // How UTF-8 text is decoded; takes effect from the next part on.
  TTextMode TextMode = tmCp1252;
  void Rewind();
  // Moves to the next part; false at the end of the text.
  bool NextPart();

  TPartKind PartKind() const { return kind_; }
  // The strings are made on first use for each part; the views copy nothing
  // and are valid until the parser moves on.
  const std::string& PartName() const;
  const std::string& PartText() const;
  std::string_view PartNameView() const { return name_; }
  std::string_view PartTextView() const { return text_; }
  const TAttrList& PartAttrs() const { return attrs_; }

 private:
  const char* ReadMarkup(const char* p, const char* end);
  const char* ReadStartTag(const char* p, const char* end);
  const char* ReadEndTag(const char* p, const char* end);
  const char* ReadInstruction(const char* p, const char* end);
  const char* ReadDeclaration(const char* p, const char* end);
  const char* ReadDelimited(const char* p, const char* end, std::string_view close, TPartKind kind);
  const char* ReadAttrs(const char* p, const char* end, unsigned valueMode);
  const char* ReadAttrList(const char* p, const char* end, unsigned valueMode);
  void SetName(std::string_view name);
  void SetText(std::string_view text);

  std::string copy_;
  std::string_view source_;
  std::size_t pos_ = 0;
  bool convertUtf8_ = false;
  TPartKind kind_ = NoPart;
  std::string_view name_;
  std::string_view text_;
  TAttrList attrs_;
  // Decoded text and attribute values of the current part.
  std::string textBuffer_;
  std::string valueBuffer_;
  struct TDecodedValue {
    std::size_t Index;
    std::size_t Offset;
  };
  std::vector<TDecodedValue> decodedValues_;
  mutable std::string nameString_;
  mutable std::string textString_;
  mutable bool nameMade_ = false;
  mutable bool textMade_ = false;
};

}  // namespace corvane
