/*
 * Runs the corvane CLI as a child process against a sandbox service and checks what it prints
 * against what the in-process command functions write for the same command through a recording
 * host. One sandbox and two in-process tokens, read and write, are shared by the suite; each test
 * gets fresh configuration and scratch folders and a sandbox with no faults and no recorded calls.
 * Cli pins the child's configuration folder and defaults its login scheme; LoginCli adds a
 * shell-script browser that submits the sandbox's login page and then writes a newline into the
 * FIFO the CLI reads as standard input. The tests cover output parity, retries, text modes, exit
 * codes 0 to 3, help, login, and the sandbox command.
 */
#include <corvane/Cp1252.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Commands.h"
#include "Sandbox.h"
#include "SandboxClient.h"
#include "ScratchDir.h"

namespace corvane::testing {
namespace {

using app::TCommandHost;
using app::TSession;
using TDemoCommand = bool (*)(TSession&, TCommandHost&, const std::string&);

const std::string kCli = CORVANE_CLI_PATH;
// The CLI writes this prompt to standard error while it waits for a browser login, so tests use
// its presence to tell whether a login happened.
const std::string kLoginPrompt = "Please authenticate, then press OK to continue...";

// Collects a command's lines as the terminal shows them; the login, if any,
// presses a button on the sandbox's page.
class TRecordingHost : public TCommandHost {
 public:
  explicit TRecordingHost(
      ScriptedBrowser::TDecision decision = ScriptedBrowser::TDecision::Authorize)
      : decision_(decision) {}
  // The command code writes Windows-1252 lines; converting each one to UTF-8 and adding a newline
  // makes Text comparable byte for byte with the CLI's standard output.
  void AppendLine(const std::string& line) override { Text += corvane::Cp1252ToUtf8(line) + "\n"; }
  std::unique_ptr<TDesktopShell> MakeShell() override {
    return std::make_unique<ScriptedBrowser>(decision_);
  }
  std::string Text;

 private:
  ScriptedBrowser::TDecision decision_;
};

// The in-process command's text and whether it reported success; Ok decides the exit code the CLI
// must return.
struct TExpected {
  std::string Out;
  bool Ok = false;
};

class CliTest : public ::testing::Test {
 protected:
  // Both tokens are obtained once, before any test runs; a failed login throws and stops the whole
  // suite instead of letting tests run with empty tokens.
  static void SetUpTestSuite() {
    sandbox_ = std::make_unique<sandbox::TSandbox>();
    readToken_ = LoginInProcess("read");
    writeToken_ = LoginInProcess("write");
  }
  static void TearDownTestSuite() { sandbox_.reset(); }

  void SetUp() override {
    sandbox_->ClearFaults();
    sandbox_->ClearCalls();
  }

  // Kills the background sleep a lingering browser script started, reading its pid from the file;
  // if there is no file the read fails and nothing is killed, and the pid > 0 check keeps kill
  // from getting 0, which would signal the whole process group.
  void TearDown() override {
    std::ifstream pidFile(LingerPidFile());
    if (pid_t pid = 0; pidFile >> pid && pid > 0) ::kill(pid, SIGKILL);
  }

  std::string LingerPidFile() const { return scratch_.Path() + "/browser.pid"; }

  // An in-process login at the given level through the library client; the token it leaves in the
  // client is returned.
  static std::string LoginInProcess(const std::string& perms) {
    auto client = MakeClient(*sandbox_);
    if (!client->Authenticate("", perms)) throw std::runtime_error("no token from the sandbox");
    return client->Token;
  }

  static sandbox::TSandbox& Box() { return *sandbox_; }

  // The options that point the CLI at the shared sandbox with its key and secret.
  static std::vector<std::string> ServiceArgs() {
    return {"--rest-url",      Box().RestUrl(),     "--auth-url", Box().AuthUrl(),
            "--upload-url",    Box().UploadUrl(),   "--api-key",  Box().ApiKey(),
            "--shared-secret", Box().SharedSecret()};
  }

  // The in-process equivalent of the CLI's service options; authenticate and token decide whether
  // commands run signed, and perms becomes the requested level.
  static TSession Session(bool authenticate, const std::string& token,
                          const std::string& perms = "read") {
    TSession session;
    session.ApiKey = Box().ApiKey();
    session.SharedSecret = Box().SharedSecret();
    session.RestBaseUrl = Box().RestUrl();
    session.AuthBaseUrl = Box().AuthUrl();
    session.UploadUrl = Box().UploadUrl();
    session.UseAuthentication = authenticate;
    session.Token = token;
    session.AuthLevel = perms;
    return session;
  }

  // What the window's command code writes for the same command.
  static TExpected Expected(
      TDemoCommand command, const std::string& arg, TSession session,
      ScriptedBrowser::TDecision decision = ScriptedBrowser::TDecision::Authorize) {
    TRecordingHost host(decision);
    // The command runs in this process; its recorded lines and return value are what the CLI must
    // print and whether it must exit 0.
    const bool ok = command(session, host, arg);
    return {host.Text, ok};
  }

  // The message of a set-up failure of the window's command code.
  static std::string SetupFailure(TSession session, ScriptedBrowser::TDecision decision =
                                                        ScriptedBrowser::TDecision::Authorize) {
    // Runs a lookup that is expected to throw during set-up; the exception text is what the CLI
    // should print after its corvane: prefix. If nothing throws, this throws itself so the
    // caller's test fails.
    TRecordingHost host(decision);
    try {
      app::FindUserByEmail(session, host, Box().SampleEmail());
    } catch (const std::exception& failure) {
      return failure.what();
    }
    throw std::runtime_error("the set-up did not fail");
  }

  // The child sees only the test's configuration folder.
  TRunOptions Cli(std::vector<std::string> args,
                  std::vector<std::pair<std::string, std::string>> env = {}) const {
    TRunOptions options;
    options.Args = std::move(args);
    options.Env = std::move(env);
    // These cases show the frob login, unless a case sets CORVANE_AUTH itself.
    if (std::none_of(options.Env.begin(), options.Env.end(),
                     [](const auto& e) { return e.first == "CORVANE_AUTH"; })) {
      // The environment is filled after the caller's entries, so a case's own CORVANE_AUTH is
      // never overridden.
      options.Env.emplace_back("CORVANE_AUTH", "legacy");
    }
    // Every child gets this test's configuration folder.
    options.Env.emplace_back("XDG_CONFIG_HOME", config_.Path());
    return options;
  }

  // head is taken by value and returned with tail appended, so nested calls build option, command
  // and argument lists in order.
  static std::vector<std::string> With(std::vector<std::string> head,
                                       const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  }

  // The corvane folder is created first because the file goes inside it; an empty text still
  // writes the file, which wipes the previous case's settings.
  void WriteConfig(const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(config_.Path()) / "corvane");
    config_.Write("corvane/corvane.ini", text);
  }

  // A browser whose login robot submits the login page with decision, talking on its
  // standard output as real browsers do, then presses Enter on the CLI's
  // standard input, a FIFO. It presses Enter even when it failed, so that the
  // CLI fails instead of waiting. A lingering one leaves a process running
  // with the descriptors it inherited, as a browser window stays open.
  struct TBrowser {
    // Path of the executable shell script given to the CLI as its browser.
    std::string Script;
    // Path of the FIFO that becomes the CLI's standard input.
    std::string Fifo;
  };
  TBrowser MakeBrowser(const std::string& decision = "authorize", bool lingering = false) const {
    TBrowser browser;
    browser.Fifo = scratch_.Path() + "/stdin";
    // An existing FIFO is reused, since a test may make several browsers in the same scratch
    // folder.
    if (!std::filesystem::exists(browser.Fifo) && ::mkfifo(browser.Fifo.c_str(), 0600) != 0) {
      throw std::runtime_error("cannot create a FIFO");
    }
    // The EXIT trap writes the newline whether the press succeeded or not, so the CLI's wait on
    // standard input always ends; the browser's own echo goes to its standard output.
    std::string script = R"sh(#!/bin/sh
trap 'printf "\n" > "@FIFO@"' EXIT
echo "browser: opening $1"
if [ -n "@LINGER@" ]; then
  sleep 600 >/dev/null 2>&1 &
  echo $! > "@LINGER@"
fi
"@SANDBOX@" press @DENY@ "$1" >/dev/null
)sh";
    // Each replace changes the first remaining placeholder; 6 and 9 are the lengths of @FIFO@ and
    // @SANDBOX@.
    script.replace(script.find("@FIFO@"), 6, browser.Fifo);
    script.replace(script.find("@SANDBOX@"), 9, CORVANE_SANDBOX_EXE);
    // Only the deny decision adds the flag; any other decision leaves the placeholder empty.
    script.replace(script.find("@DENY@"), 6, decision == "deny" ? "--deny" : "");
    const std::string linger = lingering ? LingerPidFile() : "";
    // @LINGER@ appears twice, in the test and as the pid file, so it is replaced twice; left
    // empty, the shell test [ -n "" ] is false and no background process starts.
    for (int i = 0; i < 2; ++i) script.replace(script.find("@LINGER@"), 8, linger);
    browser.Script = scratch_.Write("browser", script);
    // owner_all gives the owner read, write and execute, so the CLI can run the script.
    std::filesystem::permissions(browser.Script, std::filesystem::perms::owner_all);
    return browser;
  }

  // The browser script is named through BROWSER, and the CLI's standard input is the FIFO the
  // script writes its newline into.
  TRunOptions LoginCli(const TBrowser& browser, std::vector<std::string> args,
                       std::vector<std::pair<std::string, std::string>> env = {}) const {
    env.emplace_back("BROWSER", browser.Script);
    TRunOptions options = Cli(std::move(args), std::move(env));
    options.StdinPath = browser.Fifo;
    return options;
  }

  // Suite-wide state set once in SetUpTestSuite.
  static inline std::unique_ptr<sandbox::TSandbox> sandbox_;
  static inline std::string readToken_;
  static inline std::string writeToken_;
  // Fresh folders for each test instance: one for configuration and one for photos, FIFOs and the
  // browser script.
  ScratchDir config_;
  ScratchDir scratch_;
};

// Runs the CLI to its end; a child that outlives the time, or leaves its
// output open behind it, fails the test.
TRunResult RunCli(const TRunOptions& options) {
  // A timed-out child is reported with both its outputs, but the result is still returned for the
  // caller's checks.
  TRunResult result = RunProgram(kCli, options);
  EXPECT_FALSE(result.TimedOut) << "stdout: " << result.Out << "\nstderr: " << result.Err;
  return result;
}

// The token must not appear anywhere in either output stream.
void ExpectNoSecret(const TRunResult& result, const std::string& token) {
  EXPECT_EQ(result.Out.find(token), std::string::npos) << result.Out;
  EXPECT_EQ(result.Err.find(token), std::string::npos) << result.Err;
}

// One CLI command line and the in-process command it mirrors, with whether it should succeed
// without authentication and with a token.
struct TCommandCase {
  std::vector<std::string> Args;
  TDemoCommand Command;
  std::string Arg;
  bool OkWithoutAuth;
  bool OkWithToken;
};

TEST_F(CliTest, CommandsWriteTheWindowsLines) {
  const std::string email = Box().SampleEmail();
  // A small photo file: an 8-byte header followed by 5000 filler bytes.
  const std::string photo =
      scratch_.Write("sunset.jpg", std::string("\xFF\xD8\xFF\xE0JFIF", 8) + std::string(5000, 'x'));
  const std::string missing = scratch_.Path() + "/missing.jpg";
  const std::string top = Expected(app::BrowseCategory, "", Session(true, readToken_)).Out;
  // The first row under the first header is a sub-category of the top level.
  const auto header = top.find(" - NAME\n");
  const std::string subCat = top.substr(header + 8, top.find(' ', header + 8) - header - 8);
  ASSERT_FALSE(subCat.empty()) << top;

  // Email lookups succeed either way; browsing and uploading succeed only with a token; an unknown
  // email or a missing file fails either way.
  const std::vector<TCommandCase> cases = {
      {{"find-user", email}, app::FindUserByEmail, email, true, true},
      {{"contacts", email}, app::ShowUserContacts, email, true, true},
      {{"tags", email}, app::ShowUserTags, email, true, true},
      {{"photos", email}, app::ShowUserPhotos, email, true, true},
      {{"photosets", email}, app::ShowUserPhotosets, email, true, true},
      {{"browse"}, app::BrowseCategory, "", false, true},
      {{"browse", subCat}, app::BrowseCategory, subCat, false, true},
      {{"upload", photo}, app::UploadPhoto, photo, false, true},
      {{"find-user", "nobody@example.invalid"},
       app::FindUserByEmail,
       "nobody@example.invalid",
       false,
       false},
      {{"upload", missing}, app::UploadPhoto, missing, false, false},
  };
  // Every case runs twice, first unauthenticated and then with the write token.
  for (const bool withToken : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Args[0] + (c.Args.size() > 1 ? " " + c.Args[1] : "") +
                   (withToken ? " with a token" : " without authentication"));
      const TExpected expected =
          Expected(c.Command, c.Arg, Session(withToken, writeToken_, "write"));
      EXPECT_EQ(expected.Ok, withToken ? c.OkWithToken : c.OkWithoutAuth) << expected.Out;

      const auto args =
          With(ServiceArgs(), With({withToken ? "--perms=write" : "--no-auth"}, c.Args));
      const TRunResult result =
          RunCli(Cli(args, {{"CORVANE_TOKEN", withToken ? writeToken_ : ""}}));
      EXPECT_EQ(result.Out, expected.Out);
      EXPECT_EQ(result.Err, "");
      // Exit 0 for success and 1 for a command that ran and failed; ExpectNoSecret then checks the
      // token never leaks.
      EXPECT_EQ(result.ExitCode, expected.Ok ? 0 : 1);
      ExpectNoSecret(result, writeToken_);
    }
  }
}

TEST_F(CliTest, RetriesAreToldOnStandardErrorAndCanBeTurnedOff) {
  const std::string email = Box().SampleEmail();
  const std::string lines = Expected(app::FindUserByEmail, email, Session(false, "")).Out;
  // A fault that answers the lookup with 503 and a zero Retry-After for the next count calls, so
  // retries happen without waiting.
  const auto busy = [](int count) {
    sandbox::TFault fault;
    fault.Method = "flickr.people.findByEmail";
    fault.Status = 503;
    fault.Body = "busy";
    fault.RetryAfter = "0";
    fault.Count = count;
    return fault;
  };
  // Each retry writes one such line to standard error. Defaults: one fault gives one retry line
  // then success; three faults give two retry lines then failure, so the default makes three
  // tries.
  const std::string retrying = "retrying in 0 s: 503 Service Unavailable\n";
  // The final failure goes to standard output with the separator line, like a command that failed.
  const std::string failed =
      "Error: HTTP/1.1 503 Service Unavailable\n" + std::string(app::Separator) + "\n";
  const struct {
    const char* Name;
    std::vector<std::string> Options;
    std::string Config;
    int Faults;
    std::string Out;
    std::string Err;
  } cases[] = {
      {"by default", {}, "", 1, lines, retrying},
      {"until the tries run out", {}, "", 3, failed, retrying + retrying},
      {"set in the config file", {}, "[service]\nretries = 0\n", 1, failed, ""},
      {"set on the command line",
       {"--retries", "3"},
       "[service]\nretries = 0\n",
       3,
       lines,
       retrying + retrying + retrying},
      {"off on the command line", {"--retries=0"}, "", 1, failed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Box().ClearFaults();
    // Writing the config on each pass also clears the previous case's file.
    WriteConfig(c.Config);
    Box().AddFault(busy(c.Faults));
    const TRunResult result =
        RunCli(Cli(With(ServiceArgs(), With(c.Options, {"--no-auth", "find-user", email}))));
    EXPECT_EQ(result.Out, c.Out);
    EXPECT_EQ(result.Err, c.Err);
    // Exit 0 exactly when the output matched the successful lookup.
    EXPECT_EQ(result.ExitCode, c.Out == lines ? 0 : 1);
  }
}

TEST_F(CliTest, NonAsciiTextArrivesAsUtf8) {
  const TRunResult result =
      RunCli(Cli(With(ServiceArgs(), {"--no-auth", "find-user", Box().SampleEmail()})));
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  // The data set's user name has an e with acute accent, 0xE9 in Windows-1252.
  EXPECT_NE(result.Out.find("Username: l\xC3\xA9"
                            "a.martin\n"),
            std::string::npos)
      << result.Out;
}

// Every write to /dev/full fails, so both a lookup and --help must exit 1 with this one message
// rather than report success.
TEST_F(CliTest, OutputThatCannotBeWrittenIsNoSuccess) {
  for (const std::vector<std::string>& args :
       {With(ServiceArgs(), {"--no-auth", "find-user", Box().SampleEmail()}),
        std::vector<std::string>{"--help"}}) {
    TRunOptions options = Cli(args);
    options.StdoutPath = "/dev/full";
    const TRunResult result = RunCli(options);
    EXPECT_EQ(result.ExitCode, 1) << args.back();
    EXPECT_EQ(result.Err, "corvane: cannot write standard output\n");
  }
}

// A FIFO that is full and has lost its readers by the time the child's first
// line arrives, as when `corvane photos | head` has read what it wanted.
class TClosedEarlyPipe {
 public:
  // The reader is opened first because a non-blocking open for writing fails while a FIFO has no
  // reader; the pipe is then shrunk to 4096 bytes and filled until a write fails, so it is full
  // before the child starts.
  explicit TClosedEarlyPipe(std::string path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_);
    reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader_ < 0 || writer < 0) throw std::runtime_error("cannot open " + path_);
    ::fcntl(writer, F_SETPIPE_SZ, 4096);
    const std::string filler(4096, 'x');
    while (::write(writer, filler.data(), filler.size()) > 0) {
    }
    ::close(writer);
  }
  // Closes the reader if still open and removes the FIFO.
  ~TClosedEarlyPipe() {
    if (reader_ >= 0) ::close(reader_);
    ::unlink(path_.c_str());
  }
  // Copying is deleted because the object owns a descriptor and removes the path on destruction.
  TClosedEarlyPipe(const TClosedEarlyPipe&) = delete;
  TClosedEarlyPipe& operator=(const TClosedEarlyPipe&) = delete;

  const std::string& Path() const { return path_; }
  // Waits until the child has opened the pipe for writing, then drops every
  // reader; the child's writes can only fail from then on.
  void CloseReadersOnceOpened() {
    // A blocking open for reading waits until some process opens the FIFO for writing, which here
    // can only be the child.
    const int waiter = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (waiter >= 0) ::close(waiter);
    ::close(reader_);
    reader_ = -1;
  }

 private:
  std::string path_;
  int reader_ = -1;
};

// A child whose reader has gone must end with exit 1 and nothing on standard error, neither
// hanging nor dying silently by signal.
TEST_F(CliTest, ReaderLeavingEarlyEndsTheRunQuietlyWithFailure) {
  const std::vector<std::string> photos = {"--no-auth", "photos", Box().SampleEmail()};
  // With and without the embedded sandbox, whose server ignores SIGPIPE.
  for (const auto& args : {With(ServiceArgs(), photos), With({"--sandbox"}, photos)}) {
    SCOPED_TRACE(args.front());
    TClosedEarlyPipe pipe(scratch_.Path() + "/stdout.fifo");
    TRunOptions options = Cli(args);
    options.StdoutPath = pipe.Path();
    // The child starts before CloseReadersOnceOpened, whose open would otherwise block with no
    // writer.
    TChildProcess child(kCli, options);
    pipe.CloseReadersOnceOpened();
    const TRunResult result = child.Wait();
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Err, "");
  }
}

// Each case places the sandbox's real key and secret only in the source that should win, with
// other values in the sources below it, so matching output shows which source was used.
TEST_F(CliTest, SettingsComeFromOptionsThenEnvironmentThenConfigFile) {
  const std::string wrongKey = "00000000000000000000000000000000";
  const std::string goodService = "[service]\napi_key = " + Box().ApiKey() +
                                  "\nshared_secret = " + Box().SharedSecret() +
                                  "\nrest_url = " + Box().RestUrl() + "\n";
  const std::string wrongKeyService =
      "[service]\napi_key = " + wrongKey +
      "\nshared_secret = 0000000000000000\nrest_url = " + Box().RestUrl() + "\n";
  const struct {
    const char* Name;
    std::string Config;
    std::vector<std::pair<std::string, std::string>> Env;
    std::vector<std::string> Args;
  } cases[] = {
      {"config file alone", goodService, {}, {}},
      {"environment over config file",
       wrongKeyService,
       {{"CORVANE_API_KEY", Box().ApiKey()}, {"CORVANE_SHARED_SECRET", Box().SharedSecret()}},
       {}},
      {"options over both",
       wrongKeyService,
       {{"CORVANE_API_KEY", wrongKey}, {"CORVANE_SHARED_SECRET", "0000000000000000"}},
       {"--api-key", Box().ApiKey(), "--shared-secret", Box().SharedSecret()}},
  };
  // The expected lines come from an unauthenticated in-process lookup; the assert makes sure that
  // baseline itself succeeded.
  const TExpected expected =
      Expected(app::FindUserByEmail, Box().SampleEmail(), Session(false, ""));
  ASSERT_TRUE(expected.Ok) << expected.Out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteConfig(c.Config);
    Box().ClearCalls();
    const TRunResult result =
        RunCli(Cli(With(c.Args, {"--no-auth", "find-user", Box().SampleEmail()}), c.Env));
    EXPECT_EQ(result.Out, expected.Out);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    // Recorded calls show the CLI reached the shared sandbox rather than answering from its
    // embedded one.
    EXPECT_FALSE(RestMethods(Box()).empty());
  }
}

// With no service options, or with --sandbox even when a key is given, the CLI answers from its
// embedded sandbox: the output matches, yet the shared sandbox records no call.
TEST_F(CliTest, WithoutAnApiKeyTheEmbeddedSandboxAnswers) {
  const TExpected expected =
      Expected(app::FindUserByEmail, Box().SampleEmail(), Session(false, ""));
  Box().ClearCalls();
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--no-auth", "find-user", Box().SampleEmail()},
           {"--sandbox", "--api-key", "0123", "--no-auth", "find-user", Box().SampleEmail()}}) {
    const TRunResult result = RunCli(Cli(args));
    EXPECT_EQ(result.Out, expected.Out);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
  }
  EXPECT_TRUE(Box().Calls().empty());
}

// Set-up failures exit 3 with nothing on standard output; Err is the whole of standard error when
// given, ErrPart a part of it.
TEST_F(CliTest, SetupFailureWritesOnlyToStandardError) {
  const std::string rejected = "72157699999999999-0000000000000000";
  const std::string closedRest = "http://127.0.0.1:1/services/rest/";
  TSession unreachable = Session(true, readToken_);
  // Only the REST address changes, so the in-process failure message matches the CLI's unreachable
  // case.
  unreachable.RestBaseUrl = closedRest;
  WriteConfig("");
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::pair<std::string, std::string>> Env;
    std::string Config;
    std::string Err;      // the whole of standard error
    std::string ErrPart;  // or a part of it
  } cases[] = {
      {"rejected token",
       With(ServiceArgs(), {"--token", rejected, "find-user", Box().SampleEmail()}),
       {},
       "",
       "corvane: " + SetupFailure(Session(true, rejected)) + "\n",
       ""},
      // Without retrying, which would say its waits first (and take seconds).
      {"unreachable service",
       With(ServiceArgs(),
            {"--retries", "0", "--rest-url", closedRest, "find-user", Box().SampleEmail()}),
       {{"CORVANE_TOKEN", readToken_}},
       "",
       "corvane: " + SetupFailure(unreachable) + "\n",
       ""},
      {"malformed URL",
       With(ServiceArgs(), {"--rest-url", "nowhere", "tags", Box().SampleEmail()}),
       {{"CORVANE_TOKEN", readToken_}},
       "",
       "corvane: Invalid URL \"nowhere\"\n",
       "Invalid URL"},
      {"malformed config file",
       {"find-user", Box().SampleEmail()},
       {},
       "api_key\n",
       "",
       "corvane.ini"},
      {"unknown text mode in the environment",
       With(ServiceArgs(), {"find-user", Box().SampleEmail()}),
       {{"CORVANE_TEXT", "latin1"}},
       "",
       "corvane: CORVANE_TEXT takes utf-8 or cp1252, not 'latin1'\n",
       ""},
      {"unknown text mode in the config file",
       With(ServiceArgs(), {"find-user", Box().SampleEmail()}),
       {},
       "[service]\ntext = utf8\n",
       "",
       "line 2: text takes utf-8 or cp1252, not 'utf8'"},
      {"sandbox data missing",
       {"sandbox", "--data", scratch_.Path() + "/none.json"},
       {},
       "",
       "",
       "corvane: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteConfig(c.Config);
    const TRunResult result = RunCli(Cli(c.Args, c.Env));
    // Exit 3 marks a failure before the command itself could run, as opposed to 1 for a command
    // that failed and 2 for usage.
    EXPECT_EQ(result.ExitCode, 3);
    EXPECT_EQ(result.Out, "");
    if (!c.Err.empty()) {
      EXPECT_EQ(result.Err, c.Err);
    }
    // An empty ErrPart is found at position 0, so this check only has effect in cases that set
    // one.
    EXPECT_NE(result.Err.find(c.ErrPart), std::string::npos) << result.Err;
    EXPECT_TRUE(result.Err.starts_with("corvane: ")) << result.Err;
    // Even failing runs must not echo the read token given through the environment.
    ExpectNoSecret(result, readToken_);
  }
}

// Usage errors exit 2 with only a corvane: message on standard error, and the shared sandbox
// records no request.
TEST_F(CliTest, UsageErrorsExitWithTwoAndCallNothing) {
  const struct {
    std::vector<std::string> Args;
    std::string ErrPart;
  } cases[] = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"--bogus", "tags", "a@b.c"}, "unknown option '--bogus'"},
      {{"-x", "tags", "a@b.c"}, "unknown option '-x'"},
      {{"find-user"}, "find-user needs EMAIL"},
      {{"find-user", "a@b.c", "d@e.f"}, "too many arguments"},
      {{"browse", "1", "2"}, "too many arguments"},
      {{"login", "extra"}, "too many arguments"},
      {{"--perms", "admin", "tags", "a@b.c"}, "--perms takes read, write or delete, not 'admin'"},
      {{"--perms=Read", "tags", "a@b.c"}, "--perms takes read, write or delete, not 'Read'"},
      {{"tags", "a@b.c", "--token"}, "--token needs a value"},
      {{"--no-auth=yes", "tags", "a@b.c"}, "--no-auth takes no value"},
      {{"--no-auth", "login"}, "--no-auth does not apply to login"},
      {{"find-user", "a@b.c", "--port", "8080"}, "--port does not apply to find-user"},
      {{"sandbox", "--token", "t"}, "--token does not apply to sandbox"},
      {{"sandbox", "--port", "http"}, "--port"},
      {{"sandbox", "--port", "65536"}, "--port"},
      {{"sandbox", "--port", "-1"}, "--port"},
      {{"sandbox", "now"}, "too many arguments"},
      {{"--text", "latin1", "tags", "a@b.c"}, "--text takes utf-8 or cp1252, not 'latin1'"},
      {{"--text=UTF-8", "tags", "a@b.c"}, "--text takes utf-8 or cp1252, not 'UTF-8'"},
      {{"--retries", "-1", "tags", "a@b.c"},
       "--retries takes a whole number from 0 to 2147483647, not '-1'"},
      {{"--calls-per-hour=many", "tags", "a@b.c"}, "--calls-per-hour takes a whole number"},
      {{"sandbox", "--retries", "1"}, "--retries does not apply to sandbox"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& arg : c.Args) shown += arg + " ";
    SCOPED_TRACE(shown);
    // Client commands get a working service, so only the usage check stops them.
    const bool sandbox = !c.Args.empty() && c.Args[0] == "sandbox";
    const TRunResult result = RunCli(Cli(sandbox ? c.Args : With(ServiceArgs(), c.Args)));
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(result.Out, "");
    EXPECT_TRUE(result.Err.starts_with("corvane: ")) << result.Err;
    EXPECT_NE(result.Err.find(c.ErrPart), std::string::npos) << result.Err;
  }
  EXPECT_TRUE(Box().Calls().empty());
}

// Full help must show every command and option; per-command help shows its usage line and omits
// options that do not apply, such as --port for browse and --api-key for sandbox.
TEST_F(CliTest, HelpDocumentsCommandsAndOptions) {
  const struct {
    std::vector<std::string> Args;
    std::vector<std::string> Shows;
    std::vector<std::string> Hides;
  } cases[] = {
      {{"--help"},
       {"find-user EMAIL",
        "contacts EMAIL",
        "tags EMAIL",
        "photos EMAIL",
        "photosets EMAIL",
        "browse [CAT_ID]",
        "upload PATH",
        "login",
        "sandbox [--port N] [--data FILE]",
        "--api-key K",
        "--shared-secret S",
        "--token T",
        "--perms LEVEL",
        "--no-auth",
        "--rest-url U",
        "--auth-url U",
        "--upload-url U",
        "--sandbox",
        "--text cp1252|utf-8",
        "CORVANE_TEXT",
        "--retries N",
        "--calls-per-hour N",
        "CORVANE_TOKEN",
        "Keep the token in CORVANE_TOKEN rather than passing --token"},
       {}},
      {{"-h"}, {"Usage: corvane [options] COMMAND"}, {}},
      {{"browse", "--help"}, {"Usage: corvane [options] browse [CAT_ID]", "--perms"}, {"--port"}},
      {{"--help", "login"}, {"Usage: corvane [options] login", "$BROWSER"}, {}},
      {{"sandbox", "--help"},
       {"Usage: corvane sandbox [--port N] [--data FILE]", "--port N", "--data FILE"},
       {"--api-key"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args[0]);
    const TRunResult result = RunCli(Cli(c.Args));
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Err, "");
    for (const auto& text : c.Shows) EXPECT_NE(result.Out.find(text), std::string::npos) << text;
    for (const auto& text : c.Hides) EXPECT_EQ(result.Out.find(text), std::string::npos) << text;
  }
}

TEST_F(CliTest, LoginPrintsOnlyTheTokenWhichLaterCommandsUse) {
  // The browser stays open: the CLI must still end its output, or
  // $(corvane login) would wait for the browser.
  const TBrowser browser = MakeBrowser("authorize", true);
  // The lingering browser keeps a process alive; the run must still end, or RunCli reports a
  // timeout.
  const TRunResult login = RunCli(LoginCli(browser, With(ServiceArgs(), {"login"})));
  ASSERT_EQ(login.ExitCode, 0) << login.Err;
  ASSERT_TRUE(login.Out.ends_with("\n"));
  // Standard output is the token and one newline, nothing else.
  const std::string token = login.Out.substr(0, login.Out.size() - 1);
  EXPECT_FALSE(token.empty());
  EXPECT_EQ(token.find('\n'), std::string::npos);
  // The browser's chatter goes to standard error, not between the token's bytes.
  EXPECT_NE(login.Err.find("browser: opening " + Box().AuthUrl()), std::string::npos) << login.Err;
  EXPECT_NE(login.Err.find(kLoginPrompt), std::string::npos) << login.Err;

  const TExpected expected = Expected(app::BrowseCategory, "", Session(true, token));
  ASSERT_TRUE(expected.Ok) << expected.Out;
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::pair<std::string, std::string>> Env;
  } uses[] = {
      {"option", With(ServiceArgs(), {"--token", token, "browse"}), {}},
      {"environment", With(ServiceArgs(), {"browse"}), {{"CORVANE_TOKEN", token}}},
  };
  for (const auto& use : uses) {
    SCOPED_TRACE(use.Name);
    Box().ClearCalls();
    const TRunResult result = RunCli(Cli(use.Args, use.Env));
    EXPECT_EQ(result.Out, expected.Out);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    ExpectNoSecret(result, token);
    // A later command with the printed token checks it and then runs directly, with no second
    // login.
    EXPECT_EQ(RestMethods(Box()),
              (std::vector<std::string>{"flickr.auth.checkToken", "flickr.groups.browse"}));
  }
}

// With a read token, asking for read keeps it and prints it unchanged with no browser; asking for
// write logs in again, prints a new token and says Updated token on standard error.
TEST_F(CliTest, LoginKeepsAGoodTokenAndReplacesOneTooLow) {
  const TBrowser browser = MakeBrowser();
  const struct {
    const char* Name;
    std::string Perms;
    bool NewToken;
  } cases[] = {{"same level", "read", false}, {"higher level", "write", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRunResult result =
        RunCli(LoginCli(browser, With(ServiceArgs(), {"--perms", c.Perms, "login"}),
                        {{"CORVANE_TOKEN", readToken_}}));
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Out == readToken_ + "\n", !c.NewToken) << result.Out;
    EXPECT_EQ(result.Err.find(kLoginPrompt) != std::string::npos, c.NewToken) << result.Err;
    EXPECT_EQ(result.Err.find("Updated token") != std::string::npos, c.NewToken) << result.Err;
  }
}

// With no token, or one below the asked level, a command logs in through the browser first;
// Updated token appears in the output, but no auth_token the CLI sent may appear in either stream.
TEST_F(CliTest, CommandAfterABrowserLoginSaysUpdatedTokenButNotTheToken) {
  const TBrowser browser = MakeBrowser();
  const struct {
    const char* Name;
    std::string Token;
    std::string Perms;
  } cases[] = {{"no token", "", "read"}, {"token too low", readToken_, "delete"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TExpected expected =
        Expected(app::ShowUserTags, Box().SampleEmail(), Session(true, c.Token, c.Perms));
    ASSERT_TRUE(expected.Out.starts_with("Updated token\n")) << expected.Out;
    Box().ClearCalls();
    const TRunResult result = RunCli(
        LoginCli(browser, With(ServiceArgs(), {"--perms", c.Perms, "tags", Box().SampleEmail()}),
                 {{"CORVANE_TOKEN", c.Token}}));
    EXPECT_EQ(result.Out, expected.Out);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_NE(result.Err.find(kLoginPrompt), std::string::npos) << result.Err;
    for (const auto& call : Box().Calls()) {
      for (const auto& [name, value] : call.Params) {
        if (name == "auth_token" && !value.empty()) ExpectNoSecret(result, value);
      }
    }
  }
}

// Two failures: the sandbox answers the token request with ok but no token, or the browser denies.
// A tokenless answer exits 1, with the Invalid Token line for a command and nothing for login; a
// denial exits 3 with nothing on standard output.
TEST_F(CliTest, LoginThatYieldsNoTokenFails) {
  const struct {
    const char* Name;
    std::vector<std::string> Command;
    std::string Decision;
    bool TokenlessAnswer;
    int ExitCode;
    std::string Out;
  } cases[] = {
      {"command, answer without token",
       {"tags", "x@example.com"},
       "authorize",
       true,
       1,
       std::string("Error: Invalid Token\n") + app::Separator + "\n"},
      {"login, answer without token", {"login"}, "authorize", true, 1, ""},
      {"command, login denied", {"tags", "x@example.com"}, "deny", false, 3, ""},
      {"login, login denied", {"login"}, "deny", false, 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Box().ClearFaults();
    if (c.TokenlessAnswer) {
      sandbox::TFault fault;
      fault.Kind = sandbox::TFault::TKind::Status;
      fault.Method = "flickr.auth.getToken";
      fault.Status = 200;
      fault.Body =
          "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
          "<rsp stat=\"ok\"><auth><perms>read</perms></auth></rsp>";
      Box().AddFault(fault);
    }
    const TRunResult result =
        RunCli(LoginCli(MakeBrowser(c.Decision), With(ServiceArgs(), c.Command)));
    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Err;
    EXPECT_EQ(result.Out, c.Out);
  }
  Box().ClearFaults();
  // The denied login's message from the in-process code must end the CLI's standard error.
  const std::string denied = SetupFailure(Session(true, ""), ScriptedBrowser::TDecision::Deny);
  const TRunResult result = RunCli(LoginCli(MakeBrowser("deny"), With(ServiceArgs(), {"login"})));
  EXPECT_TRUE(result.Err.ends_with("corvane: " + denied + "\n")) << result.Err;
}

// A title outside Windows-1252 prints unchanged, unless the library's
// Windows-1252 is asked for: the option over the variable over the config file.
TEST_F(CliTest, TextModeComesFromOptionThenEnvironmentThenConfigFile) {
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE\xE5\x86\x99\xE7\x9C\x9F";
  const std::string end = std::string("\n") + app::Separator + "\n";
  // In UTF-8 mode the title, which comes from the file name without .jpg, prints unchanged.
  const std::string kept = "Photo uploaded, title=" + japanese + " \xF0\x9F\x98\x80" + end;
  // In Windows-1252 mode the same title comes out as repeated replacement characters.
  const std::string lost =
      "Photo uploaded, title=\xC2\xBF\xC2\xBF\xC2\xBF\xC2\xBF\xC2\xBF \xC2\xBF" + end;
  const std::string photo = scratch_.Write(japanese + " \xF0\x9F\x98\x80.jpg", "JPEG");
  const struct {
    const char* Name;
    std::string Config;
    // Null leaves CORVANE_TEXT unset for the child.
    const char* Env;  // CORVANE_TEXT; null: unset
    std::vector<std::string> Args;
    // Refers to kept or lost, which outlive the cases array.
    const std::string& Out;
  } cases[] = {
      {"UTF-8 by default", "", nullptr, {}, kept},
      {"config file", "[service]\ntext = cp1252\n", nullptr, {}, lost},
      {"environment over config file", "[service]\ntext = cp1252\n", "utf-8", {}, kept},
      {"environment alone", "[service]\ntext = utf-8\n", "cp1252", {}, lost},
      {"option over environment", "", "cp1252", {"--text", "utf-8"}, kept},
      {"option over both", "[service]\ntext = utf-8\n", "utf-8", {"--text=cp1252"}, lost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteConfig(c.Config);
    std::vector<std::pair<std::string, std::string>> env = {{"CORVANE_TOKEN", writeToken_}};
    if (c.Env) env.emplace_back("CORVANE_TEXT", c.Env);
    Box().ClearCalls();
    const TRunResult result =
        RunCli(Cli(With(ServiceArgs(), With(c.Args, {"--perms", "write", "upload", photo})), env));
    EXPECT_EQ(result.Out, c.Out);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    // What went out does not depend on the mode: the file's name arrived whole.
    std::string photoId;
    for (const auto& call : Box().Calls()) {
      for (const auto& [name, value] : call.Params) {
        if (call.Method == "flickr.photos.getInfo" && name == "photo_id") photoId = value;
      }
    }
    // The stored upload must keep the file name byte for byte, whatever the text mode.
    const auto stored = Box().Uploaded(photoId);
    ASSERT_TRUE(stored.has_value()) << photoId;
    EXPECT_EQ(stored->FileName, japanese + " \xF0\x9F\x98\x80.jpg");
  }
}

// The same upload runs with standard error as a terminal and as a pipe; only the terminal run may
// show the progress bar.
TEST_F(CliTest, UploadShowsProgressOnlyOnATerminal) {
  // A 256 KiB file, large enough to show progress.
  const std::string photo = scratch_.Write("big.jpg", std::string(256 * 1024, 'p'));
  const auto args = With(ServiceArgs(), {"--perms", "write", "upload", photo});
  const std::vector<std::pair<std::string, std::string>> env = {{"CORVANE_TOKEN", writeToken_}};
  TRunOptions options = Cli(args, env);
  options.StderrTerminal = true;
  const TRunResult terminal = RunCli(options);
  const TRunResult pipe = RunCli(Cli(args, env));
  for (const TRunResult* result : {&terminal, &pipe}) {
    EXPECT_TRUE(result->Out.starts_with("Photo uploaded, title=")) << result->Out;
    EXPECT_EQ(result->ExitCode, 0);
  }
  EXPECT_NE(terminal.Err.find("#] 100%  "), std::string::npos) << terminal.Err;
  EXPECT_EQ(pipe.Err, "");
}

// The sandbox command, on port 0, prints its REST, auth and upload URLs first, serves a client
// from another process, and ends with exit 0 on each of SIGINT and SIGTERM.
TEST_F(CliTest, SandboxCommandServesUntilStopped) {
  const TExpected expected =
      Expected(app::FindUserByEmail, Box().SampleEmail(), Session(false, ""));
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    TChildProcess server(kCli, Cli({"sandbox", "--port", "0"}));
    const auto rest = server.ReadLine();
    const auto auth = server.ReadLine();
    const auto upload = server.ReadLine();
    ASSERT_TRUE(rest && auth && upload);
    EXPECT_TRUE(rest->ends_with("/services/rest/")) << *rest;
    EXPECT_TRUE(auth->ends_with("/services/auth/")) << *auth;
    EXPECT_TRUE(upload->ends_with("/services/upload/")) << *upload;

    const TRunResult client =
        RunCli(Cli({"--rest-url", *rest, "--api-key", Box().ApiKey(), "--shared-secret",
                    Box().SharedSecret(), "--no-auth", "find-user", Box().SampleEmail()}));
    EXPECT_EQ(client.Out, expected.Out);
    // A REST URL different from the shared sandbox's shows the client was answered by this server.
    EXPECT_NE(*rest, Box().RestUrl());

    server.Signal(signal);
    const TRunResult stopped = server.Wait();
    EXPECT_FALSE(stopped.TimedOut);
    EXPECT_EQ(stopped.ExitCode, 0) << stopped.Err;
  }
}

}  // namespace
}  // namespace corvane::testing
