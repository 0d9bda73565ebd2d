#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

namespace corvane::app {

// What sets one kind of "key = value" file apart from another.
struct TKeyValueFormat {
  // How messages name the file: "config file".
  std::string_view Kind;
  // A line that starts with one of these is a comment.
  std::string_view CommentMarks = "#";
  // "[name]" lines open sections, and every key belongs to one.
  bool Sections = false;
  // One pair of double quotes around a value is dropped.
  bool Quotes = false;
  // Added to every complaint about a line, such as "; run corvane login again".
  std::string_view Advice{};
};

// One "key = value" line, blanks around key and value dropped.
struct TKeyValue {
  std::string_view Section;  // empty in a file without sections
  std::string_view Key;
  std::string_view Value;
};

// Reads In, the text of the file at Path, and hands each key = value line to
// Take, in order. A UTF-8 byte order mark, CR LF line ends, blank lines and
// comments are skipped. A line that is none of these, or an Exception that
// Take raises, raises Exception "KIND PATH, line N: WHY" followed by the
// format's advice. Reading errors are the caller's to check on In.
void ReadKeyValues(std::istream& In, const std::filesystem::path& Path,
                   const TKeyValueFormat& Format,
                   const std::function<void(const TKeyValue&)>& Take);

// "KEY = VALUE" and a line end: a line that ReadKeyValues reads back as Key
// and Value. A line end inside Value would end it early and start a bogus
// line, so each becomes a blank; blanks around Value are dropped, as the
// reader drops them.
std::string KeyValueLine(std::string_view Key, std::string_view Value);

}  // namespace corvane::app
