#pragma once

#include <corvane/Backup.h>
#include <corvane/Flickr.h>

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace corvane::demo {

// One backup running on a thread of its own, so that the window stays
// responsive. Its reports reach the window's thread as queued calls to
// Receiver, which outlives the job (the window owns it).
class TBackupJob {
 public:
  using TProgressFn = std::function<void(const TBackupProgress&)>;
  // The result, or the message of the failure that ended the run.
  using TFinishedFn = std::function<void(const TBackupResult&, const std::string& Failure)>;

  TBackupJob(std::unique_ptr<TFlickr> Flickr, TBackupOptions Options, QObject* Receiver,
             TProgressFn OnProgress, TFinishedFn OnFinished);
  // Stops the run and waits for its thread.
  ~TBackupJob();
  TBackupJob(const TBackupJob&) = delete;
  TBackupJob& operator=(const TBackupJob&) = delete;

  void Cancel() { cancelled_ = true; }

 private:
  void Work(TBackupOptions Options);

  std::unique_ptr<TFlickr> flickr_;
  QObject* receiver_;  // not owned
  TProgressFn onProgress_;
  TFinishedFn onFinished_;
  std::atomic<bool> cancelled_{false};
  std::thread thread_;
};

}  // namespace corvane::demo
