#pragma once

#include <corvane/Tree.h>

#include <cstdint>
#include <exception>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

// JSON text for the commands' machine-readable output, one object a line.
//
// Strings: '"' and '\' are escaped, the controls U+0000 to U+001F and U+007F
// are written as \b, \t, \n, \f, \r or \u00XX, and every other character of
// valid UTF-8 passes as it is. A byte that is no part of valid UTF-8
// (overlong forms, surrogates and cut-off sequences included) becomes U+FFFD,
// so that a line is always valid UTF-8 and valid JSON, as the library's
// tmUtf8 reading makes such a byte U+FFFD. Texts of a Windows-1252 session
// are converted to UTF-8 before they get here (Cp1252ToUtf8).

// Appends Text as a JSON string, quotes included.
void AppendJsonString(std::string& Out, std::string_view Text);
std::string JsonString(std::string_view Text);

// One JSON object, members in the order added. Names are escaped as strings
// are; a name added twice is written twice.
class TJsonObject {
 public:
  TJsonObject& Add(std::string_view Name, std::string_view Value);
  TJsonObject& AddNumber(std::string_view Name, std::int64_t Value);
  TJsonObject& AddBool(std::string_view Name, bool Value);
  TJsonObject& AddNull(std::string_view Name);
  // Value is JSON text already (an object or array built here).
  TJsonObject& AddJson(std::string_view Name, std::string_view Json);
  TJsonObject& AddObject(std::string_view Name, const TJsonObject& Value);

  // The object, "{...}", without a line end.
  std::string Text() const;

 private:
  void Member(std::string_view Name);
  std::string body_;
};

// An element as the service's own JSON form (format=json) writes it, without
// the element's name: each attribute a string member; the text as
// "_content", present when there is text or when the element has neither
// attributes nor children (so <description/> is {"_content":""}); each child
// element a member of its name, holding an object, or an array of objects
// when the element has more than one child of that name. Members keep the
// order of the attributes, then "_content", then each child name's first
// appearance. The service never gives an element an attribute and a child
// of one name; should an answer do so, both members are written.
std::string ElementJson(const TElement& Element);
// The same object, for adding members to.
TJsonObject ElementObject(const TElement& Element);
// "[...]" of ElementJson of each, an array even for one or none.
std::string ElementArray(const std::vector<TElement>& Elements);

// {"error":{"code":N,"message":"..."}}: for a failure answer of the service
// its code and message, for any other failure code 0 and the failure's
// message.
std::string JsonError(const std::exception& Failure);

// Writes one JSON object a line ("\n"), flushing nothing; counts the lines.
class TJsonLines {
 public:
  explicit TJsonLines(std::ostream& Out) : out_(Out) {}
  void Write(const TJsonObject& Object);
  void Write(const TElement& Element);
  // A line of JSON text built elsewhere; it must hold no line end.
  void WriteJson(std::string_view Json);
  std::int64_t Lines() const { return lines_; }

 private:
  std::ostream& out_;
  std::int64_t lines_ = 0;
};

}  // namespace corvane::app
