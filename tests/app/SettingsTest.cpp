/*
 * Tests how settings are gathered. LoadSettings reads the [service] section of a config file found
 * under XDG_CONFIG_HOME or HOME, lets CORVANE_ variables and given options override it, and
 * reports malformed input with the file and line. ResolveSettings is checked alone for its order
 * of precedence. The SettingsTest fixture points the config home at a scratch folder and clears
 * the credential variables, and ScopedEnv puts every variable back when a test ends.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "Settings.h"

namespace corvane::app {
namespace {

using corvane::testing::ScratchDir;

// Sets or removes one environment variable for the life of the object.
class ScopedEnv {
 public:
  // Saves any previous value before changing it, and a nullopt value unsets the variable. name_
  // keeps the pointer rather than a copy, so the name must outlive the object, as the string
  // literals used here do.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Restores the saved value, or unsets the variable if it had none before.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Copies are refused so each change is undone once, by one destructor.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Every test sees its own config home and no credentials from the machine.
class SettingsTest : public ::testing::Test {
 protected:
  std::string ConfigFile() const { return Home.Path() + "/corvane/corvane.ini"; }

  // create_directories accepts an existing folder, so a test may write the config several times.
  void WriteConfig(const std::string& text) const {
    std::filesystem::create_directories(Home.Path() + "/corvane");
    Home.Write("corvane/corvane.ini", text);
  }

  // Members are built in declaration order, so Home exists before ConfigHome reads its path. They
  // are destroyed in reverse, so the environment is restored before the scratch folder goes.
  ScratchDir Home;
  ScopedEnv ConfigHome{"XDG_CONFIG_HOME", Home.Path()};
  ScopedEnv Key{"CORVANE_API_KEY", std::nullopt};
  ScopedEnv Secret{"CORVANE_SHARED_SECRET", std::nullopt};
};

// An absolute XDG_CONFIG_HOME is used as the config home; when it is unset or relative,
// HOME/.config is used instead.
TEST_F(SettingsTest, ConfigFilePathFollowsXdgConfigHomeElseHome) {
  EXPECT_EQ(ConfigFilePath(), std::filesystem::path(ConfigFile()));

  // HOME also points at the scratch folder so the fallback path is known.
  ScopedEnv homeDir("HOME", Home.Path());
  const auto underHome = std::filesystem::path(Home.Path()) / ".config/corvane/corvane.ini";
  {
    ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(ConfigFilePath(), underHome);
  }
  {
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(ConfigFilePath(), underHome);
  }
}

struct FileCase {
  const char* Name;
  std::string Text;
  TSettings Expected;
};

class SettingsFileTest : public SettingsTest, public ::testing::WithParamInterface<FileCase> {};

// An empty Text writes no file at all, which is the NoFile case; only the five text fields are
// compared.
TEST_P(SettingsFileTest, ReadsTheServiceSection) {
  if (!GetParam().Text.empty()) WriteConfig(GetParam().Text);
  const TSettings settings = LoadSettings();
  const TSettings& expected = GetParam().Expected;
  EXPECT_EQ(settings.ApiKey, expected.ApiKey);
  EXPECT_EQ(settings.SharedSecret, expected.SharedSecret);
  EXPECT_EQ(settings.RestBaseUrl, expected.RestBaseUrl);
  EXPECT_EQ(settings.AuthBaseUrl, expected.AuthBaseUrl);
  EXPECT_EQ(settings.UploadUrl, expected.UploadUrl);
}

// The last case shows that other sections are skipped, that [service] may be indented and spaced
// inside, and that an empty value gives an empty secret.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsFileTest,
    ::testing::Values(FileCase{"NoFile", "", {}},
                      FileCase{
                          "AllKeys",
                          "[service]\n"
                          "api_key = 0123456789abcdef0123456789abcdef\n"
                          "shared_secret = fedcba9876543210\n"
                          "rest_url = http://127.0.0.1:9/services/rest/\n"
                          "auth_url = http://127.0.0.1:9/services/auth/\n"
                          "upload_url = http://127.0.0.1:9/services/upload/\n",
                          {"0123456789abcdef0123456789abcdef", "fedcba9876543210",
                           "http://127.0.0.1:9/services/rest/", "http://127.0.0.1:9/services/auth/",
                           "http://127.0.0.1:9/services/upload/"}},
                      FileCase{"CommentsBlanksQuotesCrLfBom",
                               "\xEF\xBB\xBF# written by hand\r\n"
                               "\r\n"
                               "; another comment\r\n"
                               "[other]\r\n"
                               "api_key = not this one\r\n"
                               "  [ service ]  \r\n"
                               "\tapi_key=\"k e y\"  \r\n"
                               "shared_secret =\r\n",
                               {"k e y", "", "", "", ""}}),
    [](const auto& info) { return info.param.Name; });

// Only the key and secret have variables here, so the file's endpoint survives the override.
TEST_F(SettingsTest, EnvironmentOverridesTheFileCredentialsButNotItsEndpoints) {
  WriteConfig(
      "[service]\napi_key = file-key\nshared_secret = file-secret\n"
      "rest_url = http://127.0.0.1:9/services/rest/\n");
  {
    ScopedEnv key("CORVANE_API_KEY", "env-key");
    ScopedEnv secret("CORVANE_SHARED_SECRET", "env-secret");
    const TSettings settings = LoadSettings();
    EXPECT_EQ(settings.ApiKey, "env-key");
    EXPECT_EQ(settings.SharedSecret, "env-secret");
    EXPECT_EQ(settings.RestBaseUrl, "http://127.0.0.1:9/services/rest/");
  }
  {
    // An empty variable counts as unset.
    ScopedEnv key("CORVANE_API_KEY", "");
    ScopedEnv secret("CORVANE_SHARED_SECRET", "env-secret");
    const TSettings settings = LoadSettings();
    EXPECT_EQ(settings.ApiKey, "file-key");
    EXPECT_EQ(settings.SharedSecret, "env-secret");
  }
}

TEST_F(SettingsTest, EnvironmentAloneNeedsNoFile) {
  ScopedEnv key("CORVANE_API_KEY", "env-key");
  ScopedEnv secret("CORVANE_SHARED_SECRET", "env-secret");
  const TSettings settings = LoadSettings();
  EXPECT_EQ(settings.ApiKey, "env-key");
  EXPECT_EQ(settings.SharedSecret, "env-secret");
  EXPECT_EQ(settings.RestBaseUrl, "");
}

// Each message names the config file's path and the line, and blank lines are counted, as the
// second case shows. An unknown key in [service] is an error, while unknown sections are skipped.
TEST_F(SettingsTest, MalformedFilesRaiseNamingFileAndLine) {
  const struct {
    std::string Text;
    std::string Where;
  } cases[] = {
      {"api_key = outside\n", ", line 1: key outside a [section]"},
      {"[service]\n\njust words\n", ", line 3: expected key = value"},
      {"[service]\napi-key = typo\n", ", line 2: unknown key \"api-key\" in [service]"},
      {"[service\napi_key = x\n", ", line 1: expected [section]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    WriteConfig(c.Text);
    try {
      LoadSettings();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& failure) {
      EXPECT_EQ(failure.what(), "config file " + ConfigFile() + c.Where);
    }
  }
}

// Signing defaults to OAuth, the file can pick legacy, and CORVANE_AUTH overrides the file. Values
// are case-sensitive, so 'OAuth' in the file is refused with its line.
TEST_F(SettingsTest, AuthPicksTheSigningFileThenEnvironment) {
  ScopedEnv auth("CORVANE_AUTH", std::nullopt);
  EXPECT_EQ(LoadSettings().Signing, fsOAuth);
  WriteConfig("[service]\nauth = legacy\n");
  EXPECT_EQ(LoadSettings().Signing, fsLegacy);
  {
    ScopedEnv over("CORVANE_AUTH", "oauth");
    EXPECT_EQ(LoadSettings().Signing, fsOAuth);
  }
  {
    ScopedEnv bad("CORVANE_AUTH", "frob");
    EXPECT_THROW(LoadSettings(), Exception);
  }
  WriteConfig("[service]\nauth = OAuth\n");
  try {
    LoadSettings();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& failure) {
    EXPECT_EQ(failure.what(),
              "config file " + ConfigFile() + ", line 2: auth takes oauth or legacy, not 'OAuth'");
  }
}

// Text mode defaults to UTF-8, and CORVANE_TEXT overrides the file in either direction.
TEST_F(SettingsTest, TextPicksTheModeFileThenEnvironment) {
  ScopedEnv text("CORVANE_TEXT", std::nullopt);
  EXPECT_EQ(LoadSettings().TextMode, tmUtf8);
  WriteConfig("[service]\ntext = cp1252\n");
  EXPECT_EQ(LoadSettings().TextMode, tmCp1252);
  {
    ScopedEnv over("CORVANE_TEXT", "utf-8");
    EXPECT_EQ(LoadSettings().TextMode, tmUtf8);
  }
  WriteConfig("[service]\ntext = utf-8\n");
  {
    ScopedEnv over("CORVANE_TEXT", "cp1252");
    EXPECT_EQ(LoadSettings().TextMode, tmCp1252);
  }
  // Values are names, spelt exactly; each failure says where the value came
  // from, what was given and what is taken.
  const struct {
    std::optional<std::string> Env;
    std::string File;
    std::string Message;
  } bad[] = {
      {"latin1", "", "CORVANE_TEXT takes utf-8 or cp1252, not 'latin1'"},
      {"UTF-8", "", "CORVANE_TEXT takes utf-8 or cp1252, not 'UTF-8'"},
      {std::nullopt, "[service]\ntext = utf8\n",
       "config file " + ConfigFile() + ", line 2: text takes utf-8 or cp1252, not 'utf8'"},
      {std::nullopt, "[service]\ntext = \"\"\n",
       "config file " + ConfigFile() + ", line 2: text takes utf-8 or cp1252, not ''"},
  };
  // Cases without a file text write an empty config, so only the variable is wrong. An empty
  // quoted value is refused rather than taken as the default.
  for (const auto& c : bad) {
    SCOPED_TRACE(c.Message);
    WriteConfig(c.File);
    ScopedEnv env("CORVANE_TEXT", c.Env);
    try {
      LoadSettings();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& failure) {
      EXPECT_EQ(failure.what(), c.Message);
    }
  }
}

// The defaults are two retries and no pacing, and quotes around a number are accepted. An option
// given only for Retries overrides the file, while the file's CallsPerHour stays.
TEST_F(SettingsTest, RetriesAndPacingAreCounts) {
  const TSettings none = LoadSettings();
  EXPECT_EQ(none.Retries, 2);
  EXPECT_EQ(none.CallsPerHour, 0);

  WriteConfig("[service]\nretries = 0\ncalls_per_hour = \"3600\"\n");
  const TSettings given = LoadSettings();
  EXPECT_EQ(given.Retries, 0);
  EXPECT_EQ(given.CallsPerHour, 3600);
  TGivenSettings option;
  option.Retries = 5;
  const TSettings withOption = LoadSettings(option);
  EXPECT_EQ(withOption.Retries, 5);
  EXPECT_EQ(withOption.CallsPerHour, 3600);

  for (const std::string bad : {"-1", "two", "", "0x10", "1.5", "99999999999"}) {
    SCOPED_TRACE('"' + bad + '"');
    WriteConfig("[service]\n\nretries = " + bad + "\n");
    try {
      LoadSettings();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& failure) {
      EXPECT_EQ(failure.what(), "config file " + ConfigFile() +
                                    ", line 3: retries takes a whole number from 0 to "
                                    "2147483647, not '" +
                                    bad + "'");
    }
  }
}

// Each source names every setting with its own mark: an option's texts start
// with "option", and so on; the two enumerations alternate.
TGivenSettings Source(const std::string& mark, TFlickrSigning signing, TTextMode mode, int count) {
  // Retries gets count and CallsPerHour count + 1, so mixing up the two counts shows.
  return {mark + "-key", mark + "-secret", mark + "-rest", mark + "-auth", mark + "-upload",
          signing,       mark + "-ca",     mode,           count,          count + 1};
}

// For each setting the option beats the environment, which beats the file, which beats the
// default. The CA file is the exception, where the file beats the environment. With nothing given,
// retries is 2, pacing 0 and signing OAuth.
TEST(ResolveSettingsTest, OptionOverEnvironmentOverFileOverDefault) {
  const TGivenSettings file = Source("file", fsLegacy, tmCp1252, 10);
  const TGivenSettings env = Source("env", fsOAuth, tmUtf8, 20);
  const TGivenSettings option = Source("option", fsLegacy, tmCp1252, 30);
  const TGivenSettings none;
  const struct {
    const char* Name;
    const TGivenSettings& File;
    const TGivenSettings& Env;
    const TGivenSettings& Option;
    std::string Mark;  // of the texts; empty: the defaults
    TFlickrSigning Signing;
    TTextMode Mode;
    int Count;
    std::string CaFile;
  } cases[] = {
      {"all three", file, env, option, "option", fsLegacy, tmCp1252, 30, "option-ca"},
      // curl's variable speaks for every curl program, the config file for this one.
      {"environment and file", file, env, none, "env", fsOAuth, tmUtf8, 20, "file-ca"},
      {"file alone", file, none, none, "file", fsLegacy, tmCp1252, 10, "file-ca"},
      {"environment alone", none, env, none, "env", fsOAuth, tmUtf8, 20, "env-ca"},
      {"option over file", file, none, option, "option", fsLegacy, tmCp1252, 30, "option-ca"},
      {"none", none, none, none, "", fsOAuth, tmUtf8, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TSettings settings = ResolveSettings(c.File, c.Env, c.Option);
    // Builds the expected text for one field from the case's mark, or empty for the defaults.
    const auto marked = [&c](const char* what) {
      return c.Mark.empty() ? std::string() : c.Mark + "-" + what;
    };
    EXPECT_EQ(settings.ApiKey, marked("key"));
    EXPECT_EQ(settings.SharedSecret, marked("secret"));
    EXPECT_EQ(settings.RestBaseUrl, marked("rest"));
    EXPECT_EQ(settings.AuthBaseUrl, marked("auth"));
    EXPECT_EQ(settings.UploadUrl, marked("upload"));
    EXPECT_EQ(settings.Signing, c.Signing);
    EXPECT_EQ(settings.CaFile, c.CaFile);
    EXPECT_EQ(settings.TextMode, c.Mode);
    EXPECT_EQ(settings.Retries, c.Count);
    EXPECT_EQ(settings.CallsPerHour, c.Mark.empty() ? 0 : c.Count + 1);
  }
}

// A missing file gives the defaults, but a folder at the file's path is reported as unreadable.
TEST_F(SettingsTest, AFolderInPlaceOfTheFileIsUnreadable) {
  std::filesystem::create_directories(ConfigFile());
  try {
    LoadSettings();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& failure) {
    EXPECT_EQ(failure.what(), "cannot read config file " + ConfigFile());
  }
}

}  // namespace
}  // namespace corvane::app
