#include "Xml.h"

#include <cstdint>

namespace corvane::sandbox {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at text[at], or 0 when there is none.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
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
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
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
    if (length == 0) {
      emit(kReplacement, true);
      ++at;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[at]);
    const bool control = length == 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    emit(control ? kReplacement : text.substr(at, length), control);
    at += length;
  }
}

}  // namespace

std::string RepairUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  WalkUtf8(text, [&](std::string_view piece, bool) { out += piece; });
  return out;
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  WalkUtf8(text, [&](std::string_view piece, bool replaced) {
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

TXmlAnswer::TXmlAnswer(std::string_view Stat, std::string_view Root) {
  out_ = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
  if (Root == "rsp") {
    StartTag(Root, {{"stat", std::string(Stat)}});
  } else {
    StartTag(Root, {});
  }
  out_ += ">\n";
  open_.emplace_back(Root);
}

void TXmlAnswer::StartTag(std::string_view Name, const TAttrs& Attrs) {
  out_.append(open_.size(), '\t');
  out_ += '<';
  out_ += Name;
  for (const auto& [name, value] : Attrs) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    out_ += XmlEscape(value);
    out_ += '"';
  }
}

TXmlAnswer& TXmlAnswer::Open(std::string_view Name, const TAttrs& Attrs) {
  StartTag(Name, Attrs);
  out_ += ">\n";
  open_.emplace_back(Name);
  openEnd_ = out_.size();
  return *this;
}

TXmlAnswer& TXmlAnswer::Close() {
  const std::string name = open_.back();
  open_.pop_back();
  if (out_.size() == openEnd_ && !open_.empty()) {
    out_.replace(out_.size() - 2, 2, " />\n");
    openEnd_ = 0;
    return *this;
  }
  out_.append(open_.size(), '\t');
  out_ += "</" + name + ">\n";
  return *this;
}

TXmlAnswer& TXmlAnswer::Empty(std::string_view Name, const TAttrs& Attrs) {
  StartTag(Name, Attrs);
  out_ += " />\n";
  return *this;
}

TXmlAnswer& TXmlAnswer::Text(std::string_view Name, std::string_view Text, const TAttrs& Attrs) {
  if (Text.empty()) return Empty(Name, Attrs);
  StartTag(Name, Attrs);
  out_ += '>';
  out_ += XmlEscape(Text);
  out_ += "</";
  out_ += Name;
  out_ += ">\n";
  return *this;
}

std::string TXmlAnswer::Finish() {
  while (!open_.empty()) Close();
  return std::move(out_);
}

std::string RestFailure(int Code, std::string_view Msg) {
  TXmlAnswer answer("fail");
  answer.Empty("err", {{"code", std::to_string(Code)}, {"msg", std::string(Msg)}});
  return answer.Finish();
}

}  // namespace corvane::sandbox
