/*
 * Checks the Windows-1252 and UTF-8 routines from Cp1252.h against glibc's iconv, exhaustively
 * over every byte and code point, and with fixed case tables for input that iconv cannot judge.
 * TIconv owns one iconv descriptor and converts one short input per call, reset before each call.
 * Utf8Of feeds a code point as UTF-32LE bytes through a shared converter to get its expected
 * UTF-8. The tables pin the replacement results: one 0xBF per invalid byte for Windows-1252, and
 * one U+FFFD per invalid byte for UTF-8.
 */
#include <corvane/Cp1252.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane {
namespace {

// glibc's converter as the reference; nothing where it has no mapping (the
// five unassigned bytes, the code points Windows-1252 lacks).
class TIconv {
 public:
  // iconv_open signals failure with (iconv_t)-1, not a null pointer, so the constructor throws
  // rather than leave a dead descriptor for Convert.
  TIconv(const char* to, const char* from) : converter_(::iconv_open(to, from)) {
    if (converter_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
  }
  ~TIconv() { ::iconv_close(converter_); }
  // Copying is deleted because the destructor closes the descriptor, and two copies would close it
  // twice.
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;

  // Takes in by value because iconv wants a non-const char*. The first call with null pointers
  // clears any shift state left by the last input. Any iconv error, including input cut off
  // mid-character, gives nullopt, and a dropped character gives an empty string.
  std::optional<std::string> Convert(std::string in) {
    ::iconv(converter_, nullptr, nullptr, nullptr, nullptr);
    // One character needs at most 4 bytes of UTF-8 or 1 of Windows-1252; output that does not fit
    // fails as nullopt.
    char out[8];
    char* from = in.data();
    char* to = out;
    std::size_t inLeft = in.size();
    std::size_t outLeft = sizeof out;
    if (::iconv(converter_, &from, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) {
      return std::nullopt;
    }
    return std::string(out, to);
  }

 private:
  iconv_t converter_;
};

// glibc's encoder, so that AppendUtf8 is checked against another's work.
std::string Utf8Of(char32_t code) {
  // Static, so one descriptor serves every call; Convert resets it each time.
  static TIconv toUtf8("UTF-8", "UTF-32LE");
  // Lowest byte first, as UTF-32LE wants: 0x20AC becomes AC 20 00 00.
  const char bytes[] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                        static_cast<char>((code >> 16) & 0xFF),
                        static_cast<char>((code >> 24) & 0xFF)};
  // value() throws if iconv refuses; callers skip the surrogates, which have no UTF-8 form.
  return toUtf8.Convert(std::string(bytes, sizeof bytes)).value();
}

TEST(Cp1252Test, EveryAssignedByteDecodesAsIconvDoes) {
  TIconv iconv("UTF-8", "CP1252");
  // Byte 0 is not looped; the "a\0b" case in the next test covers it.
  for (int byte = 1; byte < 256; ++byte) {
    const std::string in(1, static_cast<char>(byte));
    const auto expected = iconv.Convert(in);
    // Bytes iconv cannot map are skipped here; the last case of the next test fixes their output.
    if (!expected) continue;
    EXPECT_EQ(Cp1252ToUtf8(in), *expected) << "byte " << byte;
  }
}

TEST(Cp1252Test, DecodesTextsAndUnassignedBytes) {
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
  // The input is also printed on failure, so a failing case can be told apart from the others.
  for (const auto& c : cases) EXPECT_EQ(Cp1252ToUtf8(c.In), c.Out) << c.In;
}

// Every code point but the surrogates; what iconv cannot map is 0xBF.
TEST(Cp1252Test, EveryCodePointEncodesAsIconvDoesElseInvertedQuestionMark) {
  TIconv iconv("CP1252", "UTF-8");
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    const std::string in = Utf8Of(code);
    // glibc drops a few ignorable characters (tags) instead of failing.
    const auto converted = iconv.Convert(in);
    // Failure or an empty result from iconv both expect the single byte 0xBF.
    const std::string expected = converted && !converted->empty() ? *converted : "\xBF";
    // ASSERT stops at the first wrong code point instead of reporting up to 1.1 million failures.
    // Both the single-character and the string encoder must agree with iconv.
    ASSERT_EQ(std::string(1, CodePointToCp1252(code)), expected)
        << "U+" << std::hex << static_cast<std::uint32_t>(code);
    ASSERT_EQ(Utf8ToCp1252(in), expected) << "U+" << std::hex << static_cast<std::uint32_t>(code);
  }
}

TEST(Cp1252Test, EncodesUtf8TextsAndEachInvalidByteAsInvertedQuestionMark) {
  const struct {
    const char* Name;
    std::string In;
    std::string Out;
  } cases[] = {
      {"Empty", "", ""},
      {"Ascii", "Id : 12037949@N00", "Id : 12037949@N00"},
      {"NulKept", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"LatinAndHighHalf", "Z\xC3\xBCrich \xE2\x82\xAC 5 \xC5\xB8", "Z\xFCrich \x80 5 \x9F"},
      {"UpperHalfEdges", "\xC2\xA0\xC3\xBF\xC4\x80", "\xA0\xFF\xBF"},
      {"C1ControlsHaveNoByte", "\xC2\x80\xC2\x81\xC2\x9F", "\xBF\xBF\xBF"},
      {"OneByteForAWholeMissingCharacter", "a\xE4\xB8\xAD\xF0\x9F\x98\x80z", "a\xBF\xBFz"},
      {"LoneContinuationBytes", "\x80\xBF", "\xBF\xBF"},
      {"BytesThatNeverLead", "\xC0\xC1\xF5\xFF", "\xBF\xBF\xBF\xBF"},
      {"OverlongTwoBytes", "\xC0\xAF", "\xBF\xBF"},
      {"OverlongThreeBytes", "\xE0\x80\xAF", "\xBF\xBF\xBF"},
      {"OverlongFourBytes", "\xF0\x80\x80\xAF", "\xBF\xBF\xBF\xBF"},
      {"Surrogate", "\xED\xA0\x80", "\xBF\xBF\xBF"},
      {"BeyondLastCodePoint", "\xF4\x90\x80\x80", "\xBF\xBF\xBF\xBF"},
      {"CutOffAtTheEnd", "a\xE2\x82", "a\xBF\xBF"},
      {"CutOffBeforeAscii", "\xE2\x82z\xC3", "\xBF\xBFz\xBF"},
  };
  // A character with no byte yields one 0xBF however long its sequence is, so "a", then a 3-byte
  // and a 4-byte character, then "z" give "a\xBF\xBFz". Each invalid byte yields its own 0xBF.
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp1252(c.In), c.Out) << c.Name;
}

TEST(Cp1252Test, CharacterConversionReportsTheBytesItTook) {
  const struct {
    std::string In;
    char Out;
    std::size_t Taken;
  } cases[] = {
      {"ab", 'a', 1},
      {"\xC3\xA9x", '\xE9', 2},
      {"\xE2\x82\xAC", '\x80', 3},
      {"\xF0\x9F\x98\x80", '\xBF', 4},
      {"\xE2\x82", '\xBF', 1},
      {"\xED\xA0\x80", '\xBF', 1},
  };
  for (const auto& c : cases) {
    char out = 0;
    // A valid sequence is consumed whole, even when it has no byte. A cut-off or surrogate
    // sequence consumes one byte, so the caller resumes at the next byte.
    EXPECT_EQ(Utf8CharToCp1252(c.In, out), c.Taken) << c.In;
    EXPECT_EQ(out, c.Out) << c.In;
  }
}

TEST(Utf8Test, AppendsEveryScalarValueAndReplacesWhatUtf8CannotCarry) {
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    // Starting from "x" checks that AppendUtf8 appends rather than overwrites.
    std::string out = "x";
    AppendUtf8(out, code);
    ASSERT_EQ(out, "x" + Utf8Of(code)) << "U+" << std::hex << static_cast<std::uint32_t>(code);
  }
  // Surrogates, values past 0x10FFFF and the all-ones value each become U+FFFD's three bytes.
  for (const char32_t code :
       {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    std::string out;
    AppendUtf8(out, code);
    EXPECT_EQ(out, "\xEF\xBF\xBD") << std::hex << static_cast<std::uint32_t>(code);
  }
}

// The same ill-formed input as Utf8ToCp1252 meets: each byte that begins no
// well-formed sequence becomes one U+FFFD, and the rest stays as it was.
TEST(Utf8Test, CopyKeepsWellFormedCharactersAndReplacesEachInvalidByte) {
  // The UTF-8 of U+FFFD, which also appears unchanged as valid input in
  // ReplacementCharacterItself.
  const std::string R = "\xEF\xBF\xBD";
  const struct {
    const char* Name;
    std::string In;
    std::string Out;
  } cases[] = {
      {"Ascii", "Id : 1@N00", "Id : 1@N00"},
      {"AllLengths", "\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"Edges", "\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
      {"ReplacementCharacterItself", "\xEF\xBF\xBD", R},
      {"LoneContinuationBytes", "\x80\xBF", R + R},
      {"BytesThatNeverLead", "\xC0\xC1\xF5\xFF", R + R + R + R},
      {"OverlongThreeBytes", "\xE0\x80\xAF", R + R + R},
      {"Surrogate", "\xED\xA0\x80", R + R + R},
      {"BeyondLastCodePoint", "\xF4\x90\x80\x80", R + R + R + R},
      {"CutOffBeforeAscii", "\xE2\x82z\xC3", R + R + "z" + R},
  };
  for (const auto& c : cases) {
    std::string out;
    std::string_view in = c.In;
    while (!in.empty()) in.remove_prefix(CopyUtf8Char(in, out));
    EXPECT_EQ(out, c.Out) << c.Name;
  }
}

}  // namespace
}  // namespace corvane
