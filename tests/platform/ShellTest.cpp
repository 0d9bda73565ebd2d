#include <corvane/Shell.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "ScratchDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() {
    // A stand-in browser that writes its arguments, one per line.
    script_ = dir_.Write("browser",
                         "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$0.args.tmp\"\n"
                         "mv \"$0.args.tmp\" \"$0.args\"\n");
    fs::permissions(script_, fs::perms::owner_all);
    if (const char* old = std::getenv("BROWSER")) saved_ = old;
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
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
  }

  const testing::ScratchDir dir_;
  fs::path script_;
  std::optional<std::string> saved_;
};

TEST_F(ShellTest, BrowserGetsTheUrlAsOneArgumentWithoutAShell) {
  const std::string url = "http://127.0.0.1:1/services/auth/?api_key=k&perms=read&frob=$(x);y";
  ::setenv("BROWSER", script_.c_str(), 1);
  TTerminalShell().OpenUrl(url);
  EXPECT_EQ(Arguments(), url + "\n");
}

TEST_F(ShellTest, BrowserListFallsThroughAndPlacesTheUrl) {
  const std::string url = "http://127.0.0.1:1/services/auth/?a=1";
  ::setenv("BROWSER", ("/no/such/browser:" + script_.string() + " --new-tab %s --x").c_str(), 1);
  TTerminalShell().OpenUrl(url);
  EXPECT_EQ(Arguments(), "--new-tab\n" + url + "\n--x\n");
}

}  // namespace
}  // namespace corvane
