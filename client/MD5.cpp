/*
 * Computes MD5 digests. TMd5::Update gathers input into 64-byte blocks, and Transform folds each
 * full block into the four-word state. Final pads the rest, appends the bit length and writes the
 * state out as 16 bytes. Between calls, block_ holds a partial block and size_ counts every byte
 * so far, so the held amount is always size_ % 64. Md5Digest hashes one string in a single pass,
 * and Md5Hex turns a digest into 32 lowercase hex digits.
 */
#include <corvane/MD5.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace corvane {

namespace {

// The starting chaining values fixed by the MD5 standard; every message begins from them.
struct TMd5State {
  std::uint32_t a = 0x67452301;
  std::uint32_t b = 0xefcdab89;
  std::uint32_t c = 0x98badcfe;
  std::uint32_t d = 0x10325476;
};

// Little-endian whatever the host's byte order, as RFC 1321 reads words.
inline std::uint32_t LoadLe32(const unsigned char* p) {
  // On little-endian hosts the bytes already lie in order, and memcpy loads them without any
  // alignment requirement. The other branch builds the word byte by byte.
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
  }
}

// Lowest byte first, the order in which MD5 lays out its digest words.
inline void StoreLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The 64-bit length field, also lowest byte first.
inline void StoreLe64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Each step's newest input is b, computed by the step just before. The steps
// below add everything that does not depend on b into a first, so the CPU
// works on it while b is still being computed; only the last operations of a
// step wait for b. G is written as a sum of two terms with no bit in common,
// so its half without b can be added early too.
inline void StepF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t xt, int s) {
  a += xt;
  // F picks c's bit where b is set and d's bit elsewhere. This form needs fewer operations than (b
  // & c) | (~b & d).
  a += d ^ (b & (c ^ d));
  a = std::rotl(a, s) + b;
}

inline void StepG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t xt, int s) {
  a += xt;
  // G is (d & b) | (~d & c). The terms share no bit, so adding equals or-ing, and ~d & c goes in
  // before b is ready.
  a += ~d & c;
  a += d & b;
  a = std::rotl(a, s) + b;
}

inline void StepH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t xt, int s) {
  a += xt;
  // c ^ d is grouped so that it can be computed before b.
  a += b ^ (c ^ d);
  a = std::rotl(a, s) + b;
}

inline void StepI(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t xt, int s) {
  a += xt;
  a += c ^ (b | ~d);
  a = std::rotl(a, s) + b;
}

void Transform(TMd5State& state, const unsigned char* block) {
  // x(i) is the i-th little-endian word of the 64-byte block.
  const auto x = [block](int i) { return LoadLe32(block + 4 * i); };
  std::uint32_t a = state.a, b = state.b, c = state.c, d = state.d;

  // Four rounds of 16 steps. The arguments rotate (a,b,c,d), (d,a,b,c), (c,d,a,b), (b,c,d,a), so
  // each step updates the next word in turn.
  StepF(a, b, c, d, x(0) + 0xd76aa478, 7);
  StepF(d, a, b, c, x(1) + 0xe8c7b756, 12);
  StepF(c, d, a, b, x(2) + 0x242070db, 17);
  StepF(b, c, d, a, x(3) + 0xc1bdceee, 22);
  StepF(a, b, c, d, x(4) + 0xf57c0faf, 7);
  StepF(d, a, b, c, x(5) + 0x4787c62a, 12);
  StepF(c, d, a, b, x(6) + 0xa8304613, 17);
  StepF(b, c, d, a, x(7) + 0xfd469501, 22);
  StepF(a, b, c, d, x(8) + 0x698098d8, 7);
  StepF(d, a, b, c, x(9) + 0x8b44f7af, 12);
  StepF(c, d, a, b, x(10) + 0xffff5bb1, 17);
  StepF(b, c, d, a, x(11) + 0x895cd7be, 22);
  StepF(a, b, c, d, x(12) + 0x6b901122, 7);
  StepF(d, a, b, c, x(13) + 0xfd987193, 12);
  StepF(c, d, a, b, x(14) + 0xa679438e, 17);
  StepF(b, c, d, a, x(15) + 0x49b40821, 22);

  // Round two takes words (1 + 5i) mod 16: 1, 6, 11, 0, 5 and so on.
  StepG(a, b, c, d, x(1) + 0xf61e2562, 5);
  StepG(d, a, b, c, x(6) + 0xc040b340, 9);
  StepG(c, d, a, b, x(11) + 0x265e5a51, 14);
  StepG(b, c, d, a, x(0) + 0xe9b6c7aa, 20);
  StepG(a, b, c, d, x(5) + 0xd62f105d, 5);
  StepG(d, a, b, c, x(10) + 0x02441453, 9);
  StepG(c, d, a, b, x(15) + 0xd8a1e681, 14);
  StepG(b, c, d, a, x(4) + 0xe7d3fbc8, 20);
  StepG(a, b, c, d, x(9) + 0x21e1cde6, 5);
  StepG(d, a, b, c, x(14) + 0xc33707d6, 9);
  StepG(c, d, a, b, x(3) + 0xf4d50d87, 14);
  StepG(b, c, d, a, x(8) + 0x455a14ed, 20);
  StepG(a, b, c, d, x(13) + 0xa9e3e905, 5);
  StepG(d, a, b, c, x(2) + 0xfcefa3f8, 9);
  StepG(c, d, a, b, x(7) + 0x676f02d9, 14);
  StepG(b, c, d, a, x(12) + 0x8d2a4c8a, 20);

  // Round three takes words (5 + 3i) mod 16: 5, 8, 11, 14, 1 and so on.
  StepH(a, b, c, d, x(5) + 0xfffa3942, 4);
  StepH(d, a, b, c, x(8) + 0x8771f681, 11);
  StepH(c, d, a, b, x(11) + 0x6d9d6122, 16);
  StepH(b, c, d, a, x(14) + 0xfde5380c, 23);
  StepH(a, b, c, d, x(1) + 0xa4beea44, 4);
  StepH(d, a, b, c, x(4) + 0x4bdecfa9, 11);
  StepH(c, d, a, b, x(7) + 0xf6bb4b60, 16);
  StepH(b, c, d, a, x(10) + 0xbebfbc70, 23);
  StepH(a, b, c, d, x(13) + 0x289b7ec6, 4);
  StepH(d, a, b, c, x(0) + 0xeaa127fa, 11);
  StepH(c, d, a, b, x(3) + 0xd4ef3085, 16);
  StepH(b, c, d, a, x(6) + 0x04881d05, 23);
  StepH(a, b, c, d, x(9) + 0xd9d4d039, 4);
  StepH(d, a, b, c, x(12) + 0xe6db99e5, 11);
  StepH(c, d, a, b, x(15) + 0x1fa27cf8, 16);
  StepH(b, c, d, a, x(2) + 0xc4ac5665, 23);

  // Round four takes words 7i mod 16: 0, 7, 14, 5, 12 and so on.
  StepI(a, b, c, d, x(0) + 0xf4292244, 6);
  StepI(d, a, b, c, x(7) + 0x432aff97, 10);
  StepI(c, d, a, b, x(14) + 0xab9423a7, 15);
  StepI(b, c, d, a, x(5) + 0xfc93a039, 21);
  StepI(a, b, c, d, x(12) + 0x655b59c3, 6);
  StepI(d, a, b, c, x(3) + 0x8f0ccc92, 10);
  StepI(c, d, a, b, x(10) + 0xffeff47d, 15);
  StepI(b, c, d, a, x(1) + 0x85845dd1, 21);
  StepI(a, b, c, d, x(8) + 0x6fa87e4f, 6);
  StepI(d, a, b, c, x(15) + 0xfe2ce6e0, 10);
  StepI(c, d, a, b, x(6) + 0xa3014314, 15);
  StepI(b, c, d, a, x(13) + 0x4e0811a1, 21);
  StepI(a, b, c, d, x(4) + 0xf7537e82, 6);
  StepI(d, a, b, c, x(11) + 0xbd3af235, 10);
  StepI(c, d, a, b, x(2) + 0x2ad7d2bb, 15);
  StepI(b, c, d, a, x(9) + 0xeb86d391, 21);

  // The block's result is added to the incoming state, wrapping mod 2^32.
  state.a += a;
  state.b += b;
  state.c += c;
  state.d += d;
}

}  // namespace

TMd5Digest Md5Digest(std::string_view text) {
  TMd5 md5;
  md5.Update(text);
  return md5.Final();
}

void TMd5::Update(std::string_view bytes) {
  // Works on a local copy that is stored back at the end. An early return with no full block
  // leaves state_ as it was.
  TMd5State state{state_[0], state_[1], state_[2], state_[3]};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  // Read before size_ grows. Example: size_ 70 holds 6 bytes; 100 new bytes fill 58, one block is
  // hashed, and 42 stay, which matches 170 % 64.
  std::size_t held = size_ % 64;
  size_ += left;
  if (held > 0) {
    const std::size_t take = std::min(left, 64 - held);
    std::memcpy(block_.data() + held, data, take);
    data += take;
    left -= take;
    // The held block is still short of 64 bytes, so nothing is hashed yet.
    if (held + take < 64) return;
    Transform(state, block_.data());
  }
  // Full blocks are hashed straight from the caller's data, with no copy.
  for (; left >= 64; left -= 64, data += 64) Transform(state, data);
  if (left > 0) std::memcpy(block_.data(), data, left);
  state_ = {state.a, state.b, state.c, state.d};
}

TMd5Digest TMd5::Final() {
  TMd5State state{state_[0], state_[1], state_[2], state_[3]};
  const std::size_t rest = size_ % 64;
  unsigned char tail[128] = {};
  std::memcpy(tail, block_.data(), rest);
  // The 0x80 marker follows the data at once; rest is at most 63, so it always fits.
  tail[rest] = 0x80;
  // The marker and the 8-byte length need rest + 9 bytes. With rest 55 that makes 64, so one block
  // is enough; from rest 56 on, two blocks are needed.
  const std::size_t tailSize = rest < 56 ? 64 : 128;
  // The length is in bits and wraps mod 2^64.
  StoreLe64(tail + tailSize - 8, size_ * 8);
  Transform(state, tail);
  if (tailSize == 128) Transform(state, tail + 64);

  TMd5Digest digest;
  StoreLe32(digest.data(), state.a);
  StoreLe32(digest.data() + 4, state.b);
  StoreLe32(digest.data() + 8, state.c);
  StoreLe32(digest.data() + 12, state.d);
  *this = TMd5();
  // The object was reset just above, so it is ready for a new message.
  return digest;
}

std::string Md5Hex(const TMd5Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(32, '\0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    // High nibble first, so each byte becomes two digits.
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 0x0f];
  }
  return hex;
}

}  // namespace corvane
