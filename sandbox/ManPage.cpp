/*
 * Writes a roff man page to a stream as the calls come in. The constructor emits the title, the
 * layout requests and the NAME section. Each later Section, Paragraph or Item call appends its
 * macros at once, so the page follows the call order. Text passes through RoffText first, so it
 * cannot be read as a request or an escape.
 */
#include "ManPage.h"

#include <string>

namespace corvane::sandbox {

std::string RoffText(std::string_view Text) {
  std::string out;
  // \& is a zero-width escape; it stops a leading '.' or apostrophe from making the line a control
  // line.
  if (Text.starts_with('.') || Text.starts_with('\'')) out = "\\&";
  for (const char c : Text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

TManPage::TManPage(std::ostream& Out, std::string_view Program, std::string_view Version,
                   std::string_view Summary)
    : out_(Out) {
  std::string upper(Program);
  // Only ASCII letters are upper-cased; other bytes pass unchanged.
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  out_ << ".TH " << RoffText(upper) << " 1 \"\" \"Corvane " << Version << "\" \"User Commands\"\n";
  // Names of options and variables stay whole: no hyphenation, ragged right.
  out_ << ".nh\n.ad l\n";
  Section("NAME");
  out_ << RoffText(Program) << " \\- " << RoffText(Summary) << '\n';
}

void TManPage::Section(std::string_view Title) {
  out_ << ".SH " << Title << '\n';
}

void TManPage::Paragraph(std::string_view Text) {
  out_ << ".PP\n";
  Body(Text, false);
}

void TManPage::Item(std::string_view Name, std::string_view Value, std::string_view Text) {
  out_ << ".TP\n\\fB" << RoffText(Name) << "\\fR";
  if (!Value.empty()) out_ << " \\fI" << RoffText(Value) << "\\fR";
  out_ << '\n';
  Body(Text, true);
}

// Splits Text at each newline. The loop also runs when start equals the size, so a trailing
// newline yields one last empty line. Lines after the first start a new paragraph, using .IP under
// an Item to keep the indent. Lines starting with two spaces become no-fill blocks, with those two
// spaces dropped.
void TManPage::Body(std::string_view Text, bool Indented) {
  bool first = true;
  for (std::size_t start = 0; start <= Text.size();) {
    const std::size_t end = std::min(Text.find('\n', start), Text.size());
    const std::string_view line = Text.substr(start, end - start);
    if (line.starts_with("  ")) {
      out_ << (Indented ? ".IP\n" : ".PP\n") << ".nf\n" << RoffText(line.substr(2)) << "\n.fi\n";
    } else {
      if (!first) out_ << (Indented ? ".IP\n" : ".PP\n");
      out_ << RoffText(line) << '\n';
    }
    first = false;
    start = end + 1;
  }
}

}  // namespace corvane::sandbox
