/*
 * Computes an MD5 digest through OpenSSL's one-shot EVP_Digest and writes each byte as two
 * lower-case hex digits.
 */
#include "Md5Oracle.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace corvane::testing {

std::string OpensslMd5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("OpenSSL MD5 failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // High nibble first, so byte 0x3f becomes "3f".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace corvane::testing
