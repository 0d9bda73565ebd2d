// Backups of generated accounts from the in-process sandbox: the API calls a
// first and a second run spend, the engine's own work in a second run, and
// the media download against curl fetching the same URLs with the same
// parallelism.
#include <benchmark/benchmark.h>
#include <corvane/Backup.h>
#include <corvane/Flickr.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Harness.h"
#include "Sandbox.h"
#include "Scratch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kReadToken = "72157600000000001-5f1c3b6a9d2e4780";  // the owner's, read
constexpr int kJobs = 4;
constexpr std::uint64_t kMb = 1 << 20;

const fs::path& Scratch() {
  return corvane::bench::Scratch("backup");
}

// The built-in data set with a call log that holds a whole first backup of
// 10,000 photos (a media request each), so that the log can count its calls.
std::string DataFile() {
  std::ifstream in(CORVANE_SANDBOX_DATA);
  Json data = Json::parse(in);
  data["call_log_limit"] = 100000;
  const fs::path path = Scratch() / "data.json";
  std::ofstream(path) << data.dump();
  return path.string();
}

std::unique_ptr<corvane::sandbox::TSandbox> MakeSandbox(int photos, int videos,
                                                        std::uint64_t photoBytes = 0,
                                                        std::uint64_t videoBytes = 0) {
  corvane::sandbox::TOptions options;
  options.DataFile = DataFile();
  options.Photos = photos;
  options.Videos = videos;
  options.PhotoBytes = photoBytes;
  options.VideoBytes = videoBytes;
  return std::make_unique<corvane::sandbox::TSandbox>(options);
}

// 10,000 photos, no videos: a video costs a photos.getSizes call of its own.
corvane::sandbox::TSandbox& PhotoAccount() {
  static const auto sandbox = MakeSandbox(10000, 0);
  return *sandbox;
}

// The same account with the generator's one video in ten.
corvane::sandbox::TSandbox& MixedAccount() {
  static const auto sandbox = MakeSandbox(10000, -1);
  return *sandbox;
}

// 1,000 photos of 1 MB and two videos of 200 MB, the videos' originals offered.
constexpr int kSmallFiles = 1000;
constexpr std::uint64_t kSmallBytes = kMb;
constexpr std::uint64_t kLargeBytes = 200 * kMb;
corvane::sandbox::TSandbox& TransferAccount() {
  static const auto sandbox = MakeSandbox(kSmallFiles + 2, 2, kSmallBytes, kLargeBytes);
  return *sandbox;
}

std::unique_ptr<corvane::TFlickr> Client(const corvane::sandbox::TSandbox& sandbox) {
  auto client = std::make_unique<corvane::TFlickr>(sandbox.ApiKey(), sandbox.SharedSecret());
  client->RestBaseUrl = sandbox.RestUrl();
  client->AuthBaseUrl = sandbox.AuthUrl();
  client->UploadUrl = sandbox.UploadUrl();
  if (!client->Authenticate(kReadToken, "read")) throw std::runtime_error("the token was refused");
  return client;
}

struct TRunCounts {
  corvane::TBackupResult Result;
  std::int64_t LoggedRestCalls = 0;  // the sandbox's own count
  std::int64_t LoggedMedia = 0;
};

TRunCounts Backup(corvane::sandbox::TSandbox& sandbox, const fs::path& folder,
                  bool dryRun = false) {
  auto client = Client(sandbox);
  corvane::TBackupOptions options;
  options.Folder = folder.string();
  options.Jobs = kJobs;
  options.DryRun = dryRun;
  sandbox.ClearCalls();
  corvane::TBackup backup(*client, options);
  TRunCounts counts{backup.Run()};
  if (!counts.Result.Failures.empty()) {
    throw std::runtime_error("the backup failed: " + counts.Result.Failures.front().Message);
  }
  for (const auto& call : sandbox.Calls()) {
    if (call.Endpoint == "rest") ++counts.LoggedRestCalls;
    if (call.Endpoint == "media") ++counts.LoggedMedia;
  }
  return counts;
}

void Count(benchmark::State& state, const TRunCounts& counts) {
  state.counters["calls"] = static_cast<double>(counts.Result.Calls);
  state.counters["logged_calls"] = static_cast<double>(counts.LoggedRestCalls);
  state.counters["downloads"] =
      static_cast<double>(counts.Result.PhotosSaved + counts.Result.VideosSaved);
  state.counters["media_requests"] = static_cast<double>(counts.LoggedMedia);
}

// The goal of a first run: 25 calls and one per album, as a ratio, so that
// the table's "at most 1" reads as met.
void CountFirstRunGoal(benchmark::State& state, std::int64_t calls, std::int64_t albums) {
  state.counters["calls_over_goal"] = static_cast<double>(calls) / static_cast<double>(25 + albums);
  state.counters["albums"] = static_cast<double>(albums);
}

std::int64_t Albums(const fs::path& folder) {
  std::ifstream in(folder / "albums.json");
  return static_cast<std::int64_t>(Json::parse(in)["albums"].size());
}

// One first backup of PhotoAccount, timed; its folder serves the second
// runs. It takes about a minute (a synced file and JSON per photo), so the
// first run's rows come from this one run.
struct TFirstRun {
  fs::path Folder;
  TRunCounts Counts;
  std::int64_t Albums = 0;
  double Seconds = 0;
};

const TFirstRun& FirstRun() {
  static const TFirstRun run = [] {
    TFirstRun first;
    first.Folder = Scratch() / "photos";
    const auto start = std::chrono::steady_clock::now();
    first.Counts = Backup(PhotoAccount(), first.Folder);
    first.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    first.Albums = Albums(first.Folder);
    return first;
  }();
  return run;
}

// Both repetitions report the one first run (the table reads medians).
void Corvane_FirstBackup10k(benchmark::State& state) {
  const TFirstRun& first = FirstRun();
  for (auto _ : state) state.SetIterationTime(first.Seconds);
  Count(state, first.Counts);
  CountFirstRunGoal(state, first.Counts.Result.Calls, first.Albums);
}

// What a first backup of the account with videos would spend: a dry run
// counts the listing's calls and those the downloads would add.
void Corvane_FirstBackupPlan10kWithVideos(benchmark::State& state) {
  for (auto _ : state) {
    const TRunCounts counts = Backup(MixedAccount(), Scratch() / "dry", true);
    state.counters["calls"] = static_cast<double>(counts.Result.Calls + counts.Result.CallsToSpend);
    state.counters["videos"] = static_cast<double>(counts.Result.VideosSaved);
  }
}

// A run over the unchanged account. Its own work is the benchmark thread's
// CPU time: every API call and every file the run reads or writes happens
// on the calling thread, while the sandbox answers on threads of its own.
void Corvane_SecondBackup10k(benchmark::State& state) {
  const fs::path& folder = FirstRun().Folder;
  for (auto _ : state) {
    const TRunCounts counts = Backup(PhotoAccount(), folder);
    state.PauseTiming();
    Count(state, counts);
    state.ResumeTiming();
  }
}

// The URLs the backup fetched, each with the name curl saves it as.
struct TFetch {
  std::string Url;
  std::string Name;
};

const std::vector<TFetch>& TransferUrls() {
  static const std::vector<TFetch> urls = [] {
    const fs::path folder = Scratch() / "urls";
    Backup(TransferAccount(), folder);
    std::vector<TFetch> fetches;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with("photo_")) continue;
      std::ifstream in(entry.path());
      const Json photo = Json::parse(in);
      const Json& file = photo["corvane"]["file"];
      if (file.is_string()) fetches.push_back({photo["original"], file});
    }
    fs::remove_all(folder);
    return fetches;
  }();
  return urls;
}

void Corvane_Transfer(benchmark::State& state) {
  std::int64_t peak = 0;
  const fs::path folder = Scratch() / "transfer";
  // The sandbox and the heap of a first backup stand before the peak is measured.
  TransferUrls();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder);
    const corvane::bench::TPeakMemory memory;
    state.ResumeTiming();
    const TRunCounts counts = Backup(TransferAccount(), folder);
    state.PauseTiming();
    peak = std::max(peak, memory.Above());
    state.counters["bytes"] = static_cast<double>(counts.Result.BytesSaved);
    state.counters["calls"] = static_cast<double>(counts.Result.Calls);
    state.ResumeTiming();
  }
  state.counters["peak_mb"] = static_cast<double>(peak) / kMb;
  fs::remove_all(folder);
}

// The config file that hands curl every URL with its output file.
fs::path CurlConfig(const fs::path& folder) {
  const fs::path path = Scratch() / "curl.cfg";
  std::ofstream out(path);
  for (const TFetch& fetch : TransferUrls()) {
    out << "url = \"" << fetch.Url << "\"\noutput = \"" << (folder / fetch.Name).string() << "\"\n";
  }
  return path;
}

void RunCurl(const fs::path& config) {
  const std::string file = config.string();
  const std::string jobs = std::to_string(kJobs);
  std::vector<std::string> args = {"curl",   "--silent",   "--show-error",
                                   "--fail", "--parallel", "--parallel-max",
                                   jobs,     "--config",   file};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start curl");
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("curl failed");
}

// curl into a fresh folder each repetition; synced, its files then written to
// the disk: what the backup does before it names a file (a download is
// synced, then renamed), which curl never does.
void CurlRuns(benchmark::State& state, const fs::path& folder, bool synced) {
  const fs::path config = CurlConfig(folder);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder);
    fs::create_directories(folder);
    state.ResumeTiming();
    RunCurl(config);
    if (!synced) continue;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) state.SkipWithError("cannot sync the folder");
    if (fd >= 0) ::close(fd);
  }
  fs::remove_all(folder);
}

void Curl_Transfer(benchmark::State& state) {
  CurlRuns(state, Scratch() / "curl", false);
}

void Curl_TransferSynced(benchmark::State& state) {
  CurlRuns(state, Scratch() / "curl-synced", true);
}

BENCHMARK(Corvane_FirstBackup10k)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(2);
BENCHMARK(Corvane_FirstBackupPlan10kWithVideos)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(2);
BENCHMARK(Corvane_SecondBackup10k)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(5);
BENCHMARK(Corvane_Transfer)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(Curl_Transfer)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(Curl_TransferSynced)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

const bool kRatios[] = {
    corvane::bench::AddRatio({"First backup of 10,000 photos (no videos): API calls / (25 + one "
                              "per album)",
                              "Corvane_FirstBackup10k", "", "calls_over_goal", 1}),
    corvane::bench::AddRatio({"First backup of 10,000 photos (no videos): API calls",
                              "Corvane_FirstBackup10k", "", "calls", 0,
                              "the sandbox's log counts logged_calls"}),
    corvane::bench::AddRatio({"First backup of 10,000 photos (no videos): wall time",
                              "Corvane_FirstBackup10k", "", "time"}),
    corvane::bench::AddRatio({"First backup of 10,000 photos, 1,000 of them videos: API calls "
                              "(dry run)",
                              "Corvane_FirstBackupPlan10kWithVideos", "", "calls", 0,
                              "one photos.getSizes per video on top"}),
    corvane::bench::AddRatio({"Second backup of 10,000 unchanged photos: API calls",
                              "Corvane_SecondBackup10k", "", "calls", 25}),
    corvane::bench::AddRatio({"Second backup of 10,000 unchanged photos: downloads",
                              "Corvane_SecondBackup10k", "", "downloads", 0.5, "none"}),
    corvane::bench::AddRatio({"Second backup of 10,000 unchanged photos: own work (CPU of the "
                              "running thread)",
                              "Corvane_SecondBackup10k", "", "cpu", 2, "seconds"}),
    corvane::bench::AddRatio({"Second backup of 10,000 unchanged photos: wall time, the "
                              "in-process sandbox's answers included",
                              "Corvane_SecondBackup10k", "", "time"}),
    corvane::bench::AddRatio({"Backup of 1,000 x 1 MB + 2 x 200 MB on loopback, --jobs 4, vs "
                              "curl --parallel --parallel-max 4",
                              "Corvane_Transfer", "Curl_Transfer", "time", 1.1}),
    corvane::bench::AddRatio({"The same backup vs curl followed by a sync of the files it wrote",
                              "Corvane_Transfer", "Curl_TransferSynced", "time"}),
    corvane::bench::AddRatio({"Backup of 1,000 x 1 MB + 2 x 200 MB: peak memory above the "
                              "process, MB",
                              "Corvane_Transfer", "", "peak_mb", 64}),
};

}  // namespace

CORVANE_BENCH_MAIN()
