/*
 * Runs `corvane upload`. A lone file without upload options goes to the window's single-photo
 * command; anything else goes to TFolderUpload. The folder upload's progress callback feeds
 * TUploadMeter, and its cancel check polls Interrupted. RunEngine runs the upload with the meter,
 * and on a result the report is written as lines or as one JSON object. The meter finishes its
 * shared bar on standard error before writing any line, so that no line lands inside the bar.
 */
#include "Upload.h"

#include <corvane/FolderUpload.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>

#include "BackupReport.h"
#include "ClientSetup.h"
#include "EngineRun.h"
#include "Interrupt.h"
#include "JsonCommands.h"
#include "ProgressBar.h"
#include "UploadReport.h"

namespace corvane::cli {

namespace {

using Clock = std::chrono::steady_clock;

// What the user sees while the engine runs: one bar of files and bytes on a
// terminal, else a line per file; notices on their own lines. With --json
// each file's line is its JSON object on standard output.
class TUploadMeter {
 public:
  TUploadMeter(bool dryRun, bool json, const std::string& token)
      : terminal_(::isatty(STDERR_FILENO) != 0),
        dryRun_(dryRun),
        json_(json),
        token_(token),
        bar_(std::cerr) {}

  void Show(const TFolderUploadProgress& progress) {
    using TStage = TFolderUploadProgress::TStage;
    switch (progress.Stage) {
      case TStage::Notice:
        bar_.Finish();
        std::cerr << ConcealToken(progress.Message, token_) << std::endl;
        return;
      case TStage::File: {
        // In JSON mode each file's object goes to standard output, whatever its outcome, and no
        // plain line is written for it.
        if (json_) {
          bar_.Finish();
          std::cout << ConcealToken(app::UploadFileJson(progress), token_) << std::endl;
          return;
        }
        const std::string line = ConcealToken(app::UploadFileLine(progress, dryRun_), token_);
        // Lines that UploadLineAlwaysShown picks go to standard output on any device. The other
        // lines appear only off a terminal, on standard error, because on a terminal the bar
        // stands in for them.
        if (app::UploadLineAlwaysShown(progress, dryRun_)) {
          bar_.Finish();
          std::cout << line << std::endl;
        } else if (!terminal_) {
          std::cerr << line << std::endl;
        }
        return;
      }
      case TStage::Reading:
        // Off a terminal the reading and listing stages print nothing at all.
        if (terminal_) {
          bar_.Show("Reading files: " + std::to_string(progress.FilesDone) + " of " +
                    std::to_string(progress.Files));
        }
        return;
      case TStage::Listing:
        if (terminal_) {
          bar_.Show("Reading the account: " + std::to_string(progress.FilesDone) + " photos");
        }
        return;
      case TStage::Uploading:
        if (terminal_) ShowBar(progress);
        return;
    }
  }

  void Finish() { bar_.Finish(); }

 private:
  void ShowBar(const TFolderUploadProgress& progress) {
    // With no bytes to send, the share counts as full, which avoids dividing by zero.
    const double share = progress.Bytes > 0 ? static_cast<double>(progress.BytesDone) /
                                                  static_cast<double>(progress.Bytes)
                                            : 1.0;
    std::string picture = TProgressBar::Bar(share, 20) + "  " + std::to_string(progress.FilesDone) +
                          "/" + std::to_string(progress.Files) + " files  " +
                          app::FormatSize(progress.BytesDone) + " of " +
                          app::FormatSize(progress.Bytes);
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    // The estimate assumes the rate so far continues. After 10 seconds with 25 MiB of 100 MiB
    // sent, left is 10 × 75 / 25 = 30 seconds, shown as "0:30 left". It is skipped in the first
    // second and when nothing or everything has been sent.
    if (seconds >= 1 && progress.BytesDone > 0 && progress.BytesDone < progress.Bytes) {
      const double left = seconds * static_cast<double>(progress.Bytes - progress.BytesDone) /
                          static_cast<double>(progress.BytesDone);
      picture += "  " + TProgressBar::Duration(std::chrono::seconds(static_cast<long long>(left))) +
                 " left";
    }
    bar_.Show(picture);
  }

  bool terminal_;
  bool dryRun_;
  bool json_;
  const std::string& token_;
  TProgressBar bar_;
  // Set when the meter is built, just before the run, so the elapsed time also includes the
  // reading and listing stages.
  Clock::time_point start_ = Clock::now();
};

}  // namespace

int RunUpload(const TOptions& Options, const std::vector<std::string>& Args) {
  // is_directory is also false for a path that does not exist, so a lone missing path goes to the
  // single-photo command as well; any upload option sets Given and sends even one file through the
  // folder upload.
  if (Args.size() == 1 && !Options.Upload.Given && !std::filesystem::is_directory(Args[0])) {
    return WindowCommand(app::UploadPhoto, app::UploadPhotoJson)(Options, Args);
  }
  TClientSetup setup(Options);
  app::TSession& session = setup.Session();
  // Uploads and albums need the write level.
  if (session.AuthLevel == "read") session.AuthLevel = "write";
  TTerminalHost host(std::cout, session.Token, session.TextMode);
  const auto flickr = setup.EngineClient(host, Options.Json);
  // Without an engine client the command ends with status 1 and uploads nothing.
  if (!flickr) return ExitCommandError;

  TFolderUploadOptions options;
  options.Paths = Args;
  options.Visibility = Options.Upload.Visibility;
  options.Tags = Options.Upload.Tags;
  options.Album = Options.Upload.Album;
  options.AlbumPerFolder = Options.Upload.AlbumPerFolder;
  options.Jobs = Options.Upload.Jobs;
  options.DryRun = Options.Upload.DryRun;
  TFolderUpload upload(*flickr, options);
  TUploadMeter meter(options.DryRun, Options.Json, session.Token);
  // Both callbacks capture meter by reference, which is valid because meter lives until this
  // function returns, after upload.Run.
  upload.OnProgress = [&](const TFolderUploadProgress& progress) { meter.Show(progress); };
  upload.Cancelled = [] { return Interrupted(); };

  const auto result = RunEngine<EFolderUploadError>([&] { return upload.Run(); }, meter,
                                                    Options.Json, session.Token);
  if (!result) return ExitCommandError;
  // In JSON mode the report is a one-element list, so it goes through the same WriteLines call as
  // the plain lines.
  WriteLines(Options.Json ? std::vector{app::UploadReportJson(*result, options.DryRun)}
                          : app::UploadReportLines(*result, options.DryRun),
             session.Token);
  // After the report is written, a result that UploadComplete rejects exits with 1.
  return app::UploadComplete(*result) ? ExitOk : ExitCommandError;
}

}  // namespace corvane::cli
