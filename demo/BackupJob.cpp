/*
 * Runs one backup on a worker thread that the constructor starts, and hands its progress and final
 * outcome to the receiver's thread as queued calls. The destructor sets the cancel flag and joins,
 * so destroying the job blocks until the run stops.
 */
#include "BackupJob.h"

#include <QMetaObject>

namespace corvane::demo {

TBackupJob::TBackupJob(std::unique_ptr<TFlickr> Flickr, TBackupOptions Options, QObject* Receiver,
                       TProgressFn OnProgress, TFinishedFn OnFinished)
    : flickr_(std::move(Flickr)),
      receiver_(Receiver),
      onProgress_(std::move(OnProgress)),
      onFinished_(std::move(OnFinished)) {
  // The engine's own waits notice Cancel; the window's would need its thread.
  flickr_->RetryPolicy.Wait = nullptr;
  thread_ =
      std::thread([this, Options = std::move(Options)]() mutable { Work(std::move(Options)); });
}

TBackupJob::~TBackupJob() {
  cancelled_ = true;
  thread_.join();
}

void TBackupJob::Work(TBackupOptions Options) {
  TBackup backup(*flickr_, std::move(Options));
  backup.Cancelled = [this] { return cancelled_.load(); };
  backup.OnProgress = [this](const TBackupProgress& progress) {
    // The queued call may run after the job is gone, so it holds its own copies of the callback
    // and the progress.
    QMetaObject::invokeMethod(
        receiver_, [report = onProgress_, progress] { report(progress); }, Qt::QueuedConnection);
  };
  TBackupResult result;
  std::string failure;
  try {
    result = backup.Run();
  } catch (const std::exception& error) {
    // Any std::exception ends the run; its message becomes the failure, and the result stays
    // default-constructed.
    failure = error.what();
  }
  QMetaObject::invokeMethod(
      receiver_, [finish = onFinished_, result, failure] { finish(result, failure); },
      Qt::QueuedConnection);
}

}  // namespace corvane::demo
