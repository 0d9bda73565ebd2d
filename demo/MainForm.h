#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "EngineJob.h"
#include "Service.h"

namespace corvane::demo {

using app::TCommandHost;
using app::TService;
using app::TSession;

// The demo window. Its widgets hold the settings and the inputs; a click only
// hands them to the command of its button, which appends its lines here.
class TMainForm : public QWidget, public TCommandHost {
  Q_OBJECT

 public:
  explicit TMainForm(const TService& Service, QWidget* Parent = nullptr);

  void AppendLine(const std::string& line) override;
  std::unique_ptr<TDesktopShell> MakeShell() override;
  // Shows why in the status bar while the time passes; the window repaints
  // but takes no input meanwhile, as during a call.
  void Wait(std::chrono::milliseconds time, const std::string& why) override;

  // Makes the shell of each browser login; a test puts a scripted browser here.
  std::function<std::unique_ptr<TDesktopShell>()> ShellFactory;
  // Asks for the backup's folder; empty when the user cancels. A test answers
  // in place of the dialog.
  std::function<QString()> ChooseBackupFolder;

  // Uploads files and folders with the library's folder upload, off the
  // window's thread, as a drop on the window does; the progress bar and
  // Cancel serve it as they serve the backup. Ignored while either runs.
  void UploadPaths(const QStringList& Paths);

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private slots:
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Button6Click();
  void Button7Click();
  void Button8Click();
  void BtnBackupClick();
  void BtnCancelBackupClick();

 private:
  using TCommand = bool (*)(TSession&, TCommandHost&, const std::string&);

  void CreateFrame();
  void CreateSettingsFields();
  void CreateUserButtons(const std::string& SampleEmail);
  void CreateCategoryFields();
  void CreateUploadFields();
  void CreateBackupFields();
  void ShowBackupProgress(const TBackupProgress& Progress);
  void BackupFinished(const TBackupResult& Result, const std::string& Failure,
                      const std::string& Folder);
  void ShowUploadProgress(const TFolderUploadProgress& Progress);
  void UploadFinished(const TFolderUploadResult& Result, const std::string& Failure);
  // The end of a long job: its report, or the failure that stopped it.
  void JobFinished(const std::vector<std::string>& Report, const std::string& Failure);
  // A session logged in for a job of the library; null when the login failed
  // or was refused, which it says.
  std::unique_ptr<TFlickr> JobClient(TSession& Session);
  void CreateResponsePane(const std::string& Description);
  void CreateTabOrder();
  void ConnectButtons();
  void FormCreate();
  TSession SessionFromFields() const;
  void Run(TCommand Command, const std::string& Input);

  // Children are members, so each is destroyed before the window and leaves
  // its parent on its own. Tests and scripts find them by object name.
  QLabel Label1{this};
  QLineEdit EdtAPIKey{this};
  QLabel Label3{this};
  QLineEdit edtSharedSecret{this};
  QLabel Label4{this};
  QLineEdit edtToken{this};
  QCheckBox chkUseAuthentication{this};
  QComboBox cbxAuthLevel{this};
  QFrame Bevel1{this};
  QLabel Label2{this};
  QLineEdit EdtTestEmail{this};
  QPushButton Button2{this};
  QPushButton Button3{this};
  QPushButton Button1{this};
  QPushButton Button4{this};
  QPushButton Button6{this};
  QFrame Bevel2{this};
  QLabel Label5{this};
  QLineEdit EdtCatId{this};
  QPushButton Button5{this};
  QFrame Bevel3{this};
  QLabel Label6{this};
  QLineEdit EdtPhotoPath{this};
  QPushButton Button8{this};
  QPushButton Button7{this};
  QPushButton BtnBackup{this};
  QPushButton BtnCancelBackup{this};
  QPlainTextEdit MemoResponse{this};
  QStatusBar StatusBar{this};
  QProgressBar BackupProgress{this};

  TSession base_;  // the endpoints every session starts from
  // The backup or upload running off the window's thread; last, so that it stops
  // before any widget it reports to goes.
  std::unique_ptr<TBackupJob> backup_;
  std::unique_ptr<TUploadJob> upload_;
};

}  // namespace corvane::demo
