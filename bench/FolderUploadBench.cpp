// Folder uploads to the in-process sandbox: the calls a run over a folder
// mostly on the service already spends, and the upload of a folder against
// libcurl posting the same forms over the same number of connections.
#include <benchmark/benchmark.h>
#include <corvane/Flickr.h>
#include <corvane/FolderUpload.h>
#include <corvane/MD5.h>
#include <corvane/Tree.h>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Harness.h"
#include "Params.h"
#include "Sandbox.h"
#include "Scratch.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kWriteToken = "72157600000000002-a04e77c1b9d35f62";
// The same count sets the engine's Jobs option and libcurl's connection cap, so both sides run
// four posts at a time.
constexpr int kJobs = 4;

// Every folder and cache file in this benchmark lives under this scratch path.
const fs::path& Scratch() {
  return corvane::bench::Scratch("folder-upload");
}

// Count files of size bytes named p0000.jpg on in folder (made anew); seed
// makes each set's bytes differ from every other set's.
std::vector<fs::path> WriteFiles(const fs::path& folder, int count, std::size_t size,
                                 std::uint64_t seed) {
  // Clearing the folder first means a set of count files never sits beside files left from an
  // earlier call that wrote more of them.
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::vector<fs::path> paths;
  std::string bytes(size, '\0');
  for (int n = 0; n < count; ++n) {
    // Start states differ per set and per file: seed 0 with n 0 gives 1, and seed 1 with n 0 gives
    // 1,000,004. With at most 1,000 files per set, no two (seed, n) pairs start from the same
    // state.
    std::uint64_t state = seed * 1000003 + static_cast<std::uint64_t>(n) + 1;
    for (char& byte : bytes) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      // Each byte is the top 8 bits of the state after one linear congruential step.
      byte = static_cast<char>(state >> 56);
    }
    char name[16];
    // %04d pads the index to four digits, so n = 7 gives "p0007.jpg". The 16-byte buffer holds
    // that name and its terminator.
    std::snprintf(name, sizeof name, "p%04d.jpg", n);
    paths.push_back(folder / name);
    std::ofstream(paths.back(), std::ios::binary) << bytes;
  }
  return paths;
}

// Builds a client aimed at the sandbox's three URLs, with the write token and perms set directly.
std::unique_ptr<corvane::TFlickr> Client(const corvane::sandbox::TSandbox& sandbox) {
  auto client = std::make_unique<corvane::TFlickr>(sandbox.ApiKey(), sandbox.SharedSecret());
  client->RestBaseUrl = sandbox.RestUrl();
  client->AuthBaseUrl = sandbox.AuthUrl();
  client->UploadUrl = sandbox.UploadUrl();
  // Held as a login leaves it, without the call that checks it.
  client->Token = kWriteToken;
  client->Perms = "write";
  return client;
}

// Makes a new client for each call and runs the folder upload with four jobs and the given cache
// file. It throws on the first failed file, so no benchmark times or counts a partial upload.
corvane::TFolderUploadResult Upload(const corvane::sandbox::TSandbox& sandbox,
                                    std::vector<std::string> paths, const fs::path& cache) {
  auto client = Client(sandbox);
  corvane::TFolderUploadOptions options;
  options.Paths = std::move(paths);
  options.Visibility = corvane::TUploadVisibility::Public;
  options.Jobs = kJobs;
  options.CacheFile = cache.string();
  corvane::TFolderUpload upload(*client, options);
  corvane::TFolderUploadResult result = upload.Run();
  if (!result.Failed.empty()) {
    throw std::runtime_error("the upload failed: " + result.Failed.front().Message);
  }
  return result;
}

// 1,000 files of 4 KB, 900 of them uploaded before the benchmark; each
// repetition deletes the 100 its run added, so every run finds the same
// account.
constexpr int kFolderFiles = 1000;
// 900 of the 1,000 files go up before any timing starts, so each timed run finds 100 new files to
// upload.
constexpr int kOnService = 900;

// One sandbox account with its folder, its cache file, and the photo total read after seeding.
struct TMostlyUploaded {
  corvane::sandbox::TSandbox Sandbox;
  fs::path Folder = Scratch() / "mostly-uploaded";
  fs::path Cache = Scratch() / "mostly-uploaded.cache";
  std::int64_t PhotosOnService = 0;
};

// Built once: writes 1,000 files of 4,096 bytes with seed 0, uploads the first 900 untimed, then
// asks getPhotos for a single-item page only to read the total attribute.
TMostlyUploaded& MostlyUploaded() {
  static const auto account = [] {
    auto made = std::make_unique<TMostlyUploaded>();
    const std::vector<fs::path> files = WriteFiles(made->Folder, kFolderFiles, 4096, 0);
    std::vector<std::string> seeded;
    // Only files[0] through files[899] are seeded, which are p0000.jpg through p0899.jpg.
    for (int n = 0; n < kOnService; ++n) seeded.push_back(files[n].string());
    // Seeding passes the same cache file that the timed runs use.
    Upload(made->Sandbox, seeded, made->Cache);
    const corvane::TElement answer = corvane::ReadTree(
        Client(made->Sandbox)
            ->CallMethod("flickr.people.getPhotos", {{"user_id", "me"}, {"per_page", "1"}},
                         corvane::faRead));
    // The total read here sets the goal computed in each repetition.
    made->PhotosOnService = std::stoll(*answer.Child("photos")->Attr("total"));
    return made;
  }();
  return *account;
}

void Corvane_FolderMostlyOnService(benchmark::State& state) {
  TMostlyUploaded& account = MostlyUploaded();
  for (auto _ : state) {
    // Clearing the log means the counts below cover this run's calls alone.
    account.Sandbox.ClearCalls();
    const corvane::TFolderUploadResult result =
        Upload(account.Sandbox, {account.Folder.string()}, account.Cache);
    state.PauseTiming();
    std::int64_t before = 0;
    std::int64_t uploads = 0;
    std::int64_t searches = 0;
    for (const auto& call : account.Sandbox.Calls()) {
      if (call.Endpoint == "upload") ++uploads;
      // REST calls count toward "before" only while no upload call has been seen in log order.
      // Once the first upload appears, later REST calls are ignored.
      if (call.Endpoint == "rest" && uploads == 0) ++before;
      if (call.Method == "flickr.photos.search") ++searches;
    }
    // Two calls plus one per 500 photos, rounded up. With 900 on the service: 2 + (900 + 499) /
    // 500 = 2 + 2 = 4.
    const std::int64_t goal = 2 + (account.PhotosOnService + 499) / 500;
    state.counters["calls_before_upload"] = static_cast<double>(before);
    // The row at the end of the file treats a value of at most 1 as met.
    state.counters["calls_over_goal"] = static_cast<double>(before) / static_cast<double>(goal);
    state.counters["uploads"] = static_cast<double>(uploads);
    state.counters["searches"] = static_cast<double>(searches);
    state.counters["calls"] = static_cast<double>(result.Calls);
    state.counters["on_service"] = static_cast<double>(account.PhotosOnService);
    // The deletions run while timing is paused, so they add nothing to the measured time.
    for (const auto& file : result.Uploaded) account.Sandbox.DeletePhoto(file.PhotoId);
    state.ResumeTiming();
  }
}

// 100 files of 2 MB, new bytes for each repetition, sent to a new sandbox.
constexpr int kTransferFiles = 100;
// 100 files × 2,097,152 bytes = 209,715,200 bytes per run.
constexpr std::size_t kTransferBytes = 2 << 20;

std::vector<fs::path> FreshTransferFiles() {
  // The seed starts at 1 and is pre-incremented, so the first call uses 2, then 3, and so on. None
  // of these sets reuses seed 1, the set the cached benchmark writes.
  static std::uint64_t seed = 1;
  std::vector<fs::path> files =
      WriteFiles(Scratch() / "transfer", kTransferFiles, kTransferBytes, ++seed);
  // On the disk before the clock runs: the kernel writing 200 MB back in the
  // middle of a timed run made either side's medians swing by half.
  ::sync();
  return files;
}

void Corvane_Upload100x2MB(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    FreshTransferFiles();
    const fs::path cache = Scratch() / "transfer.cache";
    // Removing the cache means the engine knows no checksum, so it reads each file for its MD5
    // inside the timed part.
    fs::remove(cache);
    // The new sandbox is created while timing is paused, so every repetition uploads to an empty
    // account without timing its setup.
    auto sandbox = std::make_unique<corvane::sandbox::TSandbox>();
    state.ResumeTiming();
    const corvane::TFolderUploadResult result =
        Upload(*sandbox, {(Scratch() / "transfer").string()}, cache);
    state.PauseTiming();
    // The check compares the uploaded count with 100.
    if (result.Uploaded.size() != kTransferFiles) state.SkipWithError("not every file went up");
    // The sandbox is destroyed while timing is paused, so its teardown is not measured.
    sandbox.reset();
    state.ResumeTiming();
  }
}

// The same upload of files whose checksums the cache holds already: the
// upload without reading each file for its MD5 first.
void Corvane_Upload100x2MBCached(benchmark::State& state) {
  const fs::path folder = Scratch() / "transfer-cached";
  const fs::path cache = Scratch() / "transfer-cached.cache";
  // Untimed setup with seed 1 writes bytes that FreshTransferFiles never produces.
  WriteFiles(folder, kTransferFiles, kTransferBytes, 1);
  // This upload goes to a temporary sandbox that is destroyed at the end of the statement. Its
  // only lasting effect here is on the cache file.
  Upload(corvane::sandbox::TSandbox(), {folder.string()}, cache);
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh, empty sandbox each repetition means all 100 files go up again. Only the cache file
    // carries over between repetitions.
    auto sandbox = std::make_unique<corvane::sandbox::TSandbox>();
    state.ResumeTiming();
    const corvane::TFolderUploadResult result = Upload(*sandbox, {folder.string()}, cache);
    state.PauseTiming();
    if (result.Uploaded.size() != kTransferFiles) state.SkipWithError("not every file went up");
    sandbox.reset();
    state.ResumeTiming();
  }
}

// A file's MD5 as a script would take it: OpenSSL over the file a block at a
// time.
std::string OpensslFileMd5(const fs::path& path) {
  // The unique_ptr frees the digest context on every exit from the function.
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr);
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  // A short final read fails the stream but leaves gcount above 0, so the partial block is still
  // hashed. A 2,097,152-byte file takes exactly two full blocks, and a third read returning 0 ends
  // the loop.
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(in.gcount()));
  }
  corvane::TMd5Digest digest{};
  EVP_DigestFinal_ex(context.get(), digest.data(), nullptr);
  return corvane::Md5Hex(digest);
}

// libcurl write callback: it appends size × count bytes and returns that same count, since libcurl
// treats a smaller return as an error and stops the transfer.
size_t Append(char* data, size_t size, size_t count, void* answer) {
  static_cast<std::string*>(answer)->append(data, size * count);
  return size * count;
}

// One form as the engine's upload sends it: its fields in the same order,
// signed, then the file.
struct TPost {
  fs::path File;
  corvane::sandbox::TParams Fields;
};

// Computing the tags field hashes the whole file, so whoever calls this pays for one MD5 read per
// file.
TPost SignedPost(const corvane::sandbox::TSandbox& sandbox, const fs::path& file) {
  corvane::sandbox::TParams fields = {{"api_key", sandbox.ApiKey()},
                                      {"auth_token", kWriteToken},
                                      {"title", ""},
                                      {"description", ""},
                                      {"tags", corvane::ChecksumTag(OpensslFileMd5(file))},
                                      {"is_friend", "0"},
                                      {"is_public", "1"},
                                      {"is_family", "0"}};
  // The signature covers only the eight fields present before this insert, and api_sig then goes
  // first in the field order.
  fields.insert(fields.begin(),
                {"api_sig", corvane::sandbox::SignParams(sandbox.SharedSecret(), fields)});
  return {file, std::move(fields)};
}

// Each post owns its form and easy handle. Members are destroyed in reverse order, so the easy
// handle is cleaned up before the form is freed.
struct TTransfer {
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> Form{nullptr, curl_mime_free};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> Easy{nullptr, curl_easy_cleanup};
  std::string Answer;
};

// Every post at once through one multi handle that opens at most jobs
// connections, as the engine's jobs do: HTTP/1.0, a connection per post (the
// sandbox answers it with a keep-alive that it does not honour).
void PostAll(const std::string& url, const std::vector<TPost>& posts, int jobs) {
  const std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                    curl_multi_cleanup);
  // With the connection cap, posts beyond jobs wait inside the multi handle until a connection
  // frees up.
  curl_multi_setopt(multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(jobs));
  // The vector is sized once and never grows, so the &transfer.Answer pointers handed to WRITEDATA
  // stay valid.
  std::vector<TTransfer> transfers(posts.size());
  for (std::size_t i = 0; i < posts.size(); ++i) {
    TTransfer& transfer = transfers[i];
    transfer.Easy.reset(curl_easy_init());
    transfer.Form.reset(curl_mime_init(transfer.Easy.get()));
    for (const auto& [name, value] : posts[i].Fields) {
      curl_mimepart* part = curl_mime_addpart(transfer.Form.get());
      curl_mime_name(part, name.c_str());
      curl_mime_data(part, value.data(), value.size());
    }
    curl_mimepart* file = curl_mime_addpart(transfer.Form.get());
    curl_mime_name(file, "photo");
    // The file part is added after all the fields, so it comes last in the form.
    curl_mime_filedata(file, posts[i].File.c_str());
    CURL* easy = transfer.Easy.get();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // FORBID_REUSE closes each connection once its transfer is done.
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, transfer.Form.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer.Answer);
    curl_multi_add_handle(multi.get(), easy);
  }
  // running starts at 1 so that the loop is entered; curl_multi_perform then sets it to the number
  // of transfers still in progress.
  int running = 1;
  while (running > 0) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      throw std::runtime_error("curl_multi_perform failed");
    }
    // Waits up to 1,000 ms for activity on any transfer instead of spinning.
    if (running > 0) curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
  }
  int left = 0;
  // Once every transfer has ended, the done messages are drained, and the first one carrying an
  // error throws.
  while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
    if (message->msg == CURLMSG_DONE && message->data.result != CURLE_OK) {
      throw std::runtime_error(curl_easy_strerror(message->data.result));
    }
  }
  for (TTransfer& transfer : transfers) {
    curl_multi_remove_handle(multi.get(), transfer.Easy.get());
    // A post counts as accepted only when its answer body contains a <photoid> element.
    if (transfer.Answer.find("<photoid>") == std::string::npos) {
      throw std::runtime_error("the sandbox refused a post: " + transfer.Answer);
    }
  }
}

// The posts alone, their checksums taken beforehand, or (hashed) the run of a
// script that takes each file's MD5 first and then posts them all.
void Libcurl_Upload100x2MB(benchmark::State& state, bool hashed) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<fs::path> files = FreshTransferFiles();
    auto sandbox = std::make_unique<corvane::sandbox::TSandbox>();
    std::vector<TPost> posts;
    if (!hashed) {
      // Without hashed, every post, checksum included, is built while paused, so only PostAll is
      // timed.
      for (const fs::path& file : files) posts.push_back(SignedPost(*sandbox, file));
    }
    state.ResumeTiming();
    if (hashed) {
      // With hashed, building the 100 posts reads each 2 MB file for its MD5 inside the timed
      // part, before any post is sent.
      for (const fs::path& file : files) posts.push_back(SignedPost(*sandbox, file));
    }
    PostAll(sandbox->UploadUrl(), posts, kJobs);
    state.PauseTiming();
    sandbox.reset();
    state.ResumeTiming();
  }
}

// One iteration per repetition, because each run deletes and re-adds 100 photos; the row uses the
// median of three.
BENCHMARK(Corvane_FolderMostlyOnService)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
// Wall-clock time is used because the upload's work runs on its jobs and the sandbox rather than
// on the benchmark thread alone.
BENCHMARK(Corvane_Upload100x2MB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(Corvane_Upload100x2MBCached)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK_CAPTURE(Libcurl_Upload100x2MB, posts, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK_CAPTURE(Libcurl_Upload100x2MB, hashed, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);

// A row with goal 0 only reports its value. The searches row's goal of 0.5 is met only when no
// search is made.
const bool kRatios[] = {
    corvane::bench::AddRatio({"Folder of 1,000 files, 900 on the service: REST calls before the "
                              "first upload / (2 + one per 500 photos on the service)",
                              "Corvane_FolderMostlyOnService", "", "calls_over_goal", 1}),
    corvane::bench::AddRatio({"The same run: REST calls before the first upload",
                              "Corvane_FolderMostlyOnService", "", "calls_before_upload", 0,
                              "counted in the sandbox's log"}),
    corvane::bench::AddRatio({"The same run: uploads", "Corvane_FolderMostlyOnService", "",
                              "uploads", 0, "100 expected"}),
    corvane::bench::AddRatio({"The same run: per-file searches (flickr.photos.search)",
                              "Corvane_FolderMostlyOnService", "", "searches", 0.5, "none"}),
    corvane::bench::AddRatio({"Upload of 100 x 2 MB on loopback, --jobs 4, vs libcurl multi at 4 "
                              "connections",
                              "Corvane_Upload100x2MB", "Libcurl_Upload100x2MB/posts", "time", 1.1}),
    corvane::bench::AddRatio({"The same upload with every checksum in the cache (no file read "
                              "for its MD5), vs libcurl",
                              "Corvane_Upload100x2MBCached", "Libcurl_Upload100x2MB/posts",
                              "time"}),
    corvane::bench::AddRatio({"The same upload vs a script: OpenSSL's MD5 of each file, then "
                              "the libcurl posts",
                              "Corvane_Upload100x2MB", "Libcurl_Upload100x2MB/hashed", "time"}),
};

}  // namespace

CORVANE_BENCH_MAIN()
