// corvane-sandbox as a user runs it: URLs on stdout, SIGTERM ends it cleanly.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Md5Oracle.h"
#include "SandboxTestKit.h"
#include "ScratchDir.h"

namespace {

using corvane::testing::ScratchDir;
using corvane::testing::TChildProcess;

// corvane-sandbox started with args, its outputs captured.
class TProcess {
 public:
  // Starts the sandbox executable at once with only the given arguments; its standard output is
  // then read line by line through Line().
  explicit TProcess(std::vector<std::string> args) : child_(CORVANE_SANDBOX_EXE, Options(args)) {}

  // The next line of standard output; empty at its end.
  std::string Line() { return child_.ReadLine().value_or(""); }
  // The exit status, 128 + the signal for a death by one.
  int Wait() { return child_.Wait().ExitCode; }
  // Unlike Wait(), returns the whole run result, including the captured standard error that the
  // TLS test searches after the process ends.
  corvane::testing::TRunResult Finish() { return child_.Wait(); }
  void Signal(int sig) { child_.Signal(sig); }

 private:
  // Sets only Args, so every other run option keeps its default.
  static corvane::testing::TRunOptions Options(std::vector<std::string> args) {
    corvane::testing::TRunOptions options;
    options.Args = std::move(args);
    return options;
  }

  TChildProcess child_;
};

// Each signal gets a fresh process, and each must end with status 0; a process killed by the
// signal would report 128 plus the signal instead.
TEST(ExecutableTest, PrintsItsUrlsServesAndEndsOnSigterm) {
  for (int sig : {SIGTERM, SIGINT}) {
    // Port 0 leaves the choice of port to the program, so the test learns the port only from the
    // URLs it prints.
    TProcess sandbox({"--port", "0"});
    // The three URLs are expected in this order: REST, auth, upload.
    const std::string rest = sandbox.Line();
    const std::string auth = sandbox.Line();
    const std::string upload = sandbox.Line();
    ASSERT_EQ(rest.rfind("http://127.0.0.1:", 0), 0u) << rest;
    const std::string base = rest.substr(0, rest.size() - std::string("/services/rest/").size());
    EXPECT_EQ(rest, base + "/services/rest/");
    EXPECT_EQ(auth, base + "/services/auth/");
    EXPECT_EQ(upload, base + "/services/upload/");

    // A live request against the built-in account proves the printed address serves, not just that
    // it was printed.
    httplib::Client http(base);
    const auto answer = http.Get(
        "/services/rest/?method=flickr.people.findByEmail"
        "&api_key=b293827dd1acade37d533d0e23bb2008"
        "&find_email=lea.martin@example.com");
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find("<user nsid=\"49503187524@N01\">"), std::string::npos);

    // The shutdown check comes after serving, so a clean exit is shown for a process that has
    // handled a request.
    sandbox.Signal(sig);
    EXPECT_EQ(sandbox.Wait(), 0);
  }
}

// The user and the key "k" exist only in the written file, so a successful lookup shows that
// --data replaced the built-in data.
TEST(ExecutableTest, ServesADataFile) {
  const ScratchDir dir;
  const std::string data = dir.Write(
      "data.json", R"({"applications": [{"name": "x", "api_key": "k", "shared_secret": "s"}],
                   "users": [{"nsid": "1@N01", "username": "solo", "email": "solo@example.com"}],
                   "categories": [{"id": "0"}]})");
  TProcess sandbox({"--data", data});
  const std::string rest = sandbox.Line();
  // Cutting at the first "/services/" gives the same base as the suffix arithmetic in the first
  // test.
  httplib::Client http(rest.substr(0, rest.find("/services/")));
  const auto answer = http.Get(
      "/services/rest/?method=flickr.people.findByEmail&api_key=k&find_email=solo@example.com");
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->body.find("<username>solo</username>"), std::string::npos);
  sandbox.Signal(SIGTERM);
  EXPECT_EQ(sandbox.Wait(), 0);
}

// --photos with its sizes, as a benchmark runs it.
TEST(ExecutableTest, ServesAGeneratedAccountWithTheSizesAskedFor) {
  // The byte counts asked for here are the body lengths checked at the end of the test.
  TProcess sandbox(
      {"--photos", "10000", "--videos", "2", "--photo-bytes", "20000", "--video-bytes", "3000000"});
  const std::string rest = sandbox.Line();
  httplib::Client http(rest.substr(0, rest.find("/services/")));
  const std::string query = "/services/rest/?api_key=b293827dd1acade37d533d0e23bb2008&method=";
  const auto search = http.Get(
      query + "flickr.photos.search&user_id=49503187524@N01&extras=url_o,media&per_page=1");
  ASSERT_TRUE(search);
  const std::smatch photo = [&] {
    std::smatch match;
    std::regex_search(search->body, match, std::regex("media=\"photo\" [^>]*url_o=\"([^\"]+)\""));
    return match;
  }();
  ASSERT_FALSE(photo.empty()) << search->body;
  // The videos are the 5,000th and the 10,000th photos, the last one private.
  const std::string token = "72157600000000001-5f1c3b6a9d2e4780", id = "52900000000010000";
  // MD5 hex of a fixed prefix followed by each parameter name and value in alphabetical name
  // order, the same layout PageTarget builds from SharedSecret(); because the photo is private,
  // the call needs both auth_token and api_sig.
  const std::string signature = corvane::testing::OpensslMd5Hex(
      "03269450cd0a7256api_keyb293827dd1acade37d533d0e23bb2008auth_token" + token +
      "methodflickr.photos.getSizesphoto_id" + id);
  const auto sizes = http.Get(query + "flickr.photos.getSizes&photo_id=" + id +
                              "&auth_token=" + token + "&api_sig=" + signature);
  ASSERT_TRUE(sizes);
  std::smatch video;
  ASSERT_TRUE(std::regex_search(sizes->body, video,
                                std::regex("label=\"Video Original\" [^>]*source=\"([^\"]+)\"")))
      << sizes->body;
  // Only the part from "/media/" onward is requested from the same client, and the body length
  // must equal the size asked for on the command line.
  for (const auto& [url, size] : {std::pair{photo.str(1), 20000}, {video.str(1), 3000000}}) {
    SCOPED_TRACE(url);
    const auto media = http.Get(url.substr(url.find("/media/")));
    ASSERT_TRUE(media);
    EXPECT_EQ(media->status, 200);
    EXPECT_EQ(media->body.size(), static_cast<std::size_t>(size));
  }
  sandbox.Signal(SIGTERM);
  EXPECT_EQ(sandbox.Wait(), 0);
}

// The CA goes where --tls-ca-out says, or to standard error; a client trusts
// the served certificate through it and through nothing else.
TEST(ExecutableTest, TlsServesHttpsThatTheWrittenCaVouchesFor) {
  const ScratchDir dir;
  const std::string caFile = dir.Path() + "/ca.pem";
  // Both cases must serve HTTPS: the https check applies to each, so --tls-ca-out alone also turns
  // TLS on.
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    bool CaInFile;
  } cases[] = {{"file", {"--tls-ca-out", caFile}, true}, {"standard error", {"--tls"}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TProcess sandbox(c.Args);
    const std::string rest = sandbox.Line();
    ASSERT_EQ(rest.rfind("https://127.0.0.1:", 0), 0u) << rest;
    const std::string base = rest.substr(0, rest.find("/services/"));
    EXPECT_EQ(sandbox.Line(), base + "/services/auth/");
    EXPECT_EQ(sandbox.Line(), base + "/services/upload/");
    // Builds a fresh client for each call with verification on; an empty path leaves the client on
    // its default trust store.
    const auto get = [&](const std::string& ca) {
      httplib::Client http(base);
      http.enable_server_certificate_verification(true);
      if (!ca.empty()) http.set_ca_cert_path(ca.c_str());
      return http.Get(
          "/services/rest/?method=flickr.people.findByEmail"
          "&api_key=b293827dd1acade37d533d0e23bb2008&find_email=lea.martin@example.com");
    };
    // Under default trust the request must fail, because the certificate is vouched for only by
    // the test CA.
    EXPECT_FALSE(get("")) << "trusted without the test CA";
    // Only the file case has the CA available while the process runs; the standard error copy can
    // be read only after Finish.
    if (c.CaInFile) {
      const auto answer = get(caFile);
      ASSERT_TRUE(answer);
      EXPECT_NE(answer->body.find("<user nsid=\"49503187524@N01\">"), std::string::npos);
    }
    sandbox.Signal(SIGTERM);
    // Finishing after the signal means Err holds all of standard error.
    const corvane::testing::TRunResult result = sandbox.Finish();
    EXPECT_EQ(result.ExitCode, 0);
    // The PEM header must appear on standard error exactly when no CA file was named.
    const bool pemOnStderr = result.Err.find("-----BEGIN CERTIFICATE-----\n") != std::string::npos;
    EXPECT_EQ(pemOnStderr, !c.CaInFile) << result.Err;
  }
}

// Status is the expected exit code: 2 for malformed or out-of-range arguments, 1 where a named
// file cannot be read or written.
struct TUsageCase {
  const char* Name;
  std::vector<std::string> Args;
  int Status;
};

class ExecutableUsage : public ::testing::TestWithParam<TUsageCase> {};

// A refused start must print nothing on standard output; an empty first Line means the output
// ended.
TEST_P(ExecutableUsage, RefusesAndExits) {
  TProcess sandbox(GetParam().Args);
  EXPECT_EQ(sandbox.Line(), "");
  EXPECT_EQ(sandbox.Wait(), GetParam().Status);
}

// Each case is named after its Name field, so failures report which argument was refused.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ExecutableUsage,
    ::testing::Values(TUsageCase{"UnknownOption", {"--verbose"}, 2},
                      TUsageCase{"MissingValue", {"--port"}, 2},
                      TUsageCase{"BadPort", {"--port", "70000"}, 2},
                      TUsageCase{"RemoteHostWithoutPermission", {"--host", "0.0.0.0"}, 2},
                      TUsageCase{"UnknownLoginUser", {"--login-as", "nobody@N00"}, 2},
                      TUsageCase{"MissingDataFile", {"--data", "/nonexistent/data.json"}, 1},
                      TUsageCase{"UnwritableCaFile", {"--tls-ca-out", "/nonexistent/ca.pem"}, 1},
                      TUsageCase{"NegativePhotos", {"--photos", "-1"}, 2},
                      TUsageCase{"TooManyPhotos", {"--photos", "1000001"}, 2},
                      TUsageCase{"EmptyPhotos", {"--photo-bytes", "0"}, 2},
                      TUsageCase{"HugeVideos", {"--video-bytes", "17179869185"}, 2},
                      TUsageCase{"MoreVideosThanPhotos", {"--photos", "10", "--videos", "11"}, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

// The login robot from a shell: `corvane-sandbox press [--deny] URL`.
TEST(ExecutableTest, PressDecidesOnTheLoginPagesAndStaysOnLoopback) {
  using namespace corvane::sandbox::testing;
  // An in-process sandbox hands out the frob and request tokens; the press subcommand then runs as
  // a separate process against that sandbox's pages.
  corvane::sandbox::TSandbox sandbox;
  // Each call fetches a new OAuth request token with an out-of-band callback, so the granted and
  // denied cases do not share a token.
  const auto requestToken = [&] {
    const auto answer = OAuthSend(
        sandbox, {"/services/oauth/request_token", {}, "", "", {{"oauth_callback", "oob"}}});
    return PairValue(FormPairs(answer.Body), "oauth_token");
  };
  // Signs the page URL the same way PageTarget does: the secret first, then api_key, frob and
  // perms in alphabetical order.
  const auto frobPage = [&](const std::string& frob) {
    return sandbox.AuthUrl() + "?api_key=" + sandbox.ApiKey() + "&perms=read&frob=" + frob +
           "&api_sig=" +
           corvane::testing::OpensslMd5Hex(sandbox.SharedSecret() + "api_key" + sandbox.ApiKey() +
                                           "frob" + frob + "permsread");
  };
  const std::string oauthPage = sandbox.BaseUrl() + "/services/oauth/authorize?perms=write";
  // Fetched once, used by the first case, and redeemed after the loop to show that the press
  // really authorized it.
  const std::string frob =
      ElementText(Rest(sandbox, {"flickr.auth.getFrob", {}, TSigning::Good}), "frob");

  // Out must match all of standard output, so "" means nothing was printed; Err only has to occur
  // in standard error, so "" always passes.
  const struct {
    const char* Name;
    std::vector<std::string> Args;
    int ExitCode;
    std::string Out;  // a regular expression
    std::string Err;  // a part of standard error
  } cases[] = {
      {"frob page", {frobPage(frob)}, 0, "", ""},
      {"oob page",
       {oauthPage + "&oauth_token=" + requestToken()},
       0,
       "[0-9]{3}-[0-9]{3}-[0-9]{3}\n",
       ""},
      {"oob page denied", {"--deny", oauthPage + "&oauth_token=" + requestToken()}, 0, "", ""},
      {"refused page", {oauthPage + "&oauth_token=none"}, 1, "", "answered 400"},
      {"not loopback", {"http://example.invalid/services/auth/"}, 1, "", "loopback"},
      {"not http", {"https://127.0.0.1:9/services/auth/"}, 1, "", "http URLs only"},
      {"no URL", {}, 2, "", "needs the URL"},
  };
  // Every case's arguments are built, requesting their tokens, before the first press runs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> args{"press"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    corvane::testing::TRunOptions options;
    options.Args = args;
    // Runs the program to completion; unlike TProcess, it does not read output while the program
    // runs.
    const auto result = corvane::testing::RunProgram(CORVANE_SANDBOX_EXE, options);
    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Err;
    EXPECT_TRUE(std::regex_match(result.Out, std::regex(c.Out))) << result.Out;
    EXPECT_NE(result.Err.find(c.Err), std::string::npos) << result.Err;
  }
  // The frob page's Authorize went through: the frob turns into a token.
  EXPECT_EQ(
      ErrorOf(Rest(sandbox, {"flickr.auth.getToken", {{"frob", frob}}, TSigning::Good})).first, "");
}

}  // namespace
