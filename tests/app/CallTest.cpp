// `corvane call` as the app runs it: arguments, login level, refusal before
// sending, and the answer written as the service sent it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Call.h"
#include "LoopbackServer.h"
#include "ManyPhotos.h"
#include "Sandbox.h"
#include "SandboxClient.h"
#include "SandboxSession.h"
#include "ScratchDir.h"

namespace corvane::app {
namespace {

using corvane::testing::ScriptedBrowser;
using Lines = std::vector<std::string>;

// The user the tests look up and search by in the default data set.
constexpr const char* kLeaNsid = "49503187524@N01";
// A user of the default data set without photos of their own.
constexpr const char* kMarcNsid = "84930215968@N04";

// Collects the lines the app would report, and hands out a scripted browser that always
// authorizes, so GetFlickr's login completes with nobody at the keyboard.
class RecordingHost : public TCommandHost {
 public:
  void AppendLine(const std::string& line) override { Lines.push_back(line); }
  std::unique_ptr<TDesktopShell> MakeShell() override {
    return std::make_unique<ScriptedBrowser>(ScriptedBrowser::TDecision::Authorize);
  }
  std::vector<std::string> Lines;
};

// Cases of ParseCallArgument: the value may hold further '=', be empty, contain spaces, percent
// signs, plus, ampersand or raw bytes (0xFF included); an empty name, a missing '=' and an empty
// argument are refused, marked by a null Name.
const struct {
  const char* Argument;
  const char* Name;  // nullptr: refused
  const char* Value;
} kArguments[] = {
    {"user_id=12@N01", "user_id", "12@N01"},
    {"text=a=b=c", "text", "a=b=c"},
    {"text=", "text", ""},
    {"a b=c d", "a b", "c d"},
    {"q=%41+&", "q", "%41+&"},
    {"t\xC3\xA9=\xE6\x97\xA5\xFF", "t\xC3\xA9", "\xE6\x97\xA5\xFF"},
    {"=value", nullptr, nullptr},
    {"novalue", nullptr, nullptr},
    {"", nullptr, nullptr},
};

TEST(CallArgumentTest, SplitsAtTheFirstEquals) {
  for (const auto& c : kArguments) {
    SCOPED_TRACE(c.Argument);
    if (!c.Name) {
      EXPECT_THROW(ParseCallArgument(c.Argument), Exception);
      continue;
    }
    const TFlickrParam param = ParseCallArgument(c.Argument);
    EXPECT_EQ(param.Name, c.Name);
    EXPECT_EQ(param.Value, c.Value);
  }
}

TEST(CallArgumentTest, KeepsTheOrderGiven) {
  // A repeated name is kept in place; joining all six fields checks the order in one assertion.
  const auto params = ParseCallArguments({"b=1", "a=2", "b=3"});
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[0].Name + params[0].Value + params[1].Name + params[1].Value + params[2].Name +
                params[2].Value,
            "b1a2b3");
}

// Each case gives the session's level before RaiseLoginLevel and the one expected after: the level
// rises to what the method needs, a higher level stays (delete for photosets.create), and a
// session without authentication or an unknown method keeps its level.
const struct {
  const char* Method;
  bool UseAuthentication;
  const char* Level;  // the session's before
  const char* Raised;
} kLevels[] = {
    {"flickr.photos.search", true, "read", "read"},
    {"flickr.contacts.getList", true, "read", "read"},
    {"flickr.photosets.create", true, "read", "write"},
    {"flickr.photos.delete", true, "write", "delete"},
    {"flickr.photosets.create", true, "delete", "delete"},
    {"flickr.photos.delete", false, "read", "read"},
    {"flickr.no.such.method", true, "read", "read"},
};

TEST(CallLevelTest, RaisesTheSessionToWhatTheMethodNeeds) {
  for (const auto& c : kLevels) {
    SCOPED_TRACE(c.Method);
    TSession session;
    session.UseAuthentication = c.UseAuthentication;
    session.AuthLevel = c.Level;
    RaiseLoginLevel(session, c.Method);
    EXPECT_EQ(session.AuthLevel, c.Raised);
  }
  // An empty level means the method needs no login.
  EXPECT_EQ(LoginLevelFor("flickr.photos.search"), "");
  EXPECT_EQ(LoginLevelFor("flickr.blogs.postPhoto"), "write");
}

class CallTest : public ::testing::Test {
 protected:
  // Sandbox is declared before Session, so it is built first and SandboxSession can take its URLs.
  CallTest() : Session(SandboxSession(Sandbox)) {}

  // Logs in through the scripted browser at the given signing and level, then clears the host
  // lines and the sandbox's log so each test sees only its own calls.
  void LogIn(TFlickrSigning Signing, const std::string& Level) {
    Session.Signing = Signing;
    Session.UseAuthentication = true;
    Session.AuthLevel = Level;
    ASSERT_NE(GetFlickr(Session, Host), nullptr);
    ASSERT_FALSE(Session.Token.empty());
    Host.Lines.clear();
    Sandbox.ClearCalls();
  }

  bool Run(const TCallRequest& Request) { return RunCall(Session, Host, Request, Out); }

  // The REST calls of a method the sandbox logged, leaving out the login's.
  std::vector<sandbox::TCallRecord> CallsOf(const std::string& Method) const {
    std::vector<sandbox::TCallRecord> calls;
    for (const auto& call : Sandbox.Calls()) {
      if (call.Method == Method) calls.push_back(call);
    }
    return calls;
  }

  sandbox::TSandbox Sandbox;
  RecordingHost Host;
  TSession Session;
  std::ostringstream Out;
};

// Values that would be misread unless encoded and signed exactly: spaces, '&', '=', '+', a literal
// %2B, multibyte UTF-8 up to four bytes, an empty value, and '?' with '#'.
const std::vector<std::pair<std::string, std::string>> kOddValues = {
    {"note_space", "two words"},
    {"note_amp", "a&b"},
    {"note_equals", "a=b=c"},
    {"note_plus", "1+1 %2B"},
    {"note_utf8", "L\xC3\xA9\x61 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7"},
    {"note_empty", ""},
    {"note_query", "?x=1#frag"},
};

TEST_F(CallTest, OddValuesReachTheServiceByteForByteUnderBothSignings) {
  for (const TFlickrSigning signing : {fsLegacy, fsOAuth}) {
    SCOPED_TRACE(signing == fsLegacy ? "legacy" : "oauth");
    // The token is cleared so each round logs in afresh under its own signing.
    Session.Token.clear();
    Session.TokenSecret.clear();
    LogIn(signing, "read");
    std::vector<std::string> arguments{std::string("user_id=") + kLeaNsid};
    for (const auto& [name, value] : kOddValues) arguments.push_back(name + "=" + value);
    Out.str("");
    ASSERT_TRUE(Run({"flickr.photos.search", ParseCallArguments(arguments)})) << Host.Lines[0];
    const auto calls = CallsOf("flickr.photos.search");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Scheme, signing == fsLegacy ? "legacy" : "oauth");
    // Every odd name occurs once, so turning the sent pairs into a map loses nothing.
    const std::map<std::string, std::string> sent(calls[0].Params.begin(), calls[0].Params.end());
    for (const auto& [name, value] : kOddValues) {
      ASSERT_EQ(sent.count(name), 1u) << name;
      EXPECT_EQ(sent.at(name), value) << name;
    }
    // The search answer is written as the service's XML.
    EXPECT_NE(Out.str().find("<photos page=\"1\""), std::string::npos) << Out.str();
  }
}

TEST_F(CallTest, MethodWithoutATypedReaderIsWrittenAsSent) {
  // The expected bytes come from a direct unauthenticated call; RunCall must write them unchanged,
  // adding a newline only when the answer lacks one.
  const auto client = testing::MakeClient(Sandbox);
  const std::string expected = client->CallMethod(
      "flickr.reflection.getMethodInfo", {{"method_name", "flickr.photos.search"}}, faNone);
  ASSERT_TRUE(Run({"flickr.reflection.getMethodInfo",
                   ParseCallArguments({"method_name=flickr.photos.search"})}));
  EXPECT_EQ(Out.str(), expected.ends_with('\n') ? expected : expected + "\n");
  EXPECT_TRUE(Host.Lines.empty());
}

// What the session can hold, and the calls it cannot make.
const struct {
  const char* Name;
  const char* Level;  // the token's; "" for no login
  const char* Method;
  const char* Error;
} kRefusals[] = {
    {"no login, read needed", "", "flickr.contacts.getList",
     "Error: Not enough permissions to run flickr.contacts.getList (read required)"},
    {"no login, delete needed", "", "flickr.photos.delete",
     "Error: Not enough permissions to run flickr.photos.delete (delete required)"},
    {"read token, write needed", "read", "flickr.photosets.create",
     "Error: Not enough permissions to run flickr.photosets.create (write required)"},
    {"write token, delete needed", "write", "flickr.photos.delete",
     "Error: Not enough permissions to run flickr.photos.delete (delete required)"},
};

TEST_F(CallTest, RefusesWhatTheHeldLevelCannotCallBeforeSending) {
  for (const auto& c : kRefusals) {
    SCOPED_TRACE(c.Name);
    Session.Token.clear();
    Session.UseAuthentication = false;
    std::unique_ptr<TFlickr> client;
    // An empty level means no login: UseAuthentication stays false and the client is made without
    // a token.
    if (*c.Level) {
      LogIn(fsLegacy, c.Level);
      // GetFlickr runs again on the logged-in session, so its lines and calls are cleared again
      // before the check.
      client = GetFlickr(Session, Host);
      Host.Lines.clear();
      Sandbox.ClearCalls();
    } else {
      client = GetFlickr(Session, Host);
    }
    ASSERT_NE(client, nullptr);
    Out.str("");
    // CallWith on the client does not raise the level, so the held one is checked: one error line,
    // no request, nothing written.
    EXPECT_FALSE(CallWith(*client, Host, {c.Method, {{"photo_id", "1"}}}, Out));
    EXPECT_EQ(Host.Lines, Lines{c.Error});
    EXPECT_TRUE(Sandbox.Calls().empty());
    EXPECT_EQ(Out.str(), "");
    Host.Lines.clear();
  }
}

TEST_F(CallTest, SessionWithoutLoginIsRefusedBeforeSending) {
  // The fixture's session was never logged in, so the refusal comes before any request.
  EXPECT_FALSE(Run({"flickr.photos.delete", {{"photo_id", "1"}}}));
  EXPECT_EQ(Host.Lines,
            Lines{"Error: Not enough permissions to run flickr.photos.delete (delete required)"});
  EXPECT_TRUE(Sandbox.Calls().empty());
}

TEST_F(CallTest, LogsInAtTheLevelTheMethodNeeds) {
  // A read token already covers the method, so the token and level must stay as they are.
  LogIn(fsLegacy, "read");
  // groups.browse needs read; a read token is enough and is kept.
  const std::string token = Session.Token;
  ASSERT_TRUE(Run({"flickr.groups.browse", {{"cat_id", "0"}}}));
  EXPECT_EQ(Session.Token, token);
  EXPECT_EQ(Session.AuthLevel, "read");
  EXPECT_EQ(CallsOf("flickr.groups.browse").size(), 1u);
}

TEST_F(CallTest, FailureAnswerIsOneErrorLine) {
  // A failure answer becomes a single "Error: code=message" line and nothing is written to Out.
  EXPECT_FALSE(Run({"flickr.people.getInfo", {{"user_id", "0@N00"}}}));
  EXPECT_EQ(Host.Lines, Lines{"Error: 1=User not found"});
  EXPECT_EQ(Out.str(), "");
}

TEST_F(CallTest, UnknownMethodGoesOutAndTheServiceAnswers) {
  // An unknown method is not refused locally; it is sent and the service's error 112 is reported.
  EXPECT_FALSE(Run({"flickr.no.such.method", {}}));
  EXPECT_EQ(Host.Lines, Lines{"Error: 112=Method \"flickr.no.such.method\" not found"});
  EXPECT_EQ(CallsOf("flickr.no.such.method").size(), 1u);
}

TEST_F(CallTest, JsonAsksForTheJsonFormat) {
  // The caller's own format and nojsoncallback must be replaced, not repeated: the sent parameters
  // end with format=json and nojsoncallback=1, and format occurs once.
  TCallRequest request{"flickr.people.getInfo",
                       {{"user_id", kLeaNsid}, {"format", "rest"}, {"nojsoncallback", "0"}}};
  request.Json = true;
  Run(request);
  const auto calls = CallsOf("flickr.people.getInfo");
  ASSERT_EQ(calls.size(), 1u);
  const std::vector<std::pair<std::string, std::string>> tail(calls[0].Params.end() - 2,
                                                              calls[0].Params.end());
  EXPECT_EQ(tail, (std::vector<std::pair<std::string, std::string>>{{"format", "json"},
                                                                    {"nojsoncallback", "1"}}));
  int formats = 0;
  for (const auto& [name, value] : calls[0].Params) formats += name == "format";
  EXPECT_EQ(formats, 1);
}

TEST_F(CallTest, AllWritesEveryItemOfEveryPageAsAJsonLine) {
  corvane::testing::ScratchDir scratch;
  sandbox::TOptions options;
  options.DataFile =
      corvane::testing::WriteManyPhotos(scratch, CORVANE_SANDBOX_DATA, 1234, kMarcNsid);
  sandbox::TSandbox many(options);
  Session.RestBaseUrl = many.RestUrl();
  TCallRequest request{"flickr.photos.search", {{"user_id", kMarcNsid}}};
  request.All = true;
  ASSERT_TRUE(Run(request)) << Host.Lines[0];
  std::istringstream lines(Out.str());
  std::set<std::string> ids;
  int count = 0;
  // Each line must be one JSON object; the id set catches items repeated across pages.
  for (std::string line; std::getline(lines, line); ++count) {
    const auto item = nlohmann::json::parse(line);
    ASSERT_TRUE(item.is_object()) << line;
    EXPECT_EQ(item["owner"], kMarcNsid);
    EXPECT_TRUE(item["title"].get<std::string>().starts_with("Photo ")) << line;
    ids.insert(item["id"].get<std::string>());
  }
  EXPECT_EQ(count, 1234);
  EXPECT_EQ(ids.size(), 1234u);
  // The session never logs in here, so the second sandbox logs only the page calls, three for 1234
  // items.
  EXPECT_EQ(many.Calls().size(), 3u);
}

TEST_F(CallTest, AllRefusesAMethodThatIsNotPaged) {
  TCallRequest request{"flickr.people.getInfo", {{"user_id", kLeaNsid}}};
  request.All = true;
  // Refused before sending: the sandbox logs no call.
  EXPECT_FALSE(Run(request));
  EXPECT_EQ(Host.Lines, Lines{"Error: flickr.people.getInfo is not paged; --all walks only the "
                              "pages of a listing"});
  EXPECT_TRUE(Sandbox.Calls().empty());
}

TEST_F(CallTest, AllReportsAFailureAnswer) {
  TCallRequest request{"flickr.photos.search", {{"user_id", "0@N00"}}};
  request.All = true;
  EXPECT_FALSE(Run(request));
  // The service's failure on the first page ends the walk with its error line and no output.
  EXPECT_EQ(Host.Lines, Lines{"Error: 2=Unknown user"});
  EXPECT_EQ(Out.str(), "");
}

// JSON answers come from a loopback stand-in, so that --json is checked on
// exactly the bytes a service sends.
const struct {
  const char* Name;
  TTextMode Mode;
  std::string Body;
  bool Succeeds;
  std::string Written;  // to Out
  Lines HostLines;
} kJsonAnswers[] = {
    {"success passes unchanged",
     tmCp1252,
     R"({"person":{"id":"1","username":{"_content":"l\u00e9a \"x\""}},"stat":"ok"})",
     true,
     std::string(R"({"person":{"id":"1","username":{"_content":"l\u00e9a \"x\""}},"stat":"ok"})") +
         "\n",
     {}},
    {"raw UTF-8 passes unchanged",
     tmCp1252,
     "{\"t\":\"\xC3\xA9\xE6\x97\xA5\",\"stat\":\"ok\"}\n",
     true,
     "{\"t\":\"\xC3\xA9\xE6\x97\xA5\",\"stat\":\"ok\"}\n",
     {}},
    {"failure, Windows-1252 session",
     tmCp1252,
     R"({"stat":"fail","code":98,"message":"Caf\u00e9 ferm\u00e9"})",
     false,
     "",
     {"Error: 98=Caf\xE9 ferm\xE9"}},
    {"failure, UTF-8 session",
     tmUtf8,
     R"({"stat":"fail","code":98,"message":"Caf\u00e9"})",
     false,
     "",
     {"Error: 98=Caf\xC3\xA9"}},
    {"failure in the callback form",
     tmUtf8,
     R"(jsonFlickrApi({"stat":"fail","code":"1","message":"Not found"}))",
     false,
     "",
     {"Error: 1=Not found"}},
};

TEST(CallJsonTest, AnswerIsWrittenUnchangedAndFailuresReported) {
  for (const auto& c : kJsonAnswers) {
    SCOPED_TRACE(c.Name);
    corvane::testing::LoopbackServer server([&](const corvane::testing::TRawRequest&) {
      return corvane::testing::HttpAnswer(c.Body, "Content-Type: application/json\r\n");
    });
    TFlickr client("0123456789abcdef0123456789abcdef", "fedcba9876543210");
    // The client is pointed at the loopback server, so each case answers with its Body exactly.
    client.RestBaseUrl = server.Url("/services/rest/");
    client.TextMode = c.Mode;
    RecordingHost host;
    std::ostringstream out;
    TCallRequest request{"flickr.people.getInfo", {{"user_id", "1"}}};
    request.Json = true;
    EXPECT_EQ(CallWith(client, host, request, out), c.Succeeds);
    EXPECT_EQ(out.str(), c.Written);
    EXPECT_EQ(host.Lines, c.HostLines);
    // Every case, failures included, must send format=json and nojsoncallback=1.
    EXPECT_EQ(server.Only().Param("format"), "json");
    EXPECT_EQ(server.Only().Param("nojsoncallback"), "1");
  }
}

}  // namespace
}  // namespace corvane::app
