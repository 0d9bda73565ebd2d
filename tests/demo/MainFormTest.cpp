/*
 * Drives the demo's main window with QtTest against one sandbox service kept for the whole run.
 * Before each case, init builds a fresh service, set to the legacy frob login and Windows-1252
 * texts, and a window whose logins go through a scripted browser; cleanup checks that no busy
 * cursor is left and drops both. Dialogs that a click opens modally are answered by TModalAnswer
 * from inside their own event loop, and LinesOf takes the pane lines an action adds. Cases that
 * need another login or text mode build their own service and window.
 */
#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Choices.h"
#include "MainForm.h"
#include "QtShell.h"
#include "QtText.h"
#include "SandboxClient.h"
#include "ScratchDir.h"
#include "Startup.h"

using corvane::app::TCommandHost;
using corvane::app::TextChoices;
using corvane::app::TService;
using corvane::app::TSession;
using corvane::app::TSettings;
using corvane::demo::FromCp1252;
using corvane::demo::TMainForm;
using corvane::testing::ScratchDir;
using corvane::testing::ScriptedBrowser;
using TDecision = ScriptedBrowser::TDecision;

namespace {

// The line that ends each command's output in the pane.
const QString kSeparator = QString::fromLatin1(corvane::app::Separator);

// Answers the first modal dialog that appears, from inside its own event loop.
class TModalAnswer {
 public:
  // A 5 ms timer looks for the active modal widget; its ticks still fire inside the dialog's own
  // event loop, so the answer runs while the call that opened the dialog is blocked. The timer
  // stops at the first dialog found, so one answer is given, and Answered tells whether it came.
  // Make it before the action that opens the dialog and keep it alive through that action.
  explicit TModalAnswer(std::function<void(QWidget&)> Answer) : answer_(std::move(Answer)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* Modal = QApplication::activeModalWidget();
      if (!Modal) return;
      timer_.stop();
      ++answered_;
      answer_(*Modal);
    });
    timer_.start(5);
  }
  int Answered() const { return answered_; }

 private:
  std::function<void(QWidget&)> answer_;
  QTimer timer_;
  int answered_ = 0;
};

// Records what the error box of a failed set-up said, and closes it.
struct TBoxSeen {
  QString Text;
  // NoIcon until a box is seen.
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

TModalAnswer CloseMessageBox(TBoxSeen& Seen) {
  // Seen is held by reference and must outlive the answer; a failed QVERIFY returns from the
  // lambda and records the failure.
  return TModalAnswer([&Seen](QWidget& Modal) {
    auto* Box = qobject_cast<QMessageBox*>(&Modal);
    QVERIFY(Box);
    Seen.Text = Box->text();
    Seen.Icon = Box->icon();
    Box->button(QMessageBox::Ok)->click();
  });
}

// With a path, selects it and accepts; without one, rejects as Cancel would. The dialog must be
// one that picks a single existing file.
TModalAnswer AnswerFileDialog(std::optional<QString> Pick) {
  return TModalAnswer([Pick](QWidget& Modal) {
    auto* Dialog = qobject_cast<QFileDialog*>(&Modal);
    QVERIFY(Dialog);
    QCOMPARE(Dialog->fileMode(), QFileDialog::ExistingFile);
    if (!Pick) return Dialog->reject();
    Dialog->selectFile(*Pick);
    static_cast<QDialog*>(Dialog)->accept();  // checks the file like the OK button
  });
}

// A command run without any widget, for the lines a click must produce.
class TRecorder : public TCommandHost {
 public:
  // Reads each line as Windows-1252, the text mode init gives the window, so the recorded lines
  // compare with the pane.
  void AppendLine(const std::string& line) override { Lines.append(FromCp1252(line)); }
  std::unique_ptr<corvane::TDesktopShell> MakeShell() override {
    // Logs in through a scripted browser, as the window's ShellFactory does in init.
    return std::make_unique<ScriptedBrowser>();
  }
  QStringList Lines;
};

using TCommand = bool (*)(TSession&, TCommandHost&, const std::string&);

// A widget of the window by its object name; without it the run cannot go on.
template <typename T>
T& Child(const QWidget& Form, const char* Name) {
  // qFatal ends the whole run when the widget is missing, so callers always get a reference.
  T* const Widget = Form.findChild<T*>(QLatin1String(Name));
  if (!Widget) qFatal("The window has no %s named %s", T::staticMetaObject.className(), Name);
  return *Widget;
}

}  // namespace

// Stands in for the user's browser when Qt's desktop services open a URL.
class TUrlCatcher : public QObject {
  Q_OBJECT

 public:
  ScriptedBrowser Browser;
  // Set only when an override cursor is active at the moment a URL is opened.
  std::optional<Qt::CursorShape> CursorAtOpen;

 public slots:
  // Named open because QDesktopServices::setUrlHandler calls its receiver by the method name it is
  // given.
  void open(const QUrl& Url) {
    if (const QCursor* Cursor = QApplication::overrideCursor()) CursorAtOpen = Cursor->shape();
    Browser.OpenUrl(Url.toEncoded().toStdString());
  }
};

class MainFormTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void controlsStandInTheirPlaces_data();
  void controlsStandInTheirPlaces();
  void windowStartsWithSettingsAndEmptyPane();
  void paneGrowsWithTheWindowAndColumnStays();
  void tabWalksTheVisibleControlsInOrder();
  void knownUserShowsInThePaneAsTheServiceSpellsIt();
  void buttonRunsItsCommand_data();
  void buttonRunsItsCommand();
  void tokenIsCarriedAndRaisedWithTheLevel();
  void authenticationOffMakesNoLoginAndBrowseNeedsRead();
  void setUpFailureShowsBoxAndWritesNothing_data();
  void setUpFailureShowsBoxAndWritesNothing();
  void settingsFailureShowsTheAppsUtf8Whole();
  void uploadsPickedThenTypedFileAndCancelKeepsPath();
  void paneKeepsUserTextAndEveryOutput();
  void loginOpensBrowserAndWaitsInMessageBox();
  void loginBoxShowsTheUrlWhenNoBrowserOpens();
  void oauthLoginAsksTheVerifierInAnInputBox();
  void verifierBoxShowsTheUrlWhenNoBrowserOpens();
  void libraryTextsShowAsWindows1252_data();
  void libraryTextsShowAsWindows1252();
  void typedTextGoesOutAsUtf8_data();
  void typedTextGoesOutAsUtf8();
  void libraryTextsShowAsUtf8_data();
  void libraryTextsShowAsUtf8();
  void titleShowsAsTheTextSettingSays_data();
  void titleShowsAsTheTextSettingSays();
  void embeddedSandboxServesTheWindow();
  void retryIsShownInTheStatusBar();
  void backupRunsOffTheWindowsThreadAndCancelStopsIt();
  void droppedFolderUploadsOnceOffTheWindowsThread();

 private:
  QPlainTextEdit& Memo() const { return Child<QPlainTextEdit>(*form_, "MemoResponse"); }
  QLineEdit& Field(const char* Name) const { return Child<QLineEdit>(*form_, Name); }
  QPushButton& Button(const char* Name) const { return Child<QPushButton>(*form_, Name); }
  QCheckBox& AuthBox() const { return Child<QCheckBox>(*form_, "chkUseAuthentication"); }
  QComboBox& LevelBox() const { return Child<QComboBox>(*form_, "cbxAuthLevel"); }
  QStatusBar& StatusBar() const { return Child<QStatusBar>(*form_, "StatusBar"); }
  // An empty pane gives no lines, where splitting an empty string would give one empty line.
  QStringList PaneLines() const {
    const QString Text = Memo().toPlainText();
    return Text.isEmpty() ? QStringList() : Text.split(QLatin1Char('\n'));
  }
  // The lines the next action appends to the pane.
  QStringList LinesOf(const std::function<void()>& Action) {
    // Counts lines before the action and returns what follows them, so the action must append and
    // not rewrite the pane.
    const auto Before = PaneLines().size();
    Action();
    return PaneLines().mid(Before);
  }
  // What the window's fields hold, for running a command without it.
  TSession SessionOfForm() const {
    // A session of the same service with the token and level the window shows, so a command run
    // directly starts where the window left off.
    TSession Session = service_->NewSession();
    Session.Token = Field("edtToken").text().toStdString();
    Session.AuthLevel = LevelBox().currentText().toStdString();
    return Session;
  }
  // The sandbox's service, with the settings' own login and text mode.
  TSettings SandboxDefaults() const {
    TSettings Settings;
    Settings.ApiKey = sandbox_->ApiKey();
    Settings.SharedSecret = sandbox_->SharedSecret();
    Settings.RestBaseUrl = sandbox_->RestUrl();
    Settings.AuthBaseUrl = sandbox_->AuthUrl();
    Settings.UploadUrl = sandbox_->UploadUrl();
    return Settings;
  }
  // The sandbox's service under the legacy login, read in the mode that Text
  // names.
  TSettings SandboxSettings(const QString& Text) const {
    TSettings Settings = SandboxDefaults();
    Settings.Signing = corvane::fsLegacy;
    // An empty Text keeps the settings' own text mode; otherwise it is parsed as the "text"
    // choice, such as "cp1252" or "utf-8".
    if (!Text.isEmpty()) Settings.TextMode = TextChoices().Parse("text", Text.toStdString());
    return Settings;
  }
  void ChooseLevel(const char* Level) {
    // By the item's text; an unknown level gives index -1, which leaves no item selected.
    LevelBox().setCurrentIndex(LevelBox().findText(QLatin1String(Level)));
  }

  // One sandbox for the whole run, so its accounts keep what earlier cases uploaded.
  std::unique_ptr<corvane::sandbox::TSandbox> sandbox_;
  std::unique_ptr<TService> service_;
  std::unique_ptr<TMainForm> form_;
  // Read by the ShellFactory at each login, so a case may change it before it clicks.
  TDecision decision_ = TDecision::Authorize;
};

void MainFormTest::initTestCase() {
  // Made once; init and cleanup replace only the service and the window.
  sandbox_ = std::make_unique<corvane::sandbox::TSandbox>();
}

void MainFormTest::init() {
  // These cases show the frob login and the library's Windows-1252 texts; the
  // OAuth and UTF-8 cases make their own window.
  service_ = std::make_unique<TService>(SandboxSettings(QStringLiteral("cp1252")));
  form_ = std::make_unique<TMainForm>(*service_);
  decision_ = TDecision::Authorize;
  // The factory reads decision_ when a login makes its shell, not when the factory is set here.
  form_->ShellFactory = [this] { return std::make_unique<ScriptedBrowser>(decision_); };
  Field("EdtTestEmail").setText(QString::fromStdString(sandbox_->SampleEmail()));
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  // Cleared after the window is up, so the case's checks see no calls or faults from before it.
  sandbox_->ClearCalls();
  sandbox_->ClearFaults();
}

void MainFormTest::cleanup() {
  // A busy cursor left behind fails the case. The window goes before the service it was built on.
  QVERIFY(!QApplication::overrideCursor());
  form_.reset();
  service_.reset();
}

namespace {

struct TControl {
  const char* Name;
  const char* Kind;
  QRect Geometry;  // labels: only the top left corner counts
  const char* Text;
  // Whether the control shows within the window; the key, secret and token fields are hidden.
  bool Visible;
};

// Each control of the left column with its object name, exact class, place, text and visibility.
const TControl kControls[] = {
    {"Label1", "QLabel", {8, 8, 0, 0}, "API Key", true},
    {"EdtAPIKey", "QLineEdit", {8, 24, 209, 21}, nullptr, false},
    {"Label3", "QLabel", {8, 48, 0, 0}, "Shared Secret", true},
    {"edtSharedSecret", "QLineEdit", {8, 64, 209, 21}, nullptr, false},
    {"Label4", "QLabel", {8, 84, 0, 0}, "Token", true},
    {"edtToken", "QLineEdit", {8, 100, 209, 21}, "", false},
    {"chkUseAuthentication", "QCheckBox", {8, 128, 124, 17}, "Use Authentication", true},
    {"cbxAuthLevel", "QComboBox", {132, 124, 85, 21}, nullptr, true},
    {"Bevel1", "QFrame", {8, 152, 209, 2}, nullptr, true},
    {"Label2", "QLabel", {8, 160, 0, 0}, "E-mail for testing functions", true},
    {"EdtTestEmail", "QLineEdit", {8, 176, 209, 21}, nullptr, true},
    {"Button2", "QPushButton", {8, 208, 209, 25}, "Find user by email", true},
    {"Button3", "QPushButton", {8, 240, 209, 25}, "Show user's photos", true},
    {"Button1", "QPushButton", {8, 272, 209, 25}, "Show user's contacts", true},
    {"Button4", "QPushButton", {8, 304, 209, 25}, "Show user's tags", true},
    {"Button6", "QPushButton", {8, 336, 209, 25}, "Show user's photosets and photos", true},
    {"Bevel2", "QFrame", {8, 368, 209, 2}, nullptr, true},
    {"Label5", "QLabel", {8, 376, 0, 0}, "Category id to show (empty for top level)", true},
    {"EdtCatId", "QLineEdit", {8, 392, 209, 21}, "", true},
    {"Button5", "QPushButton", {8, 424, 209, 25}, "Browse category", true},
    {"Bevel3", "QFrame", {8, 456, 209, 2}, nullptr, true},
    {"Label6", "QLabel", {8, 464, 0, 0}, "Path to photo", true},
    {"EdtPhotoPath", "QLineEdit", {8, 480, 177, 21}, "C:\\WINDOWS\\Zapotec.bmp", true},
    {"Button8", "QPushButton", {192, 480, 25, 22}, "...", true},
    {"Button7", "QPushButton", {8, 512, 209, 25}, "Upload photo", true},
    {"BtnBackup", "QPushButton", {8, 544, 101, 25}, "Back up\u2026", true},
    {"BtnCancelBackup", "QPushButton", {116, 544, 101, 25}, "Cancel", true},
};

}  // namespace

void MainFormTest::controlsStandInTheirPlaces_data() {
  QTest::addColumn<int>("index");
  // One row per control, named by its object name.
  for (int i = 0; i < static_cast<int>(std::size(kControls)); ++i) {
    QTest::newRow(kControls[i].Name) << i;
  }
}

void MainFormTest::controlsStandInTheirPlaces() {
  QFETCH(int, index);
  const TControl& Control = kControls[index];
  const QString Name = QLatin1String(Control.Name);

  QWidget* Widget = form_->findChild<QWidget*>(Name);
  QVERIFY(Widget);
  // The object name must belong to this widget alone.
  QCOMPARE(form_->findChildren<QWidget*>(Name).size(), 1);
  QCOMPARE(Widget->parentWidget(), form_.get());
  // The exact class name, so a subclass does not pass.
  QCOMPARE(QLatin1String(Widget->metaObject()->className()), QLatin1String(Control.Kind));
  // Labels carry a zero size, so only their corner and a nonzero width are checked; other controls
  // must sit exactly where listed.
  if (Control.Geometry.isEmpty()) {
    QCOMPARE(Widget->pos(), Control.Geometry.topLeft());
    QVERIFY(Widget->width() > 0);
  } else {
    QCOMPARE(Widget->geometry(), Control.Geometry);
  }
  QCOMPARE(Widget->isVisibleTo(form_.get()), Control.Visible);
  if (Control.Text) QCOMPARE(Widget->property("text").toString(), QString::fromUtf8(Control.Text));
  if (auto* Button = qobject_cast<QPushButton*>(Widget)) {
    QVERIFY(!Button->isDefault());
    QVERIFY(!Button->autoDefault());
  }
  // QLabel and the pane also cast to QFrame, so the line shape is checked only for controls listed
  // as QFrame.
  if (auto* Rule = qobject_cast<QFrame*>(Widget); Rule && Control.Kind == std::string("QFrame")) {
    QCOMPARE(Rule->frameShape(), QFrame::HLine);
  }
}

void MainFormTest::windowStartsWithSettingsAndEmptyPane() {
  QCOMPARE(form_->windowTitle(), QStringLiteral("Corvane demo"));
  QCOMPARE(form_->minimumSize(), QSize(640, 480));
  // The start size is above the minimum, which a smaller resize falls back to.
  QCOMPARE(form_->size(), QSize(640, 573));

  QCOMPARE(Field("EdtAPIKey").text().toStdString(), sandbox_->ApiKey());
  QCOMPARE(Field("edtSharedSecret").text().toStdString(), sandbox_->SharedSecret());
  QVERIFY(Field("edtToken").text().isEmpty());
  QVERIFY(AuthBox().isChecked());

  // A fixed list of three levels, with read chosen first.
  QVERIFY(!LevelBox().isEditable());
  QStringList Levels;
  for (int i = 0; i < LevelBox().count(); ++i) Levels << LevelBox().itemText(i);
  QCOMPARE(Levels, QStringList({"read", "write", "delete"}));
  QCOMPARE(LevelBox().currentText(), QStringLiteral("read"));

  const QPlainTextEdit& Pane = Memo();
  QVERIFY(Pane.toPlainText().isEmpty());
  QVERIFY(!Pane.isReadOnly());
  QCOMPARE(Pane.lineWrapMode(), QPlainTextEdit::NoWrap);
  QCOMPARE(Pane.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCOMPARE(Pane.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QVERIFY(QFontInfo(Pane.font()).fixedPitch());

  // The status bar names the service in use.
  QCOMPARE(StatusBar().currentMessage().toStdString(), service_->Description());
}

void MainFormTest::paneGrowsWithTheWindowAndColumnStays() {
  const QRect Pane = Memo().geometry();
  QCOMPARE(Pane.topLeft(), QPoint(224, 8));
  QCOMPARE(Pane.right(), form_->width() - 9);
  QVERIFY(Pane.bottom() < StatusBar().geometry().top());

  form_->resize(900, 700);
  const QRect Grown = Memo().geometry();
  QCOMPARE(Grown.topLeft(), Pane.topLeft());
  // The window grew by 260 by 127 (900-640, 700-573) and the pane by the same, while the column of
  // controls stays put.
  QCOMPARE(Grown.size(), Pane.size() + QSize(260, 127));
  QCOMPARE(Button("Button7").geometry(), QRect(8, 512, 209, 25));
  QCOMPARE(StatusBar().geometry().bottom(), 699);

  form_->resize(300, 200);
  // A resize below the minimum ends at the minimum.
  QCOMPARE(form_->size(), QSize(640, 480));
}

void MainFormTest::tabWalksTheVisibleControlsInOrder() {
  QApplication::setActiveWindow(form_.get());
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  // The pane has the focus when the window opens.
  QCOMPARE(QApplication::focusWidget(), &Memo());

  QStringList Walk;
  // Fifteen steps visit each visible focusable control and come back to the pane; the order is the
  // focus chain's, which differs from the order on screen.
  for (int i = 0; i < 15; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    Walk << QApplication::focusWidget()->objectName();
  }
  // Cancel takes the focus only while a backup runs.
  QCOMPARE(Walk,
           QStringList({"Button2", "EdtTestEmail", "Button3", "Button4", "EdtCatId", "Button5",
                        "Button6", "Button1", "EdtPhotoPath", "Button7", "Button8", "BtnBackup",
                        "chkUseAuthentication", "cbxAuthLevel", "MemoResponse"}));
  // Tab moved the focus instead of typing into the pane.
  QVERIFY(Memo().toPlainText().isEmpty());
}

// The data set's texts are UTF-8 on the wire and Windows-1252 in the library;
// the pane must show them as the service spells them.
void MainFormTest::knownUserShowsInThePaneAsTheServiceSpellsIt() {
  // Authentication off, so the lookup runs without a login.
  AuthBox().setChecked(false);
  Field("EdtTestEmail").setText(QStringLiteral("lea.martin@example.com"));
  const QStringList Lines = LinesOf([&] { QTest::mouseClick(&Button("Button2"), Qt::LeftButton); });
  QCOMPARE(Lines,
           QStringList({QStringLiteral("Id      : 49503187524@N01"),
                        QStringLiteral("Username: léa.martin"),
                        QStringLiteral("Realname: Léa \"Lou\" Martin"),
                        QStringLiteral("Location: Saint-Étienne & Lyon <France>"), kSeparator}));
}

void MainFormTest::buttonRunsItsCommand_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("input");
  // Commands travel as quintptr, since a test data column holds a registered type rather than a
  // function pointer.
  QTest::addColumn<quintptr>("command");

  const auto Email = QString::fromStdString(sandbox_->SampleEmail());
  const auto Row = [](const char* Name, const char* Field, const QString& Input, TCommand C) {
    QTest::newRow(Name) << QString::fromLatin1(Name) << QString::fromLatin1(Field) << Input
                        << reinterpret_cast<quintptr>(C);
  };
  Row("Button2", "EdtTestEmail", Email, corvane::app::FindUserByEmail);
  Row("Button3", "EdtTestEmail", Email, corvane::app::ShowUserPhotos);
  Row("Button1", "EdtTestEmail", Email, corvane::app::ShowUserContacts);
  Row("Button4", "EdtTestEmail", Email, corvane::app::ShowUserTags);
  Row("Button6", "EdtTestEmail", Email, corvane::app::ShowUserPhotosets);
  Row("Button5", "EdtCatId", QStringLiteral("68"), corvane::app::BrowseCategory);
  // The path is a placeholder; the test writes a real file and uses its path instead.
  Row("Button7", "EdtPhotoPath", QStringLiteral("(temp file)"), corvane::app::UploadPhoto);
}

// Each button runs its own command on its own field: the pane gets exactly
// the lines the command gives without any widget.
void MainFormTest::buttonRunsItsCommand() {
  QFETCH(QString, button);
  QFETCH(QString, field);
  QFETCH(QString, input);
  QFETCH(quintptr, command);
  const auto Command = reinterpret_cast<TCommand>(command);

  const ScratchDir Scratch;
  if (field == QLatin1String("EdtPhotoPath")) {
    // Uploading needs the write level and a file that exists.
    ChooseLevel("write");
    input =
        QString::fromStdString(Scratch.Write("heron.jpg", std::string("\xFF\xD8\xFF\xE0 heron")));
  }
  auto* Input = form_->findChild<QLineEdit*>(field);
  QVERIFY(Input);
  Input->setText(input);

  const QStringList Lines =
      LinesOf([&] { QTest::mouseClick(form_->findChild<QPushButton*>(button), Qt::LeftButton); });
  // A fresh window logs in first, so the first line reports the token; no later line may be an
  // error.
  QVERIFY(Lines.size() >= 2);
  QCOMPARE(Lines.first(), QStringLiteral("Updated token"));
  QCOMPARE(Lines.last(), kSeparator);
  for (const QString& Line : Lines.mid(1)) QVERIFY2(!Line.startsWith("Error: "), qPrintable(Line));
  QVERIFY(!Field("edtToken").text().isEmpty());

  // Built after the click, so the direct run starts from the token and level the window ended
  // with.
  TSession Session = SessionOfForm();
  TRecorder Direct;
  QVERIFY(Command(Session, Direct, input.toStdString()));
  // Everything after the token line must match the lines of the same command run without the
  // window.
  QCOMPARE(Lines.mid(1), Direct.Lines);
}

void MainFormTest::tokenIsCarriedAndRaisedWithTheLevel() {
  const auto Click = [this](QPushButton& Button) {
    // Each click is measured by its own sandbox calls.
    sandbox_->ClearCalls();
    return LinesOf([&] { QTest::mouseClick(&Button, Qt::LeftButton); });
  };

  QCOMPARE(Click(Button("Button2")).first(), QStringLiteral("Updated token"));
  const QString ReadToken = Field("edtToken").text();
  QVERIFY(!ReadToken.isEmpty());

  const QStringList Again = Click(Button("Button4"));
  QVERIFY(!Again.contains(QStringLiteral("Updated token")));
  // The kept token is checked first, and no new one is made.
  QCOMPARE(corvane::testing::RestMethods(*sandbox_).front(), std::string("flickr.auth.checkToken"));
  QCOMPARE(Field("edtToken").text(), ReadToken);

  ChooseLevel("write");
  // Raising the level to write makes a new token.
  QCOMPARE(Click(Button("Button2")).first(), QStringLiteral("Updated token"));
  const QString WriteToken = Field("edtToken").text();
  QVERIFY(WriteToken != ReadToken);

  ChooseLevel("read");
  // Going back to read keeps the write token, with no new login.
  QVERIFY(!Click(Button("Button2")).contains(QStringLiteral("Updated token")));
  QCOMPARE(Field("edtToken").text(), WriteToken);
}

void MainFormTest::authenticationOffMakesNoLoginAndBrowseNeedsRead() {
  Field("edtToken").setText(QStringLiteral("kept-as-it-is"));
  // A real click, so the window's own reaction to the box is what the case tests.
  QTest::mouseClick(&AuthBox(), Qt::LeftButton);
  QVERIFY(!AuthBox().isChecked());

  const QStringList Browse =
      LinesOf([&] { QTest::mouseClick(&Button("Button5"), Qt::LeftButton); });
  // Browsing needs read, so with authentication off it fails before any call.
  QCOMPARE(Browse, QStringList({"Error: Not enough permissions to run flickr.groups.browse "
                                "(read required)",
                                kSeparator}));
  QVERIFY(sandbox_->Calls().empty());

  const QStringList Find = LinesOf([&] { QTest::mouseClick(&Button("Button2"), Qt::LeftButton); });
  QVERIFY2(Find.first().startsWith(QStringLiteral("Id      : ")), qPrintable(Find.join('|')));
  // The lookup goes out unsigned, and the token field keeps what the user typed.
  for (const auto& Call : sandbox_->Calls()) QVERIFY(!Call.Signed);
  QCOMPARE(Field("edtToken").text(), QStringLiteral("kept-as-it-is"));
}

void MainFormTest::setUpFailureShowsBoxAndWritesNothing_data() {
  QTest::addColumn<QString>("token");
  QTest::addColumn<int>("decision");
  // A token the service rejects, or a login the scripted browser denies; both must end in the
  // error box.
  QTest::newRow("rejected token") << QStringLiteral("72157-not-a-token")
                                  << static_cast<int>(TDecision::Authorize);
  QTest::newRow("login denied") << QString() << static_cast<int>(TDecision::Deny);
}

void MainFormTest::setUpFailureShowsBoxAndWritesNothing() {
  QFETCH(QString, token);
  QFETCH(int, decision);
  decision_ = static_cast<TDecision>(decision);
  Memo().setPlainText(QStringLiteral("earlier output"));
  Field("edtToken").setText(token);

  TBoxSeen Seen;
  // Made before the click, so the box is answered from inside its own loop.
  const TModalAnswer Answer = CloseMessageBox(Seen);
  QTest::mouseClick(&Button("Button3"), Qt::LeftButton);

  QCOMPARE(Answer.Answered(), 1);
  QCOMPARE(Seen.Icon, QMessageBox::Critical);
  // The box shows the service's code=msg text, and the pane and token field stay as they were.
  QVERIFY2(Seen.Text.contains(QLatin1Char('=')), qPrintable(Seen.Text));
  QCOMPARE(Memo().toPlainText(), QStringLiteral("earlier output"));
  QCOMPARE(Field("edtToken").text(), token);

  // The window goes on working.
  AuthBox().setChecked(false);
  // A later command still ends its output normally.
  QCOMPARE(LinesOf([&] { Button("Button2").click(); }).last(), kSeparator);
}

// The app's own messages are UTF-8: a config folder and a value beyond ASCII
// reach the error box and standard error whole.
void MainFormTest::settingsFailureShowsTheAppsUtf8Whole() {
  const ScratchDir Config;
  const std::string Folder = Config.Path() + "/caf\xC3\xA9";
  std::filesystem::create_directories(Folder + "/corvane");
  // An auth value the settings refuse, in a folder whose name is beyond ASCII.
  Config.Write("caf\xC3\xA9/corvane/corvane.ini", "[service]\nauth = \xC3\xA9t\xC3\xA9\n");
  const std::string Message = "config file " + Folder +
                              "/corvane/corvane.ini, line 2: auth takes oauth or legacy, not "
                              "'\xC3\xA9t\xC3\xA9'";
  const QByteArray Home = qgetenv("XDG_CONFIG_HOME");
  // Points the config lookup at the scratch folder; restored below.
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Folder));

  TBoxSeen Seen;
  std::ostringstream Err;
  bool Started = true;
  {
    // Scoped so its timer is gone before the environment is restored and the checks run.
    const TModalAnswer Answer = CloseMessageBox(Seen);
    Started = corvane::demo::StartService(Err) != nullptr;
    QCOMPARE(Answer.Answered(), 1);
  }
  qputenv("XDG_CONFIG_HOME", Home);
  QVERIFY(!Started);
  QCOMPARE(Seen.Icon, QMessageBox::Critical);
  QCOMPARE(Seen.Text, QString::fromUtf8(Message));
  // The same message goes to standard error after the program name.
  QCOMPARE(Err.str(), "corvane-demo: " + Message + "\n");
}

void MainFormTest::uploadsPickedThenTypedFileAndCancelKeepsPath() {
  const ScratchDir Scratch;
  // Thirteen bytes given by count, so the NUL within them is kept.
  const std::string Picked = std::string("\xFF\xD8\xFF\xE0picked\x00\x01", 13);
  const std::string Typed = "GIF89a typed";
  const QString PickedPath = QString::fromStdString(Scratch.Write("picked.jpg", Picked));
  // A path beyond ASCII reaches the file system as the user typed it.
  const QString TypedPath = QString::fromStdString(Scratch.Write("h\xC3\xA9ron.gif", Typed));
  ChooseLevel("write");

  // The photo whose title the upload command read back, as the sandbox stored it.
  const auto Uploaded = [this] {
    // The photo_id of the last getInfo call recorded, looked up among the sandbox's uploads.
    std::optional<corvane::sandbox::TSandbox::TUploadedPhoto> Photo;
    for (const auto& Call : sandbox_->Calls()) {
      if (Call.Method != "flickr.photos.getInfo") continue;
      for (const auto& [Name, Value] : Call.Params) {
        if (Name == "photo_id") Photo = sandbox_->Uploaded(Value);
      }
    }
    return Photo;
  };

  {
    // The picked path fills the field; picking sends nothing and writes nothing to the pane.
    const TModalAnswer Answer = AnswerFileDialog(PickedPath);
    QTest::mouseClick(&Button("Button8"), Qt::LeftButton);
    QCOMPARE(Answer.Answered(), 1);
  }
  QCOMPARE(Field("EdtPhotoPath").text(), PickedPath);
  QVERIFY(Memo().toPlainText().isEmpty());
  QVERIFY(sandbox_->Calls().empty());

  const QStringList First = LinesOf([&] { QTest::mouseClick(&Button("Button7"), Qt::LeftButton); });
  // Three lines: the token update, the upload with its title, the separator.
  QCOMPARE(First.size(), 3);
  QVERIFY(First[1].startsWith(QStringLiteral("Photo uploaded, title=")));
  QCOMPARE(First[2], kSeparator);
  QVERIFY(Uploaded());
  QCOMPARE(Uploaded()->Bytes, Picked);
  QCOMPARE(Uploaded()->FileName, std::string("picked.jpg"));

  {
    // Cancel leaves the path as it was.
    const TModalAnswer Answer = AnswerFileDialog(std::nullopt);
    QTest::mouseClick(&Button("Button8"), Qt::LeftButton);
    QCOMPARE(Answer.Answered(), 1);
  }
  QCOMPARE(Field("EdtPhotoPath").text(), PickedPath);

  Field("EdtPhotoPath").clear();
  // QTest types ASCII only; the rest goes in as an input method would put it.
  const auto NameStart = TypedPath.lastIndexOf(QLatin1Char('/')) + 1;
  // The folder part typed key by key, the name inserted whole.
  QTest::keyClicks(&Field("EdtPhotoPath"), TypedPath.left(NameStart));
  Field("EdtPhotoPath").insert(TypedPath.mid(NameStart));
  QCOMPARE(Field("EdtPhotoPath").text(), TypedPath);
  // So Uploaded finds only the second upload's getInfo.
  sandbox_->ClearCalls();
  const QStringList Second =
      LinesOf([&] { QTest::mouseClick(&Button("Button7"), Qt::LeftButton); });
  // Two lines: the token is kept, so there is no update line.
  QCOMPARE(Second.size(), 2);
  QVERIFY(Second[0].startsWith(QStringLiteral("Photo uploaded, title=")));
  QVERIFY(Uploaded());
  QCOMPARE(Uploaded()->Bytes, Typed);
  QCOMPARE(Uploaded()->FileName, std::string("h\xC3\xA9ron.gif"));
}

void MainFormTest::paneKeepsUserTextAndEveryOutput() {
  QTest::keyClicks(&Memo(), QStringLiteral("my note"));
  AuthBox().setChecked(false);

  Button("Button2").click();
  Button("Button2").click();
  const QStringList Lines = PaneLines();
  QCOMPARE(Lines.first(), QStringLiteral("my note"));
  QCOMPARE(Lines.count(kSeparator), 2);
  // With n lines per run the pane holds 1+2n lines, and half its size is n: for n=5, mid(1,5) and
  // mid(6) are the two runs, which must match.
  QCOMPARE(Lines.mid(1, Lines.size() / 2), Lines.mid(1 + Lines.size() / 2));
}

// The real desktop shell: the login page goes to Qt's desktop services and the
// wait is a message box with the library's text, shown without the busy cursor.
void MainFormTest::loginOpensBrowserAndWaitsInMessageBox() {
  // A new window with no ShellFactory set, so it uses its own desktop shell; the URL handler hands
  // opened http URLs to Catcher instead of a browser.
  form_ = std::make_unique<TMainForm>(*service_);
  Field("EdtTestEmail").setText(QString::fromStdString(sandbox_->SampleEmail()));
  form_->show();
  TUrlCatcher Catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("http"), &Catcher, "open");

  QString Message;
  std::optional<Qt::CursorShape> CursorAtBox;
  const TModalAnswer Answer([&](QWidget& Modal) {
    auto* Box = qobject_cast<QMessageBox*>(&Modal);
    QVERIFY(Box);
    Message = Box->text();
    if (const QCursor* Cursor = QApplication::overrideCursor()) CursorAtBox = Cursor->shape();
    // The scripted browser does the user's part while the box waits.
    Catcher.Browser.WaitForUser(Message.toStdString());
    Box->button(QMessageBox::Ok)->click();
  });
  const QStringList Lines = LinesOf([&] { QTest::mouseClick(&Button("Button2"), Qt::LeftButton); });
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));

  QCOMPARE(Answer.Answered(), 1);
  QCOMPARE(Message, QString::fromLatin1(corvane::AuthWaitMessage));
  QCOMPARE(Catcher.Browser.Log()->OpenedUrls.size(), std::size_t{1});
  QVERIFY(Catcher.Browser.Log()->OpenedUrls[0].starts_with(sandbox_->AuthUrl()));
  // A missing cursor becomes BlankCursor and fails: the wait cursor is on while the page opens,
  // and the arrow is back while the box waits.
  QCOMPARE(Catcher.CursorAtOpen.value_or(Qt::BlankCursor), Qt::WaitCursor);
  QCOMPARE(CursorAtBox.value_or(Qt::BlankCursor), Qt::ArrowCursor);
  QCOMPARE(Lines.first(), QStringLiteral("Updated token"));
  QVERIFY2(Lines[1].startsWith(QStringLiteral("Id      : ")), qPrintable(Lines.join('|')));
}

void MainFormTest::oauthLoginAsksTheVerifierInAnInputBox() {
  // The defaults keep the settings' own login, which here asks for a verifier.
  const TService OAuthService(SandboxDefaults());
  form_ = std::make_unique<TMainForm>(OAuthService);
  Field("EdtTestEmail").setText(QString::fromStdString(sandbox_->SampleEmail()));
  form_->show();
  TUrlCatcher Catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("http"), &Catcher, "open");

  QString Label;
  // Answers the input box with the verifier the scripted browser gives for the prompt shown.
  const auto Ask = [&] {
    return TModalAnswer([&](QWidget& Modal) {
      auto* Dialog = qobject_cast<QInputDialog*>(&Modal);
      QVERIFY(Dialog);
      Label = Dialog->labelText();
      Dialog->setTextValue(
          QString::fromStdString(Catcher.Browser.AskVerifier(Label.toStdString())));
      Dialog->accept();
    });
  };
  QStringList Lines;
  {
    const TModalAnswer Answer = Ask();
    Lines = LinesOf([&] { QTest::mouseClick(&Button("Button2"), Qt::LeftButton); });
    QCOMPARE(Answer.Answered(), 1);
  }
  QCOMPARE(Label, QString::fromLatin1(corvane::OAuthVerifierPrompt));
  QCOMPARE(Lines.first(), QStringLiteral("Updated token"));
  QVERIFY2(Lines[1].startsWith(QStringLiteral("Id      : ")), qPrintable(Lines.join('|')));
  const QString Token = Field("edtToken").text();
  QVERIFY(!Token.isEmpty());
  for (const auto& Call : sandbox_->Calls()) {
    // Every REST call of the login and lookup is signed the OAuth way.
    if (Call.Endpoint == "rest")
      QCOMPARE(QString::fromStdString(Call.Scheme), QStringLiteral("oauth"));
  }

  // The pair is kept: the next command checks it and does not log in again.
  sandbox_->ClearCalls();
  Lines = LinesOf([&] { QTest::mouseClick(&Button("Button2"), Qt::LeftButton); });
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  QVERIFY2(Lines.first().startsWith(QStringLiteral("Id      : ")), qPrintable(Lines.join('|')));
  QCOMPARE(Field("edtToken").text(), Token);
  // Still the one page opened during the first login.
  QCOMPARE(Catcher.Browser.Log()->OpenedUrls.size(), std::size_t{1});
  QCOMPARE(QString::fromStdString(sandbox_->Calls().front().Method),
           QStringLiteral("flickr.auth.oauth.checkToken"));
  // Reset here, while OAuthService still exists, since the window refers to it.
  form_.reset();
}

void MainFormTest::verifierBoxShowsTheUrlWhenNoBrowserOpens() {
  corvane::demo::TQtShell Shell;
  // A URL with an unclosed '[', which the shell cannot open.
  const std::string Unopenable = "http://[no-such-host/services/oauth/authorize?oauth_token=1";
  Shell.OpenUrl(Unopenable);
  QString Label;
  const TModalAnswer Answer([&](QWidget& Modal) {
    auto* Dialog = qobject_cast<QInputDialog*>(&Modal);
    QVERIFY(Dialog);
    Label = Dialog->labelText();
    Dialog->setTextValue(QStringLiteral("123-456-789"));
    Dialog->accept();
  });
  QCOMPARE(Shell.AskVerifier(corvane::OAuthVerifierPrompt), std::string("123-456-789"));
  QCOMPARE(Answer.Answered(), 1);
  // The URL follows the prompt after a newline, for the user to open by hand.
  QVERIFY2(Label.endsWith(QString::fromStdString("\n" + Unopenable)), qPrintable(Label));
}

void MainFormTest::loginBoxShowsTheUrlWhenNoBrowserOpens() {
  corvane::demo::TQtShell Shell;
  const std::string Unopenable = "http://[no-such-host/services/auth/?frob=1";
  Shell.OpenUrl(Unopenable);
  QString Details;
  const TModalAnswer Answer([&](QWidget& Modal) {
    auto* Box = qobject_cast<QMessageBox*>(&Modal);
    QVERIFY(Box);
    Details = Box->detailedText();
    Box->button(QMessageBox::Ok)->click();
  });
  Shell.WaitForUser(corvane::AuthWaitMessage);
  QCOMPARE(Answer.Answered(), 1);
  // Here the URL goes in the box's detailed text.
  QCOMPARE(Details, QString::fromStdString(Unopenable));
}

void MainFormTest::libraryTextsShowAsWindows1252_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("shown");
  QTest::newRow("ascii") << QByteArray("Id      : 1@N01") << QStringLiteral("Id      : 1@N01");
  QTest::newRow("latin-1 half") << QByteArray("\xE9t\xE9 \xFF") << QStringLiteral("été ÿ");
  QTest::newRow("euro and quotes")
      << QByteArray("\x80 \x93q\x94 \x85") << QStringLiteral("€ “q” …");
  QTest::newRow("ends of 0x80-0x9F") << QByteArray("\x8A\x9F") << QStringLiteral("ŠŸ");
  // Bytes that Windows-1252 leaves unassigned show as the control characters of the same number.
  QTest::newRow("unassigned bytes")
      << QByteArray("\x81\x8D\x8F\x90\x9D") << QStringLiteral("\u0081\u008D\u008F\u0090\u009D");
}

void MainFormTest::libraryTextsShowAsWindows1252() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, shown);
  // Straight into the window, which init made in Windows-1252 mode.
  form_->AppendLine(bytes.toStdString());
  QCOMPARE(PaneLines(), QStringList({shown}));
}

void MainFormTest::typedTextGoesOutAsUtf8_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QByteArray>("sent");
  QTest::newRow("accents") << QStringLiteral("josé@müller.example")
                           << QByteArray("jos\xC3\xA9@m\xC3\xBCller.example");
  QTest::newRow("euro") << QStringLiteral("€uro")
                        << QByteArray(
                               "\xE2\x82\xAC"
                               "uro");
  QTest::newRow("outside the code page") << QStringLiteral("中@x") << QByteArray("\xE4\xB8\xAD@x");
  QTest::newRow("outside the BMP") << QStringLiteral("a\U0001F600b")
                                   << QByteArray(
                                          "a\xF0\x9F\x98\x80"
                                          "b");
}

void MainFormTest::typedTextGoesOutAsUtf8() {
  QFETCH(QString, typed);
  QFETCH(QByteArray, sent);
  // No login; the lookup of this address ends in an error line and the separator.
  AuthBox().setChecked(false);
  Field("EdtTestEmail").setText(typed);

  const QStringList Lines = LinesOf([&] { Button("Button2").click(); });
  QCOMPARE(Lines.size(), 2);
  QVERIFY(Lines[0].startsWith(QStringLiteral("Error: ")));

  const auto Calls = sandbox_->Calls();
  QCOMPARE(Calls.size(), std::size_t{1});
  std::string Email;
  // The one call's find_email parameter as it arrived, compared byte for byte.
  for (const auto& [Name, Value] : Calls[0].Params) {
    if (Name == "find_email") Email = Value;
  }
  QCOMPARE(QByteArray::fromStdString(Email), sent);
}

void MainFormTest::libraryTextsShowAsUtf8_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("shown");
  QTest::newRow("accents") << QByteArray("\xC3\xA9t\xC3\xA9 \xC3\xBF") << QStringLiteral("été ÿ");
  QTest::newRow("japanese") << QByteArray(
                                   "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE\xE5\x86\x99\xE7\x9C\x9F")
                            << QStringLiteral("日本の写真");
  QTest::newRow("greek and emoji")
      << QByteArray("\xCE\xB1\xCE\xB2 \xF0\x9F\x98\x80") << QStringLiteral("αβ \U0001F600");
  // A byte that is not UTF-8 and a real U+FFFD both show as U+FFFD.
  QTest::newRow("byte that is not utf-8") << QByteArray(
                                                 "a\xFF"
                                                 "b")
                                          << QStringLiteral("a\uFFFDb");
  QTest::newRow("replacement character") << QByteArray(
                                                "a\xEF\xBF\xBD"
                                                "b")
                                         << QStringLiteral("a\uFFFDb");
}

void MainFormTest::libraryTextsShowAsUtf8() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, shown);
  // No text setting given, so the window reads the library's texts as UTF-8.
  const TService Service(SandboxSettings(QString()));
  TMainForm Form(Service);
  Form.AppendLine(bytes.toStdString());
  QCOMPARE(Child<QPlainTextEdit>(Form, "MemoResponse").toPlainText(), shown);
}

// An upload named in Japanese, Greek and emoji comes back under that title:
// whole in UTF-8 (the window's default), as "¿" where Windows-1252 lacks it.
void MainFormTest::titleShowsAsTheTextSettingSays_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("shown");
  const QString Japanese = QStringLiteral("日本の写真");
  const QString Mixed = QStringLiteral("Ελλάδα \U0001F600 café “€”");
  QTest::newRow("default") << QString() << Japanese << Japanese;
  QTest::newRow("utf-8") << QStringLiteral("utf-8") << Mixed << Mixed;
  QTest::newRow("cp1252 japanese")
      << QStringLiteral("cp1252") << Japanese << QStringLiteral("¿¿¿¿¿");
  QTest::newRow("cp1252 mixed") << QStringLiteral("cp1252") << Mixed
                                << QStringLiteral("¿¿¿¿¿¿ ¿ café “€”");
}

void MainFormTest::titleShowsAsTheTextSettingSays() {
  QFETCH(QString, text);
  QFETCH(QString, title);
  QFETCH(QString, shown);
  const ScratchDir Scratch;
  // The file is named after the title, and the pane shows the title the command read back.
  const std::string Path = Scratch.Write(title.toStdString() + ".jpg", "JPEG");
  const TService Service(SandboxSettings(text));
  TMainForm Form(Service);
  Form.ShellFactory = [] { return std::make_unique<ScriptedBrowser>(); };
  Form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Form));
  auto& Level = Child<QComboBox>(Form, "cbxAuthLevel");
  Level.setCurrentIndex(Level.findText(QStringLiteral("write")));
  Child<QLineEdit>(Form, "EdtPhotoPath").setText(QString::fromStdString(Path));

  QTest::mouseClick(&Child<QPushButton>(Form, "Button7"), Qt::LeftButton);
  const QStringList Lines =
      Child<QPlainTextEdit>(Form, "MemoResponse").toPlainText().split(QLatin1Char('\n'));
  // In Windows-1252 mode each character the code page lacks shows as "¿".
  QCOMPARE(Lines, QStringList({QStringLiteral("Updated token"),
                               QStringLiteral("Photo uploaded, title=") + shown, kSeparator}));
}

// What main does with no API key configured: the embedded sandbox, one of its
// users in the e-mail field, and a login through its own page.
void MainFormTest::embeddedSandboxServesTheWindow() {
  const ScratchDir Config;
  // No key or secret in the environment and an empty config folder, so LoadSettings picks the
  // embedded sandbox.
  qputenv("CORVANE_API_KEY", "");
  qputenv("CORVANE_SHARED_SECRET", "");
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Config.Path()));

  const TService Embedded(corvane::app::LoadSettings());
  QVERIFY(Embedded.IsSandbox());
  TMainForm Form(Embedded);
  Form.show();
  Form.ShellFactory = [] { return std::make_unique<ScriptedBrowser>(); };
  QCOMPARE(Child<QStatusBar>(Form, "StatusBar").currentMessage().toStdString(),
           Embedded.Description());
  // The e-mail field starts with one of the embedded sandbox's users.
  QCOMPARE(Child<QLineEdit>(Form, "EdtTestEmail").text().toStdString(), Embedded.SampleEmail());

  QTest::mouseClick(&Child<QPushButton>(Form, "Button2"), Qt::LeftButton);
  const QStringList Lines =
      Child<QPlainTextEdit>(Form, "MemoResponse").toPlainText().split(QLatin1Char('\n'));
  // Six lines: the token, the four user lines, the separator.
  QCOMPARE(Lines.size(), 6);
  QCOMPARE(Lines[0], QStringLiteral("Updated token"));
  QVERIFY(Lines[1].startsWith(QStringLiteral("Id      : ")));
  QVERIFY(Lines[2].startsWith(QStringLiteral("Username: ")));
  QVERIFY(Lines[3].startsWith(QStringLiteral("Realname: ")));
  QVERIFY(Lines[4].startsWith(QStringLiteral("Location: ")));
  QCOMPARE(Lines[5], kSeparator);
}

void MainFormTest::retryIsShownInTheStatusBar() {
  QTest::mouseClick(&AuthBox(), Qt::LeftButton);
  corvane::sandbox::TFault Busy;
  Busy.Method = "flickr.people.findByEmail";
  Busy.Status = 503;
  Busy.RetryAfter = "0";
  // One 503 on findByEmail with a retry delay of 0, so the retry comes at once.
  sandbox_->AddFault(Busy);
  const QString Before = StatusBar().currentMessage();
  QStringList Shown;
  // Records every status message shown during the click.
  const auto Watch = connect(&StatusBar(), &QStatusBar::messageChanged,
                             [&Shown](const QString& Message) { Shown << Message; });

  // The window tries again by default, as its settings say.
  const QStringList Lines = LinesOf([&] { QTest::mouseClick(&Button("Button2"), Qt::LeftButton); });
  QVERIFY2(Lines.first().startsWith(QStringLiteral("Id      : ")), qPrintable(Lines.join('|')));
  QCOMPARE(Lines.filter(QStringLiteral("Error: ")), QStringList());
  // The retry notice, then the message from before.
  QCOMPARE(Shown,
           QStringList({QStringLiteral("retrying in 0 s: 503 Service Unavailable"), Before}));
  // Disconnected before Shown, which the slot writes to, goes out of scope.
  disconnect(Watch);
  QCOMPARE(StatusBar().currentMessage(), Before);
}

// Defines main; the two cases below are slots declared in the class, so they run wherever they are
// defined.
QTEST_MAIN(MainFormTest)
// The backup runs beside the window: other commands work meanwhile, Cancel
// stops it, and the next run goes on from there.
void MainFormTest::backupRunsOffTheWindowsThreadAndCancelStopsIt() {
  const corvane::testing::ScratchDir Scratch;
  const QString Folder = QString::fromStdString(Scratch.Path() + "/backup");
  // A folder given without a dialog.
  form_->ChooseBackupFolder = [&] { return Folder; };
  // The media host keeps every answer back, so the run is still going.
  corvane::sandbox::TFault Slow;
  Slow.Kind = corvane::sandbox::TFault::TKind::Delay;
  Slow.Endpoint = "media";
  Slow.DelayMs = 60000;
  Slow.Count = 1000;
  // 60 s per answer, for up to 1000 answers from the media host.
  sandbox_->AddFault(Slow);

  QTest::mouseClick(&Button("BtnBackup"), Qt::LeftButton);
  // While a run goes on, Back up is off and Cancel is on.
  QVERIFY(!Button("BtnBackup").isEnabled());
  QVERIFY(Button("BtnCancelBackup").isEnabled());
  QTRY_VERIFY(StatusBar().currentMessage().startsWith(QStringLiteral("Backing up")) ||
              StatusBar().currentMessage().startsWith(QStringLiteral("Listing")));
  const QStringList Found = LinesOf([&] { QTest::mouseClick(&Button("Button2"), Qt::LeftButton); });
  // Other commands still answer while the backup runs.
  QCOMPARE(Found.first(), QStringLiteral("Id      : 49503187524@N01"));
  QVERIFY(!Button("BtnBackup").isEnabled());

  QTest::mouseClick(&Button("BtnCancelBackup"), Qt::LeftButton);
  // Up to 30 s for the run to notice Cancel and stop.
  QTRY_VERIFY_WITH_TIMEOUT(Button("BtnBackup").isEnabled(), 30000);
  QVERIFY(!Button("BtnCancelBackup").isEnabled());
  QStringList Lines = PaneLines();
  QCOMPARE(Lines.last(), kSeparator);
  // The account holds the data set's photos and those that other cases uploaded.
  QVERIFY2(Lines[Lines.size() - 2].startsWith(QStringLiteral("Stopped after 0 of ")),
           qPrintable(Lines[Lines.size() - 2]));

  // Without the delay the next run finishes, saving what the stopped run had not.
  sandbox_->ClearFaults();
  QTest::mouseClick(&Button("BtnBackup"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(Button("BtnBackup").isEnabled(), 30000);
  Lines = PaneLines();
  const QString Summary = Lines[Lines.size() - 2];
  QVERIFY2(Summary.startsWith(QStringLiteral("Saved ")), qPrintable(Summary));
  QVERIFY2(Summary.endsWith(
               QStringLiteral(") in %1; 0 unchanged; 0 need a manual download").arg(Folder)),
           qPrintable(Summary));
  // A JSON file for one photo of the data set.
  QVERIFY(QFile::exists(Folder + QStringLiteral("/photo_52871634091457201.json")));
}

// A folder dropped on the window goes up through the folder upload; dropped
// again, nothing is sent twice.
void MainFormTest::droppedFolderUploadsOnceOffTheWindowsThread() {
  const corvane::testing::ScratchDir Scratch;
  // State goes to the scratch folder for this case, and is unset at the end.
  qputenv("XDG_STATE_HOME", QByteArray::fromStdString(Scratch.Path() + "/state"));
  const QString Folder = QString::fromStdString(Scratch.Path() + "/dropped");
  QDir().mkpath(Folder + QStringLiteral("/sub"));
  // The time in milliseconds makes these files' contents differ from anything uploaded before
  // them.
  const QByteArray Unique = QByteArray::number(QDateTime::currentMSecsSinceEpoch());
  for (const QString& Name : {QStringLiteral("a.jpg"), QStringLiteral("sub/b.png")}) {
    QFile File(Folder + QLatin1Char('/') + Name);
    QVERIFY(File.open(QIODevice::WriteOnly));
    File.write(Name.toUtf8() + Unique);
  }
  const auto Drop = [&] {
    QMimeData Data;
    // The dropped folder as a local file URL.
    Data.setUrls({QUrl::fromLocalFile(Folder)});
    // As a drag does: it enters the window, which accepts it, then drops.
    QDragEnterEvent Enter(QPoint(300, 300), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form_.get(), &Enter);
    QVERIFY(Enter.isAccepted());
    QDropEvent Event(QPointF(300, 300), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form_.get(), &Event);
  };
  const struct {
    const char* Summary;
  } Runs[] = {
      {"Uploaded 2, skipped 0 already on the service, failed 0"},
      {"Uploaded 0, skipped 2 already on the service, failed 0"},
  };
  // The first drop uploads both files, the subfolder's too; the second finds both already on the
  // service.
  for (const auto& Run : Runs) {
    Drop();
    QVERIFY2(!Button("BtnBackup").isEnabled(), qPrintable(PaneLines().join('|')));
    QVERIFY(Button("BtnCancelBackup").isEnabled());
    // Up to 30 s for the folder upload to finish.
    QTRY_VERIFY_WITH_TIMEOUT(Button("BtnBackup").isEnabled(), 30000);
    const QStringList Lines = PaneLines();
    QCOMPARE(Lines.last(), kSeparator);
    QCOMPARE(Lines[Lines.size() - 2], QString::fromUtf8(Run.Summary));
  }
  qunsetenv("XDG_STATE_HOME");
}

#include "MainFormTest.moc"
