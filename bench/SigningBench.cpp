// Every signed call hashes its base string and sorts its entries; these
// measure that path against OpenSSL's MD5.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include <corvane/Flickr.h>
#include <corvane/MD5.h>
#include "Signing.h"

namespace {

std::string Bytes(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 131 + 7);
  return text;
}

void Corvane_Md5(benchmark::State& state) {
  const std::string text = Bytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(corvane::Md5Digest(text));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void OpenSsl_Md5(benchmark::State& state) {
  const std::string text = Bytes(static_cast<std::size_t>(state.range(0)));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  for (auto _ : state) {
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The entries of a signed photo search with a token: the largest call the
// library makes.
void Corvane_SignSearch(benchmark::State& state) {
  const std::vector<std::string> entries = {"methodflickr.photos.search",
                                            "api_key0123456789abcdef0123456789abcdef",
                                            "auth_token72157600000000000-0123456789abcdef",
                                            "user_id49503187524@N01",
                                            "tagscafé,lyon",
                                            "tag_modeany",
                                            "textpont rivière",
                                            "min_upload_date",
                                            "max_upload_date",
                                            "min_taken_date",
                                            "max_taken_date",
                                            "license",
                                            "extras",
                                            "per_page50",
                                            "page2",
                                            "sortdate-posted-desc"};
  for (auto _ : state) benchmark::DoNotOptimize(corvane::SignEntries("fedcba9876543210", entries));
}

void Corvane_UrlEncode(benchmark::State& state) {
  const std::string value = "Pont & rivière <au soir> #1 +50% = ok";
  for (auto _ : state) benchmark::DoNotOptimize(corvane::UrlEncode(value));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(value.size()));
}

BENCHMARK(Corvane_Md5)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(OpenSsl_Md5)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(Corvane_SignSearch);
BENCHMARK(Corvane_UrlEncode);

}  // namespace

BENCHMARK_MAIN();
