#pragma once

#include <corvane/Backup.h>
#include <corvane/Flickr.h>
#include <corvane/FolderUpload.h>

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace corvane::demo {

// One run of a long job of the library (a backup, a folder upload) on a
// thread of its own, so that the window stays responsive. Its reports reach
// the window's thread as queued calls to Receiver, which outlives the job
// (the window owns it).
template <class TEngine, class TOptions, class TProgress, class TResult>
class TEngineJob {
 public:
  using TProgressFn = std::function<void(const TProgress&)>;
  // The result, or the message of the failure that ended the run.
  using TFinishedFn = std::function<void(const TResult&, const std::string& Failure)>;

  TEngineJob(std::unique_ptr<TFlickr> Flickr, TOptions Options, QObject* Receiver,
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
  // Stops the run and waits for its thread.
  ~TEngineJob() {
    cancelled_ = true;
    thread_.join();
  }
  TEngineJob(const TEngineJob&) = delete;
  TEngineJob& operator=(const TEngineJob&) = delete;

  void Cancel() { cancelled_ = true; }

 private:
  void Work(TOptions Options) {
    TEngine engine(*flickr_, std::move(Options));
    engine.Cancelled = [this] { return cancelled_.load(); };
    engine.OnProgress = [this](const TProgress& progress) {
      QMetaObject::invokeMethod(
          receiver_, [report = onProgress_, progress] { report(progress); }, Qt::QueuedConnection);
    };
    TResult result;
    std::string failure;
    try {
      result = engine.Run();
    } catch (const std::exception& error) {
      failure = error.what();
    }
    QMetaObject::invokeMethod(
        receiver_, [finish = onFinished_, result, failure] { finish(result, failure); },
        Qt::QueuedConnection);
  }

  std::unique_ptr<TFlickr> flickr_;
  QObject* receiver_;  // not owned
  TProgressFn onProgress_;
  TFinishedFn onFinished_;
  std::atomic<bool> cancelled_{false};
  std::thread thread_;
};

using TBackupJob = TEngineJob<TBackup, TBackupOptions, TBackupProgress, TBackupResult>;
using TUploadJob =
    TEngineJob<TFolderUpload, TFolderUploadOptions, TFolderUploadProgress, TFolderUploadResult>;

}  // namespace corvane::demo
