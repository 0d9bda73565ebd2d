// One REST call's round trip on loopback, a new connection each (HTTP/1.0),
// against libcurl with one easy handle reused, on the same server.
#include <benchmark/benchmark.h>
#include <corvane/Flickr.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BenchServer.h"
#include "Harness.h"

namespace {

using Clock = std::chrono::steady_clock;

// A "flickr.people.findByEmail" answer.
constexpr std::string_view kAnswer =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n"
    "<user id=\"12037949754@N01\" nsid=\"12037949754@N01\">\n"
    "\t<username>Bees</username>\n</user>\n</rsp>\n";

// Every request, whatever its target, gets the same fixed answer.
corvane::bench::TBenchServer& Server() {
  static corvane::bench::TBenchServer server(
      [](std::string_view, std::string& answer) { answer = kAnswer; });
  return server;
}

// A fixed key, secret and token give the same signed request on every call, which SignedUrl
// depends on.
std::unique_ptr<corvane::TFlickr> Client() {
  auto client =
      std::make_unique<corvane::TFlickr>("0123456789abcdef0123456789abcdef", "fedcba9876543210");
  client->RestBaseUrl = Server().Url("/services/rest/");
  client->Token = "72157600000000000-0123456789abcdef";
  client->Perms = "read";
  return client;
}

const corvane::TFlickrParamArray kParams = {{"find_email", "lea.martin@example.com"}};

// Per-request latencies of one repetition, reported as their median.
class TLatencies {
 public:
  explicit TLatencies(benchmark::State& state) : state_(state) {}
  // Runs when the benchmark function returns. nth_element places the middle value at index size /
  // 2, so with 4 times it reports the one at index 2.
  ~TLatencies() {
    if (times_.empty()) return;
    std::nth_element(times_.begin(), times_.begin() + times_.size() / 2, times_.end());
    state_.counters["p50_us"] = times_[times_.size() / 2];
  }
  template <typename F>
  void Time(F&& request) {
    const auto start = Clock::now();
    request();
    times_.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }

 private:
  benchmark::State& state_;
  std::vector<double> times_;
};

void Corvane_CallMethod(benchmark::State& state) {
  const auto client = Client();
  TLatencies latencies(state);
  for (auto _ : state) {
    latencies.Time([&] {
      benchmark::DoNotOptimize(
          client->CallMethod("flickr.people.findByEmail", kParams, corvane::faRead));
    });
  }
}

size_t Append(char* data, size_t size, size_t count, void* answer) {
  static_cast<std::string*>(answer)->append(data, size * count);
  return size * count;
}

// The URL the client object sends, so that both sides send the same bytes.
std::string SignedUrl() {
  std::string url;
  const auto client = Client();
  corvane::bench::TBenchServer recorder([&](std::string_view target, std::string& answer) {
    url = "http://127.0.0.1" + std::string(target);
    answer = kAnswer;
  });
  client->RestBaseUrl = recorder.Url("/services/rest/");
  client->CallMethod("flickr.people.findByEmail", kParams, corvane::faRead);
  const auto path = Server().Url("/");
  return path.substr(0, path.size() - 1) + url.substr(url.find('/', 7));
}

void Libcurl_ReusedHandle(benchmark::State& state) {
  const std::string url = SignedUrl();
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                 curl_easy_cleanup);
  std::string answer;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // A POST with an empty body, so the signed parameters travel in the URL alone.
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, "");
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  TLatencies latencies(state);
  for (auto _ : state) {
    latencies.Time([&] {
      answer.clear();
      // On failure the repetition is marked as an error, and its times do not enter the row.
      if (curl_easy_perform(curl.get()) != CURLE_OK) state.SkipWithError("libcurl failed");
      benchmark::DoNotOptimize(answer);
    });
  }
}

// Each of the 15 repetitions runs for at least 0.2 s, and each repetition reports its own p50,
// whose median the row uses.
BENCHMARK(Corvane_CallMethod)->UseRealTime()->MinTime(0.2)->Repetitions(15);
BENCHMARK(Libcurl_ReusedHandle)->UseRealTime()->MinTime(0.2)->Repetitions(15);

// The p50 row is met when CallMethod's median latency is at most 1.05 times libcurl's. The mean
// row compares wall time per call and has no goal.
const bool kRatios[] = {
    corvane::bench::AddRatio({"CallMethod round trip on loopback, p50, vs libcurl reused handle",
                              "Corvane_CallMethod", "Libcurl_ReusedHandle", "p50_us", 1.05}),
    corvane::bench::AddRatio({"CallMethod round trip on loopback, mean, vs libcurl reused handle",
                              "Corvane_CallMethod", "Libcurl_ReusedHandle"}),
};

}  // namespace

CORVANE_BENCH_MAIN()
