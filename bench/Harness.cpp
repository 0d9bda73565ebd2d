/*
 * Collects ratio rows, runs the benchmarks through a reporter that keeps each benchmark's medians,
 * then prints each row as a Markdown table line comparing one median with its anchor's. AddRatio
 * appends to a function-local vector, so rows registered by namespace-scope constants in the
 * benchmark files exist before Main starts. Main adds default flags the command line left out,
 * runs every benchmark through TMedianReporter, and builds the rows from its medians only after
 * all runs have finished. TPeakMemory reads kilobyte figures from /proc/self/status and converts
 * them to bytes.
 */
#include "Harness.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace corvane::bench {

namespace {

// A function-local static is constructed on first use, so AddRatio works during static
// initialization whatever the order of the translation units.
std::vector<TRatio>& Ratios() {
  static std::vector<TRatio> ratios;
  return ratios;
}

// The median of each metric of each benchmark, time in seconds.
using TMedians = std::map<std::string, std::map<std::string, double>>;

class TMedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Only the median aggregate is kept; single runs and other aggregates pass straight to the
      // console.
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      std::string name = run.run_name.function_name;
      // Builds the same name a row uses, e.g. "Corvane_ListThenTitles/500".
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      auto& metrics = medians_[name];
      // Dividing by the unit multiplier converts to seconds: 5 in milliseconds divided by 1e3
      // gives 0.005 s.
      const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
      metrics["time"] = run.GetAdjustedRealTime() / unit;
      metrics["cpu"] = run.GetAdjustedCPUTime() / unit;
      for (const auto& [counter, value] : run.counters) metrics[counter] = value.value;
    }
    // The console output is still printed for every run.
    ConsoleReporter::ReportRuns(runs);
  }
  const TMedians& Medians() const { return medians_; }

 private:
  TMedians medians_;
};

// Counters print with four significant digits followed by their name. Times print in the largest
// unit that keeps the value at least 1: 0.0042 gives "4.2 ms".
std::string Format(const std::string& metric, double value) {
  char text[64];
  if (metric != "time" && metric != "cpu") {
    std::snprintf(text, sizeof text, "%.4g %s", value, metric.c_str());
  } else if (value >= 1) {
    std::snprintf(text, sizeof text, "%.3g s", value);
  } else if (value >= 1e-3) {
    std::snprintf(text, sizeof text, "%.3g ms", value * 1e3);
  } else if (value >= 1e-6) {
    std::snprintf(text, sizeof text, "%.3g us", value * 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.3g ns", value * 1e9);
  }
  return text;
}

std::string Row(const TRatio& ratio, const TMedians& medians) {
  const auto value = [&](const std::string& name) -> const double* {
    const auto found = medians.find(name);
    if (found == medians.end()) return nullptr;
    const auto metric = found->second.find(ratio.Metric);
    return metric == found->second.end() ? nullptr : &metric->second;
  };
  const double* ours = value(ratio.Ours);
  const double* anchor = ratio.Anchor.empty() ? nullptr : value(ratio.Anchor);
  std::ostringstream row;
  row << "| " << ratio.What << " | ";
  // A benchmark missing from the medians, whether filtered out or never reaching its median, makes
  // the row print "not run".
  if (ours == nullptr || (!ratio.Anchor.empty() && anchor == nullptr)) {
    row << "not run | | | " << ratio.Note << " | |";
    return row.str();
  }
  // With no anchor, the row's ratio column holds the benchmark's own value.
  const double result = anchor == nullptr ? *ours : *ours / *anchor;
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", result);
  row << Format(ratio.Metric, *ours) << " | "
      << (anchor == nullptr ? "" : Format(ratio.Metric, *anchor) + " (" + ratio.Anchor + ")")
      << " | " << text << " | ";
  // A goal of 0 leaves the met/MISSED column empty. Otherwise a ratio of 0.97 against a goal of
  // 1.05 prints "met".
  if (ratio.Goal > 0) {
    std::snprintf(text, sizeof text, "<= %.3g", ratio.Goal);
    row << text << (ratio.Note.empty() ? "" : " (" + ratio.Note + ")") << " | "
        << (result <= ratio.Goal ? "met" : "MISSED") << " |";
  } else {
    row << ratio.Note << " | |";
  }
  return row.str();
}

// Matching by prefix means "--benchmark_repetitions" is found in "--benchmark_repetitions=3".
bool Given(const std::vector<char*>& args, std::string_view flag) {
  for (const char* arg : args) {
    if (std::string_view(arg).starts_with(flag)) return true;
  }
  return false;
}

}  // namespace

bool AddRatio(TRatio ratio) {
  Ratios().push_back(std::move(ratio));
  return true;
}

int Main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  // Repetitions of all benchmarks run in a shuffled order, so that a busy
  // moment of a shared machine falls on both sides of a row alike.
  static std::string defaults[] = {
      "--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true",
      "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.05"};
  for (std::string& flag : defaults) {
    // The defaults are static, so the pointers pushed into args stay valid for as long as the
    // benchmark library might hold them.
    if (!Given(args, flag.substr(0, flag.find('=')))) args.push_back(flag.data());
  }
  int count = static_cast<int>(args.size());
  // The null entry follows the argv convention, and count leaves it out.
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  // Any argument the library did not consume ends the run with exit status 2.
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  TMedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::vector<std::string> rows;
  for (const TRatio& ratio : Ratios()) rows.push_back(Row(ratio, reporter.Medians()));
  std::printf("\n| what | Corvane | anchor | ratio | goal | |\n|---|---|---|---|---|---|\n");
  for (const auto& row : rows) std::printf("%s\n", row.c_str());
  if (const char* table = std::getenv("CORVANE_BENCH_TABLE")) {
    // Append mode lets several benchmark programs add their rows to one file.
    std::ofstream out(table, std::ios::app);
    for (const auto& row : rows) out << row << "\n";
  }
  return 0;
}

namespace {

std::int64_t StatusKilobytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // A line such as "VmRSS:   1234 kB" yields 1234, because stoll skips the leading spaces and
    // stops at " kB".
    if (line.starts_with(field)) return std::stoll(line.substr(field.size()));
  }
  throw std::runtime_error("no " + std::string(field) + " in /proc/self/status");
}

}  // namespace

TPeakMemory::TPeakMemory() {
  // "5" sets the peak mark (VmHWM) back to the current resident size.
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  if (!clear) throw std::runtime_error("cannot reset the peak memory mark");
  // The base is read after the reset, so Above starts from the current resident size.
  base_ = StatusKilobytes("VmRSS:") * 1024;
}

std::int64_t TPeakMemory::Above() const {
  // The current peak minus the base, both converted from kilobytes to bytes.
  return StatusKilobytes("VmHWM:") * 1024 - base_;
}

}  // namespace corvane::bench
