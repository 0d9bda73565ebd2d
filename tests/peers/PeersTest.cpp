// Clients of the service that nobody here wrote, against the sandbox:
// python3-flickrapi, which signs OAuth in the Authorization header, and
// Perl's Flickr::API and Flickr::Upload, which log in with a frob and sign
// with api_sig. The scripts beside this file drive them; each failure they
// report names the client, the request and the sandbox's answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Sandbox.h"
#include "ScratchDir.h"

namespace {

using corvane::testing::RunProgram;
using corvane::testing::ScratchDir;
using corvane::testing::TRunOptions;
using corvane::testing::TRunResult;

class PeersTest : public ::testing::Test {
 protected:
  // Interpreter with Args, the sandbox in its environment, HOME a scratch
  // folder (python flickrapi keeps its token cache in ~/.flickr) and no
  // proxy, so that nothing leaves 127.0.0.1.
  TRunResult Run(const std::string& interpreter, std::vector<std::string> args) const {
    TRunOptions options;
    options.Args = std::move(args);
    options.Env = {{"SANDBOX_BASE", sandbox.BaseUrl()},
                   {"SANDBOX_KEY", sandbox.ApiKey()},
                   {"SANDBOX_SECRET", sandbox.SharedSecret()},
                   {"SANDBOX_EXE", CORVANE_SANDBOX_EXE},
                   {"HOME", home.Path()},
                   {"PYTHONDONTWRITEBYTECODE", "1"},
                   {"no_proxy", "127.0.0.1,localhost"},
                   {"NO_PROXY", "127.0.0.1,localhost"}};
    for (const char* proxy :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
      options.Env.emplace_back(proxy, "");
    }
    options.Timeout = std::chrono::seconds(120);
    return RunProgram(interpreter, options);
  }

  // Whether the interpreter has the client; the test fails saying what to install.
  bool Has(const std::string& interpreter, const std::vector<std::string>& probe,
           const char* package) const {
    const TRunResult result = Run(interpreter, probe);
    EXPECT_EQ(result.ExitCode, 0) << package << " is missing for " << interpreter
                                  << " (scripts/install-deps installs it): " << result.Err;
    return result.ExitCode == 0;
  }

  TRunResult Python(const std::string& scenario) const {
    if (!Has(CORVANE_PEERS_PYTHON, {"-c", "import flickrapi"}, "python3-flickrapi")) return {};
    return Run(CORVANE_PEERS_PYTHON,
               {std::string(CORVANE_PEERS_DIR) + "/flickrapi_peer.py", scenario});
  }

  TRunResult Perl() const {
    if (!Has(CORVANE_PEERS_PERL, {"-MFlickr::Upload", "-e", "1"}, "libflickr-upload-perl")) {
      return {};
    }
    return Run(CORVANE_PEERS_PERL, {std::string(CORVANE_PEERS_DIR) + "/flickr_upload_peer.pl"});
  }

  // The calls logged at Endpoint, as "method scheme".
  std::vector<std::string> Logged(const std::string& endpoint) const {
    std::vector<std::string> calls;
    for (const auto& call : sandbox.Calls()) {
      if (call.Endpoint == endpoint) calls.push_back(call.Method + " " + call.Scheme);
    }
    return calls;
  }

  corvane::sandbox::TSandbox sandbox;
  ScratchDir home;
};

TEST_F(PeersTest, PythonFlickrapiLogsInWithOAuthInTheAuthorizationHeader) {
  const TRunResult result = Python("oauth-login");
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(Logged("oauth"), (std::vector<std::string>{"request_token oauth", "authorize ",
                                                       "authorize ", "access_token oauth"}));
  for (const auto& call : sandbox.Calls()) {
    if (call.Method == "request_token" || call.Method == "access_token") {
      EXPECT_EQ(call.Target.find("oauth_signature"), std::string::npos)
          << "signed in the query, not the header: " << call.Target;
    }
  }
  EXPECT_EQ(Logged("rest"), (std::vector<std::string>{"flickr.auth.oauth.checkToken oauth",
                                                      "flickr.auth.oauth.checkToken oauth"}));
}

TEST_F(PeersTest, PythonFlickrapiCallsEveryMethodWithValuesThatNeedEncoding) {
  const TRunResult result = Python("rest-calls");
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  std::set<std::string> called;
  for (const auto& call : sandbox.Calls()) {
    if (call.Endpoint == "rest") called.insert(call.Method);
  }
  for (const auto& method : sandbox.Methods()) {
    EXPECT_TRUE(called.contains(method)) << method << " was not called";
  }
}

TEST_F(PeersTest, PythonFlickrapiReadsTheJsonAnswers) {
  const TRunResult result = Python("json");
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
}

TEST_F(PeersTest, PythonFlickrapiUploadsWithEachVisibility) {
  const TRunResult result = Python("upload-visibility");
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(Logged("upload"), std::vector<std::string>(5, " oauth"));
}

TEST_F(PeersTest, PerlFlickrUploadLogsInWithAFrobAndUploadsWithEachVisibility) {
  const TRunResult result = Perl();
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(Logged("upload"), std::vector<std::string>(5, " legacy"));
  const auto rest = Logged("rest");
  for (const char* call : {"flickr.auth.getFrob legacy", "flickr.auth.getToken legacy",
                           "flickr.auth.checkToken legacy", "flickr.photos.getInfo legacy"}) {
    EXPECT_NE(std::find(rest.begin(), rest.end(), call), rest.end()) << call;
  }
}

}  // namespace
