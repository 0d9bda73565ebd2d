/*
 * Gathers service settings from three sources and merges them. ReadConfigFile takes the [service]
 * section of an INI-style file through ReadKeyValues. ReadEnvironment takes CORVANE_ variables and
 * CURL_CA_BUNDLE, and the caller's options arrive as a third TGivenSettings. A source leaves each
 * setting it does not give as an empty optional, and ResolveSettings picks, field by field, the
 * first value that is set in rank order.
 */
#include "Settings.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "Choices.h"
#include "KeyValueFile.h"

namespace corvane::app {

namespace {

std::optional<std::string> Env(const char* Name) {
  const char* Value = std::getenv(Name);
  // An empty variable counts as unset, so CORVANE_API_KEY= does not override the config file's
  // key.
  if (!Value || !*Value) return std::nullopt;
  return Value;
}

std::filesystem::path HomeDir() {
  if (auto Home = Env("HOME")) return *Home;
  // When HOME is unset or empty, the password database entry for the current user is used.
  if (const passwd* Entry = ::getpwuid(::getuid())) return Entry->pw_dir;
  throw Exception("cannot find the home folder of the config file");
}

// Returning a pointer to the member lets TakeServiceKey handle every text key with one assignment.
std::optional<std::string>* TextSettingOf(TGivenSettings& Given, std::string_view Key) {
  if (Key == "api_key") return &Given.ApiKey;
  if (Key == "shared_secret") return &Given.SharedSecret;
  if (Key == "rest_url") return &Given.RestBaseUrl;
  if (Key == "auth_url") return &Given.AuthBaseUrl;
  if (Key == "upload_url") return &Given.UploadUrl;
  if (Key == "ca_file") return &Given.CaFile;
  return nullptr;
}

std::optional<int>* CountSettingOf(TGivenSettings& Given, std::string_view Key) {
  if (Key == "retries") return &Given.Retries;
  if (Key == "calls_per_hour") return &Given.CallsPerHour;
  return nullptr;
}

// One [service] line of the config file into Given.
void TakeServiceKey(TGivenSettings& Given, std::string_view Key, std::string_view Value) {
  if (auto* Text = TextSettingOf(Given, Key)) {
    // An empty value names nothing, as an empty variable does, so that an
    // empty ca_file leaves CURL_CA_BUNDLE in force.
    if (!Value.empty()) *Text = std::string(Value);
  } else if (auto* Count = CountSettingOf(Given, Key)) {
    *Count = ParseCount(Key, std::string(Value));
  } else if (Key == "auth") {
    Given.Signing = AuthChoices().Parse(Key, Value);
  } else if (Key == "text") {
    Given.TextMode = TextChoices().Parse(Key, Value);
  } else {
    // ReadKeyValues adds the file and line to this message.
    throw Exception("unknown key \"" + std::string(Key) + "\" in [service]");
  }
}

}  // namespace

int ParseCount(std::string_view Where, const std::string& Text) {
  int Value = -1;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  // "", "3x", "+3", "-2" and values above the int range all throw, while "0" and "7" pass.
  if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size() || Value < 0) {
    throw Exception(std::string(Where) + " takes a whole number from 0 to " +
                    std::to_string(std::numeric_limits<int>::max()) + ", not '" + Text + "'");
  }
  return Value;
}

std::filesystem::path ConfigFilePath() {
  // XDG rules ignore a relative XDG_CONFIG_HOME.
  std::filesystem::path Base = Env("XDG_CONFIG_HOME").value_or("");
  // A relative or unset XDG_CONFIG_HOME falls back to ~/.config.
  if (Base.empty() || Base.is_relative()) Base = HomeDir() / ".config";
  return Base / "corvane" / "corvane.ini";
}

TGivenSettings ReadConfigFile(const std::filesystem::path& Path) {
  TGivenSettings Given;
  std::error_code Error;
  const auto Status = std::filesystem::status(Path, Error);
  // A missing file is no error and yields all-unset settings. The error_code keeps status from
  // throwing, and any other failure, or a path that is not a regular file, is refused below.
  if (Status.type() == std::filesystem::file_type::not_found) return Given;
  if (Error || !std::filesystem::is_regular_file(Status)) {
    throw Exception("cannot read config file " + Path.string());
  }
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw Exception("cannot read config file " + Path.string());
  const TKeyValueFormat Format{
      .Kind = "config file", .CommentMarks = "#;", .Sections = true, .Quotes = true};
  ReadKeyValues(In, Path, Format, [&Given](const TKeyValue& Line) {
    // Other sections belong to other tools.
    if (Line.Section == "service") TakeServiceKey(Given, Line.Key, Line.Value);
  });
  // Only bad() is checked, because reaching the end after the last getline sets eof and fail as
  // normal.
  if (In.bad()) throw Exception("cannot read config file " + Path.string());
  return Given;
}

TGivenSettings ReadEnvironment() {
  TGivenSettings Given;
  Given.ApiKey = Env("CORVANE_API_KEY");
  Given.SharedSecret = Env("CORVANE_SHARED_SECRET");
  if (const auto Auth = Env("CORVANE_AUTH")) {
    Given.Signing = AuthChoices().Parse("CORVANE_AUTH", *Auth);
  }
  if (const auto Text = Env("CORVANE_TEXT")) {
    Given.TextMode = TextChoices().Parse("CORVANE_TEXT", *Text);
  }
  // curl's own tools read this variable; the library does not.
  Given.CaFile = Env("CURL_CA_BUNDLE");
  return Given;
}

TSettings ResolveSettings(const TGivenSettings& File, const TGivenSettings& Environment,
                          const TGivenSettings& Options) {
  TSettings Settings;
  const auto Take = [&](auto TSettings::*Field, const auto TGivenSettings::*Given,
                        std::initializer_list<const TGivenSettings*> Ranked) {
    for (const TGivenSettings* Source : Ranked) {
      // The first source in Ranked that has a value wins. A field that no source sets keeps its
      // default from TSettings.
      if (const auto& Value = Source->*Given) {
        Settings.*Field = *Value;
        return;
      }
    }
  };
  // Options beat the environment, which beats the file.
  const auto Usual = {&Options, &Environment, &File};
  Take(&TSettings::ApiKey, &TGivenSettings::ApiKey, Usual);
  Take(&TSettings::SharedSecret, &TGivenSettings::SharedSecret, Usual);
  Take(&TSettings::RestBaseUrl, &TGivenSettings::RestBaseUrl, Usual);
  Take(&TSettings::AuthBaseUrl, &TGivenSettings::AuthBaseUrl, Usual);
  Take(&TSettings::UploadUrl, &TGivenSettings::UploadUrl, Usual);
  Take(&TSettings::Signing, &TGivenSettings::Signing, Usual);
  // For ca_file only, the file ranks above CURL_CA_BUNDLE, so a ca_file in the config file wins
  // over the general variable.
  Take(&TSettings::CaFile, &TGivenSettings::CaFile, {&Options, &File, &Environment});
  Take(&TSettings::TextMode, &TGivenSettings::TextMode, Usual);
  Take(&TSettings::Retries, &TGivenSettings::Retries, Usual);
  Take(&TSettings::CallsPerHour, &TGivenSettings::CallsPerHour, Usual);
  return Settings;
}

TSettings LoadSettings(const TGivenSettings& Options) {
  const TGivenSettings File = ReadConfigFile(ConfigFilePath());
  return ResolveSettings(File, ReadEnvironment(), Options);
}

}  // namespace corvane::app
