// Every signed call hashes its base string and sorts its entries; these
// measure that path against OpenSSL's MD5.
#include <benchmark/benchmark.h>
// MD5() is what a user of OpenSSL would call for one digest; OpenSSL 3 marks
// it deprecated in favour of EVP, whose one-shot call sets up a context each
// time.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <corvane/Flickr.h>
#include <corvane/MD5.h>
#include <openssl/md5.h>

#include <string>
#include <vector>

#include "Harness.h"
#include "Signing.h"

namespace {

std::string Bytes(std::size_t size) {
  std::string text(size, '\0');
  // Bytes vary by position: i*131+7 gives 7, then 138, then 269, whose low byte is 13.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 131 + 7);
  return text;
}

void Corvane_Md5(benchmark::State& state) {
  // range(0) is the input size in bytes, one of the Arg values below.
  const std::string text = Bytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(corvane::Md5Digest(text));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void OpenSsl_Md5(benchmark::State& state) {
  const std::string text = Bytes(static_cast<std::size_t>(state.range(0)));
  unsigned char digest[MD5_DIGEST_LENGTH];
  for (auto _ : state) {
    MD5(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    benchmark::DoNotOptimize(digest);
    // MD5 writes into digest rather than returning it, so ClobberMemory keeps those stores from
    // being dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The entries of a signed photo search with a token: the largest call the
// library makes.
void Corvane_SignSearch(benchmark::State& state) {
  // Each entry is a parameter name with its value joined straight on, and an empty value leaves
  // just the name.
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
  // The value mixes spaces, reserved signs and non-ASCII bytes.
  const std::string value = "Pont & rivière <au soir> #1 +50% = ok";
  for (auto _ : state) benchmark::DoNotOptimize(corvane::UrlEncode(value));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(value.size()));
}

// 16 << 20 is 16777216, the number in the benchmark names that the ratios below refer to.
constexpr int k16Mb = 16 << 20;

// Both MD5 benchmarks run the same three sizes, so each ratio below compares runs on the same
// input.
BENCHMARK(Corvane_Md5)->Arg(64)->Arg(300)->Arg(k16Mb)->Repetitions(15);
BENCHMARK(OpenSsl_Md5)->Arg(64)->Arg(300)->Arg(k16Mb)->Repetitions(15);
BENCHMARK(Corvane_SignSearch);
BENCHMARK(Corvane_UrlEncode);

// The AddRatio calls run while this array is initialised, before main. Each entry gives a label,
// the benchmark divided by the one after it, and the measure. A bound of 1.0 asks the library's
// CPU time not to exceed OpenSSL's, and the 64 B entry sets no bound.
const bool kRatios[] = {
    corvane::bench::AddRatio({"MD5, 16 MB, vs OpenSSL MD5()", "Corvane_Md5/16777216",
                              "OpenSsl_Md5/16777216", "cpu", 1.0, "speed >= 1.0x"}),
    corvane::bench::AddRatio(
        {"MD5, 300 B, vs OpenSSL MD5()", "Corvane_Md5/300", "OpenSsl_Md5/300", "cpu", 1.0}),
    corvane::bench::AddRatio(
        {"MD5, 64 B, vs OpenSSL MD5()", "Corvane_Md5/64", "OpenSsl_Md5/64", "cpu"}),
};

}  // namespace

CORVANE_BENCH_MAIN()
