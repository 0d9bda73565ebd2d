#include "Settings.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string_view>

#include "Sandbox.h"

namespace corvane::app {

namespace {

constexpr const char* kSampleEmail = "someone@example.com";

std::string Env(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value ? Value : "";
}

std::string_view Trim(std::string_view Text) {
  const auto First = Text.find_first_not_of(" \t");
  if (First == std::string_view::npos) return {};
  const auto Last = Text.find_last_not_of(" \t");
  return Text.substr(First, Last - First + 1);
}

std::string_view Unquote(std::string_view Text) {
  if (Text.size() >= 2 && Text.front() == '"' && Text.back() == '"') {
    return Text.substr(1, Text.size() - 2);
  }
  return Text;
}

std::filesystem::path HomeDir() {
  if (auto Home = Env("HOME"); !Home.empty()) return Home;
  if (const passwd* Entry = ::getpwuid(::getuid())) return Entry->pw_dir;
  throw Exception("cannot find the home folder of the config file");
}

std::string* SettingOf(TSettings& Settings, std::string_view Key) {
  if (Key == "api_key") return &Settings.ApiKey;
  if (Key == "shared_secret") return &Settings.SharedSecret;
  if (Key == "rest_url") return &Settings.RestBaseUrl;
  if (Key == "auth_url") return &Settings.AuthBaseUrl;
  if (Key == "upload_url") return &Settings.UploadUrl;
  if (Key == "auth") return &Settings.Auth;
  if (Key == "ca_file") return &Settings.CaFile;
  if (Key == "text") return &Settings.Text;
  return nullptr;
}

int* NumberSettingOf(TSettings& Settings, std::string_view Key) {
  if (Key == "retries") return &Settings.Retries;
  if (Key == "calls_per_hour") return &Settings.CallsPerHour;
  return nullptr;
}

void ReadConfigFile(const std::filesystem::path& Path, TSettings& Settings) {
  std::error_code Error;
  const auto Status = std::filesystem::status(Path, Error);
  if (Status.type() == std::filesystem::file_type::not_found) return;
  if (Error || !std::filesystem::is_regular_file(Status)) {
    throw Exception("cannot read config file " + Path.string());
  }
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw Exception("cannot read config file " + Path.string());

  std::string Section;
  std::string Raw;
  for (int LineNo = 1; std::getline(In, Raw); ++LineNo) {
    std::string_view Line = Raw;
    if (LineNo == 1 && Line.starts_with("\xEF\xBB\xBF")) Line.remove_prefix(3);
    if (Line.ends_with('\r')) Line.remove_suffix(1);
    Line = Trim(Line);
    const auto Malformed = [&](const std::string& Why) {
      return Exception("config file " + Path.string() + ", line " + std::to_string(LineNo) + ": " +
                       Why);
    };
    if (Line.empty() || Line.front() == '#' || Line.front() == ';') continue;
    if (Line.front() == '[') {
      if (Line.back() != ']') throw Malformed("expected [section]");
      Section = Trim(Line.substr(1, Line.size() - 2));
      continue;
    }
    const auto Equals = Line.find('=');
    if (Equals == std::string_view::npos) throw Malformed("expected key = value");
    if (Section.empty()) throw Malformed("key outside a [section]");
    // Other sections belong to other tools.
    if (Section != "service") continue;
    const auto Key = Trim(Line.substr(0, Equals));
    if (int* Number = NumberSettingOf(Settings, Key)) {
      const std::string Value(Unquote(Trim(Line.substr(Equals + 1))));
      try {
        *Number = ParseCount(Key, Value);
      } catch (const Exception& Failure) {
        throw Malformed(Failure.what());
      }
      continue;
    }
    std::string* Target = SettingOf(Settings, Key);
    if (!Target) throw Malformed("unknown key \"" + std::string(Key) + "\" in [service]");
    *Target = Unquote(Trim(Line.substr(Equals + 1)));
    if (Target == &Settings.Auth && *Target != "oauth" && *Target != "legacy") {
      throw Malformed("auth takes oauth or legacy, not \"" + *Target + "\"");
    }
    if (Target == &Settings.Text && *Target != "utf-8" && *Target != "cp1252") {
      throw Malformed("text takes utf-8 or cp1252, not \"" + *Target + "\"");
    }
  }
  if (In.bad()) throw Exception("cannot read config file " + Path.string());
}

}  // namespace

int ParseCount(std::string_view Name, const std::string& Text) {
  int Value = -1;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size() || Value < 0) {
    throw Exception(std::string(Name) + " takes a whole number from 0 to " +
                    std::to_string(std::numeric_limits<int>::max()) + ", not \"" + Text + "\"");
  }
  return Value;
}

std::filesystem::path ConfigFilePath() {
  // XDG rules ignore a relative XDG_CONFIG_HOME.
  std::filesystem::path Base = Env("XDG_CONFIG_HOME");
  if (Base.empty() || Base.is_relative()) Base = HomeDir() / ".config";
  return Base / "corvane" / "corvane.ini";
}

TSettings LoadSettings() {
  TSettings Settings;
  ReadConfigFile(ConfigFilePath(), Settings);
  if (auto Key = Env("CORVANE_API_KEY"); !Key.empty()) Settings.ApiKey = Key;
  if (auto Secret = Env("CORVANE_SHARED_SECRET"); !Secret.empty()) Settings.SharedSecret = Secret;
  if (auto Auth = Env("CORVANE_AUTH"); !Auth.empty()) {
    if (Auth != "oauth" && Auth != "legacy") {
      throw Exception("CORVANE_AUTH takes oauth or legacy, not '" + Auth + "'");
    }
    Settings.Auth = Auth;
  }
  if (auto Text = Env("CORVANE_TEXT"); !Text.empty()) {
    if (Text != "utf-8" && Text != "cp1252") {
      throw Exception("CORVANE_TEXT takes utf-8 or cp1252, not '" + Text + "'");
    }
    Settings.Text = Text;
  }
  // curl's own tools read this variable; the library does not.
  if (Settings.CaFile.empty()) Settings.CaFile = Env("CURL_CA_BUNDLE");
  return Settings;
}

TFlickrSigning SigningOf(const std::string& Auth) {
  if (Auth.empty() || Auth == "oauth") return fsOAuth;
  if (Auth == "legacy") return fsLegacy;
  throw Exception("auth takes oauth or legacy, not '" + Auth + "'");
}

TTextMode TextModeOf(const std::string& Text) {
  if (Text.empty() || Text == "utf-8") return tmUtf8;
  if (Text == "cp1252") return tmCp1252;
  throw Exception("text takes utf-8 or cp1252, not '" + Text + "'");
}

TService::TService(const TSettings& Settings, bool ForceSandbox) : settings_(Settings) {
  if (ForceSandbox || settings_.ApiKey.empty()) sandbox_ = std::make_unique<sandbox::TSandbox>();
}

TService::~TService() = default;

TSession TService::NewSession() const {
  TSession Session;
  Session.Signing = SigningOf(settings_.Auth);
  Session.CaFile = settings_.CaFile;
  Session.TextMode = TextModeOf(settings_.Text);
  Session.Retries = settings_.Retries;
  Session.CallsPerHour = settings_.CallsPerHour;
  if (sandbox_) {
    Session.ApiKey = sandbox_->ApiKey();
    Session.SharedSecret = sandbox_->SharedSecret();
    Session.RestBaseUrl = sandbox_->RestUrl();
    Session.AuthBaseUrl = sandbox_->AuthUrl();
    Session.UploadUrl = sandbox_->UploadUrl();
  } else {
    Session.ApiKey = settings_.ApiKey;
    Session.SharedSecret = settings_.SharedSecret;
    Session.RestBaseUrl = settings_.RestBaseUrl;
    Session.AuthBaseUrl = settings_.AuthBaseUrl;
    Session.UploadUrl = settings_.UploadUrl;
  }
  return Session;
}

std::string TService::Description() const {
  if (sandbox_) {
    return "Embedded sandbox at " + sandbox_->BaseUrl() +
           (settings_.ApiKey.empty() ? " (no API key configured)" : "");
  }
  if (settings_.RestBaseUrl.empty() || settings_.RestBaseUrl == DefaultRestBaseUrl) {
    return std::string("Flickr API at ") + DefaultRestBaseUrl;
  }
  return "Service at " + settings_.RestBaseUrl;
}

std::string TService::SandboxOrigin() const {
  return sandbox_ ? sandbox_->BaseUrl() : std::string();
}

std::string TService::SampleEmail() const {
  return sandbox_ ? sandbox_->SampleEmail() : kSampleEmail;
}

}  // namespace corvane::app
