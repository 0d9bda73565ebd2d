#include <corvane/Cp1252.h>
#include <corvane/XmlParser.h>

#include <array>
#include <cstring>
#include <utility>

#include "Utf8.h"

namespace corvane {

namespace {

// How Decode treats a range; each is also a class of bytes in kChangeClass.
constexpr unsigned kReferences = 1;  // replace references
constexpr unsigned kBlanks = 2;      // each TAB, LF, CR, space becomes a space
constexpr unsigned kConvert = 4;     // UTF-8 to Windows-1252
constexpr unsigned kCollapse = 8;    // with kBlanks: trim, and one space per run
constexpr unsigned kKeepUtf8 = 32;   // with kConvert: UTF-8 stays UTF-8, repaired

// The bytes that decoding in a mode changes, by that mode; the quick scans
// and Decode's plain runs stop at them. A space changes only when collapsing.
constexpr std::array<unsigned char, 256> kChangeClass = [] {
  std::array<unsigned char, 256> table{};
  table['&'] = kReferences;
  for (unsigned char c : {'\t', '\n', '\r'}) table[c] = kBlanks;
  table[' '] = kCollapse;
  for (std::size_t c = 0x80; c < 256; ++c) table[c] = kConvert;
  return table;
}();

// Bytes that end an attribute's name: blanks, "=", ">" and "/".
constexpr std::array<bool, 256> kAttrNameEnd = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {'\t', '\n', '\r', ' ', '=', '>', '/'}) table[c] = true;
  return table;
}();

// The classes of kChangeClass that matter in an attribute value quoted by
// Quote, which collapses no space, and kValueEnd at that quote.
constexpr unsigned char kValueEnd = 0x80;
template <char Quote>
constexpr std::array<unsigned char, 256> kQuotedValue = [] {
  std::array<unsigned char, 256> table = kChangeClass;
  table[' '] = 0;
  table[static_cast<unsigned char>(Quote)] = kValueEnd;
  return table;
}();

// The end of a quoted value starting at p: its closing quote, or end. Adds
// to change the classes of the bytes up to it. Four bytes go at a time while
// none of them is special, as most are.
const char* ScanQuoted(const char* p, const char* end, const std::array<unsigned char, 256>& table,
                       unsigned& change) {
  const auto at = [&](std::ptrdiff_t i) { return table[static_cast<unsigned char>(p[i])]; };
  for (; end - p >= 4; p += 4) {
    if (at(0) | at(1) | at(2) | at(3)) break;
  }
  for (; p < end; ++p) {
    const unsigned char c = at(0);
    if (c & kValueEnd) break;
    change |= c;
  }
  return p;
}

// The end of an attribute's name, four bytes at a time while none ends it.
const char* ScanAttrName(const char* p, const char* end) {
  const auto at = [&](std::ptrdiff_t i) -> unsigned {
    return kAttrNameEnd[static_cast<unsigned char>(p[i])];
  };
  for (; end - p >= 4; p += 4) {
    if (at(0) | at(1) | at(2) | at(3)) break;
  }
  while (p < end && !at(0)) ++p;
  return p;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool StartsWith(const char* p, const char* end, std::string_view prefix) {
  return static_cast<std::size_t>(end - p) >= prefix.size() &&
         std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

const char* SkipBlanks(const char* p, const char* end) {
  while (p < end && IsBlank(*p)) ++p;
  return p;
}

// A tag name ends at TAB, LF, CR, space, "/" or ">".
const char* TagNameEnd(const char* p, const char* end) {
  while (p < end && !IsBlank(*p) && *p != '/' && *p != '>') ++p;
  return p;
}

// Start of `needle` in [p, end), or nullptr.
const char* Find(const char* p, const char* end, std::string_view needle) {
  std::size_t at = std::string_view(p, end - p).find(needle);
  return at == std::string_view::npos ? nullptr : p + at;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] - 'A' + 'a' : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? b[i] - 'A' + 'a' : b[i];
    if (x != y) return false;
  }
  return true;
}

// The Decode mode bits for text decoded from UTF-8 when convert is on.
unsigned ConvertMode(bool convert, TTextMode textMode) {
  if (!convert) return 0;
  return textMode == tmUtf8 ? kConvert | kKeepUtf8 : kConvert;
}

// Appends the reference at p ("&") decoded as `mode` says; returns the end of
// the reference, or nullptr when it is to be kept as written.
const char* ReadReference(const char* p, const char* end, unsigned mode, std::string& out) {
  const char* q = p + 1;
  char32_t cp = 0;
  if (q < end && *q == '#') {
    ++q;
    const bool hex = q < end && (*q == 'x' || *q == 'X');
    if (hex) ++q;
    const char* digits = q;
    for (; q < end && cp <= 0x10FFFF; ++q) {
      char c = *q;
      unsigned digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (hex && c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (hex && c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        break;
      }
      cp = cp * (hex ? 16 : 10) + digit;
    }
    // A NUL is no XML character, and no text may hold one: keep it as written.
    if (q == digits || q == end || *q != ';' || cp == 0 || cp > 0x10FFFF) return nullptr;
    if (cp >= 0x80 && !(mode & kConvert)) return nullptr;
    if (mode & kKeepUtf8) {
      AppendUtf8(out, cp);
    } else {
      out += CodePointToCp1252(cp);
    }
    return q + 1;
  }
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}};
  for (const auto& [name, c] : kNamed) {
    if (StartsWith(q, end, name)) {
      out += c;
      return q + name.size();
    }
  }
  return nullptr;
}

// Appends [p, end) to out, treated as `mode` says; plain runs go in one piece.
void Decode(const char* p, const char* end, unsigned mode, std::string& out) {
  // A space is special only when collapsing; otherwise it stays in the run.
  const unsigned special = mode & (kReferences | kBlanks | kConvert | kCollapse);
  bool pendingBlank = false;
  auto flushBlank = [&] {
    if (pendingBlank && !out.empty()) out += ' ';
    pendingBlank = false;
  };
  while (p < end) {
    const char* run = p;
    while (p < end && !(kChangeClass[static_cast<unsigned char>(*p)] & special)) ++p;
    if (p != run) {
      flushBlank();
      out.append(run, static_cast<std::size_t>(p - run));
      if (p == end) break;
    }
    const char c = *p;
    if (IsBlank(c)) {
      if (mode & kCollapse) {
        pendingBlank = true;
      } else {
        out += ' ';
      }
      ++p;
      continue;
    }
    flushBlank();
    if (c == '&') {
      const char* next = ReadReference(p, end, mode, out);
      if (!next) {
        out += '&';
        next = p + 1;
      }
      p = next;
    } else if (mode & kKeepUtf8) {
      p += CopyUtf8Char(std::string_view(p, end - p), out);
    } else {
      char decoded;
      p += Utf8CharToCp1252(std::string_view(p, end - p), decoded);
      out += decoded;
    }
  }
}

// The first byte of [p, end) that decoding as `mode` says would change, or end.
const char* FirstChange(const char* p, const char* end, unsigned mode) {
  for (; p < end; ++p) {
    const unsigned change = kChangeClass[static_cast<unsigned char>(*p)] & mode;
    if (change == kConvert && (mode & kKeepUtf8)) {
      char32_t code;
      const std::size_t length = DecodeUtf8(std::string_view(p, end - p), code);
      if (!length) return p;
      p += length - 1;
    } else if (change == kCollapse ? p + 1 < end && IsBlank(p[1]) : change != 0) {
      return p;
    }
  }
  return end;
}

// [p, end) decoded as `mode` says: the bytes themselves when decoding changes
// nothing, else the decoded bytes in buffer.
std::string_view Decoded(const char* p, const char* end, unsigned mode, std::string& buffer) {
  if (mode & kCollapse) {
    p = SkipBlanks(p, end);
    while (end > p && IsBlank(end[-1])) --end;
  }
  const char* change = FirstChange(p, end, mode);
  if (change == end) return {p, static_cast<std::size_t>(end - p)};
  buffer.assign(p, change);
  Decode(change, end, mode, buffer);
  return buffer;
}

}  // namespace

std::optional<std::string_view> TAttrList::FindValue(std::string_view name) const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (views_[i].Name == name) return views_[i].Value;
  }
  return std::nullopt;
}

const TAttr* TAttrList::FindAttr(std::string_view name) const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (views_[i].Name == name) return &Strings()[i];
  }
  return nullptr;
}

const TAttr* TAttrList::Strings() const {
  if (!stringsMade_) {
    if (strings_.size() < count_) strings_.resize(count_);
    for (std::size_t i = 0; i < count_; ++i) {
      strings_[i].Name.assign(views_[i].Name);
      strings_[i].Value.assign(views_[i].Value);
    }
    stringsMade_ = true;
  }
  return strings_.data();
}

void TXmlParser::LoadText(std::string_view text) {
  copy_.assign(text.substr(0, text.find('\0')));
  source_ = copy_;
  Rewind();
}

void TXmlParser::LoadTextInPlace(std::string_view text) {
  copy_.clear();
  source_ = text.substr(0, text.find('\0'));
  Rewind();
}

void TXmlParser::Rewind() {
  pos_ = 0;
  convertUtf8_ = false;
  kind_ = NoPart;
  SetName({});
  SetText({});
  attrs_.Clear();
}

const std::string& TXmlParser::PartName() const {
  if (!nameMade_) {
    nameString_.assign(name_);
    nameMade_ = true;
  }
  return nameString_;
}

const std::string& TXmlParser::PartText() const {
  if (!textMade_) {
    textString_.assign(text_);
    textMade_ = true;
  }
  return textString_;
}

void TXmlParser::SetName(std::string_view name) {
  name_ = name;
  nameMade_ = false;
}

void TXmlParser::SetText(std::string_view text) {
  text_ = text;
  textMade_ = false;
}

bool TXmlParser::NextPart() {
  const char* const begin = source_.data();
  const char* const end = begin + source_.size();
  SetText({});
  attrs_.Clear();
  while (pos_ < source_.size()) {
    const char* p = begin + pos_;
    // A "<" before a blank or at the end starts no markup; it stays text.
    if (*p == '<' && p + 1 < end && !IsBlank(p[1])) {
      pos_ = ReadMarkup(p + 1, end) - begin;
      return true;
    }
    if (CollapseWhitespace) {
      // Layout between tags: blanks that collapse to nothing.
      const char* q = SkipBlanks(p, end);
      if (q != p && q + 1 < end && *q == '<' && !IsBlank(q[1])) {
        pos_ = ReadMarkup(q + 1, end) - begin;
        return true;
      }
    }
    const char* stop = p + 1;
    while ((stop = static_cast<const char*>(std::memchr(stop, '<', end - stop))) &&
           (stop + 1 == end || IsBlank(stop[1]))) {
      ++stop;
    }
    if (!stop) stop = end;
    SetText(Decoded(p, stop,
                    kReferences | (CollapseWhitespace ? kBlanks | kCollapse : 0) |
                        ConvertMode(convertUtf8_, TextMode),
                    textBuffer_));
    pos_ = stop - begin;
    if (!text_.empty()) {
      kind_ = TextPart;
      return true;
    }
  }
  kind_ = NoPart;
  SetName({});
  return false;
}

const char* TXmlParser::ReadMarkup(const char* p, const char* end) {
  switch (*p) {
    case '/':
      return ReadEndTag(p + 1, end);
    case '?':
      return ReadInstruction(p + 1, end);
    case '!':
      if (StartsWith(p, end, "!--")) return ReadDelimited(p + 3, end, "-->", CommentPart);
      if (StartsWith(p, end, "![CDATA[")) return ReadDelimited(p + 8, end, "]]>", CDataPart);
      return ReadDeclaration(p + 1, end);
    default:
      return ReadStartTag(p, end);
  }
}

const char* TXmlParser::ReadStartTag(const char* p, const char* end) {
  const char* nameEnd = TagNameEnd(p, end);
  SetName({p, static_cast<std::size_t>(nameEnd - p)});
  kind_ = StartTagPart;
  return ReadAttrs(nameEnd, end, kReferences | kBlanks | ConvertMode(convertUtf8_, TextMode));
}

const char* TXmlParser::ReadEndTag(const char* p, const char* end) {
  const char* nameEnd = TagNameEnd(p, end);
  SetName({p, static_cast<std::size_t>(nameEnd - p)});
  kind_ = EndTagPart;
  const char* close = static_cast<const char*>(std::memchr(nameEnd, '>', end - nameEnd));
  return close ? close + 1 : end;
}

const char* TXmlParser::ReadInstruction(const char* p, const char* end) {
  const char* targetEnd = p;
  while (targetEnd < end && !IsBlank(*targetEnd) && *targetEnd != '?') ++targetEnd;
  const char* close = Find(targetEnd, end, "?>");
  const char* contentEnd = close ? close : end;
  const char* content = SkipBlanks(targetEnd, contentEnd);
  SetText({content, static_cast<std::size_t>(contentEnd - content)});
  const std::string_view target(p, targetEnd - p);
  if (target == "xml") {
    ReadAttrs(content, contentEnd, kReferences | kBlanks);
    kind_ = XmlDeclPart;
    SetName({});
    const auto encoding = attrs_.FindValue("encoding");
    convertUtf8_ = !encoding || EqualsIgnoreCase(*encoding, "utf-8");
  } else {
    kind_ = InstructionPart;
    SetName(target);
  }
  return close ? close + 2 : end;
}

const char* TXmlParser::ReadDeclaration(const char* p, const char* end) {
  if (StartsWith(p, end, "DOCTYPE")) p = SkipBlanks(p + 7, end);
  // A ">" inside quotes or the internal subset's brackets does not close it.
  const char* q = p;
  char quote = 0;
  int depth = 0;
  for (; q < end; ++q) {
    char c = *q;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']' && depth > 0) {
      --depth;
    } else if (c == '>' && depth == 0) {
      break;
    }
  }
  kind_ = DoctypePart;
  SetName({});
  SetText({p, static_cast<std::size_t>(q - p)});
  return q < end ? q + 1 : end;
}

const char* TXmlParser::ReadDelimited(const char* p, const char* end, std::string_view close,
                                      TPartKind kind) {
  const char* contentEnd = Find(p, end, close);
  if (!contentEnd) contentEnd = end;
  kind_ = kind;
  SetText(kind == CDataPart
              ? Decoded(p, contentEnd, ConvertMode(convertUtf8_, TextMode), textBuffer_)
              : std::string_view(p, contentEnd - p));
  return contentEnd < end ? contentEnd + close.size() : end;
}

const char* TXmlParser::ReadAttrs(const char* p, const char* end, unsigned valueMode) {
  valueBuffer_.clear();
  decodedValues_.clear();
  p = ReadAttrList(p, end, valueMode);
  // The buffer is complete, so views into it hold from here on.
  for (const auto& [index, offset] : decodedValues_) {
    std::string_view& value = attrs_.views_[index].Value;
    value = std::string_view(valueBuffer_).substr(offset, value.size());
  }
  return p;
}

const char* TXmlParser::ReadAttrList(const char* p, const char* end, unsigned valueMode) {
  while (p < end) {
    const char c = *p;
    if (IsBlank(c)) {
      ++p;
      continue;
    }
    if (c == '>') return p + 1;
    if (c == '/') {
      if (p + 1 < end && p[1] == '>') {
        kind_ = EmptyTagPart;
        return p + 2;
      }
      ++p;
      continue;
    }
    const char* name = p;
    p = ScanAttrName(p, end);
    const char* nameEnd = p;
    p = SkipBlanks(p, end);
    const char* value = p;
    const char* valueEnd = p;
    // What decoding the value would change, by Decode mode.
    unsigned change = 0;
    if (p < end && *p == '=') {
      p = SkipBlanks(p + 1, end);
      if (p < end && (*p == '"' || *p == '\'')) {
        const char quote = *p++;
        value = p;
        p = ScanQuoted(p, end, quote == '"' ? kQuotedValue<'"'> : kQuotedValue<'\''>, change);
        valueEnd = p;
        if (p < end) ++p;
      } else {
        // Unquoted, a value runs to the next blank or ">".
        value = p;
        while (p < end && !IsBlank(*p) && *p != '>')
          change |= kChangeClass[static_cast<unsigned char>(*p++)];
        valueEnd = p;
      }
    }
    if (name == nameEnd) continue;
    TAttrView& attr = attrs_.Add();
    attr.Name = {name, static_cast<std::size_t>(nameEnd - name)};
    // Kept UTF-8 needs no copy when it is well formed.
    change &= valueMode;
    if (!change ||
        (change == kConvert && (valueMode & kKeepUtf8) && IsWellFormedUtf8(value, valueEnd))) {
      attr.Value = {value, static_cast<std::size_t>(valueEnd - value)};
    } else {
      const std::size_t offset = valueBuffer_.size();
      Decode(value, valueEnd, valueMode, valueBuffer_);
      attr.Value = {nullptr, valueBuffer_.size() - offset};
      decodedValues_.push_back({attrs_.Count() - 1, offset});
    }
  }
  return end;
}

}  // namespace corvane
