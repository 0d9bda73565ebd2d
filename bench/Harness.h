#pragma once

#include <cstdint>
#include <string>

namespace corvane::bench {

// One row of the table printed at the end of a run: the median of one
// benchmark over the same median of its anchor, both from the same run of
// interleaved repetitions.
struct TRatio {
  std::string What;
  std::string Ours;    // benchmark name with its arguments: "Corvane_Md5/300"
  std::string Anchor;  // empty: the row shows Ours' own value of Metric
  // "time" per iteration (wall clock), "cpu" (the benchmark thread's CPU time,
  // for work that runs on it alone: on a shared machine it leaves out the
  // time spent waiting for a core), or the name of a counter.
  std::string Metric = "time";
  double Goal = 0;     // met when the ratio is at most this; 0: no goal
  std::string Note{};  // how to read the goal, e.g. "speed >= 1.0x"
};

// Registers a row; returns true so that a namespace-scope constant can hold it.
bool AddRatio(TRatio ratio);

// Runs the benchmarks with interleaved repetitions (their medians are what
// the rows compare), prints the rows, and appends them to the file that the
// environment variable CORVANE_BENCH_TABLE names, if any.
int Main(int argc, char** argv);

// The peak resident memory of the process above what it held when this was
// created, in bytes. Creating one resets the kernel's peak mark.
class TPeakMemory {
 public:
  TPeakMemory();
  std::int64_t Above() const;

 private:
  std::int64_t base_;
};

}  // namespace corvane::bench

#define CORVANE_BENCH_MAIN()                 \
  int main(int argc, char** argv) {          \
    return corvane::bench::Main(argc, argv); \
  }
