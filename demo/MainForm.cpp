/*
 * Builds the demo window at fixed positions and wires each button either to a short command or to
 * a long job. A short command goes through Run: the fields become a session copied from base_, and
 * the command runs under a busy cursor on the window's thread. The token it returns goes back to
 * the token field, and its secret stays in base_. Backup and upload first log in through
 * JobClient, then hand the client to a job object whose progress and finish callbacks update the
 * bar, the status bar and the pane. A non-null backup_ or upload_ marks a job as running and keeps
 * a second one from starting.
 */
#include "MainForm.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QResizeEvent>
#include <QTimer>
#include <QUrl>

#include "BackupReport.h"
#include "Choices.h"
#include "OverrideCursor.h"
#include "QtShell.h"
#include "QtText.h"
#include "UploadReport.h"

namespace corvane::demo {

namespace {

// Sets the object name that tests look up and an absolute geometry; the form has no layout, so
// resizeEvent moves only the pane and the status bar.
void Place(QWidget& Widget, const char* Name, int Left, int Top, int Width, int Height) {
  Widget.setObjectName(QLatin1String(Name));
  Widget.setGeometry(Left, Top, Width, Height);
}

// Labels get only a position; adjustSize sizes each one to its text in the form's font, which
// CreateFrame sets before any other Create call runs.
void PlaceLabel(QLabel& Label, const char* Name, int Left, int Top, const char* Text) {
  Label.setObjectName(QLatin1String(Name));
  Label.setText(QLatin1String(Text));
  Label.move(Left, Top);
  Label.adjustSize();
}

// Typed text goes out in UTF-8, the encoding in which the service reads its
// parameters, as the command-line tool passes its arguments.
std::string Typed(const QLineEdit& Field) {
  return Field.text().toStdString();
}

// A two-pixel sunken line, as wide as the column's fields, that separates the groups of fields.
void PlaceRule(QFrame& Rule, const char* Name, int Top) {
  Place(Rule, Name, 8, Top, 209, 2);
  Rule.setFrameStyle(QFrame::HLine | QFrame::Sunken);
}

void PlaceButton(QPushButton& Button, const char* Name, int Left, int Top, int Width, int Height,
                 const char* Text) {
  Place(Button, Name, Left, Top, Width, Height);
  Button.setText(QLatin1String(Text));
  Button.setAutoDefault(false);
}

// The response pane starts right of the column: 8 + 209 of field width + 7 pixels of gap = 224,
// and it keeps kMargin from the other edges.
constexpr int kPaneLeft = 224;
constexpr int kMargin = 8;

}  // namespace

// base_ comes from the service before any Create call reads its keys. The Create calls run in this
// order because CreateFrame sets the font that labels size themselves by, and CreateTabOrder needs
// every widget to exist. The two factories are defaults that a test may replace after
// construction.
TMainForm::TMainForm(const TService& Service, QWidget* Parent)
    : QWidget(Parent), base_(Service.NewSession()) {
  CreateFrame();
  CreateSettingsFields();
  CreateUserButtons(Service.SampleEmail());
  CreateCategoryFields();
  CreateUploadFields();
  CreateBackupFields();
  CreateResponsePane(Service.Description());
  CreateTabOrder();
  ConnectButtons();
  ShellFactory = [this] { return std::make_unique<TQtShell>(this); };
  ChooseBackupFolder = [this] { return QFileDialog::getExistingDirectory(this); };
  setAcceptDrops(true);
  FormCreate();
}

void TMainForm::CreateFrame() {
  setWindowTitle(QStringLiteral("Corvane demo"));
  setMinimumSize(640, 480);
  resize(640, 573);
  move(283, 349);
  // Tahoma 8 pt at 96 dpi is 11 pixels. Without Tahoma the desktop's face
  // stands in, narrowed, so that the captions fit the column's widths.
  QFont Small = font();
  Small.setFamilies({QStringLiteral("Tahoma"), Small.family()});
  Small.setPixelSize(11);
  // QFontInfo reports the face actually resolved, so this test catches a system without Tahoma
  // even though Tahoma is listed first.
  if (QFontInfo(Small).family() != QLatin1String("Tahoma")) Small.setStretch(QFont::SemiCondensed);
  setFont(Small);
}

void TMainForm::CreateSettingsFields() {
  PlaceLabel(Label1, "Label1", 8, 8, "API Key");
  Place(EdtAPIKey, "EdtAPIKey", 8, 24, 209, 21);
  // The key, secret and token fields are filled from base_ but hidden; SessionFromFields still
  // reads them, so their texts reach every session.
  EdtAPIKey.setText(FromAppText(base_.ApiKey));
  EdtAPIKey.hide();
  PlaceLabel(Label3, "Label3", 8, 48, "Shared Secret");
  Place(edtSharedSecret, "edtSharedSecret", 8, 64, 209, 21);
  edtSharedSecret.setText(FromAppText(base_.SharedSecret));
  edtSharedSecret.hide();
  PlaceLabel(Label4, "Label4", 8, 84, "Token");
  Place(edtToken, "edtToken", 8, 100, 209, 21);
  edtToken.hide();
  // Reaches the list's edge: most desktop faces are wider than Tahoma.
  Place(chkUseAuthentication, "chkUseAuthentication", 8, 128, 124, 17);
  chkUseAuthentication.setText(QStringLiteral("Use Authentication"));
  chkUseAuthentication.setChecked(true);
  Place(cbxAuthLevel, "cbxAuthLevel", 132, 124, 85, 21);
  cbxAuthLevel.setEditable(false);
  // The list keeps the order of the permission names; FormCreate selects the first one, which
  // SessionFromFields then sends as the level.
  for (const std::string& Level : app::PermsNames().List()) {
    cbxAuthLevel.addItem(QString::fromStdString(Level));
  }
  PlaceRule(Bevel1, "Bevel1", 152);
}

void TMainForm::CreateUserButtons(const std::string& SampleEmail) {
  PlaceLabel(Label2, "Label2", 8, 160, "E-mail for testing functions");
  Place(EdtTestEmail, "EdtTestEmail", 8, 176, 209, 21);
  EdtTestEmail.setText(FromAppText(SampleEmail));
  PlaceButton(Button2, "Button2", 8, 208, 209, 25, "Find user by email");
  PlaceButton(Button3, "Button3", 8, 240, 209, 25, "Show user's photos");
  PlaceButton(Button1, "Button1", 8, 272, 209, 25, "Show user's contacts");
  PlaceButton(Button4, "Button4", 8, 304, 209, 25, "Show user's tags");
  PlaceButton(Button6, "Button6", 8, 336, 209, 25, "Show user's photosets and photos");
  PlaceRule(Bevel2, "Bevel2", 368);
}

void TMainForm::CreateCategoryFields() {
  PlaceLabel(Label5, "Label5", 8, 376, "Category id to show (empty for top level)");
  Place(EdtCatId, "EdtCatId", 8, 392, 209, 21);
  PlaceButton(Button5, "Button5", 8, 424, 209, 25, "Browse category");
  PlaceRule(Bevel3, "Bevel3", 456);
}

void TMainForm::CreateUploadFields() {
  PlaceLabel(Label6, "Label6", 8, 464, "Path to photo");
  Place(EdtPhotoPath, "EdtPhotoPath", 8, 480, 177, 21);
  EdtPhotoPath.setText(QStringLiteral("C:\\WINDOWS\\Zapotec.bmp"));
  // The small button beside the path opens the file dialog of Button8Click.
  PlaceButton(Button8, "Button8", 192, 480, 25, 22, "...");
  PlaceButton(Button7, "Button7", 8, 512, 209, 25, "Upload photo");
}

void TMainForm::CreateBackupFields() {
  PlaceButton(BtnBackup, "BtnBackup", 8, 544, 101, 25, "");
  // The caption is set separately because its ellipsis is not Latin-1, which PlaceButton's
  // QLatin1String could not carry.
  BtnBackup.setText(QStringLiteral("Back up\u2026"));
  PlaceButton(BtnCancelBackup, "BtnCancelBackup", 116, 544, 101, 25, "Cancel");
  BtnCancelBackup.setEnabled(false);
  BackupProgress.setObjectName(QStringLiteral("BackupProgress"));
  // The bar sits in the status bar's permanent area, hidden until a backup or an upload starts;
  // both jobs share it.
  StatusBar.addPermanentWidget(&BackupProgress);
  BackupProgress.hide();
}

void TMainForm::CreateResponsePane(const std::string& Description) {
  MemoResponse.setObjectName(QStringLiteral("MemoResponse"));
  // A fixed-pitch face keeps the commands' columns aligned. The style hint and fixed pitch pick
  // another monospace face where Courier New is absent, and Unstretched keeps the form's
  // semi-condensed stretch from being inherited.
  QFont Mono(QStringLiteral("Courier New"));
  Mono.setStyleHint(QFont::TypeWriter);
  Mono.setFixedPitch(true);
  Mono.setPixelSize(11);
  Mono.setStretch(QFont::Unstretched);
  MemoResponse.setFont(Mono);
  // Without wrapping, long response lines scroll sideways instead of breaking.
  MemoResponse.setLineWrapMode(QPlainTextEdit::NoWrap);
  MemoResponse.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoResponse.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves focus on instead of inserting a tab, so the pane can head the tab order.
  MemoResponse.setTabChangesFocus(true);
  // The program's lines are not the user's edits to undo.
  MemoResponse.setUndoRedoEnabled(false);

  StatusBar.setObjectName(QStringLiteral("StatusBar"));
  // The description stays in the status bar; Wait and each job save it and put it back around
  // their own messages.
  StatusBar.showMessage(FromAppText(Description));
}

void TMainForm::CreateTabOrder() {
  // Each adjacent pair is chained, so focus runs in this list's order, starting at the pane, which
  // also gets the first focus.
  QWidget* const TabOrder[] = {&MemoResponse,    &EdtAPIKey,    &Button2,
                               &EdtTestEmail,    &Button3,      &Button4,
                               &EdtCatId,        &Button5,      &Button6,
                               &Button1,         &EdtPhotoPath, &Button7,
                               &Button8,         &BtnBackup,    &BtnCancelBackup,
                               &edtSharedSecret, &edtToken,     &chkUseAuthentication,
                               &cbxAuthLevel};
  for (std::size_t i = 1; i < std::size(TabOrder); ++i) setTabOrder(TabOrder[i - 1], TabOrder[i]);
  MemoResponse.setFocus();
}

void TMainForm::ConnectButtons() {
  connect(&Button1, &QPushButton::clicked, this, &TMainForm::Button1Click);
  connect(&Button2, &QPushButton::clicked, this, &TMainForm::Button2Click);
  connect(&Button3, &QPushButton::clicked, this, &TMainForm::Button3Click);
  connect(&Button4, &QPushButton::clicked, this, &TMainForm::Button4Click);
  connect(&Button5, &QPushButton::clicked, this, &TMainForm::Button5Click);
  connect(&Button6, &QPushButton::clicked, this, &TMainForm::Button6Click);
  connect(&Button7, &QPushButton::clicked, this, &TMainForm::Button7Click);
  connect(&Button8, &QPushButton::clicked, this, &TMainForm::Button8Click);
  connect(&BtnBackup, &QPushButton::clicked, this, &TMainForm::BtnBackupClick);
  connect(&BtnCancelBackup, &QPushButton::clicked, this, &TMainForm::BtnCancelBackupClick);
}

void TMainForm::FormCreate() {
  cbxAuthLevel.setCurrentIndex(0);
}

void TMainForm::AppendLine(const std::string& line) {
  // A command's lines are the library's text, decoded by the base session's text mode.
  MemoResponse.appendPlainText(FromLibraryText(line, base_.TextMode));
}

std::unique_ptr<TDesktopShell> TMainForm::MakeShell() {
  // Commands call this for a browser login; ShellFactory is read on each call, so a test's
  // replacement applies to every later login.
  return ShellFactory();
}

void TMainForm::Wait(std::chrono::milliseconds time, const std::string& why) {
  // The message shown before is kept and put back once the timer's single shot quits the nested
  // loop; user input meanwhile is held back, not handled.
  const QString Before = StatusBar.currentMessage();
  StatusBar.showMessage(FromLibraryText(why, base_.TextMode));
  QEventLoop Loop;
  QTimer::singleShot(time, &Loop, &QEventLoop::quit);
  Loop.exec(QEventLoop::ExcludeUserInputEvents);
  StatusBar.showMessage(Before);
}

void TMainForm::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  // The status bar keeps its hinted height along the bottom, and the pane fills the rest right of
  // the column. At the starting 640 by 573, the pane is 640 − 224 − 8 = 408 pixels wide and 573 −
  // bar − 16 pixels high.
  const int BarHeight = StatusBar.sizeHint().height();
  StatusBar.setGeometry(0, height() - BarHeight, width(), BarHeight);
  MemoResponse.setGeometry(kPaneLeft, kMargin, width() - kPaneLeft - kMargin,
                           height() - BarHeight - 2 * kMargin);
}

TSession TMainForm::SessionFromFields() const {
  // Starting from a copy of base_ keeps its endpoints, its text mode and the token secret stored
  // by an earlier login; the fields override only the key, secret, token and authentication
  // settings.
  TSession Session = base_;
  Session.ApiKey = EdtAPIKey.text().toStdString();
  Session.SharedSecret = edtSharedSecret.text().toStdString();
  Session.Token = edtToken.text().toStdString();
  Session.UseAuthentication = chkUseAuthentication.isChecked();
  Session.AuthLevel = cbxAuthLevel.currentText().toStdString();
  return Session;
}

void TMainForm::Run(TCommand Command, const std::string& Input) {
  // The session is a local copy, so the command's changes reach the form only through the two
  // lines after the try block.
  TSession Session = SessionFromFields();
  try {
    // The guard ends with the try block, also on a throw, so the error box below shows the normal
    // cursor.
    const TOverrideCursor Busy(Qt::WaitCursor);
    Command(Session, *this, Input);
  } catch (const std::exception& Failure) {
    // A failed set-up wrote nothing; the user learns of it here and the token
    // field keeps what it held. The failure is the library's, in the session's
    // text mode: the app's own set-up (settings, service) is done by then.
    QMessageBox::critical(this, windowTitle(), FromLibraryText(Failure.what(), Session.TextMode));
    return;
  }
  // This runs only on success: the new token appears in its field for the next session, and its
  // secret goes to base_, the part of each later session that has no field.
  edtToken.setText(FromLibraryText(Session.Token, Session.TextMode));
  base_.TokenSecret = Session.TokenSecret;
}

void TMainForm::Button1Click() {
  // Each button passes its command and the typed text; the email field feeds five buttons and the
  // category field one.
  Run(app::ShowUserContacts, Typed(EdtTestEmail));
}
void TMainForm::Button2Click() {
  Run(app::FindUserByEmail, Typed(EdtTestEmail));
}
void TMainForm::Button3Click() {
  Run(app::ShowUserPhotos, Typed(EdtTestEmail));
}
void TMainForm::Button4Click() {
  Run(app::ShowUserTags, Typed(EdtTestEmail));
}
void TMainForm::Button5Click() {
  Run(app::BrowseCategory, Typed(EdtCatId));
}
void TMainForm::Button6Click() {
  Run(app::ShowUserPhotosets, Typed(EdtTestEmail));
}
void TMainForm::Button7Click() {
  // A path goes to the file system in its own encoding.
  Run(app::UploadPhoto, QFile::encodeName(EdtPhotoPath.text()).toStdString());
}

void TMainForm::Button8Click() {
  // The Qt dialog accepts only an existing file, has no read-only box and is
  // resizable; no filter, title or starting folder of our own.
  const QString Path = QFileDialog::getOpenFileName(this);
  // An empty path means the dialog was cancelled, so the field keeps its text.
  if (!Path.isEmpty()) EdtPhotoPath.setText(Path);
}

std::unique_ptr<TFlickr> TMainForm::JobClient(TSession& Session) {
  // The same login as Run, but it returns the client instead of running a command, because the job
  // that gets the client runs off the window's thread.
  std::unique_ptr<TFlickr> Flickr;
  try {
    const TOverrideCursor Busy(Qt::WaitCursor);
    // The login, if one is needed, talks to the user from this thread.
    Flickr = app::GetFlickr(Session, *this);
  } catch (const std::exception& Failure) {
    QMessageBox::critical(this, windowTitle(), FromLibraryText(Failure.what(), Session.TextMode));
    return nullptr;
  }
  // Reached on success and on a refused login alike, so both store the token as Run does.
  edtToken.setText(FromLibraryText(Session.Token, Session.TextMode));
  base_.TokenSecret = Session.TokenSecret;
  // A refused login ends with the separator, which closes whatever the login appended.
  if (!Flickr) AppendLine(app::Separator);
  return Flickr;
}

void TMainForm::BtnBackupClick() {
  const QString Folder = ChooseBackupFolder();
  // A cancelled folder dialog ends the click before any login.
  if (Folder.isEmpty()) return;
  TSession Session = SessionFromFields();
  std::unique_ptr<TFlickr> Flickr = JobClient(Session);
  if (!Flickr) return;
  TBackupOptions Options;
  Options.Folder = QFile::encodeName(Folder).toStdString();
  // From here until JobFinished, Backup is off and Cancel is on; the range 0 to 0 shows a busy bar
  // until the first count arrives.
  BtnBackup.setEnabled(false);
  BtnCancelBackup.setEnabled(true);
  BackupProgress.setRange(0, 0);
  BackupProgress.show();
  // The finish callback captures the folder for the report and the current status text, which it
  // restores when the job ends; backup_ owns the job and marks it as running.
  backup_ = std::make_unique<TBackupJob>(
      std::move(Flickr), Options, this,
      [this](const TBackupProgress& Progress) { ShowBackupProgress(Progress); },
      [this, Folder = Options.Folder, Status = StatusBar.currentMessage()](
          const TBackupResult& Result, const std::string& Failure) {
        BackupFinished(Result, Failure, Folder);
        StatusBar.showMessage(Status);
      });
}

void TMainForm::BtnCancelBackupClick() {
  // One Cancel serves both jobs: the start of either disables Backup, and UploadPaths refuses to
  // start while one runs. Cancel is disabled at once, so a second click cannot repeat the request.
  if (backup_) backup_->Cancel();
  if (upload_) upload_->Cancel();
  BtnCancelBackup.setEnabled(false);
}

void TMainForm::ShowBackupProgress(const TBackupProgress& Progress) {
  if (Progress.Stage == TBackupProgress::TStage::Notice) {
    StatusBar.showMessage(FromAppText(Progress.Message));
    return;
  }
  // The bar leaves its busy state only while saving with a known total; for example, Total 40 and
  // Done 10 fill a quarter of it.
  if (Progress.Stage == TBackupProgress::TStage::Saving && Progress.Total > 0) {
    BackupProgress.setRange(0, static_cast<int>(Progress.Total));
    BackupProgress.setValue(static_cast<int>(Progress.Done));
  }
  // Every stage except Listing shows the saving line, since a Notice has already returned above.
  StatusBar.showMessage(Progress.Stage == TBackupProgress::TStage::Listing
                            ? QStringLiteral("Listing: %1 photos").arg(Progress.Listed)
                            : QStringLiteral("Backing up: %1 of %2 photos, %3")
                                  .arg(Progress.Done)
                                  .arg(Progress.Total)
                                  .arg(FromAppText(app::FormatSize(Progress.Bytes))));
}

void TMainForm::BackupFinished(const TBackupResult& Result, const std::string& Failure,
                               const std::string& Folder) {
  // Clearing backup_ marks that no job is running; a failure gets no report lines, only
  // JobFinished's error line.
  backup_.reset();
  JobFinished(
      Failure.empty() ? app::BackupReportLines(Result, Folder, false) : std::vector<std::string>{},
      Failure);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* Event) {
  // Refusing the drag while a job runs shows the no-drop cursor. An accepted drag may still hold
  // no local file, which dropEvent checks.
  if (Event->mimeData()->hasUrls() && !backup_ && !upload_) Event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* Event) {
  QStringList Paths;
  // Only local files count: a drop of one web link and two files uploads the two, and a drop of
  // links alone is ignored.
  for (const QUrl& Url : Event->mimeData()->urls()) {
    if (Url.isLocalFile()) Paths << Url.toLocalFile();
  }
  if (Paths.isEmpty()) return;
  Event->acceptProposedAction();
  UploadPaths(Paths);
}

void TMainForm::UploadPaths(const QStringList& Paths) {
  // The check repeats dragEnterEvent's because callers other than a drop reach this method.
  if (backup_ || upload_ || Paths.isEmpty()) return;
  TSession Session = SessionFromFields();
  // Uploads and albums need the write level.
  if (Session.AuthLevel == "read") Session.AuthLevel = "write";
  std::unique_ptr<TFlickr> Flickr = JobClient(Session);
  if (!Flickr) return;
  TFolderUploadOptions Options;
  // Paths go out in the file system's encoding, as Button7Click's path does.
  for (const QString& Path : Paths) Options.Paths.push_back(QFile::encodeName(Path).toStdString());
  BtnBackup.setEnabled(false);
  BtnCancelBackup.setEnabled(true);
  BackupProgress.setRange(0, 0);
  BackupProgress.show();
  // As in BtnBackupClick; upload_ owns the job and marks it as running.
  upload_ = std::make_unique<TUploadJob>(
      std::move(Flickr), Options, this,
      [this](const TFolderUploadProgress& Progress) { ShowUploadProgress(Progress); },
      [this, Status = StatusBar.currentMessage()](const TFolderUploadResult& Result,
                                                  const std::string& Failure) {
        UploadFinished(Result, Failure);
        StatusBar.showMessage(Status);
      });
}

void TMainForm::ShowUploadProgress(const TFolderUploadProgress& Progress) {
  using TStage = TFolderUploadProgress::TStage;
  switch (Progress.Stage) {
    case TStage::Notice:
      StatusBar.showMessage(FromAppText(Progress.Message));
      return;
    case TStage::File:
      // A file's line goes to the pane only when the shared rule says so; the other files show
      // nothing.
      if (app::UploadLineAlwaysShown(Progress, false)) {
        MemoResponse.appendPlainText(FromAppText(app::UploadFileLine(Progress, false)));
      }
      return;
    case TStage::Reading:
      StatusBar.showMessage(
          QStringLiteral("Reading files: %1 of %2").arg(Progress.FilesDone).arg(Progress.Files));
      return;
    case TStage::Listing:
      StatusBar.showMessage(QStringLiteral("Reading the account"));
      return;
    case TStage::Uploading:
      break;
  }
  // Kilobytes, so that large uploads fit the bar's int range.
  BackupProgress.setRange(0, static_cast<int>(Progress.Bytes / 1024) + 1);
  BackupProgress.setValue(static_cast<int>(Progress.BytesDone / 1024));
  StatusBar.showMessage(QStringLiteral("Uploading: %1 of %2 files, %3 of %4")
                            .arg(Progress.FilesDone)
                            .arg(Progress.Files)
                            .arg(FromAppText(app::FormatSize(Progress.BytesDone)))
                            .arg(FromAppText(app::FormatSize(Progress.Bytes))));
}

void TMainForm::UploadFinished(const TFolderUploadResult& Result, const std::string& Failure) {
  // Clearing upload_ marks that no job is running; a failure gets no report lines, only the error
  // line.
  upload_.reset();
  JobFinished(Failure.empty() ? app::UploadReportLines(Result, false) : std::vector<std::string>{},
              Failure);
}

void TMainForm::JobFinished(const std::vector<std::string>& Report, const std::string& Failure) {
  // Report lines are the app's UTF-8 text, while the separator goes through AppendLine like a
  // command's output.
  if (Failure.empty()) {
    for (const std::string& Line : Report) MemoResponse.appendPlainText(FromAppText(Line));
  } else {
    MemoResponse.appendPlainText(FromAppText("Error: " + Failure));
  }
  AppendLine(app::Separator);
  // Restores the idle state both jobs start from: bar hidden, Backup enabled, Cancel disabled.
  BackupProgress.hide();
  BtnBackup.setEnabled(true);
  BtnCancelBackup.setEnabled(false);
}

}  // namespace corvane::demo
