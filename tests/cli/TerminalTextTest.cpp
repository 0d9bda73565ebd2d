/*
 * Tests three terminal text helpers. ConcealToken replaces a token in a message with "<token>".
 * TerminalText converts text for display by text mode. TProgressBar formats one line with Render.
 * Update redraws that line only when it changes, each time starting with "\r" and ending with the
 * erase-to-end sequence "\x1b[K". The line is ended with one newline, either when the bar is
 * complete or when Finish is called after a partial bar.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "ProgressBar.h"
#include "TerminalHost.h"

namespace corvane::cli {
namespace {

// The cases cover a token inside a URL, the same token twice, its percent-encoded form ("%20" for
// the space, "%2B" for the plus), a token that is absent, an empty token, and a token that occurs
// only as an ordinary word. The last three leave the text unchanged.
TEST(CliConcealTokenTest, HidesPlainAndEncodedForms) {
  const struct {
    std::string Text;
    std::string Token;
    std::string Expected;
  } cases[] = {
      {"Invalid URL \"x?auth_token=72157-abcdef&api_sig=1\"", "72157-abcdef",
       "Invalid URL \"x?auth_token=<token>&api_sig=1\""},
      {"a 72157-abcdef b 72157-abcdef", "72157-abcdef", "a <token> b <token>"},
      {"x?auth_token=tok%20en%2Babc", "tok en+abc", "x?auth_token=<token>"},
      {"98=Invalid auth token", "bogus", "98=Invalid auth token"},
      {"Error: Invalid Token", "", "Error: Invalid Token"},
      {"Invalid auth token", "auth", "Invalid auth token"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConcealToken(c.Text, c.Token), c.Expected) << c.Text;
}

// In CP1252 mode, bytes at or above 0x80 become their multi-byte UTF-8 forms. In UTF-8 mode the
// bytes pass through unchanged, including bytes that are not valid UTF-8.
TEST(CliTerminalTextTest, ConvertsWindows1252AndLeavesUtf8Alone) {
  const struct {
    std::string Text;
    TTextMode Mode;
    std::string Shown;
  } cases[] = {
      {"l\xE9"
       "a \x80 \xBF",
       tmCp1252,
       "l\xC3\xA9"
       "a \xE2\x82\xAC \xC2\xBF"},
      {"l\xC3\xA9"
       "a \xE6\x97\xA5 \xF0\x9F\x98\x80",
       tmUtf8,
       "l\xC3\xA9"
       "a \xE6\x97\xA5 \xF0\x9F\x98\x80"},
      // Whatever the library hands over in UTF-8 mode is printed as it is.
      {"\xEF\xBF\xBD \xFF", tmUtf8, "\xEF\xBF\xBD \xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalText(c.Text, c.Mode), c.Shown) << c.Text;
}

// Fill is the sent fraction of Width: 50/100 of 10 gives 5 '#', and 1536/2048 of 4 gives 3. Sizes
// under 1024 print in B, larger ones in KiB or MiB with one decimal (1536 is 1.5 KiB). Sent above
// Total is shown as 100% with Total.
TEST(CliProgressBarTest, Render) {
  const struct {
    std::uint64_t Sent;
    std::uint64_t Total;
    int Width;
    std::string Expected;
  } cases[] = {
      {0, 100, 10, "[          ]   0%  0 B / 100 B"},
      {50, 100, 10, "[#####     ]  50%  50 B / 100 B"},
      {1536, 2048, 4, "[### ]  75%  1.5 KiB / 2.0 KiB"},
      {3 << 20, 3 << 20, 4, "[####] 100%  3.0 MiB / 3.0 MiB"},
      {200, 100, 4, "[####] 100%  100 B / 100 B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TProgressBar::Render(c.Sent, c.Total, c.Width), c.Expected);
  }
}

// Update(0, 0) draws nothing, and repeated identical updates do not redraw, so only the 10/1000
// and 1000/1000 updates write "\r". The finished bar ends its line once, and destroying the bar
// adds no second newline.
TEST(CliProgressBarTest, RedrawsOnChangeAndEndsTheLineOnce) {
  std::ostringstream out;
  {
    TProgressBar bar(out, 4);
    bar.Update(0, 0);
    bar.Update(10, 1000);
    bar.Update(10, 1000);
    bar.Update(1000, 1000);
    bar.Update(1000, 1000);
  }
  const std::string text = out.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 2) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_TRUE(text.ends_with("100%  1000 B / 1000 B\x1b[K\n")) << text;
}

// Finish writes nothing before any update. After a partial 1/4 update (1 of 4 cells) it ends the
// line once, and a second Finish does nothing.
TEST(CliProgressBarTest, FinishEndsAnInterruptedBarOnly) {
  std::ostringstream out;
  TProgressBar bar(out, 4);
  bar.Finish();
  EXPECT_EQ(out.str(), "");
  bar.Update(1, 4);
  bar.Finish();
  bar.Finish();
  EXPECT_EQ(out.str(), "\r[#   ]  25%  1 B / 4 B\x1b[K\n");
}

}  // namespace
}  // namespace corvane::cli
