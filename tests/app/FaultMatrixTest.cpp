// Every command of the window against every fault of the sandbox, through the
// shared command code, with retries on as the window and the CLI run them:
// each ends in its lines or one "Error: " line, or fails its set-up. Waits are
// recorded, never slept, and stalls are cut short.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "Commands.h"
#include "LoopbackSocket.h"
#include "Sandbox.h"
#include "SandboxClient.h"
#include "ScratchDir.h"

namespace corvane::app {
namespace {

using std::chrono::milliseconds;
using TKind = sandbox::TFault::TKind;
using Lines = std::vector<std::string>;

using TCommandFn = bool (*)(TSession&, TCommandHost&, const std::string&);

const std::string kLea = "lea.martin@example.com";
constexpr int kRetries = 2;  // the window's and the CLI's default
constexpr milliseconds kStall{300};

class RecordingHost : public TCommandHost {
 public:
  void AppendLine(const std::string& line) override { Lines.push_back(line); }
  std::unique_ptr<TDesktopShell> MakeShell() override {
    return std::make_unique<corvane::testing::ScriptedBrowser>();
  }
  void Wait(milliseconds, const std::string& why) override {
    Waits.push_back(why);
    if (OnWait) OnWait();
  }
  app::Lines Lines;
  app::Lines Waits;
  std::function<void()> OnWait;
};

// A command as the matrix runs it: its own requests are the faults' target.
struct TCommandCase {
  const char* Name;
  TCommandFn Command = nullptr;  // none: the login alone
  std::string Input;
  std::string Level;     // the token a command needs, got by an earlier command
  std::string Endpoint;  // of the command's first own request
  std::string Method;
};

bool Login(TSession& Session, TCommandHost& Host, const std::string&) {
  Session.UseAuthentication = true;
  return GetFlickr(Session, Host) != nullptr;
}

const TCommandCase kCommands[] = {
    {"find-user", FindUserByEmail, kLea, "", "rest", "flickr.people.findByEmail"},
    {"contacts", ShowUserContacts, kLea, "", "rest", "flickr.people.findByEmail"},
    {"tags", ShowUserTags, kLea, "", "rest", "flickr.people.findByEmail"},
    {"photos", ShowUserPhotos, kLea, "", "rest", "flickr.people.findByEmail"},
    {"photosets", ShowUserPhotosets, kLea, "", "rest", "flickr.people.findByEmail"},
    {"browse", BrowseCategory, "68", "read", "rest", "flickr.groups.browse"},
    {"upload", UploadPhoto, "", "write", "upload", ""},  // the input is the cell's photo
    {"login", Login, "-", "", "oauth", "request_token"},
};

const std::string kRestFailure =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n\t<err code=\"100\" "
    "msg=\"Invalid API Key (Key has invalid format)\" />\n</rsp>\n";
const std::string kUnavailable =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n\t<err code=\"105\" "
    "msg=\"Service currently unavailable\" />\n</rsp>\n";
const std::string kOlderUploadFailure =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<uploader>\n<status>fail</status>\n"
    "<error>5</error>\n<verbose>Filetype was not recognised</verbose>\n</uploader>\n";

struct TFaultCase {
  const char* Name;
  std::optional<sandbox::TFault> Fault;  // none: the service answers normally
  bool Retryable;
  bool Refused = false;  // the service refuses connections until the first wait
};

const TFaultCase kNoFault = {"no fault", std::nullopt, false};

sandbox::TFault Make(TKind kind, int status = 500, std::string body = {},
                     std::string retryAfter = {}) {
  sandbox::TFault fault;
  fault.Kind = kind;
  fault.Status = status;
  fault.Body = std::move(body);
  fault.RetryAfter = std::move(retryAfter);
  fault.DelayMs = 3000;
  fault.HugeBytes = 12 * 1024 * 1024;
  return fault;
}

const TFaultCase kFaults[] = {
    {"refused", std::nullopt, true, true},
    {"reset mid-answer", Make(TKind::Truncate), true},
    {"stall", Make(TKind::Delay), false},
    {"500", Make(TKind::Status, 500), true},
    {"503 with a body", Make(TKind::Status, 503, "<html><body>Down for a moment</body></html>"),
     true},
    {"429 with Retry-After", Make(TKind::Status, 429, "slow down", "1"), true},
    {"302", Make(TKind::Redirect), false},
    {"truncated XML", Make(TKind::TruncatedXml), false},
    {"malformed XML", Make(TKind::MalformedXml), false},
    {"chunked", Make(TKind::Chunked), false},
    {"many megabytes", Make(TKind::Huge), false},
    {"REST failure", Make(TKind::Status, 200, kRestFailure), false},
    {"code 105", Make(TKind::Status, 200, kUnavailable), true},
    {"older upload failure", Make(TKind::Status, 200, kOlderUploadFailure), false},
};

// What a run ended in: its lines, or the message of its failed set-up.
struct TOutcome {
  app::Lines Lines;
  std::optional<std::string> SetupFailure;
  app::Lines Waits;
};

// One command in a sandbox of its own, the fault given for its first own
// request, Count times.
class TCell {
 public:
  TCell(const TCommandCase& command, const TFaultCase& fault, int count)
      : command_(command), photo_(scratch_.Write("harbour.jpg", "\xFF\xD8\xFF\xE0 a harbour")) {
    if (fault.Refused) {
      // The service comes up while the client waits for its first retry, with
      // the demo application that any sandbox of the default data set has.
      UseDemoApplication(sandbox::TSandbox());
      refusing_.emplace(corvane::testing::LoopbackSocket::Bound(-1));
      port_ = refusing_->Port();
      if (count < kRetries + 1) host_.OnWait = [this] { ComeUp(); };
    } else {
      sandbox_.emplace();
      port_ = sandbox_->Port();
      UseDemoApplication(*sandbox_);
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(port_);
    session_.RestBaseUrl = base + "/services/rest/";
    session_.AuthBaseUrl = base + "/services/auth/";
    session_.UploadUrl = base + "/services/upload/";
    session_.Signing = fsOAuth;
    session_.UseAuthentication = false;
    session_.Retries = kRetries;
    session_.StallTimeout = kStall;

    // A command that needs a token gets it from an earlier command; with the
    // service down, it logs in itself.
    if (!command_.Level.empty()) {
      session_.UseAuthentication = true;
      session_.AuthLevel = command_.Level;
      if (sandbox_) {
        RecordingHost before;
        if (!GetFlickr(session_, before)) throw std::runtime_error("no token for the cell");
      }
    }
    if (fault.Fault) {
      sandbox::TFault given = *fault.Fault;
      given.Endpoint = command_.Endpoint;
      given.Method = command_.Method;
      given.Count = count;
      sandbox_->AddFault(given);
    }
  }

  TOutcome Run() {
    TOutcome outcome;
    try {
      command_.Command(session_, host_, command_.Input.empty() ? photo_ : command_.Input);
    } catch (const std::exception& failure) {
      outcome.SetupFailure = failure.what();
    }
    outcome.Lines = host_.Lines;
    outcome.Waits = host_.Waits;
    return outcome;
  }

  int Port() const { return port_; }

 private:
  void UseDemoApplication(const sandbox::TSandbox& sandbox) {
    session_.ApiKey = sandbox.ApiKey();
    session_.SharedSecret = sandbox.SharedSecret();
  }

  void ComeUp() {
    if (sandbox_) return;
    refusing_.reset();
    sandbox_.emplace(sandbox::TOptions{.Port = port_});
  }

  const TCommandCase& command_;
  corvane::testing::ScratchDir scratch_;
  std::string photo_;
  std::optional<corvane::testing::LoopbackSocket> refusing_;
  std::optional<sandbox::TSandbox> sandbox_;
  int port_ = 0;
  TSession session_;
  RecordingHost host_;
};

bool IsUpload(const TCommandCase& command) {
  return command.Endpoint == "upload";
}
bool IsLogin(const TCommandCase& command) {
  return command.Endpoint == "oauth";
}

// The lines of a run without faults; a command that needs a token and logs
// in itself says so first.
const Lines& Normal(const TCommandCase& command) {
  static std::map<std::string, Lines> normal;
  auto& lines = normal[command.Name];
  if (lines.empty()) {
    TCell cell(command, kNoFault, 0);
    const TOutcome outcome = cell.Run();
    EXPECT_FALSE(outcome.SetupFailure) << *outcome.SetupFailure;
    lines = outcome.Lines;
  }
  return lines;
}

// Text as a regular expression that matches it alone.
std::string Literal(const std::string& text) {
  static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, kSpecial, R"(\$&)");
}

// A pattern of the message a fault ends a command with when the command does
// not try again or runs out of tries; empty when the command copes with it.
std::string FailureOf(const TCommandCase& command, const TFaultCase& fault, int port) {
  const std::string where = Literal("127.0.0.1:" + std::to_string(port));
  const std::string notAToken = Literal(
      "The service's request token answer lacks oauth_token, oauth_token_secret or "
      "oauth_callback_confirmed=true");
  const std::string incomplete =
      Literal(R"(Incomplete answer of the service: no </rsp> closes <rsp stat="ok">)");
  const std::map<std::string, std::string> messages = {
      {"refused", "Could not connect to " + where + ": Connection refused"},
      {"reset mid-answer",
       "Could not receive from " + where + ": transfer closed with [0-9]+ bytes remaining to read"},
      {"stall", "Could not receive from " + where + ": no data moved for 300 ms"},
      {"500", Literal("HTTP/1.1 500 Internal Server Error")},
      {"503 with a body", Literal("HTTP/1.1 503 Service Unavailable")},
      {"429 with Retry-After", Literal("HTTP/1.1 429 Too Many Requests")},
      {"302", Literal("HTTP/1.1 302 Found")},
      // The upload's answer is cut inside its success marker.
      {"truncated XML", IsLogin(command) ? notAToken
                        : IsUpload(command)
                            ? Literal(R"(Not an answer of the service: "<?xml version="1.0" )"
                                      R"(encoding="utf-8" ?> <rsp stat=")")
                            : incomplete},
      {"malformed XML", IsLogin(command) ? notAToken : incomplete},
      {"REST failure",
       IsLogin(command) ? notAToken : Literal("100=Invalid API Key (Key has invalid format)")},
      {"code 105", IsLogin(command) ? notAToken : Literal("105=Service currently unavailable")},
      {"older upload failure",
       IsLogin(command) ? notAToken : Literal("5=Filetype was not recognised")},
  };
  const auto found = messages.find(fault.Name);
  return found == messages.end() ? "" : found->second;
}

struct TMatrixCase {
  const TCommandCase* Command;
  const TFaultCase* Fault;
  int Count;  // how many requests meet the fault
};

class FaultMatrixTest : public ::testing::TestWithParam<TMatrixCase> {};

TEST_P(FaultMatrixTest, EndsInTheWindowsLines) {
  const TCommandCase& command = *GetParam().Command;
  const TFaultCase& fault = *GetParam().Fault;
  const int count = GetParam().Count;
  TCell cell(command, fault, count);
  const TOutcome outcome = cell.Run();

  const bool refused = fault.Refused;
  // An upload whose body went out is never sent again.
  const bool retried = fault.Retryable && (!IsUpload(command) || refused);
  const bool outlasts = retried && count < kRetries + 1;
  const std::string failure = FailureOf(command, fault, cell.Port());
  const std::size_t waits = retried ? std::min(count, kRetries) : 0;

  EXPECT_EQ(outcome.Waits.size(), waits) << ::testing::PrintToString(outcome.Waits);
  for (const auto& why : outcome.Waits) {
    EXPECT_TRUE(std::regex_match(why, std::regex("retrying in [0-9]+ s: .+"))) << why;
  }
  if (failure.empty() || outlasts) {
    Lines expected = Normal(command);
    // With the service down, a command that needs a token logs in itself.
    if (refused && !command.Level.empty()) expected.insert(expected.begin(), "Updated token");
    EXPECT_FALSE(outcome.SetupFailure) << *outcome.SetupFailure;
    EXPECT_EQ(outcome.Lines, expected);
    return;
  }
  // With the service down, the login of a command that needs a token fails.
  if (IsLogin(command) || (refused && !command.Level.empty())) {
    ASSERT_TRUE(outcome.SetupFailure) << ::testing::PrintToString(outcome.Lines);
    EXPECT_TRUE(std::regex_match(*outcome.SetupFailure, std::regex(failure)))
        << *outcome.SetupFailure;
    EXPECT_TRUE(outcome.Lines.empty()) << ::testing::PrintToString(outcome.Lines);
    return;
  }
  EXPECT_FALSE(outcome.SetupFailure) << *outcome.SetupFailure;
  ASSERT_EQ(outcome.Lines.size(), 2u) << ::testing::PrintToString(outcome.Lines);
  EXPECT_TRUE(std::regex_match(outcome.Lines[0], std::regex("Error: " + failure)))
      << outcome.Lines[0];
  EXPECT_EQ(outcome.Lines[1], Separator);
}

std::vector<TMatrixCase> AllCells() {
  std::vector<TMatrixCase> cells;
  for (const auto& command : kCommands) {
    for (const auto& fault : kFaults) {
      // A retryable fault also meets fewer requests than the tries.
      if (fault.Retryable) cells.push_back({&command, &fault, 1});
      cells.push_back({&command, &fault, fault.Retryable ? kRetries + 1 : 1});
    }
  }
  return cells;
}

std::string CellName(const ::testing::TestParamInfo<TMatrixCase>& info) {
  std::string name = std::string(info.param.Command->Name) + "_" + info.param.Fault->Name + "_" +
                     std::to_string(info.param.Count);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrixTest, ::testing::ValuesIn(AllCells()), CellName);

}  // namespace
}  // namespace corvane::app
