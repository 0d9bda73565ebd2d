/*
 * Parses form-encoded request text into an ordered list of name and value pairs, reads parameters
 * and numbers back out of it, and builds hex digests and the request signature. ParseForm splits
 * the text on "&" and on the first "=" of each piece, then decodes each half with FormDecode.
 * FindParam and ParamOr return the first pair with a matching name, so they never see later
 * duplicates. SignParams folds, sorts and joins the pairs behind the shared secret, then hashes
 * the result with the same OpenSSL wrapper that Md5Hex and Sha1Hex use.
 */
#include "Params.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace corvane::sandbox {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each digest byte becomes two lower-case digits, high nibble first, so byte 0xA3 gives "a3" and
// MD5's 16 bytes give 32 characters; a failing EVP_Digest throws instead of returning partial
// text.
std::string Digest(std::string_view bytes, const EVP_MD* kind) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, kind, nullptr) != 1) {
    throw std::runtime_error("cannot compute a message digest");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (auto& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace

std::string FormDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      // A valid escape yields one byte and skips its two digits: "%41" gives 4*16+1 = 65, "A". A
      // decoded "%2B" stays "+", since each character is read only once.
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Decoding happens after the split, so an encoded "%26" or "%3D" stays inside its name or value.
// The empty middle piece of "a=1&&b=2" is skipped, "a=b=c" gives name "a" and value "b=c", and a
// bare "flag" gets an empty value.
void ParseForm(std::string_view text, TParams& Into) {
  while (!text.empty()) {
    const auto amp = text.find('&');
    const auto pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) {
      Into.emplace_back(FormDecode(pair), std::string());
    } else {
      Into.emplace_back(FormDecode(pair.substr(0, eq)), FormDecode(pair.substr(eq + 1)));
    }
  }
}

const std::string* FindParam(const TParams& Params, std::string_view Name) {
  for (const auto& [name, value] : Params) {
    if (name == Name) return &value;
  }
  return nullptr;
}

std::string ParamOr(const TParams& Params, std::string_view Name, std::string_view Fallback) {
  const auto* value = FindParam(Params, Name);
  return value ? *value : std::string(Fallback);
}

int PositiveOr(std::string_view text, int Fallback) {
  // At most nine digits keep value*10+9 within int, since 999,999,999 is below 2^31. "007" gives
  // 7, while "0", "-5" and "12x" give Fallback.
  if (text.empty() || text.size() > 9) return Fallback;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return Fallback;
    value = value * 10 + (c - '0');
  }
  return value > 0 ? value : Fallback;
}

long long NumberOr(std::string_view text, long long Fallback) {
  long long value = 0;
  // from_chars must consume the whole text: "-12" parses, but "+12", " 12", "12x" and values out
  // of long long's range give Fallback.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() ? value
                                                                                   : Fallback;
}

std::string Md5Hex(std::string_view bytes) {
  return Digest(bytes, EVP_md5());
}

std::string Sha1Hex(std::string_view bytes) {
  return Digest(bytes, EVP_sha1());
}

// Example: pairs b=2 and A=1 become ("a","A1") and ("b","b2") and sort in that order, so the hash
// is taken of the secret followed by "A1b2".
std::string SignParams(std::string_view SharedSecret, const TParams& Params) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [name, value] : Params) {
    if (name != "api_sig") entries.emplace_back(FoldCase(name), name + value);
  }
  // std::string compares bytes as unsigned char, as the rule wants.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    // Names that are equal after folding, such as "tag" and "Tag", are ordered by folded name plus
    // value, which in effect compares their values.
    return FoldCase(a.second) < FoldCase(b.second);
  });
  std::string base(SharedSecret);
  for (const auto& entry : entries) base += entry.second;
  return Md5Hex(base);
}

}  // namespace corvane::sandbox
