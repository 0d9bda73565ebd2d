/*
 * Runs the built command-line program as a child process against a sandbox account and checks what
 * a user sees. It covers a run killed or interrupted partway and then completed by the same
 * command, and a repeat run's summary, progress lines and exit codes. Backup builds every command
 * line and points the program at the sandbox's endpoints, with a token and a config home inside
 * the scratch directory. Reference makes an uninterrupted backup in its own folder, and every
 * recovered folder's Snapshot must equal it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "FolderSnapshot.h"
#include "Sandbox.h"
#include "ScratchDir.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kReadToken = "72157600000000001-5f1c3b6a9d2e4780";

// `corvane backup` as a user runs it, against a sandbox account large enough
// to be stopped halfway.
class BackupCli : public ::testing::Test {
 protected:
  // 120 photos of 256 KiB and videos of 1 MiB; the sandbox adds four items of its default data,
  // which is why the summary later counts 124.
  static sandbox::TOptions Account() {
    sandbox::TOptions options;
    options.Photos = 120;
    options.PhotoBytes = 256 * 1024;
    options.VideoBytes = 1024 * 1024;
    return options;
  }

  // Global flags come before the backup subcommand, then the folder, album export and two jobs;
  // more is appended last, so a test can add a flag or repeat one such as --jobs.
  TRunOptions Backup(const fs::path& folder, std::vector<std::string> more = {}) const {
    TRunOptions options;
    options.Args = {"--rest-url",
                    sandbox_.RestUrl(),
                    "--auth-url",
                    sandbox_.AuthUrl(),
                    "--api-key",
                    sandbox_.ApiKey(),
                    "--auth",
                    "legacy",
                    "--shared-secret",
                    sandbox_.SharedSecret(),
                    "backup",
                    folder.string(),
                    "--albums",
                    "--jobs",
                    "2"};
    options.Args.insert(options.Args.end(), more.begin(), more.end());
    // The token travels in the environment rather than the arguments, and XDG_CONFIG_HOME keeps
    // the program's config lookup inside the scratch directory.
    options.Env = {{"CORVANE_TOKEN", kReadToken}, {"XDG_CONFIG_HOME", scratch_.Path()}};
    return options;
  }

  // Waits until the folder holds count photo JSON files, without a bound:
  // the child's own timeout ends a test that hangs.
  static void AwaitPhotos(const fs::path& folder, int count) {
    for (;;) {
      int found = 0;
      // The child may not have created the folder yet when polling starts.
      if (fs::exists(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
          // Only names starting with photo_ count, so media files and album files are not counted;
          // the bool adds as 0 or 1.
          found += entry.path().filename().string().starts_with("photo_");
        }
      }
      if (found >= count) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // The folder an uninterrupted run makes.
  std::map<std::string, std::string> Reference() {
    const fs::path folder = fs::path(scratch_.Path()) / "reference";
    const TRunResult run = RunProgram(CORVANE_CLI_PATH, Backup(folder));
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    return Snapshot(folder);
  }

  sandbox::TSandbox sandbox_{Account()};
  ScratchDir scratch_;
};

TEST_F(BackupCli, KilledAnywhereThenRunAgainGivesTheSameFolder) {
  const auto expected = Reference();
  const fs::path folder = fs::path(scratch_.Path()) / "killed";
  {
    TChildProcess child(CORVANE_CLI_PATH, Backup(folder));
    // Waiting for 30 photo JSON files means the kill lands with some photos committed and others
    // still in flight.
    AwaitPhotos(folder, 30);
    child.Signal(SIGKILL);
    // The test expects Wait to report a death by signal as 128 plus the signal number.
    EXPECT_EQ(child.Wait().ExitCode, 128 + SIGKILL);
  }
  const TRunResult rerun = RunProgram(CORVANE_CLI_PATH, Backup(folder));
  EXPECT_EQ(rerun.ExitCode, 0) << rerun.Err;
  // The rerun must finish normally and print its "Saved " summary.
  EXPECT_THAT(rerun.Out, StartsWith("Saved "));
  EXPECT_EQ(Snapshot(folder), expected);
}

TEST_F(BackupCli, CtrlCStopsAndSaysHowFarItGot) {
  const auto expected = Reference();
  const fs::path folder = fs::path(scratch_.Path()) / "stopped";
  {
    TChildProcess child(CORVANE_CLI_PATH, Backup(folder));
    AwaitPhotos(folder, 30);
    // SIGINT asks the program to stop, and the test expects exit status 1 and a message telling
    // the user to rerun.
    child.Signal(SIGINT);
    const TRunResult stopped = child.Wait();
    EXPECT_EQ(stopped.ExitCode, 1);
    EXPECT_THAT(stopped.Out, StartsWith("Stopped after "));
    EXPECT_THAT(stopped.Out, HasSubstr("run the same command again to go on"));
  }
  const TRunResult rerun = RunProgram(CORVANE_CLI_PATH, Backup(folder));
  EXPECT_EQ(rerun.ExitCode, 0) << rerun.Err;
  EXPECT_EQ(Snapshot(folder), expected);
}

TEST_F(BackupCli, SecondRunSummaryAndExitStatus) {
  const fs::path folder = fs::path(scratch_.Path()) / "backup";
  const TRunResult first = RunProgram(CORVANE_CLI_PATH, Backup(folder));
  EXPECT_EQ(first.ExitCode, 0) << first.Err;
  const TRunResult second = RunProgram(CORVANE_CLI_PATH, Backup(folder));
  EXPECT_EQ(second.ExitCode, 0) << second.Err;
  // Nothing changed on the account, so nothing is saved and all 124 listed items count as
  // unchanged.
  EXPECT_EQ(second.Out, "Saved 0 photos and 0 videos (0 B) in " + folder.string() +
                            "; 124 unchanged; 0 need a manual download\n");
  // 120 generated and the four of the default data; not a terminal: a line every 100.
  EXPECT_THAT(second.Err, HasSubstr("100 of 124 photos"));

  // 17 is one over the allowed range of 1 to 16, and a usage error is expected to exit with status
  // 2.
  const TRunResult usage = RunProgram(CORVANE_CLI_PATH, Backup(folder, {"--jobs", "17"}));
  EXPECT_EQ(usage.ExitCode, 2);
  EXPECT_THAT(usage.Err, HasSubstr("--jobs takes 1 to 16"));
}

}  // namespace
}  // namespace corvane::testing
