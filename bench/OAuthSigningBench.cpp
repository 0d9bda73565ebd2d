// The OAuth signature of a photo search (base string, encoding, HMAC-SHA1,
// base64) beside OpenSSL's HMAC-SHA1 of the same base string alone: the
// difference is what the library adds to the digest.
#include <benchmark/benchmark.h>
#include <corvane/Flickr.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

#include "OAuthSigning.h"

namespace {

// A fixed URL, fixed secrets and fixed protocol values keep every run signing the same bytes.
constexpr const char* kUrl = "https://api.flickr.com/services/rest/";
constexpr const char* kConsumerSecret = "fedcba9876543210";
constexpr const char* kTokenSecret = "0123456789abcdef";

// The largest call the library makes: a signed search with a token.
corvane::TFlickrParamArray SearchParams() {
  corvane::TFlickrParamArray params = {{"method", "flickr.photos.search"},
                                       {"user_id", "49503187524@N01"},
                                       {"tags", "caf\xC3\xA9,lyon"},
                                       {"tag_mode", "any"},
                                       {"text", "pont rivi\xC3\xA8re"},
                                       {"min_upload_date", ""},
                                       {"max_upload_date", ""},
                                       {"min_taken_date", ""},
                                       {"max_taken_date", ""},
                                       {"license", ""},
                                       {"extras", ""},
                                       {"per_page", "50"},
                                       {"page", "2"},
                                       {"sort", "date-posted-desc"}};
  // The protocol parameters come from fixed arguments and are appended after the call's own, so
  // both benchmarks start from one parameter set.
  const auto oauth = corvane::OAuthProtocolParams("0123456789abcdef0123456789abcdef",
                                                  "72157600000000000-0123456789abcdef",
                                                  "9f86d081884c7d659a2feaa0c55ad015", 1700000000);
  params.insert(params.end(), oauth.begin(), oauth.end());
  return params;
}

void Corvane_OAuthSignSearch(benchmark::State& state) {
  const corvane::TFlickrParamArray params = SearchParams();
  for (auto _ : state) {
    // OAuthSign gets a fresh copy of the unsigned set each time, so no run sees an earlier run's
    // result; the copy is part of the timed work.
    corvane::TFlickrParamArray signedParams = params;
    corvane::OAuthSign("POST", kUrl, signedParams, kConsumerSecret, kTokenSecret);
    // The last entry's value is kept live so the signing can't be dropped.
    benchmark::DoNotOptimize(signedParams.back().Value);
  }
}

void OpenSsl_HmacSha1OfBaseString(benchmark::State& state) {
  // The base string is built once, outside the loop, so this side times only HMAC-SHA1 and base64.
  const std::string base = corvane::OAuthBaseString("POST", kUrl, SearchParams());
  // The OAuth HMAC-SHA1 key is the consumer secret and the token secret joined by '&'.
  const std::string key = std::string(kConsumerSecret) + "&" + kTokenSecret;
  unsigned char mac[EVP_MAX_MD_SIZE];
  // A 20-byte SHA-1 digest encodes to 28 base64 characters plus a NUL, well inside 64.
  unsigned char text[64];
  for (auto _ : state) {
    unsigned int size = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(base.data()), base.size(), mac, &size);
    EVP_EncodeBlock(text, mac, static_cast<int>(size));
    benchmark::DoNotOptimize(text);
  }
  // Throughput counts the base string's bytes once per iteration.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(base.size()));
}

BENCHMARK(Corvane_OAuthSignSearch);
BENCHMARK(OpenSsl_HmacSha1OfBaseString);

}  // namespace

BENCHMARK_MAIN();
