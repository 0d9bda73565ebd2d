#include "Backup.h"

#include <corvane/Backup.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "BackupReport.h"
#include "ClientSetup.h"
#include "ProgressBar.h"

namespace corvane::cli {

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t interrupted = 0;

// The first Ctrl-C asks the engine to stop; a second one ends the process.
void OnInterrupt(int) {
  interrupted = 1;
  ::signal(SIGINT, SIG_DFL);
}

// Installs OnInterrupt for the run and puts the previous handler back.
class TInterruptGuard {
 public:
  TInterruptGuard() {
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_);
  }
  ~TInterruptGuard() { ::sigaction(SIGINT, &previous_, nullptr); }
  TInterruptGuard(const TInterruptGuard&) = delete;
  TInterruptGuard& operator=(const TInterruptGuard&) = delete;

 private:
  struct sigaction previous_ {};
};

// "1:05" or "1:02:05".
std::string Duration(std::chrono::seconds time) {
  const long long total = time.count();
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

// What the user sees while the engine runs: one bar on a terminal, else a
// line every 100 photos; notices on their own lines.
class TBackupMeter {
 public:
  TBackupMeter() : terminal_(::isatty(STDERR_FILENO) != 0), bar_(std::cerr) {}

  void Show(const TBackupProgress& progress) {
    using TStage = TBackupProgress::TStage;
    if (progress.Stage == TStage::Notice) {
      bar_.Finish();
      std::cerr << progress.Message << std::endl;
      return;
    }
    if (!terminal_) {
      if (progress.Stage == TStage::Saving && progress.Done >= nextLine_) {
        nextLine_ = progress.Done / 100 * 100 + 100;
        std::cerr << progress.Done << " of " << progress.Total << " photos, "
                  << app::FormatSize(progress.Bytes) << std::endl;
      }
      return;
    }
    if (progress.Stage == TStage::Listing) {
      bar_.Show("Listing the account: " + std::to_string(progress.Listed) + " so far");
      return;
    }
    const auto elapsed = Clock::now() - start_;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    std::string picture =
        TProgressBar::Bar(progress.Total > 0 ? static_cast<double>(progress.Done) /
                                                   static_cast<double>(progress.Total)
                                             : 1.0,
                          20) +
        "  " + std::to_string(progress.Done) + "/" + std::to_string(progress.Total) + " photos  " +
        app::FormatSize(progress.Bytes);
    if (seconds >= 1) {
      picture +=
          "  " + app::FormatSize(static_cast<std::uint64_t>(progress.Bytes / seconds)) + "/s";
      if (progress.Done > 0 && progress.Done < progress.Total) {
        const double left = seconds * static_cast<double>(progress.Total - progress.Done) /
                            static_cast<double>(progress.Done);
        picture += "  " + Duration(std::chrono::seconds(static_cast<long long>(left))) + " left";
      }
    }
    bar_.Show(picture);
  }

  void Finish() { bar_.Finish(); }

 private:
  bool terminal_;
  TProgressBar bar_;
  Clock::time_point start_ = Clock::now();
  std::int64_t nextLine_ = 100;
};

}  // namespace

int RunBackup(const TOptions& Options, const std::vector<std::string>& Args) {
  TClientSetup setup(Options);
  app::TSession& session = setup.Session();
  // Another user's public photos need no login; the own account does.
  if (!Options.Backup.User.empty() && session.Token.empty()) session.UseAuthentication = false;
  TTerminalHost host(std::cout, session.Token, session.TextMode);
  setup.Prepare(host);
  const auto flickr = setup.CallLibrary([&] { return app::GetFlickr(session, host); });
  if (!flickr) return ExitCommandError;
  // The engine's own waits notice Ctrl-C; the terminal host's would sleep through it.
  flickr->RetryPolicy.Wait = nullptr;

  TBackupOptions options;
  options.Folder = Args.at(0);
  options.User = Options.Backup.User;
  options.Jobs = Options.Backup.Jobs;
  options.Albums = Options.Backup.Albums;
  options.Full = Options.Backup.Full;
  options.DryRun = Options.Backup.DryRun;
  TBackup backup(*flickr, options);
  TBackupMeter meter;
  backup.OnProgress = [&](const TBackupProgress& progress) { meter.Show(progress); };
  backup.Cancelled = [] { return interrupted != 0; };

  TBackupResult result;
  {
    const TInterruptGuard guard;
    try {
      result = backup.Run();
    } catch (const EBackupError&) {
      meter.Finish();
      throw;
    } catch (const std::exception& failure) {
      meter.Finish();
      std::cout << ConcealToken(std::string("Error: ") + failure.what(), session.Token) << '\n';
      return ExitCommandError;
    }
  }
  meter.Finish();
  for (const std::string& line : app::BackupReportLines(result, options.Folder, options.DryRun)) {
    std::cout << ConcealToken(line, session.Token) << '\n';
  }
  std::cout.flush();
  return app::BackupComplete(result) ? ExitOk : ExitCommandError;
}

}  // namespace corvane::cli
