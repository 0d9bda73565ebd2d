// The folder upload reads every new file once for its checksum; this times
// that read against the same loop over OpenSSL's MD5, over the same files.
#include <benchmark/benchmark.h>
#define OPENSSL_SUPPRESS_DEPRECATED
#include <fcntl.h>
#include <openssl/md5.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ChecksumCache.h"
#include "Harness.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 16;
// 2 << 20 is 2,097,152 bytes per file, so each iteration of either benchmark reads 16 × 2,097,152
// = 33,554,432 bytes, the figure SetBytesProcessed reports.
constexpr std::size_t kFileBytes = 2 << 20;

// Files in the page cache, so that both sides time hashing, not the disk.
const std::vector<fs::path>& Files() {
  // A function-local static builds the files once, on the first call, so both benchmarks hash the
  // same paths. The folder name carries the process id, so two runs at once write to different
  // folders.
  static const std::vector<fs::path> files = [] {
    const fs::path folder =
        fs::temp_directory_path() / ("corvane-md5-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::vector<fs::path> paths;
    std::string bytes(kFileBytes, '\0');
    for (int f = 0; f < kFiles; ++f) {
      // The bytes depend on the file index f, so no two of the 16 files have the same content.
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + f);
      paths.push_back(folder / ("photo" + std::to_string(f) + ".jpg"));
      std::ofstream(paths.back(), std::ios::binary) << bytes;
    }
    std::atexit([] { fs::remove_all(Files().front().parent_path()); });
    return paths;
  }();
  return files;
}

void Corvane_FileMd5(benchmark::State& state) {
  for (auto _ : state) {
    for (const fs::path& file : Files()) benchmark::DoNotOptimize(corvane::upload::FileMd5(file));
  }
  // Bytes per iteration are 16 files of 2,097,152 bytes each, the same count the OpenSSL side
  // reports.
  state.SetBytesProcessed(state.iterations() * kFiles * static_cast<std::int64_t>(kFileBytes));
}

void OpenSsl_FileMd5(benchmark::State& state) {
  // 1 << 20 is a 1,048,576-byte buffer, allocated once outside the timed loop, so each 2 MB file
  // takes two full reads plus a third that returns 0.
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    for (const fs::path& file : Files()) {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      MD5_CTX context;
      MD5_Init(&context);
      // The loop stops when read returns 0 at end of file, or a negative value.
      for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
        MD5_Update(&context, buffer.data(), static_cast<std::size_t>(got));
      }
      unsigned char digest[MD5_DIGEST_LENGTH];
      MD5_Final(digest, &context);
      ::close(fd);
      benchmark::DoNotOptimize(digest);
    }
  }
  state.SetBytesProcessed(state.iterations() * kFiles * static_cast<std::int64_t>(kFileBytes));
}

BENCHMARK(Corvane_FileMd5)->Repetitions(15);
BENCHMARK(OpenSsl_FileMd5)->Repetitions(15);

// The row compares CPU time. A goal of 1 / 0.95 (about 1.053) means Corvane's CPU time may be at
// most about 5.3% above OpenSSL's, which is a speed of at least 0.95x.
const bool kRatios[] = {
    corvane::bench::AddRatio({"File MD5, 16 files of 2 MB, vs OpenSSL MD5", "Corvane_FileMd5",
                              "OpenSsl_FileMd5", "cpu", 1.0 / 0.95, "speed >= 0.95x"}),
};

}  // namespace

CORVANE_BENCH_MAIN()
