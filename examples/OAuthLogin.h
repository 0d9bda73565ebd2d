// What both examples share: the client object from the environment, logged
// in with an OAuth token pair that `corvane login` saved. The library runs no
// login of its own here (its default desktop shell does nothing), so a
// program without a saved pair says how to get one.
#pragma once

#include <corvane/Corvane.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace example {

inline std::string Env(const char* name, const std::string& fallback = {}) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

inline std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The value of a "key = value" line of the file that `corvane login` writes:
// $XDG_CONFIG_HOME/corvane/credentials, else ~/.config/corvane/credentials.
inline std::string Saved(const std::string& key) {
  std::ifstream file(Env("XDG_CONFIG_HOME", Env("HOME") + "/.config") + "/corvane/credentials");
  for (std::string line; std::getline(file, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos && Trim(line.substr(0, equals)) == key) {
      return Trim(line.substr(equals + 1));
    }
  }
  return {};
}

// Points flickr at the service (or at CORVANE_REST_URL and
// CORVANE_UPLOAD_URL), keeps the service's UTF-8 texts, and signs every call
// with the pair in CORVANE_OAUTH_TOKEN and CORVANE_OAUTH_TOKEN_SECRET, else
// the saved one; the service then tells whose pair it is and its level.
inline void LogIn(corvane::TFlickr& flickr) {
  flickr.RestBaseUrl = Env("CORVANE_REST_URL", corvane::DefaultRestBaseUrl);
  flickr.UploadUrl = Env("CORVANE_UPLOAD_URL", corvane::DefaultUploadUrl);
  flickr.TextMode = corvane::tmUtf8;
  flickr.Signing = corvane::fsOAuth;
  const bool fromEnv = !Env("CORVANE_OAUTH_TOKEN").empty();
  flickr.Token = fromEnv ? Env("CORVANE_OAUTH_TOKEN") : Saved("token");
  flickr.TokenSecret = fromEnv ? Env("CORVANE_OAUTH_TOKEN_SECRET") : Saved("token_secret");
  if (flickr.Token.empty() || flickr.TokenSecret.empty()) {
    throw corvane::Exception(
        "no OAuth token pair; log in once with: corvane --perms write login "
        "(or set CORVANE_OAUTH_TOKEN and CORVANE_OAUTH_TOKEN_SECRET)");
  }
  flickr.OAuthCheckToken();
}

}  // namespace example
