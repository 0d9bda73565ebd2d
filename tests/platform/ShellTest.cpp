#include <corvane/Auth.h>
#include <corvane/Flickr.h>
#include <corvane/OAuth.h>
#include <corvane/Shell.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ScratchDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Points one of our descriptors at a file for as long as it lives: a new one
// to write, or with O_RDONLY an existing one to read.
class TRedirected {
 public:
  TRedirected(int fd, const std::string& path, int flags = O_WRONLY | O_CREAT | O_TRUNC)
      : fd_(fd), saved_(::dup(fd)) {
    const int file = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (saved_ < 0 || file < 0 || ::dup2(file, fd) < 0)
      throw std::runtime_error("redirect " + path);
    ::close(file);
  }
  ~TRedirected() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
  TRedirected(const TRedirected&) = delete;
  TRedirected& operator=(const TRedirected&) = delete;

 private:
  int fd_;
  int saved_;
};

std::string ReadFile(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() {
    // A stand-in browser that writes its arguments, one per line.
    script_ = dir_.Write("browser",
                         "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$0.args.tmp\"\n"
                         "mv \"$0.args.tmp\" \"$0.args\"\n");
    fs::permissions(script_, fs::perms::owner_all);
    if (const char* old = std::getenv("BROWSER")) saved_ = old;
    if (const char* path = std::getenv("PATH")) path_ = path;
  }
  ~ShellTest() override {
    if (saved_) {
      ::setenv("BROWSER", saved_->c_str(), 1);
    } else {
      ::unsetenv("BROWSER");
    }
  }

  // The arguments the stand-in browser got, once it has run.
  std::string Arguments() const {
    const auto file = fs::path(script_.string() + ".args");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ReadFile(file);
  }

  const testing::ScratchDir dir_;
  fs::path script_;
  std::optional<std::string> saved_;
  std::string path_;
};

TEST_F(ShellTest, BrowserGetsTheUrlAsOneArgumentWithoutAShell) {
  const std::string url = "http://127.0.0.1:1/services/auth/?api_key=k&perms=read&frob=$(x);y";
  ::setenv("BROWSER", script_.c_str(), 1);
  EXPECT_TRUE(OpenInBrowser(url, false));
  EXPECT_EQ(Arguments(), url + "\n");
}

TEST_F(ShellTest, BrowserListFallsThroughAndPlacesTheUrl) {
  const std::string url = "http://127.0.0.1:1/services/auth/?a=1";
  ::setenv("BROWSER", ("/no/such/browser:" + script_.string() + " --new-tab %s --x").c_str(), 1);
  EXPECT_TRUE(OpenInBrowser(url, false));
  EXPECT_EQ(Arguments(), "--new-tab\n" + url + "\n--x\n");
}

TEST_F(ShellTest, NoBrowserThatStartsIsReported) {
  ::setenv("BROWSER", "/no/such/browser", 1);
  ::setenv("PATH", "/no/such/folder", 1);
  const bool opened = OpenInBrowser("http://127.0.0.1:1/", false);
  ::setenv("PATH", path_.c_str(), 1);
  EXPECT_FALSE(opened);
}

// The client object's own shell leaves the terminal alone: it starts nothing,
// reads nothing and writes nothing, and the login's questions raise.
TEST_F(ShellTest, DefaultShellTouchesNoTerminal) {
  ::setenv("BROWSER", "/no/such/browser", 1);
  const std::string in = dir_.Write("in", "OK\n123-456-789\n");
  const std::string err = dir_.Path() + "/err";
  std::fflush(stderr);
  off_t readUpTo = -1;
  {
    const TRedirected fromIn(STDIN_FILENO, in, O_RDONLY);
    const TRedirected toErr(STDERR_FILENO, err);
    const TFlickr client("key", "secret");
    ASSERT_NE(client.Shell, nullptr);
    client.Shell->OpenUrl("http://127.0.0.1:1/services/oauth/authorize?oauth_token=t");
    EXPECT_THROW(client.Shell->WaitForUser(AuthWaitMessage), Exception);
    EXPECT_THROW(client.Shell->AskVerifier(OAuthVerifierPrompt), Exception);
    readUpTo = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    std::fflush(stderr);
  }
  EXPECT_EQ(readUpTo, 0);
  EXPECT_EQ(ReadFile(err), "");
}

TEST_F(ShellTest, BrowserOutputGoesToOurErrorAndOurOutputIsLeftAlone) {
  const std::string url = "http://127.0.0.1:1/services/auth/?a=1";
  const std::string talker =
      dir_.Write("talker", "#!/bin/sh\necho \"browser: opening $1\"\nexec \"" + script_.string() +
                               "\" \"$@\"\n");
  fs::permissions(talker, fs::perms::owner_all);
  ::setenv("BROWSER", talker.c_str(), 1);
  const std::string out = dir_.Path() + "/out";
  const std::string err = dir_.Path() + "/err";
  std::fflush(stdout);
  std::fflush(stderr);
  // Checked once both descriptors are back, where failures can be read.
  int outFlags = -1;
  std::string outDuring;
  std::string arguments;
  {
    const TRedirected toOut(STDOUT_FILENO, out);
    const TRedirected toErr(STDERR_FILENO, err);
    // Replacing a descriptor clears its close-on-exec flag: a flag that is
    // still set afterwards shows that fd 1 was never swapped, not even for a while.
    ::fcntl(STDOUT_FILENO, F_SETFD, FD_CLOEXEC);
    // Left in the buffer; whoever swaps fd 1 must flush it first.
    std::fputs("ours", stdout);
    EXPECT_TRUE(OpenInBrowser(url, false));
    arguments = Arguments();
    outFlags = ::fcntl(STDOUT_FILENO, F_GETFD);
    outDuring = ReadFile(out);
    std::fflush(stdout);
  }
  EXPECT_EQ(arguments, url + "\n");
  EXPECT_EQ(outDuring, "");
  EXPECT_EQ(outFlags, FD_CLOEXEC);
  EXPECT_EQ(ReadFile(out), "ours");
  EXPECT_EQ(ReadFile(err), "browser: opening " + url + "\n");
}

}  // namespace
}  // namespace corvane
