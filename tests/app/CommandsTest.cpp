/*
 * Runs each command function against a sandbox service made fresh for every test, through a host
 * that records lines, browser logins, upload progress and waits. The parameterised cases check a
 * command's exact lines, that a separator always follows them, that success means no "Error: "
 * line, and which REST methods were called in order. The other tests follow the session's token
 * across commands and login levels, and how set-up failures, upload faults, retries and pacing
 * show up. CommandsTest::Forget clears lines and recorded calls between steps but keeps the
 * session's token.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "Sandbox.h"
#include "SandboxClient.h"
#include "SandboxSession.h"
#include "ScratchDir.h"

namespace corvane::app {
namespace {

using corvane::testing::RestMethods;
using corvane::testing::ScratchDir;
using corvane::testing::ScriptedBrowser;
using Lines = std::vector<std::string>;

// Users of the sandbox's default data set.
const std::string kLea = "lea.martin@example.com";     // photos, contacts, tags, two sets
const std::string kNobody = "noe.nobody@example.com";  // none of these

// Texts arrive as Windows-1252 bytes.
const std::string kLeaName =
    "l\xE9"
    "a.martin";

// MakeShell hands each new client a ScriptedBrowser that acts on Decision and keeps its log, so a
// test can count logins afterwards. AppendLine, UploadProgress and Wait only record what they
// receive.
class RecordingHost : public TCommandHost {
 public:
  void AppendLine(const std::string& line) override { Lines.push_back(line); }
  std::unique_ptr<TDesktopShell> MakeShell() override {
    // Decision is read when the shell is made, so changing it affects only shells made afterwards.
    auto shell = std::make_unique<ScriptedBrowser>(Decision);
    Browsers.push_back(shell->Log());
    return shell;
  }
  void UploadProgress(std::uint64_t sent, std::uint64_t total) override {
    Progress.emplace_back(sent, total);
  }
  // The wait is recorded and never slept, which lets the pacing test ask for a 3600 s wait and
  // still finish at once.
  void Wait(std::chrono::milliseconds, const std::string& why) override { Waits.push_back(why); }

  // How many client objects ran the browser login.
  int Logins() const {
    // A shell that was made but never opened a URL did not log in, so it is not counted.
    return static_cast<int>(std::count_if(Browsers.begin(), Browsers.end(), [](const auto& log) {
      return !log->OpenedUrls.empty();
    }));
  }

  ScriptedBrowser::TDecision Decision = ScriptedBrowser::TDecision::Authorize;
  std::vector<std::string> Lines;
  std::vector<std::shared_ptr<ScriptedBrowser::TLog>> Browsers;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> Progress;
  std::vector<std::string> Waits;
};

// A fresh sandbox per test, so that tokens and uploads never leak between them.
class CommandsTest : public ::testing::Test {
 protected:
  // Sandbox is declared before Session, so it is built first and already exists when
  // SandboxSession reads it.
  CommandsTest() : Session(SandboxSession(Sandbox)) {}

  // Gets a token at Level as a previous command would have, then forgets
  // what that wrote and called.
  void LogIn(const std::string& Level) {
    Session.UseAuthentication = true;
    Session.AuthLevel = Level;
    ASSERT_NE(GetFlickr(Session, Host), nullptr);
    ASSERT_FALSE(Session.Token.empty());
    // Only the token survives, so the command under test starts with a clean record of lines and
    // calls.
    Forget();
  }

  // Waits, Progress, Browsers and the session itself are left as they are; a test that checks
  // waits clears them itself.
  void Forget() {
    Host.Lines.clear();
    Sandbox.ClearCalls();
  }

  sandbox::TSandbox Sandbox;
  RecordingHost Host;
  TSession Session;
};

// True when any line begins with "Error: ", the form each command uses to report a failure.
bool HasErrorLine(const Lines& lines) {
  return std::any_of(lines.begin(), lines.end(),
                     [](const std::string& line) { return line.starts_with("Error: "); });
}

// PadRight adds spaces up to Width and returns longer text whole. Width counts bytes, so "caf\xE9"
// (4 bytes) gets one space to reach 5, and width 0 leaves the text as it is.
TEST(PadRightTest, FillsToTheWidthAndNeverCuts) {
  const struct {
    std::string Text;
    std::size_t Width;
    std::string Expected;
  } cases[] = {
      {"ID", 15, "ID             "},
      {"", 3, "   "},
      {"123456789012345", 15, "123456789012345"},
      {"12345678901234567890", 15, "12345678901234567890"},
      {"abc", 0, "abc"},
      {"caf\xE9", 5, "caf\xE9 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PadRight(c.Text, c.Width), c.Expected) << '"' << c.Text << "\" to " << c.Width;
  }
}

using TCommand = bool (*)(TSession&, TCommandHost&, const std::string&);

// One row of the parameterised table; Name also becomes the test's name through the lambda at the
// end of the instantiation.
struct CommandCase {
  CommandCase(const char* Name, TCommand Command, std::string Input, Lines Expected, Lines Methods,
              bool NeedsToken = false, std::optional<sandbox::TFault> Fault = std::nullopt)
      : Name(Name),
        Command(Command),
        Input(std::move(Input)),
        Expected(std::move(Expected)),
        Methods(std::move(Methods)),
        NeedsToken(NeedsToken),
        Fault(std::move(Fault)) {}

  const char* Name;
  TCommand Command;
  std::string Input;
  Lines Expected;   // without the separator
  Lines Methods;    // the REST calls, in order
  bool NeedsToken;  // run with a read token held from an earlier command
  // When set, added to the sandbox before the command runs.
  std::optional<sandbox::TFault> Fault;
};

// Body served with status 200 in place of the normal answer to Method.
sandbox::TFault Answer(const std::string& Method, const std::string& Body) {
  // With status 200, the client reads Body as the service's own answer. A failure inside it
  // therefore becomes a "code=message" error line, not an HTTP status line.
  sandbox::TFault fault;
  fault.Kind = sandbox::TFault::TKind::Status;
  fault.Method = Method;
  fault.Status = 200;
  fault.Body = Body;
  return fault;
}

// A failure answer served in place of the normal one.
sandbox::TFault Unavailable(const std::string& Method) {
  // Gives the line "Error: 105=Service currently unavailable" wherever the named method's answer
  // is used.
  return Answer(Method,
                "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                "<rsp stat=\"fail\">\n\t<err code=\"105\" msg=\"Service currently unavailable\" "
                "/>\n</rsp>\n");
}

// The connection to a request for Method (any request when empty) closes unanswered.
sandbox::TFault Closed(const std::string& Method) {
  // A Close fault needs no status or body; the connection is dropped instead of answered.
  sandbox::TFault fault;
  fault.Kind = sandbox::TFault::TKind::Close;
  fault.Method = Method;
  return fault;
}

// Each case gets its own fixture, so each has its own sandbox and session.
class CommandLinesTest : public CommandsTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLinesTest, WritesItsLinesThenTheSeparator) {
  const CommandCase& c = GetParam();
  if (c.NeedsToken) LogIn("read");
  if (c.Fault) Sandbox.AddFault(*c.Fault);

  // The command's return value should be false exactly when it wrote an error line.
  const bool succeeded = c.Command(Session, Host, c.Input);

  Lines expected = c.Expected;
  // The separator ends every run, even one that writes nothing else (NoTags) or stops at an error.
  expected.push_back(Separator);
  EXPECT_EQ(Host.Lines, expected);
  // In FindUserWhoseProfileFails, for example, two good lines come before the error line, and the
  // command still returns false.
  EXPECT_EQ(succeeded, !HasErrorLine(c.Expected));

  Lines methods;
  // When a token is held, every command first checks it with flickr.auth.checkToken before its own
  // calls.
  if (c.NeedsToken) methods.push_back("flickr.auth.checkToken");
  methods.insert(methods.end(), c.Methods.begin(), c.Methods.end());
  EXPECT_EQ(RestMethods(Sandbox), methods);
}

const std::string kFind = "flickr.people.findByEmail";
const std::string kProfile = "flickr.people.getInfo";
const std::string kPhotoInfo = "flickr.photos.getInfo";
const std::string kSetPhotos = "flickr.photosets.getPhotos";
const std::string kBrowse = "flickr.groups.browse";

// A search answer whose page and page count are not numbers.
const std::string kPagingNotANumber =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n"
    "<photos page=\"x\" pages=\"\" perpage=\"100\" total=\"1\">\n"
    "\t<photo id=\"52871634091457204\" owner=\"49503187524@N01\" secret=\"5e2b1f0c7a\" "
    "server=\"65535\" title=\"Night &amp; Day\" ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" />\n"
    "</photos>\n</rsp>\n";

// The ID column is padded to 15 bytes, then " - ": "ID" becomes "ID" plus 14 spaces before "-",
// and 17-digit photo ids run past the column uncut. When a call fails mid-listing, the lines
// already written stay and the error line follows with no later call. Page and pages that are not
// numbers print as -1, while PerPage and Total still come through. Browse cases need a read token.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandLinesTest,
    ::testing::Values(
        CommandCase{"FindKnownUser",
                    FindUserByEmail,
                    kLea,
                    {"Id      : 49503187524@N01", "Username: " + kLeaName,
                     "Realname: L\xE9"
                     "a \"Lou\" Martin",
                     "Location: Saint-\xC9tienne & Lyon <France>"},
                    {kFind, kProfile}},
        CommandCase{"FindUserWithEmptyLocation",
                    FindUserByEmail,
                    kNobody,
                    {"Id      : 61728394051@N02", "Username: nobody_here",
                     "Realname: No\xE9 Nobody", "Location: "},
                    {kFind, kProfile}},
        CommandCase{"FindUnknownAddress",
                    FindUserByEmail,
                    "nobody@nowhere.example",
                    {"Error: 1=User not found"},
                    {kFind}},
        CommandCase{"FindUserWhoseProfileFails",
                    FindUserByEmail,
                    kLea,
                    {"Id      : 49503187524@N01", "Username: " + kLeaName,
                     "Error: 105=Service currently unavailable"},
                    {kFind, kProfile},
                    false,
                    Unavailable(kProfile)},
        CommandCase{"ContactsWithIdsOfFifteenCharacters",
                    ShowUserContacts,
                    kLea,
                    {"ID              - USERNAME", "73829104857@N03 - ana_souza",
                     "84930215968@N04 - marc.oneil", "61728394051@N02 - nobody_here"},
                    {kFind, "flickr.contacts.getPublicList"}},
        CommandCase{"NoContacts",
                    ShowUserContacts,
                    kNobody,
                    {"ID              - USERNAME"},
                    {kFind, "flickr.contacts.getPublicList"}},
        CommandCase{
            "ContactsOfUnknownAddress", ShowUserContacts, "", {"Error: 1=User not found"}, {kFind}},
        CommandCase{"Tags",
                    ShowUserTags,
                    kLea,
                    {"bluehour", "caf\xE9", "lyon", "market", "night", "pontrivi\xE8re"},
                    {kFind, "flickr.tags.getListUser"}},
        CommandCase{"NoTags", ShowUserTags, kNobody, {}, {kFind, "flickr.tags.getListUser"}},
        CommandCase{
            "PhotosWithLazyTitles",
            ShowUserPhotos,
            kLea,
            {"Page   : 1", "Pages  : 1", "PerPage: 100", "Total  : 4", "ID              - TITLE",
             "52871634091457204 - Night & Day", "52871634091457203 - March\xE9 d'Al\xE8s",
             "52871634091457202 - Caf\xE9 cr\xE8me",
             "52871634091457201 - Pont & rivi\xE8re <au soir>"},
            {kFind, "flickr.photos.search", kPhotoInfo, kPhotoInfo}},
        CommandCase{
            "NoPhotos",
            ShowUserPhotos,
            kNobody,
            {"Page   : 1", "Pages  : 0", "PerPage: 100", "Total  : 0", "ID              - TITLE"},
            {kFind, "flickr.photos.search"}},
        CommandCase{
            "PhotosWhoseTitleCallFails",
            ShowUserPhotos,
            kLea,
            {"Page   : 1", "Pages  : 1", "PerPage: 100", "Total  : 4", "ID              - TITLE",
             "52871634091457204 - Night & Day", "Error: 105=Service currently unavailable"},
            {kFind, "flickr.photos.search", kPhotoInfo},
            false,
            Unavailable(kPhotoInfo)},
        CommandCase{"PhotosWhosePagingIsNotANumber",
                    ShowUserPhotos,
                    kLea,
                    {"Page   : -1", "Pages  : -1", "PerPage: 100", "Total  : 1",
                     "ID              - TITLE", "52871634091457204 - Night & Day"},
                    {kFind, "flickr.photos.search"},
                    false,
                    Answer("flickr.photos.search", kPagingNotANumber)},
        // A set's photo answer carries no "photos" tag, so its paging block
        // shows zeros; the second set's title is only in its own description.
        CommandCase{"PhotosetsOneEmptyOneLazy",
                    ShowUserPhotosets,
                    kLea,
                    {"PHOTOSET Lyon & around(3 photos):", "Page   : 0", "Pages  : 0", "PerPage: 0",
                     "Total  : 0", "ID              - TITLE",
                     "52871634091457201 - Pont & rivi\xE8re <au soir>",
                     "52871634091457202 - Caf\xE9 cr\xE8me", "52871634091457204 - Night & Day",
                     "PHOTOSET Empty <for now>(0 photos):", "Page   : 0", "Pages  : 0",
                     "PerPage: 0", "Total  : 0", "ID              - TITLE"},
                    {kFind, "flickr.photosets.getList", kSetPhotos, kPhotoInfo,
                     "flickr.photosets.getInfo", kSetPhotos}},
        CommandCase{
            "PhotosetsWhoseSecondSetFails",
            ShowUserPhotosets,
            kLea,
            {"PHOTOSET Lyon & around(3 photos):", "Page   : 0", "Pages  : 0", "PerPage: 0",
             "Total  : 0", "ID              - TITLE",
             "52871634091457201 - Pont & rivi\xE8re <au soir>",
             "52871634091457202 - Caf\xE9 cr\xE8me", "52871634091457204 - Night & Day",
             "Error: 105=Service currently unavailable"},
            {kFind, "flickr.photosets.getList", kSetPhotos, kPhotoInfo, "flickr.photosets.getInfo"},
            false,
            Unavailable("flickr.photosets.getInfo")},
        CommandCase{
            "NoPhotosets", ShowUserPhotosets, kNobody, {}, {kFind, "flickr.photosets.getList"}},
        CommandCase{"BrowseTopLevel",
                    BrowseCategory,
                    "",
                    {"CATEGORIES:", "ID              - NAME", "68              - Art & Design",
                     "71              - R\xE9gions", "GROUPS:", "ID              - NAME",
                     "34427465497@N01 - GNEverybody"},
                    {kBrowse},
                    true},
        CommandCase{
            "BrowseWithLazyGroupName",
            BrowseCategory,
            "68",
            {"CATEGORIES:", "ID              - NAME",
             "681             - Photographie <num\xE9rique>", "GROUPS:", "ID              - NAME",
             "34955637532@N01 - Cal's Public Test Group",
             "34158032587@N01 - \xC9ric's \"Alt\" Group", "51035734193@N01 - Black & White"},
            {kBrowse, "flickr.groups.getInfo"},
            true},
        CommandCase{"BrowseGroupsWithoutSubcategories",
                    BrowseCategory,
                    "71",
                    {"CATEGORIES:", "ID              - NAME", "GROUPS:", "ID              - NAME",
                     "62145378945@N05 - Rh\xF4ne-Alpes"},
                    {kBrowse},
                    true},
        CommandCase{"BrowseEmptyCategory",
                    BrowseCategory,
                    "681",
                    {"CATEGORIES:", "ID              - NAME", "GROUPS:", "ID              - NAME"},
                    {kBrowse},
                    true},
        CommandCase{"BrowseUnknownCategory",
                    BrowseCategory,
                    "999",
                    {"Error: 1=Category not found"},
                    {kBrowse},
                    true},
        CommandCase{"BrowseWhoseGroupNameFails",
                    BrowseCategory,
                    "68",
                    {"CATEGORIES:", "ID              - NAME",
                     "681             - Photographie <num\xE9rique>", "GROUPS:",
                     "ID              - NAME", "34955637532@N01 - Cal's Public Test Group",
                     "Error: 105=Service currently unavailable"},
                    {kBrowse, "flickr.groups.getInfo"},
                    true,
                    Unavailable("flickr.groups.getInfo")}),
    [](const auto& info) { return info.param.Name; });

// With no token yet, the first command logs in through the browser (getFrob, then getToken) and
// writes "Updated token". The second command reuses that token after checkToken, without a new
// login and without that line.
TEST_F(CommandsTest, TheTokenIsCarriedFromOneCommandToTheNext) {
  Session.UseAuthentication = true;
  EXPECT_TRUE(ShowUserTags(Session, Host, kNobody));
  EXPECT_EQ(Host.Lines, (Lines{"Updated token", Separator}));
  EXPECT_EQ(RestMethods(Sandbox), (Lines{"flickr.auth.getFrob", "flickr.auth.getToken", kFind,
                                         "flickr.tags.getListUser"}));
  const std::string token = Session.Token;
  EXPECT_FALSE(token.empty());
  EXPECT_EQ(Host.Logins(), 1);

  Forget();
  EXPECT_TRUE(ShowUserTags(Session, Host, kNobody));
  EXPECT_EQ(Host.Lines, (Lines{Separator}));
  EXPECT_EQ(RestMethods(Sandbox),
            (Lines{"flickr.auth.checkToken", kFind, "flickr.tags.getListUser"}));
  // The command's own last call is signed with the carried token.
  EXPECT_TRUE(Sandbox.Calls().back().Signed);
  EXPECT_EQ(Session.Token, token);
  EXPECT_EQ(Host.Logins(), 1);
}

// A token is replaced only when the level asked for is higher than the one it holds.
TEST_F(CommandsTest, AHigherLevelAskedForLaterRunsTheLoginAgain) {
  LogIn("read");
  const std::string readToken = Session.Token;

  Session.AuthLevel = "write";
  EXPECT_TRUE(ShowUserTags(Session, Host, kNobody));
  EXPECT_EQ(Host.Lines, (Lines{"Updated token", Separator}));
  EXPECT_NE(Session.Token, readToken);
  ASSERT_EQ(Host.Logins(), 2);
  // The newest browser's first URL asks for write permission.
  EXPECT_NE(Host.Browsers.back()->OpenedUrls.at(0).find("perms=write"), std::string::npos);
  const std::string writeToken = Session.Token;

  // A lower level is covered by the token held: no login, no line.
  Forget();
  Session.AuthLevel = "read";
  EXPECT_TRUE(ShowUserTags(Session, Host, kNobody));
  EXPECT_EQ(Host.Lines, (Lines{Separator}));
  EXPECT_EQ(Session.Token, writeToken);
  EXPECT_EQ(Host.Logins(), 2);
}

// Browsing needs a read token, so with authentication off the command writes its error and
// separator without a single request. The stored token is left untouched.
TEST_F(CommandsTest, WithoutAuthenticationBrowsingFailsBeforeAnyCall) {
  Session.Token = "kept as it is";
  EXPECT_FALSE(BrowseCategory(Session, Host, ""));
  EXPECT_EQ(Host.Lines,
            (Lines{"Error: Not enough permissions to run flickr.groups.browse (read required)",
                   Separator}));
  EXPECT_TRUE(Sandbox.Calls().empty());
  EXPECT_EQ(Session.Token, "kept as it is");
  EXPECT_EQ(Host.Logins(), 0);
}

// Failures while getting a token throw EFlickrError instead of writing an error line, so not even
// the separator is written. A rejected stored token is kept as stored.
TEST_F(CommandsTest, SetUpFailuresPassOnWithNothingWritten) {
  const struct {
    const char* Name;
    std::string StoredToken;
    ScriptedBrowser::TDecision Decision;
    std::string Message;
    Lines Methods;
  } cases[] = {
      {"rejected stored token",
       "72157600000000099-0000000000000000",
       ScriptedBrowser::TDecision::Authorize,
       "98=Invalid auth token",
       {"flickr.auth.checkToken"}},
      {"login denied",
       "",
       ScriptedBrowser::TDecision::Deny,
       "108=Invalid frob",
       {"flickr.auth.getFrob", "flickr.auth.getToken"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Forget();
    Session.UseAuthentication = true;
    Session.Token = c.StoredToken;
    Host.Decision = c.Decision;
    try {
      // The return value is ignored; each case expects a throw instead.
      FindUserByEmail(Session, Host, kLea);
      ADD_FAILURE() << "no exception";
    } catch (const EFlickrError& failure) {
      EXPECT_EQ(std::string(failure.what()), c.Message);
    }
    EXPECT_TRUE(Host.Lines.empty());
    EXPECT_EQ(Session.Token, c.StoredToken);
    EXPECT_EQ(RestMethods(Sandbox), c.Methods);
  }
}

// Unlike a failed login, an "ok" answer without a token ends in an error line and separator, and
// the session's token stays empty.
TEST_F(CommandsTest, NoTokenAfterTheLoginEndsTheCommandWithInvalidToken) {
  // The token call answers "ok" but carries no token.
  sandbox::TFault fault;
  fault.Kind = sandbox::TFault::TKind::Status;
  fault.Method = "flickr.auth.getToken";
  fault.Status = 200;
  fault.Body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n</rsp>\n";
  Sandbox.AddFault(fault);
  Session.UseAuthentication = true;

  EXPECT_FALSE(FindUserByEmail(Session, Host, kLea));
  EXPECT_EQ(Host.Lines, (Lines{"Error: Invalid Token", Separator}));
  EXPECT_EQ(RestMethods(Sandbox), (Lines{"flickr.auth.getFrob", "flickr.auth.getToken"}));
  EXPECT_EQ(Session.Token, "");
}

TEST_F(CommandsTest, UploadSendsTheFileAndWritesTheTitleTheServiceGaveIt) {
  ScratchDir dir;
  // 4 header bytes plus 70000 filler bytes make the file 70004 bytes long.
  const std::string bytes = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(70000, '\x5A');
  const std::string path = dir.Write("sunset.jpg", bytes);
  LogIn("write");

  EXPECT_TRUE(UploadPhoto(Session, Host, path));
  EXPECT_EQ(Host.Lines, (Lines{"Photo uploaded, title=sunset", Separator}));

  const auto calls = Sandbox.Calls();
  ASSERT_FALSE(calls.empty());
  // The last call asks for the new photo's title. Its photo_id leads to the file the upload
  // endpoint stored, which ties the written title to this exact upload.
  const auto& titleCall = calls.back();
  ASSERT_EQ(titleCall.Method, kPhotoInfo);
  const auto photoId = std::find_if(titleCall.Params.begin(), titleCall.Params.end(),
                                    [](const auto& param) { return param.first == "photo_id"; });
  ASSERT_NE(photoId, titleCall.Params.end());
  const auto stored = Sandbox.Uploaded(photoId->second);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->FileName, "sunset.jpg");
  EXPECT_EQ(stored->Bytes, bytes);

  // The host heard of the upload body's progress up to its last byte.
  EXPECT_TRUE(std::any_of(Host.Progress.begin(), Host.Progress.end(), [&](const auto& step) {
    // The reported total counts the whole request body, which is larger than the file's 70004
    // bytes. A step with sent equal to total means the last byte went out.
    return step.first == step.second && step.second > bytes.size();
  }));
}

// Without authentication, the file is still sent and the service's refusal becomes the error line.
// A file that cannot be opened fails before any request, with its path and the system's reason.
TEST_F(CommandsTest, UploadFailuresBecomeTheErrorLine) {
  ScratchDir dir;
  const std::string photo = dir.Write("photo.png", "not really a png");
  const std::string missing = dir.Path() + "/missing.jpg";

  // Without authentication the file still goes out, and the service refuses it.
  EXPECT_FALSE(UploadPhoto(Session, Host, photo));
  EXPECT_EQ(Host.Lines, (Lines{"Error: 99=Insufficient permissions", Separator}));
  // Authentication is off, so no token check comes first: the upload is the only request.
  ASSERT_EQ(Sandbox.Calls().size(), 1u);
  EXPECT_EQ(Sandbox.Calls()[0].Endpoint, "upload");

  Forget();
  EXPECT_FALSE(UploadPhoto(Session, Host, missing));
  EXPECT_EQ(
      Host.Lines,
      (Lines{"Error: Cannot open file \"" + missing + "\". No such file or directory", Separator}));
  EXPECT_TRUE(Sandbox.Calls().empty());
}

// The requests the sandbox saw: REST calls by method, the others by endpoint.
Lines Requests(const sandbox::TSandbox& Sandbox) {
  // Upload requests have no method, so the endpoint name stands in the list instead.
  Lines names;
  for (const auto& call : Sandbox.Calls()) {
    names.push_back(call.Endpoint == "rest" ? call.Method : call.Endpoint);
  }
  return names;
}

// The photo whose title was asked for, as the upload endpoint stored it.
std::optional<sandbox::TSandbox::TUploadedPhoto> PhotoOfTitleCall(
    const sandbox::TSandbox& Sandbox) {
  // Only the first title call that carries a photo_id is used. If there is none, the result is
  // nullopt.
  for (const auto& call : Sandbox.Calls()) {
    if (call.Method != kPhotoInfo) continue;
    for (const auto& [name, value] : call.Params) {
      if (name == "photo_id") return Sandbox.Uploaded(value);
    }
  }
  return std::nullopt;
}

// What the HTTP client itself says when the sandbox closes a connection
// without an answer.
std::string ClosedConnectionMessage(sandbox::TSandbox& Sandbox) {
  // An empty Method makes the fault meet this probe request. The expected message therefore comes
  // from the HTTP client itself, with the sandbox's real port.
  Sandbox.AddFault(Closed(""));
  TIdHTTP http;
  try {
    http.PostForm(Sandbox.UploadUrl());
  } catch (const EIdSocketError& failure) {
    return failure.what();
  }
  ADD_FAILURE() << "the closed connection went unnoticed";
  return "";
}

TEST_F(CommandsTest, UploadFaultsAfterTheFileIsReadLeaveOnlyTheErrorLine) {
  ScratchDir dir;
  const std::string bytes = "\xFF\xD8\xFF\xE0 a small harbour";
  const std::string path = dir.Write("harbour.jpg", bytes);
  const std::string closed = ClosedConnectionMessage(Sandbox);
  // The closed connection shows up as a receive error naming the sandbox's address and port.
  ASSERT_TRUE(closed.starts_with(
      "Could not receive from 127.0.0.1:" + std::to_string(Sandbox.Port()) + ": "))
      << closed;

  const std::string kCheck = "flickr.auth.checkToken";
  const struct {
    const char* Name;
    bool LoggedIn;
    sandbox::TFault Fault;
    std::string Message;
    Lines Requests;
  } cases[] = {
      {"title call fails",
       true,
       Unavailable(kPhotoInfo),
       "105=Service currently unavailable",
       {kCheck, "upload", kPhotoInfo}},
      {"title call unanswered", true, Closed(kPhotoInfo), closed, {kCheck, "upload", kPhotoInfo}},
      // A fault cannot name the upload endpoint; without a token the upload
      // is the command's first request, which a fault for any request meets.
      {"upload unanswered", false, Closed(""), closed, {"upload"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.LoggedIn) {
      // LogIn calls Forget itself, so each case sees only its own lines and requests.
      LogIn("write");
    } else {
      Session.UseAuthentication = false;
      Forget();
    }
    // The fault is added after the login, so the token check is never the request it meets.
    Sandbox.AddFault(c.Fault);

    EXPECT_FALSE(UploadPhoto(Session, Host, path));
    EXPECT_EQ(Host.Lines, (Lines{"Error: " + c.Message, Separator}));
    EXPECT_EQ(Requests(Sandbox), c.Requests);
    // Once the title is asked for, the photo is on the service.
    if (c.Requests.back() == kPhotoInfo) {
      // The photo that was stored must hold the file's exact bytes, even though the command
      // reported an error.
      const auto stored = PhotoOfTitleCall(Sandbox);
      ASSERT_TRUE(stored.has_value());
      EXPECT_EQ(stored->Bytes, bytes);
    }
  }
}

// A folder, or an empty path, fails when the file is opened. That comes after the token check, so
// the check is the only request made.
TEST_F(CommandsTest, AFolderOrAnEmptyPathFailsBeforeTheUpload) {
  ScratchDir dir;
  const std::string folder = dir.Path() + "/album.jpg";
  std::filesystem::create_directory(folder);
  const struct {
    std::string Path;
    std::string Reason;
  } cases[] = {
      {folder, "Is a directory"},
      {"", "No such file or directory"},
  };
  // Each case logs in again, which also clears the previous case's lines and calls.
  for (const auto& c : cases) {
    SCOPED_TRACE('"' + c.Path + '"');
    LogIn("write");
    EXPECT_FALSE(UploadPhoto(Session, Host, c.Path));
    EXPECT_EQ(Host.Lines,
              (Lines{"Error: Cannot open file \"" + c.Path + "\". " + c.Reason, Separator}));
    EXPECT_EQ(Requests(Sandbox), (Lines{"flickr.auth.checkToken"}));
  }
}

TEST_F(CommandsTest, TheSessionsRetriesAndPacingReachTheClient) {
  // The fault meets one findByEmail request (Count 1), answering 503 with Retry-After 0.
  sandbox::TFault busy;
  busy.Method = kFind;
  busy.Status = 503;
  busy.RetryAfter = "0";
  busy.Count = 1;

  // Sessions made by hand send every call once, as the library does.
  Sandbox.AddFault(busy);
  // With no retries, the 503 becomes the error line and nothing is waited for.
  EXPECT_FALSE(FindUserByEmail(Session, Host, kLea));
  EXPECT_EQ(Host.Lines, (Lines{"Error: HTTP/1.1 503 Service Unavailable", Separator}));
  EXPECT_TRUE(Host.Waits.empty());

  Forget();
  // One retry is enough: the wait names the Retry-After seconds and the status, and findByEmail is
  // sent twice before the profile call.
  Session.Retries = 1;
  Sandbox.AddFault(busy);
  EXPECT_TRUE(FindUserByEmail(Session, Host, kLea));
  EXPECT_EQ(Host.Waits, (Lines{"retrying in 0 s: 503 Service Unavailable"}));
  EXPECT_EQ(RestMethods(Sandbox), (Lines{kFind, kFind, kProfile}));

  // The pacer is the process's: the second call of the command waits for the
  // first to leave the hour. The host only records the wait.
  Forget();
  // Forget leaves Waits alone, so they are cleared here before the pacing check.
  Host.Waits.clear();
  Session.CallsPerHour = 1;
  EXPECT_TRUE(FindUserByEmail(Session, Host, kLea));
  // With one call allowed per hour, the profile call must wait the full 3600 s for the findByEmail
  // call to leave the hour.
  EXPECT_EQ(Host.Waits, (Lines{"waiting 3600 s: at most 1 call per hour"}));
}

// Nothing is cached between runs: the second run writes the same lines and makes every call again.
TEST_F(CommandsTest, RunningACommandTwiceRepeatsEveryCall) {
  const struct {
    const char* Name;
    TCommand Command;
    Lines Methods;  // of one run
  } cases[] = {
      {"contacts", ShowUserContacts, {kFind, "flickr.contacts.getPublicList"}},
      {"photos", ShowUserPhotos, {kFind, "flickr.photos.search", kPhotoInfo, kPhotoInfo}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Forget();
    EXPECT_TRUE(c.Command(Session, Host, kLea));
    const Lines once = Host.Lines;
    EXPECT_TRUE(c.Command(Session, Host, kLea));

    Lines twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(Host.Lines, twice);
    Lines methods = c.Methods;
    methods.insert(methods.end(), c.Methods.begin(), c.Methods.end());
    EXPECT_EQ(RestMethods(Sandbox), methods);
  }
}

}  // namespace
}  // namespace corvane::app
