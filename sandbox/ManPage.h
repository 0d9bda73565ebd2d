#pragma once

#include <ostream>
#include <string_view>

// A manual page in roff (man macros), written from the same tables and texts
// that print a program's --help, so that the two never differ.
namespace corvane::sandbox {

class TManPage {
 public:
  // The title line: PROGRAM(1), with the version in the footer, then the NAME
  // section: "program - Summary".
  TManPage(std::ostream& Out, std::string_view Program, std::string_view Version,
           std::string_view Summary);

  void Section(std::string_view Title);
  // Text as a paragraph; a line end in it starts a new one, and a line that
  // starts with two spaces is an example, set as typed.
  void Paragraph(std::string_view Text);
  // A tagged paragraph: Name in bold (an option or command), Value in
  // italics when there is one, then Text as Paragraph sets it.
  void Item(std::string_view Name, std::string_view Value, std::string_view Text);

 private:
  void Body(std::string_view Text, bool Indented);
  std::ostream& out_;
};

// Text safe on a roff text line: backslashes and hyphens escaped, a line
// that would start with a control character guarded.
std::string RoffText(std::string_view Text);

}  // namespace corvane::sandbox
