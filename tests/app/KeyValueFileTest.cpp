/*
 * Checks ReadKeyValues on two formats, one with sections, quotes and both comment marks and one
 * without, and checks KeyValueLine's output. The Read helper runs the reader over text and records
 * each line the taker receives as SECTION/KEY=VALUE. It then appends the message of any Exception,
 * so a case can show the lines taken before a failure. When the taker throws, its message gets the
 * kind, path and line in front and the format's advice after it.
 */
#include <corvane/Exception.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "KeyValueFile.h"

namespace corvane::app {
namespace {

const TKeyValueFormat kIni{
    .Kind = "config file", .CommentMarks = "#;", .Sections = true, .Quotes = true};
const TKeyValueFormat kPlain{.Kind = "credentials file", .Advice = "; try again"};

// "SECTION/KEY=VALUE" of each line the reader hands over, or its message.
std::vector<std::string> Read(const std::string& text, const TKeyValueFormat& format) {
  std::istringstream in(text);
  std::vector<std::string> seen;
  try {
    ReadKeyValues(in, "/f", format, [&seen](const TKeyValue& line) {
      if (line.Key == "refused") throw Exception("no, " + std::string(line.Value));
      seen.push_back(std::string(line.Section) + "/" + std::string(line.Key) + "=" +
                     std::string(line.Value));
    });
  } catch (const Exception& failure) {
    seen.push_back(failure.what());
  }
  return seen;
}

// A leading BOM and a CR before LF are dropped, and spaces around section names and values are
// trimmed. Quotes are stripped only where the format takes them, and the spaces inside them are
// kept.
TEST(KeyValueFileTest, ReadsEachFormatsSyntax) {
  const struct {
    const char* Name;
    std::string Text;
    const TKeyValueFormat& Format;
    std::vector<std::string> Seen;
  } cases[] = {
      {"blanks, quotes, BOM, CR LF",
       "\xEF\xBB\xBF# c\r\n\r\n; c\r\n [ s ] \r\n\tk =\" v \" \r\nempty =\r\n",
       kIni,
       {"s/k= v ", "s/empty="}},
      {"quotes kept without Quotes", "k = \"v\"\n", kPlain, {"/k=\"v\""}},
      {"';' starts no comment in the plain format",
       "; x\n",
       kPlain,
       {"credentials file /f, line 1: expected key = value; try again"}},
      {"brackets are no section in the plain format", "[s] = 1\n", kPlain, {"/[s]=1"}},
      {"key before a section",
       "k = v\n",
       kIni,
       {"config file /f, line 1: key outside a [section]"}},
      {"unclosed section", "[s\n", kIni, {"config file /f, line 1: expected [section]"}},
      {"the taker's refusal gets the place",
       "# c\nk = 1\nrefused = 2\n",
       kPlain,
       {"/k=1", "credentials file /f, line 3: no, 2; try again"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Read(c.Text, c.Format), c.Seen);
  }
}

TEST(KeyValueFileTest, WrittenLinesReadBackOnOneLine) {
  // Outer space is trimmed and the line break becomes a space, so the value reads back whole from
  // one line.
  const std::string line = KeyValueLine("name", " two\nlines\r ");
  EXPECT_EQ(line, "name = two lines\n");
  EXPECT_EQ(Read(line, kPlain), std::vector<std::string>{"/name=two lines"});
}

}  // namespace
}  // namespace corvane::app
