/*
 * Tests the MD5 code: Md5Digest over a whole string, the streaming TMd5 with Update and Final, and
 * Md5Hex formatting. Results are compared with known digests and with OpensslMd5Hex from
 * Md5Oracle.h over random bytes of many lengths and split points. Final returns the digest and
 * starts the streaming state over, so one TMd5 can be used again.
 */
#include <corvane/MD5.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Md5Oracle.h"

namespace corvane {
namespace {

using testing::OpensslMd5Hex;

// A seeded generator gives the same bytes on every run, and drawing 0 to 255 covers every byte
// value, zero included.
std::string RandomBytes(std::mt19937& random, std::size_t size) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(byte(random));
  return bytes;
}

// Known text and digest pairs, each checked whole and again through the streaming digest.
TEST(Md5Test, Rfc1321TestSuite) {
  struct TCase {
    const char* Text;
    const char* Hex;
  };
  const TCase cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Md5Hex(Md5Digest(c.Text)), c.Hex) << '"' << c.Text << '"';
    // The same bytes a byte at a time through the streaming digest.
    TMd5 md5;
    // The loop stops at the terminating NUL, so the empty text never calls Update.
    for (const char* p = c.Text; *p; ++p) md5.Update(std::string_view(p, 1));
    EXPECT_EQ(Md5Hex(md5.Final()), c.Hex) << "byte by byte: \"" << c.Text << '"';
  }
}

// Each byte gives two lower-case hex digits, high half first: 0x0f becomes "0f" and 0xf0 becomes
// "f0".
TEST(Md5Test, HexIsHighHalfFirstInLowerCase) {
  const TMd5Digest digest{0x0f, 0xf0, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                          0x88, 0x99, 0x0a, 0xbb, 0xcc, 0xdd, 0xe0, 0xab};
  EXPECT_EQ(Md5Hex(digest), "0ff022334455667788990abbccdde0ab");
}

// Every length up to a few blocks crosses each padding case: tails below and
// above the 56-byte limit and exact multiples of the block size.
TEST(Md5Test, MatchesOpenSslForEveryShortLength) {
  std::mt19937 random(1321);
  for (std::size_t size = 0; size <= 300; ++size) {
    const std::string bytes = RandomBytes(random, size);
    ASSERT_EQ(Md5Hex(Md5Digest(bytes)), OpensslMd5Hex(bytes)) << "length " << size;
  }
}

TEST(Md5Test, MatchesOpenSslForSeveralMegabytes) {
  std::mt19937 random(20051013);
  // Several megabytes span many blocks, and the extra 7 bytes leave a partial block at the end.
  const std::string bytes = RandomBytes(random, 5 * 1024 * 1024 + 7);
  EXPECT_EQ(Md5Hex(Md5Digest(bytes)), OpensslMd5Hex(bytes));
}

// Pieces that end inside a block, exactly on its edge and span several
// blocks give the digest of the whole.
TEST(Md5Test, StreamingDigestMatchesWholeForAnyPieces) {
  struct TCase {
    std::size_t Size;
    std::vector<std::size_t> Pieces;  // repeated until Size is used up
  };
  // {0, {1}} never calls Update and must give the empty digest, while {1000, {0, 7}} mixes empty
  // Updates with 7-byte ones.
  const TCase cases[] = {
      {0, {1}},       {55, {55}},       {56, {55, 1}},      {64, {63, 1}},   {64, {1, 63}},
      {65, {64, 1}},  {1000, {3}},      {1000, {64}},       {1000, {127}},   {1000, {0, 7}},
      {4099, {4096}}, {100000, {8192}}, {100000, {1, 999}}, {300, {300, 0}},
  };
  std::mt19937 random(1992);
  for (const auto& c : cases) {
    const std::string bytes = RandomBytes(random, c.Size);
    TMd5 md5;
    std::size_t at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
      // min keeps the last piece inside the data: 1000 bytes in pieces of 64 gives fifteen full
      // pieces and then 1000 - 960 = 40 bytes.
      const std::size_t piece = std::min(c.Pieces[i % c.Pieces.size()], bytes.size() - at);
      md5.Update(std::string_view(bytes).substr(at, piece));
      at += piece;
    }
    EXPECT_EQ(Md5Hex(md5.Final()), OpensslMd5Hex(bytes)) << "size " << c.Size;
  }
}

// After Final, the next Update starts a new digest, and a Final with no Update in between gives
// the empty-input digest.
TEST(Md5Test, FinalStartsOver) {
  TMd5 md5;
  md5.Update("message digest");
  EXPECT_EQ(Md5Hex(md5.Final()), "f96b697d7cb7938d525a2f31aaf161d0");
  md5.Update("abc");
  EXPECT_EQ(Md5Hex(md5.Final()), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Md5Hex(md5.Final()), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace corvane
