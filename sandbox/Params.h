#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::sandbox {

// Request parameters in the order received; a name may repeat.
using TParams = std::vector<std::pair<std::string, std::string>>;

// Decodes one application/x-www-form-urlencoded component: "+" is a blank,
// "%XX" a byte; a "%" not followed by two hexadecimal digits stays as it is.
std::string FormDecode(std::string_view text);

// Appends the pairs of a query string or form body ("a=1&b=2") to Into.
void ParseForm(std::string_view text, TParams& Into);

// The value of the first parameter named Name, or nullptr.
const std::string* FindParam(const TParams& Params, std::string_view Name);
// The same, with the empty string for a missing parameter.
std::string ParamOr(const TParams& Params, std::string_view Name, std::string_view Fallback = "");

// A positive decimal number, or Fallback for anything else (empty, zero,
// negative, not a number, trailing junk).
int PositiveOr(std::string_view text, int Fallback);
// A decimal number, such as a unix time, or Fallback for anything else.
long long NumberOr(std::string_view text, long long Fallback);

// MD5 of the bytes, as 32 lower-case hexadecimal digits (OpenSSL).
std::string Md5Hex(std::string_view bytes);
// SHA-1 of the bytes, as 40 lower-case hexadecimal digits (OpenSSL).
std::string Sha1Hex(std::string_view bytes);

// The service's request signature: MD5 of the shared secret followed by every
// parameter but "api_sig", each as its name directly followed by its value,
// sorted by name with ASCII letters folded to lower case.
std::string SignParams(std::string_view SharedSecret, const TParams& Params);

}  // namespace corvane::sandbox
