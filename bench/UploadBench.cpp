// A photo upload to the same loopback server: the client object's UploadFile
// against libcurl's mime upload of the same fields and file. Both report the
// peak memory the upload added to the process, over the file's size.
#include <benchmark/benchmark.h>
#include <corvane/Flickr.h>
#include <corvane/Http.h>
#include <corvane/MsMultiPartFormData.h>
#include <corvane/Photos.h>
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "BenchServer.h"
#include "Harness.h"

namespace {

constexpr std::string_view kAccepted =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n"
    "<photoid>52000000000</photoid>\n</rsp>\n";

corvane::bench::TBenchServer& Server() {
  static corvane::bench::TBenchServer server(
      [](std::string_view, std::string& answer) { answer = kAccepted; });
  return server;
}

// A photo file of size bytes, removed at the end of the benchmark.
class TPhotoFile {
 public:
  explicit TPhotoFile(std::int64_t size)
      : path_(
            std::filesystem::temp_directory_path() /
            ("corvane-bench-" + std::to_string(::getpid()) + "-" + std::to_string(size) + ".jpg")) {
    std::ofstream out(path_, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + i / 256);
    for (std::int64_t left = size; left > 0;) {
      const auto n = std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size()));
      out.write(block.data(), n);
      left -= n;
    }
  }
  ~TPhotoFile() { std::filesystem::remove(path_); }
  TPhotoFile(const TPhotoFile&) = delete;
  TPhotoFile& operator=(const TPhotoFile&) = delete;
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Written once per size for the whole run, so every repetition reads the same
// file from the page cache.
const TPhotoFile& PhotoFile(std::int64_t size) {
  static std::map<std::int64_t, std::unique_ptr<TPhotoFile>> files;
  auto& file = files[size];
  if (!file) file = std::make_unique<TPhotoFile>(size);
  return *file;
}

// Times each upload, and keeps the largest peak memory any upload added.
template <typename F>
void Measure(benchmark::State& state, F&& upload) {
  std::int64_t peak = 0;
  upload();  // the handles' own buffers are made once, not per upload
  for (auto _ : state) {
    state.PauseTiming();
    const corvane::bench::TPeakMemory memory;
    state.ResumeTiming();
    upload();
    state.PauseTiming();
    peak = std::max(peak, memory.Above());
    state.ResumeTiming();
  }
  state.counters["peak_per_file"] = static_cast<double>(peak) / static_cast<double>(state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Corvane_Upload(benchmark::State& state) {
  const TPhotoFile& file = PhotoFile(state.range(0));
  corvane::TFlickr client("0123456789abcdef0123456789abcdef", "fedcba9876543210");
  client.UploadUrl = Server().Url("/services/upload/");
  client.Token = "72157600000000000-0123456789abcdef";
  Measure(state, [&] {
    benchmark::DoNotOptimize(client.UploadFile(file.Path(), "Sunset", "", "", "1", "0", "0"));
  });
}

// The whole form built in memory, the file in it: the control that shows what
// the peak memory measure sees when a body grows with the file.
void Corvane_InMemoryBody(benchmark::State& state) {
  const TPhotoFile& file = PhotoFile(state.range(0));
  corvane::TIdHTTP http;
  const std::string url = Server().Url("/services/upload/");
  Measure(state, [&] {
    corvane::TFileStream source(file.Path());
    corvane::TMsMultiPartFormDataStream body;
    http.Request.ContentType = body.FormContentType();
    for (const char* name : {"api_sig", "api_key", "auth_token", "title", "description", "tags",
                             "isfriend", "ispublic", "isfamily"}) {
      body.AddField(name, "0");
    }
    body.AddFilePart("photo", "photo.jpg", "", source);
    body.Finish();
    std::string answer;
    http.PostStream(url, body, answer);
    benchmark::DoNotOptimize(answer);
  });
}

size_t Append(char* data, size_t size, size_t count, void* answer) {
  static_cast<std::string*>(answer)->append(data, size * count);
  return size * count;
}

// The same form through curl's mime API: nine text fields, then the file.
void Libcurl_MimeUpload(benchmark::State& state) {
  const TPhotoFile& file = PhotoFile(state.range(0));
  const std::string url = Server().Url("/services/upload/");
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                 curl_easy_cleanup);
  std::string answer;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  const std::pair<const char*, const char*> fields[] = {
      {"api_sig", "0123456789abcdef0123456789abcdef"},
      {"api_key", "0123456789abcdef0123456789abcdef"},
      {"auth_token", "72157600000000000-0123456789abcdef"},
      {"title", "Sunset"},
      {"description", ""},
      {"tags", ""},
      {"isfriend", "0"},
      {"ispublic", "1"},
      {"isfamily", "0"}};
  Measure(state, [&] {
    const std::unique_ptr<curl_mime, decltype(&curl_mime_free)> form(curl_mime_init(curl.get()),
                                                                     curl_mime_free);
    for (const auto& [name, value] : fields) {
      curl_mimepart* part = curl_mime_addpart(form.get());
      curl_mime_name(part, name);
      curl_mime_data(part, value, CURL_ZERO_TERMINATED);
    }
    curl_mimepart* photo = curl_mime_addpart(form.get());
    curl_mime_name(photo, "photo");
    curl_mime_filedata(photo, file.Path().c_str());
    curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, form.get());
    answer.clear();
    if (curl_easy_perform(curl.get()) != CURLE_OK) state.SkipWithError("libcurl failed");
    curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, nullptr);
  });
}

constexpr std::int64_t kMb = 1 << 20;

// A transfer's wall time varies most on a shared machine, hence more
// repetitions at the size the goal names.
BENCHMARK(Corvane_Upload)->Arg(kMb)->UseRealTime()->MinTime(0.1);
BENCHMARK(Corvane_Upload)->Arg(20 * kMb)->UseRealTime()->MinTime(0.2)->Repetitions(15);
BENCHMARK(Corvane_Upload)->Arg(100 * kMb)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(Libcurl_MimeUpload)->Arg(kMb)->UseRealTime()->MinTime(0.1);
BENCHMARK(Libcurl_MimeUpload)->Arg(20 * kMb)->UseRealTime()->MinTime(0.2)->Repetitions(15);
BENCHMARK(Libcurl_MimeUpload)->Arg(100 * kMb)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(Corvane_InMemoryBody)->Arg(20 * kMb)->UseRealTime()->Iterations(1)->Repetitions(3);

const bool kRatios[] = {
    corvane::bench::AddRatio({"Upload of a 20 MB file, time, vs libcurl mime upload",
                              "Corvane_Upload/20971520", "Libcurl_MimeUpload/20971520", "time",
                              1.1}),
    corvane::bench::AddRatio({"Upload of a 100 MB file, time, vs libcurl mime upload",
                              "Corvane_Upload/104857600", "Libcurl_MimeUpload/104857600", "time",
                              1.1}),
    corvane::bench::AddRatio({"Upload of a 1 MB file: peak memory above the process / file",
                              "Corvane_Upload/1048576", "", "peak_per_file", 0.1}),
    corvane::bench::AddRatio({"Upload of a 20 MB file: peak memory above the process / file",
                              "Corvane_Upload/20971520", "", "peak_per_file", 0.1}),
    corvane::bench::AddRatio({"Upload of a 100 MB file: peak memory above the process / file",
                              "Corvane_Upload/104857600", "", "peak_per_file", 0.1}),
    corvane::bench::AddRatio({"libcurl mime upload of a 20 MB file: peak memory / file",
                              "Libcurl_MimeUpload/20971520", "", "peak_per_file"}),
    corvane::bench::AddRatio({"20 MB form built whole in memory (the control): peak memory / "
                              "file",
                              "Corvane_InMemoryBody/20971520", "", "peak_per_file"}),
};

}  // namespace

CORVANE_BENCH_MAIN()
