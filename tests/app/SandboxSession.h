#pragma once

#include "Commands.h"
#include "Sandbox.h"

namespace corvane::app {

// A session on the sandbox's demo application and endpoints that does not
// log in; a test turns UseAuthentication on where it wants a login.
inline TSession SandboxSession(const sandbox::TSandbox& Sandbox) {
  TSession session;
  session.ApiKey = Sandbox.ApiKey();
  session.SharedSecret = Sandbox.SharedSecret();
  session.RestBaseUrl = Sandbox.RestUrl();
  session.AuthBaseUrl = Sandbox.AuthUrl();
  session.UploadUrl = Sandbox.UploadUrl();
  session.UseAuthentication = false;
  return session;
}

}  // namespace corvane::app
