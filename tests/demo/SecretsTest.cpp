// A whole run of the window, the CLI and the library against one sandbox, for
// each login: every line they show, every failure's message and the
// sandbox's call log are searched for the shared secret, the OAuth token
// secrets and the tokens that the sandbox handed out.
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Choices.h"
#include "MainForm.h"
#include "Sandbox.h"
#include "SandboxClient.h"
#include "ScratchDir.h"
#include "Service.h"

using corvane::sandbox::TFault;
using corvane::sandbox::TSandbox;
using corvane::testing::ScratchDir;
using corvane::testing::ScriptedBrowser;
using corvane::testing::TRunOptions;
using corvane::testing::TRunResult;

namespace {

// One output of the run and where it came from.
struct TSeen {
  // Label used in every failure message; the token check below compares it exactly with the
  // login's standard output label, so its wording matters.
  std::string Where;
  std::string Text;
};

// A 500 with a text body, or another kind of fault, for the next call of Method.
TFault FaultOn(const std::string& Method, TFault::TKind Kind) {
  // Status and Body are filled for every kind; ServiceFailureOn starts from here and overwrites
  // both, keeping the method and kind.
  TFault Fault;
  Fault.Kind = Kind;
  Fault.Method = Method;
  Fault.Status = 500;
  Fault.Body = "Internal Server Error\n";
  return Fault;
}

// The service's own failure answer for the next call of Method.
TFault ServiceFailureOn(const std::string& Method) {
  // The transfer succeeds with status 200, and only the XML body reports failure, so this reaches
  // the code that reads the answer rather than the transport.
  TFault Fault = FaultOn(Method, TFault::TKind::Status);
  Fault.Status = 200;
  Fault.Body =
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n\t<err code=\"105\" "
      "msg=\"Service currently unavailable\" />\n</rsp>\n";
  return Fault;
}

// A browser for the CLI: the sandbox's login robot presses Authorize on the
// page it is sent to, then the browser types the page's code, or just Enter
// for the frob login, on the CLI's standard input, a FIFO.
const char* const kBrowser = R"sh(#!/bin/sh
url=$1
code=""
trap 'printf "%s\n" "$code" > "@FIFO@"' EXIT
code=$("@SANDBOX@" press "$url") || exit 1
)sh";

// Closes every message box the window opens and keeps its text.
class TBoxCloser {
 public:
  // Seen is captured by reference, so the vector must outlive the closer. The timer fires in any
  // running event loop, including the one a modal box runs, so a box the window opens is read and
  // accepted without the test waiting on it.
  explicit TBoxCloser(std::vector<TSeen>& Seen) {
    QObject::connect(&timer_, &QTimer::timeout, [&Seen] {
      if (auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        Seen.push_back({"window's message box", Box->text().toStdString()});
        Box->accept();
      }
    });
    timer_.start(5);
  }

 private:
  // Destroyed with the closer, which stops the polling, so boxes are only closed while the closer
  // is in scope.
  QTimer timer_;
};

}  // namespace

// Each data row runs the window, the CLI and the library in that order against one fresh sandbox.
// It then scans everything gathered in seen_ and the sandbox's call log.
class SecretsTest : public QObject {
  Q_OBJECT

 private slots:
  // Row names are the auth value passed to the window's choices and the CLI's ini; RunLibrary
  // matches "oauth" against it.
  void noSecretInAnyOutput_data();
  void noSecretInAnyOutput();

 private:
  void RunWindow(const std::string& Auth, const std::string& Photo);
  void RunCli(const std::string& Auth, const std::string& Photo);
  void RunLibrary(const std::string& Auth);
  // Runs the CLI once, records both streams in seen_ whatever the outcome, then checks the exit
  // code.
  TRunResult Cli(const std::string& Step, std::vector<std::string> Args, int ExitCode);

  // Recreated for each row, so the issued tokens and the call log belong to one login scheme only.
  std::unique_ptr<TSandbox> box_;
  // Holds the photo, the config folder, the stdin FIFO and the browser script for the current row.
  std::unique_ptr<ScratchDir> scratch_;
  std::vector<TSeen> seen_;
  // Stays empty for the oauth row; the legacy row requires it to be non-empty.
  std::string cliToken_;  // of the frob login, which prints it
  // Set afresh by RunCli and then extended with token variables; Cli passes it whole, so a
  // variable once added applies to every later command in the row.
  std::vector<std::pair<std::string, std::string>> cliEnv_;
};

void SecretsTest::noSecretInAnyOutput_data() {
  QTest::addColumn<QString>("auth");
  QTest::newRow("legacy") << QStringLiteral("legacy");
  QTest::newRow("oauth") << QStringLiteral("oauth");
}

void SecretsTest::noSecretInAnyOutput() {
  QFETCH(QString, auth);
  const std::string Auth = auth.toStdString();
  // The members outlive rows, so seen_ and cliToken_ must be cleared here, or one row's output
  // would be scanned with the other row's secrets.
  box_ = std::make_unique<TSandbox>();
  scratch_ = std::make_unique<ScratchDir>();
  seen_.clear();
  cliToken_.clear();
  // Write returns the path of these five bytes; Photo + ".missing" later names a file that was
  // never written.
  const std::string Photo = scratch_->Write("photo.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "x");

  // All three share one sandbox, so Issued below covers the tokens and secrets handed out to each
  // of them.
  RunWindow(Auth, Photo);
  RunCli(Auth, Photo);
  RunLibrary(Auth);
  // QVERIFY and QFAIL inside the helpers only return from the helper, so the row stops here if any
  // of them failed.
  if (QTest::currentTestFailed()) return;

  const TSandbox::TIssued Issued = box_->Issued();
  std::vector<std::string> Secrets = Issued.Secrets;
  Secrets.push_back(box_->SharedSecret());
  // Each OAuth login leaves a request token's secret and an access token's.
  QVERIFY(Secrets.size() >= (Auth == "oauth" ? 7u : 1u));
  for (const TSeen& Seen : seen_) {
    for (const std::string& Secret : Secrets) {
      QVERIFY2(Seen.Text.find(Secret) == std::string::npos,
               (Seen.Where + " shows the secret " + Secret + ":\n" + Seen.Text).c_str());
    }
    // Only this output may show a token, because RunCli takes the legacy token from its first
    // line; the string must equal Cli's label for Step "login".
    const bool PrintsToken = Seen.Where == "corvane login, standard output";
    for (const std::string& Token : Issued.Tokens) {
      QVERIFY2(PrintsToken || Seen.Text.find(Token) == std::string::npos,
               (Seen.Where + " shows the token " + Token + ":\n" + Seen.Text).c_str());
    }
  }
  // Backs the exemption above: the legacy login really printed a first line.
  if (Auth == "legacy") QVERIFY(!cliToken_.empty());

  // The service receives the tokens it issued, but only where they belong.
  const auto Calls = box_->Calls();
  QVERIFY(Calls.size() > 20);
  for (const auto& Call : Calls) {
    // A copy from which each legitimate name=token pair is cut, so the final scan catches a token
    // anywhere else in the request line.
    std::string Target = Call.Target;
    for (const auto& [Name, Value] : Call.Params) {
      // Only these two parameter names may carry a token; no value may carry a secret, these two
      // included.
      const bool TokenField = Name == "auth_token" || Name == "oauth_token";
      for (const std::string& Secret : Secrets) {
        QVERIFY2(Value.find(Secret) == std::string::npos, (Call.Target + ": " + Name).c_str());
      }
      for (const std::string& Token : Issued.Tokens) {
        QVERIFY2(TokenField || Value.find(Token) == std::string::npos,
                 (Call.Target + ": " + Name).c_str());
        const std::string Pair = Name + "=" + Token;
        // Erases only the first name=token, and only when the value is exactly the token. For
        // example, "/rest?auth_token=T&x=1" becomes "/rest?&x=1", while a second copy, or a token
        // inside a longer value, stays and fails below.
        if (TokenField && Value == Token) {
          if (const auto At = Target.find(Pair); At != std::string::npos) {
            Target.erase(At, Pair.size());
          }
        }
      }
    }
    for (const std::string& Secret : Secrets) {
      QVERIFY2(Target.find(Secret) == std::string::npos, Call.Target.c_str());
    }
    for (const std::string& Token : Issued.Tokens) {
      QVERIFY2(Target.find(Token) == std::string::npos, Call.Target.c_str());
    }
  }
  // Stops the sandbox at the end of the row; a failed check returns earlier, and the next row's
  // make_unique then replaces it.
  box_.reset();
}

void SecretsTest::RunWindow(const std::string& Auth, const std::string& Photo) {
  corvane::app::TSettings Settings;
  Settings.ApiKey = box_->ApiKey();
  Settings.SharedSecret = box_->SharedSecret();
  Settings.RestBaseUrl = box_->RestUrl();
  Settings.AuthBaseUrl = box_->AuthUrl();
  Settings.UploadUrl = box_->UploadUrl();
  // Turns the row name into the window's signing choice, the same "auth" key the CLI's ini uses.
  Settings.Signing = corvane::app::AuthChoices().Parse("auth", Auth);
  // Each fault below is meant to end its command.
  Settings.Retries = 0;
  // Declared before Form, so it is destroyed after the window built from it.
  const corvane::app::TService Service(Settings);
  corvane::demo::TMainForm Form(Service);
  // The window's browser launches go to a ScriptedBrowser made here.
  Form.ShellFactory = [] { return std::make_unique<ScriptedBrowser>(); };
  // qFatal ends the whole program, not just the row, because a missing widget would leave every
  // later step with a null pointer.
  const auto Child = [&Form](const char* Name) {
    QWidget* Widget = Form.findChild<QWidget*>(QLatin1String(Name));
    if (!Widget) qFatal("The window has no %s", Name);
    return Widget;
  };
  // setText replaces the field at once, so a later Type overwrites rather than appends.
  const auto Type = [&](const char* Field, const std::string& Text) {
    static_cast<QLineEdit*>(Child(Field))->setText(QString::fromStdString(Text));
  };
  const auto Click = [&](const char* Button) {
    QTest::mouseClick(static_cast<QPushButton*>(Child(Button)), Qt::LeftButton);
  };
  auto* Level = static_cast<QComboBox*>(Child("cbxAuthLevel"));
  // findText gives -1 if "write" is missing, and setCurrentIndex(-1) then leaves no level
  // selected.
  Level->setCurrentIndex(Level->findText(QStringLiteral("write")));
  Form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Form));
  // Starts after the window is exposed and lives to the end of RunWindow, so every click below has
  // its boxes closed.
  const TBoxCloser Closer(seen_);

  Type("EdtTestEmail", box_->SampleEmail());
  Type("EdtPhotoPath", Photo);
  // The login, every command, the upload.
  for (const char* Button :
       {"Button2", "Button3", "Button1", "Button4", "Button6", "Button5", "Button7"}) {
    Click(Button);
  }
  // Failures: of the service, of the transfer, of the answer, of the file, of the set-up.
  Type("EdtTestEmail", "nobody@example.invalid");
  Click("Button2");
  Type("EdtTestEmail", box_->SampleEmail());
  // Each fault is added just before the click meant to meet it, because it applies to the next
  // call of its method only.
  box_->AddFault(FaultOn("flickr.tags.getListUser", TFault::TKind::Status));
  Click("Button4");
  box_->AddFault(FaultOn("flickr.contacts.getPublicList", TFault::TKind::Close));
  Click("Button1");
  box_->AddFault(ServiceFailureOn("flickr.photos.search"));
  Click("Button3");
  Type("EdtPhotoPath", Photo + ".missing");
  Click("Button7");
  // The token check method differs by scheme, so the set-up fault must name the one this row's
  // login uses.
  const std::string Check =
      Auth == "oauth" ? "flickr.auth.oauth.checkToken" : "flickr.auth.checkToken";
  box_->AddFault(FaultOn(Check, TFault::TKind::Status));
  Click("Button2");
  QVERIFY(!seen_.empty());

  // Six failing clicks come before this; at least five must leave "Error: " in the pane. The
  // pane's whole text then joins the scan.
  const QString Pane = static_cast<QPlainTextEdit*>(Child("MemoResponse"))->toPlainText();
  QVERIFY2(Pane.count(QStringLiteral("Error: ")) >= 5, qPrintable(Pane));
  QVERIFY2(Pane.contains(QStringLiteral("Updated token")), qPrintable(Pane));
  seen_.push_back({"window's pane", Pane.toStdString()});
}

TRunResult SecretsTest::Cli(const std::string& Step, std::vector<std::string> Args, int ExitCode) {
  TRunOptions Run;
  Run.Args = std::move(Args);
  Run.Env = cliEnv_;
  // The FIFO that RunCli creates before its first Cli call, which kBrowser writes into when a
  // login ends.
  Run.StdinPath = scratch_->Path() + "/stdin";
  TRunResult Result = corvane::testing::RunProgram(CORVANE_CLI_PATH, Run);
  seen_.push_back({"corvane " + Step + ", standard output", Result.Out});
  seen_.push_back({"corvane " + Step + ", standard error", Result.Err});
  // QVERIFY2 returns void from its enclosing function, and Cli returns a TRunResult, so the check
  // runs in a lambda. A failure marks the row failed, yet Result is still returned.
  [&] {
    QVERIFY2(Result.ExitCode == ExitCode,
             ("corvane " + Step + " exited " + std::to_string(Result.ExitCode) + ": " + Result.Err)
                 .c_str());
  }();
  return Result;
}

void SecretsTest::RunCli(const std::string& Auth, const std::string& Photo) {
  namespace fs = std::filesystem;
  const std::string Config = scratch_->Path() + "/config";
  fs::create_directories(Config + "/corvane");
  // XDG_CONFIG_HOME points at Config below, so the CLI finds this file at corvane/corvane.ini,
  // with the sandbox's key, secret and URLs.
  scratch_->Write("config/corvane/corvane.ini",
                  "[service]\napi_key = " + box_->ApiKey() +
                      "\nshared_secret = " + box_->SharedSecret() +
                      "\nrest_url = " + box_->RestUrl() + "\nauth_url = " + box_->AuthUrl() +
                      "\nupload_url = " + box_->UploadUrl() + "\nauth = " + Auth +
                      // Each fault below is meant to end its command.
                      "\nretries = 0\n");
  ::chmod((Config + "/corvane/corvane.ini").c_str(), 0600);
  const std::string Fifo = scratch_->Path() + "/stdin";
  // mkfifo fails if the path exists; scratch_ is new each row, so it does not.
  QVERIFY(::mkfifo(Fifo.c_str(), 0600) == 0);
  std::string Script = kBrowser;
  // 6 and 9 are the lengths of "@FIFO@" and "@SANDBOX@". Each placeholder appears once in
  // kBrowser, so one replace suffices.
  Script.replace(Script.find("@FIFO@"), 6, Fifo);
  Script.replace(Script.find("@SANDBOX@"), 9, CORVANE_SANDBOX_EXE);
  const std::string Browser = scratch_->Write("browser", Script);
  // owner_all gives read, write and execute, so the CLI can start the script named in BROWSER.
  fs::permissions(Browser, fs::perms::owner_all);
  cliEnv_ = {{"XDG_CONFIG_HOME", Config}, {"BROWSER", Browser}};

  const TRunResult Login = Cli("login", {"--perms", "write", "login"}, 0);
  if (Auth == "legacy") {
    // The legacy login prints the token as its first line; "T\nmore" gives "T", and output with no
    // newline is taken whole.
    cliToken_ = Login.Out.substr(0, Login.Out.find('\n'));
    // Every later run gets the token this way, except the rejected-token step, which passes its
    // own with --token.
    cliEnv_.emplace_back("CORVANE_TOKEN", cliToken_);
  }
  const std::string Email = box_->SampleEmail();
  Cli("find-user", {"find-user", Email}, 0);
  Cli("contacts", {"contacts", Email}, 0);
  Cli("tags", {"tags", Email}, 0);
  Cli("photos", {"photos", Email}, 0);
  Cli("photosets", {"photosets", Email}, 0);
  Cli("browse", {"browse"}, 0);
  Cli("upload", {"upload", Photo}, 0);
  Cli("whoami", {"whoami"}, 0);

  Cli("find-user, unknown", {"find-user", "nobody@example.invalid"}, 1);
  box_->AddFault(FaultOn("flickr.tags.getListUser", TFault::TKind::Status));
  Cli("tags, 500", {"tags", Email}, 1);
  box_->AddFault(FaultOn("flickr.contacts.getPublicList", TFault::TKind::Close));
  Cli("contacts, closed", {"contacts", Email}, 1);
  Cli("upload, missing file", {"upload", Photo + ".missing"}, 1);
  box_->AddFault(
      FaultOn(Auth == "oauth" ? "flickr.auth.oauth.checkToken" : "flickr.auth.checkToken",
              TFault::TKind::Status));
  // The check-token fault makes the command fail before it runs, which this step expects as exit
  // code 3 rather than 1.
  Cli("photos, set-up failure", {"photos", Email}, 3);
  box_->AddFault(ServiceFailureOn("flickr.photosets.getList"));
  Cli("photosets, service failure", {"photosets", Email}, 1);
  if (Auth == "legacy") {
    Cli("find-user, rejected token", {"--token", "72157-0000000000000000", "find-user", Email}, 3);
  } else {
    // A rejected pair starts the login again.
    cliEnv_.emplace_back("CORVANE_OAUTH_TOKEN", "72157-0000000000000000");
    cliEnv_.emplace_back("CORVANE_OAUTH_TOKEN_SECRET", "0123456789abcdef");
    // Exit 0 because the browser script completes the renewed login the same way as the first.
    Cli("find-user, rejected pair", {"find-user", Email}, 0);
    Cli("logout", {"logout"}, 0);
  }
}

void SecretsTest::RunLibrary(const std::string& Auth) {
  auto Client = corvane::testing::MakeClient(*box_);
  // The three OAuth endpoints are set for both schemes; only OAuthAuthenticate and OAuth signing
  // are expected to use them.
  Client->Signing = Auth == "oauth" ? corvane::fsOAuth : corvane::fsLegacy;
  Client->OAuthRequestTokenUrl = corvane::OAuthEndpoint(box_->AuthUrl(), "request_token");
  Client->OAuthAuthorizeUrl = corvane::OAuthEndpoint(box_->AuthUrl(), "authorize");
  Client->OAuthAccessTokenUrl = corvane::OAuthEndpoint(box_->AuthUrl(), "access_token");
  // QFAIL returns from the lambda without throwing, so the catch is skipped and the row is marked
  // failed. Only std::exception is caught, and its message joins the scan.
  const auto Failure = [this](const std::string& Step, const std::function<void()>& Call) {
    try {
      Call();
      QFAIL(("no failure: " + Step).c_str());
    } catch (const std::exception& E) {
      seen_.push_back({"exception of " + Step, E.what()});
    }
  };
  QVERIFY(Auth == "oauth" ? Client->OAuthAuthenticate("", "", "write")
                          : Client->Authenticate("", "write"));
  Failure("unknown user", [&] { Client->PeopleFindByEmail("nobody@example.invalid"); });
  // Needs UserNsid from the login above; each call adds one fault of the given kind before the
  // call.
  const auto TagsWith = [&](TFault::TKind Kind) {
    box_->AddFault(FaultOn("flickr.tags.getListUser", Kind));
    Client->TagsGetListUser(Client->UserNsid);
  };
  Failure("500", [&] { TagsWith(TFault::TKind::Status); });
  Failure("closed", [&] { TagsWith(TFault::TKind::Close); });
  Failure("truncated", [&] { TagsWith(TFault::TKind::Truncate); });
  Failure("missing file", [&] {
    Client->UploadFile(scratch_->Path() + "/missing.jpg", "", "", "", "1", "0", "0");
  });
  if (Auth == "oauth") {
    const std::string Held = Client->TokenSecret;
    // The signature is made with a secret the sandbox never issued, and the held secret is
    // restored so the next step fails only on its token.
    Client->TokenSecret = "0123456789abcdef";
    Failure("signature with a wrong secret", [&] { Client->TagsGetListUser(Client->UserNsid); });
    Client->TokenSecret = Held;
  }
  // Set last, because the client is not used again after the unknown-token step.
  Client->Token = "72157-0000000000000000";
  Failure("unknown token", [&] { Client->TagsGetListUser(Client->UserNsid); });
}

QTEST_MAIN(SecretsTest)
#include "SecretsTest.moc"
