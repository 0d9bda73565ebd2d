/*
 * Escapes and repairs text for XML, and builds and writes answer trees. Both text functions walk
 * the input through WalkUtf8, which hands each valid sequence, or a replacement, to a callback.
 * TXmlAnswer keeps a stack of pointers into its tree: Open pushes the new child, Close pops, Empty
 * and Text add leaves to the top element, and Finish writes everything with one tab per level.
 */
#include "Xml.h"

#include <cstdint>

namespace corvane::sandbox {

namespace {

// What WalkUtf8 emits in place of each rejected byte or control character.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at text[at], or 0 when there is none.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  // Leads 0xC0 and 0xC1 fall to the else branch: they could only encode code points below 0x80, so
  // two-byte overlong forms are refused here rather than below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused, and only its lead byte is replaced.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation adds six bits; for C3 A9, (0x03 << 6) | 0x29 gives 0xE9.
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Two-byte overlongs were already refused by the lead range, so only three- and four-byte forms
  // need the check; E0 80 80 decodes to 0 and fails.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // U+FFFE and U+FFFF are not XML characters either.
  const bool nonCharacter = code == 0xFFFE || code == 0xFFFF;
  if (overlong || surrogate || nonCharacter || code > 0x10FFFF) return 0;
  return length;
}

template <typename TEmit>
void WalkUtf8(std::string_view text, TEmit emit) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8Length(text, at);
    // Only one byte is skipped, so the bytes after a bad lead are judged again; a truncated E6 97
    // at the end yields two replacements.
    if (length == 0) {
      emit(kReplacement, true);
      ++at;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[at]);
    // Only single-byte C0 controls other than tab, LF and CR are replaced; 0x7F passes.
    const bool control = length == 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    emit(control ? kReplacement : text.substr(at, length), control);
    at += length;
  }
}

}  // namespace

std::string RepairUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The replaced flag is ignored, so controls are replaced here as well.
  WalkUtf8(text, [&](std::string_view piece, bool) { out += piece; });
  return out;
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  WalkUtf8(text, [&](std::string_view piece, bool replaced) {
    // Replacements and multibyte sequences are copied as they are; only a single ASCII byte can
    // need an entity.
    if (replaced || piece.size() != 1) {
      out += piece;
      return;
    }
    switch (piece[0]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += piece;
    }
  });
  return out;
}

namespace {

// Leaves the tag open so the caller chooses between '>' and ' />'; attribute values go through
// XmlEscape.
void WriteTag(std::string& out, const TXmlNode& node) {
  out += '<';
  out += node.Name;
  for (const auto& [name, value] : node.Attrs) {
    out += ' ';
    out += name;
    out += "=\"";
    out += XmlEscape(value);
    out += '"';
  }
}

void WriteElement(std::string& out, const TXmlNode& node, std::size_t depth) {
  out.append(depth, '\t');
  WriteTag(out, node);
  // Text wins over children. A node from Text() with an empty text has HoldsText set but takes the
  // empty-tag branch when it has no children.
  if (!node.Text.empty()) {
    out += '>';
    out += XmlEscape(node.Text);
    out += "</";
    out += node.Name;
    out += ">\n";
  } else if (node.Children.empty()) {
    out += " />\n";
  } else {
    out += ">\n";
    for (const auto& child : node.Children) WriteElement(out, child, depth + 1);
    out.append(depth, '\t');
    out += "</" + node.Name + ">\n";
  }
}

}  // namespace

TXmlAnswer::TXmlAnswer(std::string_view Stat, std::string_view Root) {
  root_.Name = Root;
  // Only the "rsp" root gets a stat attribute; an "uploader" root has none.
  if (Root == "rsp") root_.Attrs.emplace_back("stat", std::string(Stat));
  open_.push_back(&root_);
}

TXmlAnswer& TXmlAnswer::Open(std::string_view Name, const TAttrs& Attrs) {
  // Only the newest child of the deepest open element grows, so the open
  // elements above it stay where they are.
  Current().Children.push_back({std::string(Name), Attrs});
  open_.push_back(&Current().Children.back());
  return *this;
}

TXmlAnswer& TXmlAnswer::ListOf(std::string_view Item) {
  // WriteElement never reads Lists, so this changes only what Root() exposes.
  Current().Lists.emplace_back(Item);
  return *this;
}

TXmlAnswer& TXmlAnswer::Close() {
  // The root is never popped, so surplus Close calls do nothing and Current() always has an
  // element.
  if (open_.size() > 1) open_.pop_back();
  return *this;
}

TXmlAnswer& TXmlAnswer::Empty(std::string_view Name, const TAttrs& Attrs) {
  Current().Children.push_back({std::string(Name), Attrs});
  return *this;
}

TXmlAnswer& TXmlAnswer::Text(std::string_view Name, std::string_view Text, const TAttrs& Attrs) {
  Current().Children.push_back({std::string(Name), Attrs, true, std::string(Text)});
  return *this;
}

std::string TXmlAnswer::Finish() {
  // Later Open, Empty or Text calls add to the root; the tree itself is kept, so a second Finish
  // writes the same content again.
  open_.resize(1);
  // The outer element keeps its closing tag even when empty.
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
  WriteTag(out, root_);
  out += ">\n";
  for (const auto& child : root_.Children) WriteElement(out, child, 1);
  out += "</" + root_.Name + ">\n";
  return out;
}

std::string RestFailure(int Code, std::string_view Msg) {
  TXmlAnswer answer("fail");
  // For code 1 and "User not found" this writes the declaration, then <rsp stat="fail">, a
  // tab-indented <err code="1" msg="User not found" />, and </rsp>.
  answer.Empty("err", {{"code", std::to_string(Code)}, {"msg", std::string(Msg)}});
  return answer.Finish();
}

}  // namespace corvane::sandbox
