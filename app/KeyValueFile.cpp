/*
 * Parses line-oriented "key = value" text as a TKeyValueFormat describes it, and formats single
 * lines back. ReadKeyValues trims each line, skips blanks and comments, and tracks the current
 * section. It passes each pair to Take and wraps any complaint with the file's path and line
 * number.
 */
#include "KeyValueFile.h"

#include <corvane/Exception.h>

#include <string>

namespace corvane::app {

namespace {

// Strips only spaces and tabs, and an all-blank text becomes empty.
std::string_view Trim(std::string_view Text) {
  const auto First = Text.find_first_not_of(" \t");
  if (First == std::string_view::npos) return {};
  return Text.substr(First, Text.find_last_not_of(" \t") - First + 1);
}

std::string_view Unquote(std::string_view Text) {
  // Only one enclosing pair is removed, so ""x"" gives "x", and a lone " stays as it is.
  if (Text.size() >= 2 && Text.front() == '"' && Text.back() == '"') {
    return Text.substr(1, Text.size() - 2);
  }
  return Text;
}

}  // namespace

void ReadKeyValues(std::istream& In, const std::filesystem::path& Path,
                   const TKeyValueFormat& Format,
                   const std::function<void(const TKeyValue&)>& Take) {
  std::string Section;
  std::string Raw;
  for (int LineNo = 1; std::getline(In, Raw); ++LineNo) {
    const auto Malformed = [&](std::string_view Why) {
      return Exception(std::string(Format.Kind) + " " + Path.string() + ", line " +
                       std::to_string(LineNo) + ": " + std::string(Why) +
                       std::string(Format.Advice));
    };
    std::string_view Line = Raw;
    // The byte order mark is looked for on the first line only.
    if (LineNo == 1 && Line.starts_with("\xEF\xBB\xBF")) Line.remove_prefix(3);
    if (Line.ends_with('\r')) Line.remove_suffix(1);
    Line = Trim(Line);
    if (Line.empty() || Format.CommentMarks.find(Line.front()) != std::string_view::npos) continue;
    if (Format.Sections && Line.front() == '[') {
      if (Line.back() != ']') throw Malformed("expected [section]");
      // Section keeps this name until the next header. "[ ]" gives an empty name, so the keys
      // after it fail as outside a section.
      Section = Trim(Line.substr(1, Line.size() - 2));
      continue;
    }
    // The first '=' splits the line, so "a = b=c" gives the key a and the value b=c.
    const auto Equals = Line.find('=');
    if (Equals == std::string_view::npos) throw Malformed("expected key = value");
    if (Format.Sections && Section.empty()) throw Malformed("key outside a [section]");
    std::string_view Value = Trim(Line.substr(Equals + 1));
    if (Format.Quotes) Value = Unquote(Value);
    try {
      // The views point into Raw and Section, so Take must copy whatever it keeps before the next
      // line is read.
      Take({Section, Trim(Line.substr(0, Equals)), Value});
    } catch (const Exception& Failure) {
      // Only Exception is rewrapped with the path and line, and other exception types pass on
      // unchanged.
      throw Malformed(Failure.what());
    }
  }
}

std::string KeyValueLine(std::string_view Key, std::string_view Value) {
  std::string OneLine(Value);
  for (auto& c : OneLine) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return std::string(Key) + " = " + std::string(Trim(OneLine)) + "\n";
}

}  // namespace corvane::app
