// corvane-sandbox as a user runs it: URLs on stdout, SIGTERM ends it cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

class TProcess {
 public:
  explicit TProcess(std::vector<std::string> args) {
    args.insert(args.begin(), CORVANE_SANDBOX_EXE);
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("cannot start corvane-sandbox");
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = ::fdopen(out[0], "r");
  }
  ~TProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (out_) std::fclose(out_);
  }

  std::string Line() {
    char buffer[512];
    if (!std::fgets(buffer, sizeof buffer, out_)) return {};
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }

  // The exit status, or -1 for a death by signal.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Signal(int sig) { ::kill(pid_, sig); }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

TEST(ExecutableTest, PrintsItsUrlsServesAndEndsOnSigterm) {
  for (int sig : {SIGTERM, SIGINT}) {
    TProcess sandbox({"--port", "0"});
    const std::string rest = sandbox.Line();
    const std::string auth = sandbox.Line();
    const std::string upload = sandbox.Line();
    ASSERT_EQ(rest.rfind("http://127.0.0.1:", 0), 0u) << rest;
    const std::string base = rest.substr(0, rest.size() - std::string("/services/rest/").size());
    EXPECT_EQ(rest, base + "/services/rest/");
    EXPECT_EQ(auth, base + "/services/auth/");
    EXPECT_EQ(upload, base + "/services/upload/");

    httplib::Client http(base);
    const auto answer = http.Get(
        "/services/rest/?method=flickr.people.findByEmail"
        "&api_key=b211df0f8afd0efaa02b1fe50b7e907f"
        "&find_email=lea.martin@example.com");
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find("<user nsid=\"49503187524@N01\">"), std::string::npos);

    sandbox.Signal(sig);
    EXPECT_EQ(sandbox.Wait(), 0);
  }
}

TEST(ExecutableTest, ServesADataFile) {
  const std::string data = ::testing::TempDir() + "corvane-sandbox-exe-data.json";
  {
    FILE* file = std::fopen(data.c_str(), "w");
    std::fputs(R"({"applications": [{"name": "x", "api_key": "k", "shared_secret": "s"}],
                   "users": [{"nsid": "1@N01", "username": "solo", "email": "solo@example.com"}],
                   "categories": [{"id": "0"}]})",
               file);
    std::fclose(file);
  }
  TProcess sandbox({"--data", data});
  const std::string rest = sandbox.Line();
  httplib::Client http(rest.substr(0, rest.find("/services/")));
  const auto answer = http.Get(
      "/services/rest/?method=flickr.people.findByEmail&api_key=k&find_email=solo@example.com");
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->body.find("<username>solo</username>"), std::string::npos);
  sandbox.Signal(SIGTERM);
  EXPECT_EQ(sandbox.Wait(), 0);
  std::remove(data.c_str());
}

struct TUsageCase {
  const char* Name;
  std::vector<std::string> Args;
  int Status;
};

class ExecutableUsage : public ::testing::TestWithParam<TUsageCase> {};

TEST_P(ExecutableUsage, RefusesAndExits) {
  TProcess sandbox(GetParam().Args);
  EXPECT_EQ(sandbox.Line(), "");
  EXPECT_EQ(sandbox.Wait(), GetParam().Status);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ExecutableUsage,
    ::testing::Values(TUsageCase{"UnknownOption", {"--verbose"}, 2},
                      TUsageCase{"MissingValue", {"--port"}, 2},
                      TUsageCase{"BadPort", {"--port", "70000"}, 2},
                      TUsageCase{"RemoteHostWithoutPermission", {"--host", "0.0.0.0"}, 2},
                      TUsageCase{"UnknownLoginUser", {"--login-as", "nobody@N00"}, 2},
                      TUsageCase{"MissingDataFile", {"--data", "/nonexistent/data.json"}, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
