/*
 * Runs the built CLI binary against a sandbox service for the upload command. Upload() puts the
 * service URLs, keys and legacy auth first, then the test's own arguments. It also sets an
 * environment that supplies a token and keeps config and state under the scratch directory. Files
 * are written under "photos". Uploads() counts upload-endpoint calls recorded since the last
 * ClearCalls. Runs within one test share the sandbox, so each run sees what earlier runs sent.
 */
#include <corvane/Corvane.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "Sandbox.h"
#include "SandboxClient.h"
#include "ScratchDir.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Given through CORVANE_TOKEN to every run, and set on the checking client later so its searches
// act as the same user.
constexpr const char* kWriteToken = "72157600000000002-a04e77c1b9d35f62";

// `corvane upload` as a user runs it: its options before or after the
// command's name, its lines on standard output, progress on standard error.
class UploadCli : public ::testing::Test {
 protected:
  TRunOptions Upload(const std::vector<std::string>& args) const {
    TRunOptions options;
    // Because these global options come first, a test's arguments can place further options before
    // or after the command name.
    options.Args = {"--rest-url",      sandbox_.RestUrl(),
                    "--upload-url",    sandbox_.UploadUrl(),
                    "--api-key",       sandbox_.ApiKey(),
                    "--shared-secret", sandbox_.SharedSecret(),
                    "--auth",          "legacy"};
    options.Args.insert(options.Args.end(), args.begin(), args.end());
    options.Env = {{"CORVANE_TOKEN", kWriteToken},
                   {"XDG_CONFIG_HOME", scratch_.Path()},
                   {"XDG_STATE_HOME", scratch_.Path() + "/state"}};
    return options;
  }

  // Parent directories are created so names like "trip/b.png" work, and the file is written in
  // binary so its bytes reach the service as given.
  std::string File(const std::string& name, const std::string& bytes) const {
    const fs::path path = Folder() / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  fs::path Folder() const { return fs::path(scratch_.Path()) / "photos"; }

  int Uploads() const {
    const auto calls = sandbox_.Calls();
    return static_cast<int>(std::count_if(
        calls.begin(), calls.end(), [](const auto& call) { return call.Endpoint == "upload"; }));
  }

  sandbox::TSandbox sandbox_;
  ScratchDir scratch_;
};

// Each step runs on what the steps before it left on the service.
TEST_F(UploadCli, RunsOfOneFolderSendEachFileOnce) {
  const std::string dir = Folder().string();
  const std::string a = File("a.jpg", "a");
  const std::string b = File("trip/b.png", "b");
  const std::string notes = File("notes.txt", "notes");
  struct TStep {
    const char* Name;
    std::vector<std::string> Args;
    // When not empty, this file is written before the step runs.
    std::vector<std::string> NewFile;  // name and bytes
    std::vector<std::string> OutHas;
    std::string ErrHas;
    std::string LastLine;
    int Uploads;
    int Exit;
  };
  // Step one sends a and b and skips notes.txt. Step two finds both on the service. The dry run
  // adds c.jpg but sends nothing. Step four sends c.jpg and the unconvertible clip, so 2 upload
  // calls are made, 1 fails, and the exit code is 1. The last step uploads one named file.
  const TStep steps[] = {
      {"options before the command",
       {"--visibility", "private", "--tags", "x y", "upload", dir},
       {},
       {"Skipped " + notes + ": not a photo or video\n"},
       "Uploaded " + a + " as photo ",
       "Uploaded 2, skipped 0 already on the service, failed 0",
       2,
       0},
      {"options after the command",
       {"upload", dir, "--jobs", "1"},
       {},
       {},
       "Skipped " + b + ": already on the service as photo ",
       "Uploaded 0, skipped 2 already on the service, failed 0",
       0,
       0},
      {"dry run",
       {"upload", "--dry-run", dir},
       {"c.jpg", "c"},
       {"Would upload " + dir + "/c.jpg\n",
        "Would skip " + a + ": already on the service as photo "},
       "",
       "Would upload 1, skip 2 already on the service; nothing was sent",
       0,
       0},
      {"a failed conversion",
       {"upload", dir},
       {"clip.mp4", "sandbox:unconvertible"},
       {"Error: " + dir + "/clip.mp4: The service could not convert the file\n"},
       "Uploaded " + dir + "/c.jpg as photo ",
       "Uploaded 1, skipped 2 already on the service, failed 1",
       2,
       1},
      {"one file with an option",
       {"upload", "--album", "Single", dir + "/single.jpg"},
       {"single.jpg", "single"},
       {},
       "",
       "Uploaded 1, skipped 0 already on the service, failed 0",
       1,
       0},
  };
  for (const TStep& step : steps) {
    // The file is written before ClearCalls, and ClearCalls comes before the run, so Uploads()
    // counts this step's calls only.
    if (!step.NewFile.empty()) File(step.NewFile[0], step.NewFile[1]);
    sandbox_.ClearCalls();
    const TRunResult result = RunProgram(CORVANE_CLI_PATH, Upload(step.Args));
    EXPECT_EQ(result.ExitCode, step.Exit) << step.Name << "\n" << result.Out << result.Err;
    for (const std::string& text : step.OutHas) {
      EXPECT_THAT(result.Out, HasSubstr(text)) << step.Name;
    }
    // An empty ErrHas always matches, because every string contains the empty one.
    EXPECT_THAT(result.Err, HasSubstr(step.ErrHas)) << step.Name;
    // The leading "\n" makes EndsWith match the whole last line even when Out holds only that
    // line.
    EXPECT_THAT("\n" + result.Out, EndsWith("\n" + step.LastLine + "\n")) << step.Name;
    EXPECT_EQ(Uploads(), step.Uploads) << step.Name;
  }
}

// A terminal gets one bar of files and bytes; a pipe a line per file.
TEST_F(UploadCli, ProgressIsABarOnATerminalElseALinePerFile) {
  const std::string a = File("a.jpg", "a");
  const std::string b = File("b.jpg", "b");
  // The same two files are sent twice. The terminal run uploads them, and the pipe run then finds
  // both already there.
  for (const bool terminal : {true, false}) {
    TRunOptions options = Upload({"upload", "--jobs", "1", a, b});
    options.StderrTerminal = terminal;
    const TRunResult result = RunProgram(CORVANE_CLI_PATH, options);
    EXPECT_EQ(result.ExitCode, 0) << result.Out << result.Err;
    // Counts every occurrence of text in Err, resuming the search one character past each match.
    const auto lines = [&](const std::string& text) {
      std::size_t count = 0;
      for (auto at = result.Err.find(text); at != std::string::npos;
           at = result.Err.find(text, at + 1)) {
        ++count;
      }
      return count;
    };
    if (terminal) {
      // On a terminal the bar counts files, and no per-file " as photo " lines appear.
      EXPECT_THAT(result.Err, HasSubstr("#] 100%  2/2 files  ")) << result.Err;
      EXPECT_EQ(lines(" as photo "), 0u) << result.Err;
    } else {
      EXPECT_THAT(result.Err, Not(HasSubstr(" files  ")));
      // The first run sent them; the second finds them there.
      EXPECT_EQ(lines("already on the service as photo "), 2u) << result.Err;
    }
  }
}

// A kill at any moment, then a run again: every file is on the service once.
TEST_F(UploadCli, KilledMidRunThenRunAgainSendsEachFileOnce) {
  std::vector<std::string> contents;
  // Each file has distinct contents, so each gets its own checksum tag in the final search.
  for (int i = 0; i < 12; ++i) {
    contents.push_back("killed " + std::to_string(i));
    File("f" + std::to_string(i) + ".jpg", contents.back());
  }
  // Slowing the upload calls keeps the run mid-send when it is killed.
  sandbox::TFault slow;
  slow.Kind = sandbox::TFault::TKind::Delay;
  slow.Endpoint = "upload";
  slow.DelayMs = 150;
  slow.Count = 1000;
  sandbox_.AddFault(slow);
  {
    TChildProcess child(CORVANE_CLI_PATH, Upload({"upload", Folder().string()}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The wait stops once at least 3 upload calls are seen, or after 30 seconds, so the kill lands
    // with some files sent and others not.
    while (Uploads() < 3 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    child.Signal(SIGKILL);
    // A process killed by a signal is reported as 128 plus the signal number.
    EXPECT_EQ(child.Wait().ExitCode, 128 + SIGKILL);
  }
  // The rerun runs without the delay.
  sandbox_.ClearFaults();
  const TRunResult rerun = RunProgram(CORVANE_CLI_PATH, Upload({"upload", Folder().string()}));
  EXPECT_EQ(rerun.ExitCode, 0) << rerun.Out << rerun.Err;
  EXPECT_THAT(rerun.Out, HasSubstr(" already on the service, failed 0\n"));

  auto client = MakeClient(sandbox_);
  client->Token = kWriteToken;
  client->Perms = "write";
  // The search uses the checksum machine tag built from each file's MD5. Exactly one photo per
  // content means the kill and the rerun together sent no duplicate and missed no file.
  for (const std::string& bytes : contents) {
    const TElement answer = ReadTree(client->CallMethod(
        "flickr.photos.search",
        {{"user_id", "me"}, {"machine_tags", ChecksumTag(Md5Hex(Md5Digest(bytes)))}}, faRead));
    EXPECT_EQ(answer.Child("photos")->Children.size(), 1u) << bytes;
  }
}

// The window's single upload, line for line, is the CLI tests' business;
// here only that it stays off the folder upload's path.
TEST_F(UploadCli, OneFileAloneKeepsTheSingleUpload) {
  const std::string photo = File("one.jpg", "one");
  // A single path goes through the single-upload path. It prints "Photo uploaded, title=..."
  // rather than a folder-style summary.
  const TRunResult result =
      RunProgram(CORVANE_CLI_PATH, Upload({"--perms", "write", "upload", photo}));
  EXPECT_EQ(result.ExitCode, 0) << result.Out << result.Err;
  EXPECT_THAT(result.Out, AllOf(HasSubstr("Photo uploaded, title=one\n"),
                                Not(HasSubstr("already on the service"))));
  const auto calls = sandbox_.Calls();
  const auto upload = std::find_if(calls.begin(), calls.end(),
                                   [](const auto& call) { return call.Endpoint == "upload"; });
  ASSERT_NE(upload, calls.end());
  // Any tags parameter sent must be empty.
  for (const auto& [name, value] : upload->Params) {
    if (name == "tags") {
      EXPECT_EQ(value, "");
    }
  }
}

}  // namespace
}  // namespace corvane::testing
