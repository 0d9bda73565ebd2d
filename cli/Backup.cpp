/*
 * Runs a backup and shows its progress. RunBackup builds the client through TClientSetup and
 * copies the parsed options into TBackupOptions. It then runs TBackup inside RunEngine, which puts
 * up the Ctrl-C guard that the engine's Cancelled callback polls. Every progress event goes to
 * TBackupMeter, which writes only to standard error. After the run, the summary goes to standard
 * output, and the exit status comes from BackupComplete.
 */
#include "Backup.h"

#include <corvane/Backup.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>

#include "BackupReport.h"
#include "ClientSetup.h"
#include "EngineRun.h"
#include "Interrupt.h"
#include "ProgressBar.h"

namespace corvane::cli {

namespace {

using Clock = std::chrono::steady_clock;

// What the user sees while the engine runs: one bar on a terminal, else a
// line every 100 photos; notices on their own lines.
class TBackupMeter {
 public:
  // Whether standard error is a terminal is decided once, at construction; it picks between the
  // redrawn bar and the plain periodic lines for the whole run.
  TBackupMeter() : terminal_(::isatty(STDERR_FILENO) != 0), bar_(std::cerr) {}

  void Show(const TBackupProgress& progress) {
    using TStage = TBackupProgress::TStage;
    // The bar is finished first, so the notice starts on a clean line instead of being appended to
    // the bar being redrawn.
    if (progress.Stage == TStage::Notice) {
      bar_.Finish();
      std::cerr << progress.Message << std::endl;
      return;
    }
    if (!terminal_) {
      // Off a terminal only the Saving stage prints. The next threshold is Done rounded down to a
      // hundred, plus one hundred: Done 250 prints, and the next line waits for 300.
      if (progress.Stage == TStage::Saving && progress.Done >= nextLine_) {
        nextLine_ = progress.Done / 100 * 100 + 100;
        std::cerr << progress.Done << " of " << progress.Total << " photos, "
                  << app::FormatSize(progress.Bytes) << std::endl;
      }
      return;
    }
    // While listing there is no total yet, so the bar shows only the running count.
    if (progress.Stage == TStage::Listing) {
      bar_.Show("Listing the account: " + std::to_string(progress.Listed) + " so far");
      return;
    }
    const auto elapsed = Clock::now() - start_;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // A Total of 0 draws a full bar instead of dividing by zero; 30 of 120 photos gives 0.25.
    std::string picture =
        TProgressBar::Bar(progress.Total > 0 ? static_cast<double>(progress.Done) /
                                                   static_cast<double>(progress.Total)
                                             : 1.0,
                          20) +
        "  " + std::to_string(progress.Done) + "/" + std::to_string(progress.Total) + " photos  " +
        app::FormatSize(progress.Bytes);
    // The rate and the time left appear only once a second has passed since the meter was built.
    if (seconds >= 1) {
      picture +=
          "  " + app::FormatSize(static_cast<std::uint64_t>(progress.Bytes / seconds)) + "/s";
      if (progress.Done > 0 && progress.Done < progress.Total) {
        // The time left scales the elapsed time by the photos remaining per photo done: 60 s for
        // 30 of 120 gives 60 × 90 / 30 = 180 s.
        const double left = seconds * static_cast<double>(progress.Total - progress.Done) /
                            static_cast<double>(progress.Done);
        picture += "  " +
                   TProgressBar::Duration(std::chrono::seconds(static_cast<long long>(left))) +
                   " left";
      }
    }
    bar_.Show(picture);
  }

  void Finish() { bar_.Finish(); }

 private:
  bool terminal_;
  TProgressBar bar_;
  // The clock starts when the meter is built, before the engine runs, so the listing time counts
  // in the rate.
  Clock::time_point start_ = Clock::now();
  // The first plain line comes at 100 photos.
  std::int64_t nextLine_ = 100;
};

}  // namespace

int RunBackup(const TOptions& Options, const std::vector<std::string>& Args) {
  TClientSetup setup(Options);
  app::TSession& session = setup.Session();
  // Another user's public photos need no login; the own account does.
  if (!Options.Backup.User.empty() && session.Token.empty()) session.UseAuthentication = false;
  TTerminalHost host(std::cout, session.Token, session.TextMode);
  // Null means the login failed, and the host has already said so.
  const auto flickr = setup.EngineClient(host, Options.Json);
  if (!flickr) return ExitCommandError;

  TBackupOptions options;
  // Parse has already checked the argument count, so the folder is present.
  options.Folder = Args.at(0);
  options.User = Options.Backup.User;
  options.Jobs = Options.Backup.Jobs;
  options.Albums = Options.Backup.Albums;
  options.Full = Options.Backup.Full;
  options.DryRun = Options.Backup.DryRun;
  TBackup backup(*flickr, options);
  TBackupMeter meter;
  // Both callbacks capture locals by reference; this is sound only because backup.Run finishes
  // inside this function.
  backup.OnProgress = [&](const TBackupProgress& progress) { meter.Show(progress); };
  // Interrupted turns true on the first Ctrl-C under the guard that RunEngine raises.
  backup.Cancelled = [] { return Interrupted(); };

  // A folder failure (EBackupError) propagates out of here. Any other failure has already been
  // printed as one line, and comes back as no result.
  const auto result =
      RunEngine<EBackupError>([&] { return backup.Run(); }, meter, Options.Json, session.Token);
  if (!result) return ExitCommandError;
  // Under --json the whole report is a single line; the token is concealed in every line either
  // way.
  WriteLines(Options.Json
                 ? std::vector{app::BackupReportJson(*result, options.Folder, options.DryRun)}
                 : app::BackupReportLines(*result, options.Folder, options.DryRun),
             session.Token);
  // Even a run that returned fails the exit status when BackupComplete says not everything was
  // saved.
  return app::BackupComplete(*result) ? ExitOk : ExitCommandError;
}

}  // namespace corvane::cli
