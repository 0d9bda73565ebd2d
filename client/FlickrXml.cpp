/*
 * Checks and reads the service's XML answers. CheckServiceAnswer rejects text that is neither JSON
 * nor a recognised XML success or failure. ParseResponse then looks for a failure marker: when one
 * is found it reads the error's code and message from a line-end-rewritten copy and throws
 * EFlickrError; otherwise it keeps the text in XmlText and calls ReadResponse with the parser open
 * over it. A Reading object opens the parser when made and closes it when destroyed, so the parser
 * never outlives the text it reads in place.
 */
#include <corvane/FlickrXml.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "ServiceAnswer.h"

namespace corvane {

namespace {

constexpr std::string_view kRestFailMarker = R"(<rsp stat="fail">)";
constexpr std::string_view kUploadFailMarker = "<status>fail";
constexpr std::string_view kRestOkMarker = R"(<rsp stat="ok">)";
constexpr std::string_view kUploadOkMarker = "<status>complete</status>";
constexpr std::size_t kQuotedBytes = 64;

// The answer's start, safe to print: blank runs become one space, any other
// byte outside printable ASCII a "?".
std::string QuoteStart(std::string_view text) {
  std::string out = "\"";
  // Only the first kQuotedBytes (64) bytes are looked at. Example: "\r\n  <html>" gives "\"
  // <html>\"": the CR adds one space after the opening quote, the next three blanks add none.
  for (std::size_t at = 0; at < text.size() && at < kQuotedBytes; ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (out.back() != ' ') out += ' ';
    } else {
      out += c > ' ' && c < 0x7F ? static_cast<char>(c) : '?';
    }
  }
  out += text.size() > kQuotedBytes ? "...\"" : "\"";
  return out;
}

// Every LF becomes CR LF, also one that already follows a CR.
std::string RewriteLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Accepts both letter cases; any byte that is not a hex digit gives -1, which ReadInt's digit < 0
// check rejects.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The exception's text is Code=Msg: code "1" and message "x" give "1=x".
EFlickrError::EFlickrError(std::string Code, std::string Msg)
    : Exception(Code + "=" + Msg), code_(std::move(Code)), msg_(std::move(Msg)) {}

// Parses an optionally signed decimal or hex number (prefix "$", "0x" or "0X") after leading
// spaces; a stray character, a missing digit or an out-of-range value gives -1. Example: " $FF" is
// 255, and "1a" in base 10 is -1.
std::int32_t ReadInt(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';

  int base = 10;
  if (at < text.size() && text[at] == '$') {
    base = 16;
    ++at;
  } else if (text.substr(at, 2) == "0x" || text.substr(at, 2) == "0X") {
    base = 16;
    at += 2;
  }
  if (at == text.size()) return -1;

  // The magnitude may reach 2^31 for the most negative value.
  const std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + negative;
  std::int64_t value = 0;
  for (; at < text.size(); ++at) {
    const int digit = HexDigit(text[at]);
    if (digit < 0 || digit >= base) return -1;
    value = value * base + digit;
    // Checked after every digit: "0x80000000" reaches 2147483648, above the limit 2147483647, and
    // gives -1, while "-2147483648" fits the limit raised by one.
    if (value > limit) return -1;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

enum class TFailure { None, Rest, Upload };

// Which failure marker the text holds, a REST one winning, in one pass: the
// search runs before every reading of a possibly large answer.
TFailure FindFailure(std::string_view text) {
  TFailure found = TFailure::None;
  for (auto at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const std::string_view rest = text.substr(at);
    // Most tags differ from both markers in their first letter.
    if (rest.size() < 2 || (rest[1] != 'r' && rest[1] != 's')) continue;
    if (rest.starts_with(kRestFailMarker)) return TFailure::Rest;
    // An upload failure is only noted, because a REST failure later in the text still wins.
    if (rest.starts_with(kUploadFailMarker)) found = TFailure::Upload;
  }
  return found;
}

namespace {

// The answer format=json asks for: an object that says "stat": "ok" or
// "fail", bare (nojsoncallback=1) or wrapped in jsonFlickrApi(...).
bool IsJsonAnswer(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  constexpr std::string_view kCallback = "jsonFlickrApi(";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return false;
  // Trims blanks at both ends, then strips a callback wrapper: " jsonFlickrApi({\"stat\":
  // \"ok\"})\n" leaves {\"stat\": \"ok\"}.
  text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
  if (text.starts_with(kCallback) && text.ends_with(')')) {
    text = text.substr(kCallback.size(), text.size() - kCallback.size() - 1);
  }
  if (!text.starts_with('{') || !text.ends_with('}')) return false;
  for (auto at = text.find("\"stat\""); at != std::string_view::npos;
       at = text.find("\"stat\"", at + 1)) {
    std::string_view rest = text.substr(at + 6);
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(kBlanks)));
    // A "stat" not followed by a colon, such as one used as a string value, is passed over and the
    // search goes on.
    if (!rest.starts_with(':')) continue;
    rest.remove_prefix(1);
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(kBlanks)));
    if (rest.starts_with("\"ok\"") || rest.starts_with("\"fail\"")) return true;
  }
  return false;
}

}  // namespace

// Only checks that the text is a service answer: a failure answer passes here, and reading it is
// left to the caller.
void CheckServiceAnswer(std::string_view Text) {
  if (IsJsonAnswer(Text)) return;
  for (const auto marker : {kRestFailMarker, kUploadFailMarker, kUploadOkMarker}) {
    if (Text.find(marker) != std::string_view::npos) return;
  }
  if (const auto ok = Text.find(kRestOkMarker); ok != std::string_view::npos) {
    // Cut short or broken, it would read as a smaller success.
    if (Text.find("</rsp>", ok + kRestOkMarker.size()) == std::string_view::npos) {
      throw Exception(R"(Incomplete answer of the service: no </rsp> closes <rsp stat="ok">)");
    }
    return;
  }
  if (Text.empty()) throw Exception("Not an answer of the service: the answer is empty");
  throw Exception("Not an answer of the service: " + QuoteStart(Text));
}

// Opens the parser over one text for the lifetime of a reading.
class TFlickrXml::Reading {
 public:
  Reading(TFlickrXml& reader, const std::string& text) : reader_(reader) {
    reader_.OpenParser(text);
  }
  ~Reading() { reader_.CloseParser(); }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

 private:
  TFlickrXml& reader_;
};

TFlickrXml::~TFlickrXml() = default;

void TFlickrXml::ParseResponse(std::string Text, TFlickrError& Err) {
  // Err is reset first, so a success leaves no error from an earlier call behind.
  Err = TFlickrError{};
  if (const TFailure failure = FindFailure(Text); failure != TFailure::None) {
    // The error is read from a copy whose LFs became CR LF, and that copy is what the error's
    // Response holds.
    const std::string rewritten = RewriteLineEnds(Text);
    Err = failure == TFailure::Rest ? ReadRestError(rewritten) : ReadUploadError(rewritten);
    throw EFlickrError(Err.Code, Err.Msg);
  }
  XmlText = std::move(Text);
  Reading reading(*this, XmlText);
  ReadResponse();
}

void TFlickrXml::ReadResponse() {}

void TFlickrXml::OpenParser(const std::string& Text) {
  // When Text is XmlText itself, as from ParseResponse, nothing is copied; any other text, such as
  // ReadRestError's argument, is copied into XmlText first.
  if (&Text != &XmlText) XmlText = Text;
  Parser = std::make_unique<TXmlParser>();
  // XmlText stays as it is for as long as the parser reads it.
  Parser->LoadTextInPlace(XmlText);
  Parser->CollapseWhitespace = true;
  Parser->TextMode = TextMode;
  Parser->Rewind();
}

void TFlickrXml::CloseParser() {
  Parser.reset();
}

// Leaves Value untouched when the attribute is absent; an unreadable number stores -1.
void TFlickrXml::IntAttr(std::string_view Name, std::int32_t& Value) const {
  if (const auto value = Parser->PartAttrs().FindValue(Name)) Value = ReadInt(*value);
}

void TFlickrXml::StrAttr(std::string_view Name, std::string& Value) const {
  if (const auto value = Parser->PartAttrs().FindValue(Name)) Value = *value;
}

TFlickrError TFlickrXml::ReadRestError(const std::string& Text) {
  TFlickrError result{Text, {}, {}};
  Reading reading(*this, Text);
  while (Parser->NextPart()) {
    // Each err tag overwrites the result, so the last one wins; an attribute it lacks keeps the
    // earlier value.
    if (AtTagWithAttrs("err")) {
      StrAttr("code", result.Code);
      StrAttr("msg", result.Msg);
    }
  }
  return result;
}

TFlickrError TFlickrXml::ReadUploadError(const std::string& Text) {
  TFlickrError result{Text, {}, {}};
  Reading reading(*this, Text);
  while (Parser->NextPart()) {
    if (AtText("error")) result.Code = Parser->PartTextView();
    if (AtText("verbose")) result.Msg = Parser->PartTextView();
  }
  return result;
}

// Returns "" when the loop finds no photoid text, and the last one when there are several.
std::string TFlickrXml::ReadUploadPhotoId(const std::string& Text) {
  std::string id;
  Reading reading(*this, Text);
  while (Parser->NextPart()) {
    if (AtText("photoid")) id = Parser->PartTextView();
  }
  return id;
}

}  // namespace corvane
