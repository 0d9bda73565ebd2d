#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>

#include "ProgressBar.h"
#include "TerminalHost.h"
#include "Windows1252.h"

namespace corvane::cli {
namespace {

// glibc's converter as the reference; none for the five unassigned bytes.
std::string IconvCp1252(char byte) {
  iconv_t converter = ::iconv_open("UTF-8", "CP1252");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP1252 in iconv");
  char in[1] = {byte};
  char out[8];
  char* from = in;
  char* to = out;
  std::size_t inLeft = 1;
  std::size_t outLeft = sizeof out;
  const std::size_t done = ::iconv(converter, &from, &inLeft, &to, &outLeft);
  ::iconv_close(converter);
  return done == static_cast<std::size_t>(-1) ? std::string() : std::string(out, to);
}

TEST(CliCp1252Test, EveryAssignedByteDecodesAsIconvDoes) {
  for (int byte = 1; byte < 256; ++byte) {
    const std::string expected = IconvCp1252(static_cast<char>(byte));
    if (expected.empty()) continue;
    EXPECT_EQ(app::Cp1252ToUtf8(std::string(1, static_cast<char>(byte))), expected)
        << "byte " << byte;
  }
}

TEST(CliCp1252Test, TextsAndUnassignedBytes) {
  const struct {
    std::string In;
    std::string Out;
  } cases[] = {
      {"", ""},
      {"Id      : 12037949@N00", "Id      : 12037949@N00"},
      {"Z\xFCrich \x80 5", "Z\xC3\xBCrich \xE2\x82\xAC 5"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::Cp1252ToUtf8(c.In), c.Out) << c.In;
}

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
