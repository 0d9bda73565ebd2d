/*
 * Parses multipart/form-data request bodies strictly. ParseMultipart takes the boundary from the
 * Content-Type through MultipartBoundary, then walks the body from delimiter to delimiter. It
 * hands each part's header block to ParseHeaders and copies the bytes up to the next
 * CRLF-plus-delimiter as that part's body. ParseHeaderValue splits a header value such as
 * Content-Disposition or Content-Type into a lower-cased main value and its name/value parameters,
 * which FindParam searches. Any break of the rules raises EMultipartError, with a message that
 * says where.
 */
#include "Multipart.h"

namespace corvane::sandbox {

namespace {

// Header lines and the lead-in to each inner delimiter are split on CRLF only, so a bare LF never
// ends a line.
constexpr std::string_view kCrLf = "\r\n";

// Lowers ASCII letters only, without the locale, so header names, main values and parameter names
// compare case-insensitively; other bytes are left as they are.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Only spaces and tabs are removed; CR and LF are kept.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

struct THeaderValue {
  std::string Value;  // the part before the first ";", lower case
  // Kept in header order with lower-cased names and values as written, quotes removed; a repeated
  // name stays twice and FindParam returns the first.
  std::vector<std::pair<std::string, std::string>> Params;
};

// "form-data; name="a"; filename="b"": parameters are tokens or quoted
// strings, and nothing may follow a closing quote but blanks and ";".
THeaderValue ParseHeaderValue(std::string_view text, std::string_view header) {
  // Builds the exception without throwing it, so each check reads "throw fail(...)" and every
  // message names the header.
  auto fail = [&](const std::string& what) -> EMultipartError {
    return EMultipartError("malformed " + std::string(header) + " header: " + what);
  };
  THeaderValue out;
  // With no ";" the whole text is the value and substr(0, npos) takes all of it.
  const auto semi = text.find(';');
  out.Value = Lower(Trim(text.substr(0, semi)));
  if (semi == std::string_view::npos) return out;
  text.remove_prefix(semi + 1);
  // Each round starts just after the ";" that ended the previous parameter.
  while (true) {
    text = Trim(text);
    if (text.empty()) break;
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) throw fail("parameter without \"=\"");
    std::string key = Lower(Trim(text.substr(0, eq)));
    if (key.empty()) throw fail("parameter without a name");
    text = Trim(text.substr(eq + 1));
    std::string value;
    if (!text.empty() && text.front() == '"') {
      // The value is everything up to the next quote, so a ";" inside quotes does not end it:
      // name="a;b" gives a;b.
      const auto close = text.find('"', 1);
      if (close == std::string_view::npos) throw fail("unterminated quoted value");
      value = std::string(text.substr(1, close - 1));
      text.remove_prefix(close + 1);
      text = Trim(text);
      // After the closing quote only blanks and ";" may come, so filename="x"y is refused.
      if (!text.empty() && text.front() != ';') throw fail("text after a quoted value of " + key);
    } else {
      // An unquoted value ends at the next ";", and text is left on that ";" so the step below
      // drops it.
      const auto end = text.find(';');
      value = std::string(Trim(text.substr(0, end)));
      text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    }
    out.Params.emplace_back(std::move(key), std::move(value));
    // Drops the ";" between this parameter and the next one.
    if (!text.empty()) text.remove_prefix(1);
  }
  return out;
}

const std::string* FindParam(const THeaderValue& value, std::string_view key) {
  for (const auto& [name, text] : value.Params) {
    if (name == key) return &text;
  }
  return nullptr;
}

// Block holds the part's header lines joined by CRLF, without the empty line that ends them; an
// empty block has no Content-Disposition and is refused.
TMultipartPart ParseHeaders(std::string_view block) {
  TMultipartPart part;
  bool haveDisposition = false;
  while (!block.empty()) {
    const auto end = block.find(kCrLf);
    const auto line = block.substr(0, end);
    // The last line has no CRLF after it and takes the rest of the block.
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
    // After splitting on CRLF, any CR or LF still in the line is a bare one.
    if (line.find_first_of("\r\n") != std::string_view::npos) {
      throw EMultipartError("part header with a bare CR or LF");
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      throw EMultipartError("part header line without a name: " + std::string(line));
    }
    // The name is lower-cased but not trimmed; headers other than these two are ignored.
    const std::string name = Lower(line.substr(0, colon));
    const auto value = line.substr(colon + 1);
    if (name == "content-disposition") {
      const auto parsed = ParseHeaderValue(value, "Content-Disposition");
      if (parsed.Value != "form-data") throw EMultipartError("disposition is not form-data");
      const auto* fieldName = FindParam(parsed, "name");
      if (!fieldName) throw EMultipartError("form-data part without a name");
      part.Name = *fieldName;
      if (const auto* fileName = FindParam(parsed, "filename")) part.FileName = *fileName;
      haveDisposition = true;
    } else if (name == "content-type") {
      part.ContentType = std::string(Trim(value));
    }
  }
  // A part is only accepted once its form-data disposition has given it a name.
  if (!haveDisposition) throw EMultipartError("part without a Content-Disposition header");
  return part;
}

}  // namespace

// Linear search in body order, so a repeated field name yields its first part.
const TMultipartPart* TMultipartForm::Find(std::string_view Name) const {
  for (const auto& part : Parts) {
    if (part.Name == Name) return &part;
  }
  return nullptr;
}

std::string MultipartBoundary(std::string_view ContentType) {
  const auto parsed = ParseHeaderValue(ContentType, "Content-Type");
  if (parsed.Value != "multipart/form-data") {
    throw EMultipartError("content type is not multipart/form-data");
  }
  const auto* boundary = FindParam(parsed, "boundary");
  // An empty boundary is refused, since its delimiter would be a bare "--".
  if (!boundary || boundary->empty()) throw EMultipartError("content type without a boundary");
  // RFC 2046 allows at most 70 characters in a boundary.
  if (boundary->size() > 70) throw EMultipartError("boundary longer than 70 characters");
  return *boundary;
}

TMultipartForm ParseMultipart(std::string_view ContentType, std::string_view Body) {
  // Body delimiters are "--" plus the boundary; an inner one also owns the CRLF before it, so that
  // CRLF is not part of the previous part's body.
  const std::string delimiter = "--" + MultipartBoundary(ContentType);
  const std::string inner = std::string(kCrLf) + delimiter;
  // No preamble is allowed: the first bytes must be the delimiter.
  if (Body.substr(0, delimiter.size()) != delimiter) {
    throw EMultipartError("body does not open with the boundary delimiter");
  }
  TMultipartForm form;
  // At the top of each round, at points just past a delimiter.
  std::size_t at = delimiter.size();
  while (true) {
    const auto tail = Body.substr(at);
    // "--" right after a delimiter closes the body; only nothing or one CRLF may follow it.
    if (tail.substr(0, 2) == "--") {
      const auto rest = tail.substr(2);
      if (!rest.empty() && rest != kCrLf)
        throw EMultipartError("bytes after the closing delimiter");
      return form;
    }
    if (tail.substr(0, 2) != kCrLf) {
      throw EMultipartError("delimiter line not ended by CRLF");
    }
    at += 2;
    // The first empty line after the delimiter line ends the part's headers.
    const auto headerEnd = Body.find("\r\n\r\n", at);
    // A part may have no header lines at all, which the disposition check rejects.
    const bool noHeaders = Body.substr(at, 2) == kCrLf;
    if (headerEnd == std::string_view::npos && !noHeaders) {
      throw EMultipartError("part headers not ended by an empty line");
    }
    const auto bodyStart = noHeaders ? at + 2 : headerEnd + 4;
    auto part = ParseHeaders(noHeaders ? std::string_view() : Body.substr(at, headerEnd - at));
    // The body runs to the first CRLF-plus-delimiter after it, so it may hold any bytes except
    // that sequence.
    const auto bodyEnd = Body.find(inner, bodyStart);
    if (bodyEnd == std::string_view::npos) throw EMultipartError("part not closed by a delimiter");
    part.Body = std::string(Body.substr(bodyStart, bodyEnd - bodyStart));
    form.Parts.push_back(std::move(part));
    // Moves past the delimiter so the next round can see whether "--" or CRLF follows it.
    at = bodyEnd + inner.size();
  }
}

}  // namespace corvane::sandbox
