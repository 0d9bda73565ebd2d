// Listing N photos whose answer carries no titles, then asking each photo for
// its title: N+1 calls on loopback. The per-call cost should not grow with N.
#include <benchmark/benchmark.h>
#include <corvane/Flickr.h>
#include <corvane/Photos.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "Answers.h"
#include "BenchServer.h"
#include "Harness.h"

namespace {

using corvane::bench::QueryValue;

// The search answers by page size, made before the timing starts.
std::map<int, std::string>& SearchAnswers() {
  // Filled by the benchmark before its timed loop and read by the server's handler, keyed by the
  // per_page value of the search.
  static std::map<int, std::string> answers;
  return answers;
}

corvane::bench::TBenchServer& Server() {
  // A search gets the prebuilt answer for its per_page, and every other call gets InfoAnswer for
  // the photo_id in the query.
  static corvane::bench::TBenchServer server([](std::string_view target, std::string& answer) {
    if (QueryValue(target, "method") == "flickr.photos.search") {
      answer = SearchAnswers()[std::stoi(std::string(QueryValue(target, "per_page")))];
    } else {
      answer = corvane::bench::InfoAnswer(std::string(QueryValue(target, "photo_id")));
    }
  });
  return server;
}

void Corvane_ListThenTitles(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  // Each page size's answer is built the first time that size runs and then reused by later
  // repetitions.
  auto& answer = SearchAnswers()[count];
  if (answer.empty()) answer = corvane::bench::SearchAnswer(count, false);
  corvane::TFlickr client("0123456789abcdef0123456789abcdef", "fedcba9876543210");
  client.RestBaseUrl = Server().Url("/services/rest/");
  // The clock covers only the loop, so building the answer and the client is left out of
  // per_call_us.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const auto list =
        client.PhotosSearch("12037949754@N01", "", "", "", "", "", "", "", "", "", count, 1, 0);
    std::size_t seen = 0;
    // Summing the title lengths uses every title, so DoNotOptimize keeps the calls from being
    // skipped.
    for (int i = 0; i < list->Count(); ++i) seen += list->Photos(i).GetTitle().size();
    benchmark::DoNotOptimize(seen);
  }
  const std::chrono::duration<double, std::micro> elapsed =
      std::chrono::steady_clock::now() - start;
  // Each iteration makes count + 1 calls. At N = 50, for example, 10 iterations taking 51,000 µs
  // give 51,000 / (10 × 51) = 100 µs per call.
  state.counters["per_call_us"] =
      elapsed.count() / (static_cast<double>(state.iterations()) * (count + 1));
}

// Small N run for at least 0.2 s each. Larger N run a single iteration, with fewer repetitions, to
// bound the total time.
BENCHMARK(Corvane_ListThenTitles)->Arg(50)->Arg(500)->UseRealTime()->MinTime(0.2);
BENCHMARK(Corvane_ListThenTitles)->Arg(5000)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(Corvane_ListThenTitles)->Arg(50000)->UseRealTime()->Iterations(1)->Repetitions(3);

// These rows have no goal. A ratio near 1 means the cost per call stays flat as N grows.
const bool kRatios[] = {
    corvane::bench::AddRatio({"N+1 calls, per call at N=500 over per call at N=50",
                              "Corvane_ListThenTitles/500", "Corvane_ListThenTitles/50",
                              "per_call_us"}),
    corvane::bench::AddRatio({"N+1 calls, per call at N=5000 over per call at N=50",
                              "Corvane_ListThenTitles/5000", "Corvane_ListThenTitles/50",
                              "per_call_us"}),
    corvane::bench::AddRatio({"N+1 calls, per call at N=50000 over per call at N=50",
                              "Corvane_ListThenTitles/50000", "Corvane_ListThenTitles/50",
                              "per_call_us"}),
};

}  // namespace

CORVANE_BENCH_MAIN()
