#pragma once

#include <corvane/Corvane.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::app {

// What the user configured: the application's credentials and, optionally,
// the three endpoints. Empty texts are "not configured".
struct TSettings {
  std::string ApiKey;
  std::string SharedSecret;
  std::string RestBaseUrl;
  std::string AuthBaseUrl;
  std::string UploadUrl;
  TFlickrSigning Signing = fsOAuth;  // the setting auth
  // The CA certificates (PEM) that the service's certificate must chain to;
  // empty: the system's.
  std::string CaFile{};
  TTextMode TextMode = tmUtf8;  // the setting text
  int Retries = 2;              // tries after the first of a failed call
  int CallsPerHour = 0;
};

// What one source of settings names; a field it leaves alone stays empty.
struct TGivenSettings {
  std::optional<std::string> ApiKey;
  std::optional<std::string> SharedSecret;
  std::optional<std::string> RestBaseUrl;
  std::optional<std::string> AuthBaseUrl;
  std::optional<std::string> UploadUrl;
  std::optional<TFlickrSigning> Signing;
  std::optional<std::string> CaFile;
  std::optional<TTextMode> TextMode;
  std::optional<int> Retries;
  std::optional<int> CallsPerHour;
};

// $XDG_CONFIG_HOME/corvane/corvane.ini, else ~/.config/corvane/corvane.ini.
// The file is read, never written:
//
//   # comments start with '#' or ';'
//   [service]
//   api_key = 0123456789abcdef0123456789abcdef
//   shared_secret = 0123456789abcdef
//   rest_url = https://api.flickr.com/services/rest/
//   upload_url = https://up.flickr.com/services/upload/
//   auth_url = https://www.flickr.com/services/auth/
//   auth = oauth            # or legacy, the frob login
//   ca_file = /etc/ssl/certs/my-ca.pem
//   text = utf-8            # or cp1252, the library's own texts
//   retries = 2             # tries after the first; 0 turns retrying off
//   calls_per_hour = 3600   # pace the calls; none by default
//
// Every key is optional; blanks around keys and values are dropped, as is one
// pair of double quotes around a value; an empty text value names nothing.
// Other sections are skipped; an unknown key in [service] or a line that is
// no "key = value" is an error.
std::filesystem::path ConfigFilePath();

// The [service] section of the config file at Path. A missing file names
// nothing; an unreadable or malformed one, or a value that its key does not
// take, raises Exception naming the file (and the line).
TGivenSettings ReadConfigFile(const std::filesystem::path& Path);

// CORVANE_API_KEY, CORVANE_SHARED_SECRET, CORVANE_AUTH, CORVANE_TEXT and, as
// the CA file, curl's CURL_CA_BUNDLE; an empty variable counts as unset. A
// value that its variable does not take raises Exception naming the variable.
TGivenSettings ReadEnvironment();

// The rule that the window and the command-line tool share: each setting from
// Options, else from Environment, else from File, else its default. The CA
// file alone ranks File over Environment, whose CURL_CA_BUNDLE speaks for
// every curl program and so for this one least.
TSettings ResolveSettings(const TGivenSettings& File, const TGivenSettings& Environment,
                          const TGivenSettings& Options);

// ResolveSettings of the config file, the environment and Options, read in
// that order, so that a failure names the first faulty source.
TSettings LoadSettings(const TGivenSettings& Options = {});

// A count setting (retries, calls_per_hour) read from Text: a whole number,
// 0 or more; anything else raises Exception "WHERE takes a whole number from
// 0 to MAX, not 'TEXT'".
int ParseCount(std::string_view Where, const std::string& Text);

}  // namespace corvane::app
