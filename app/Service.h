#pragma once

#include <memory>
#include <string>

#include "Commands.h"
#include "Settings.h"

namespace corvane::sandbox {
class TSandbox;
}

namespace corvane::app {

// The service a window or terminal talks to: the configured one, or, when no
// API key is configured, a sandbox started in-process with its default data.
class TService {
 public:
  // Starts the embedded sandbox when Settings has no API key or when forced.
  explicit TService(const TSettings& Settings, bool ForceSandbox = false);
  ~TService();
  TService(const TService&) = delete;
  TService& operator=(const TService&) = delete;

  // A session with the credentials and endpoints filled in.
  TSession NewSession() const;
  bool IsSandbox() const { return sandbox_ != nullptr; }
  // The embedded sandbox's "http://127.0.0.1:PORT"; empty when none.
  std::string SandboxOrigin() const;
  // One line for a status bar: which service, and where.
  std::string Description() const;
  // An e-mail address worth trying: one of the sandbox's users, else a sample.
  std::string SampleEmail() const;

 private:
  TSettings settings_;
  std::unique_ptr<sandbox::TSandbox> sandbox_;
};

}  // namespace corvane::app
