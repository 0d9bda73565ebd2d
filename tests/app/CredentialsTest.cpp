/*
 * Checks the credentials file. Saving creates missing folders with mode 0700 and the file with
 * 0600, and every field reads back. Saving again replaces the file in place with no temporary left
 * beside it, and a newline in a value becomes a space. Loading refuses a file that group or others
 * can read, and reports damage by file and line.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Credentials.h"
#include "SandboxClient.h"
#include "ScratchDir.h"
#include "Settings.h"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

const TCredentials kPair{"72157-tok",
                         "s3cret",
                         "write",
                         "12345678@N01",
                         "lea",
                         "L\xE9"
                         "a M"};

// Returns only the permission bits. If stat fails, the zeroed info gives 0.
int ModeOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return static_cast<int>(info.st_mode & 0777);
}

// Returns "(no error)" whenever loading does not throw, including when it finds no file.
std::string Message(const fs::path& path) {
  try {
    LoadCredentials(path);
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(CredentialsTest, SavedPairReadsBackFromAPrivateFile) {
  ScratchDir dir;
  const fs::path path = fs::path(dir.Path()) / "fresh" / "corvane" / "credentials";
  SaveCredentials(path, kPair);
  EXPECT_EQ(ModeOf(path), 0600);
  EXPECT_EQ(ModeOf(path.parent_path()), 0700);
  const auto read = LoadCredentials(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Token, kPair.Token);
  EXPECT_EQ(read->TokenSecret, kPair.TokenSecret);
  EXPECT_EQ(read->Perms, kPair.Perms);
  EXPECT_EQ(read->UserNsid, kPair.UserNsid);
  EXPECT_EQ(read->UserName, kPair.UserName);
  EXPECT_EQ(read->UserFullName, kPair.UserFullName);

  // Replacing leaves one file and no temporary beside it.
  TCredentials other = kPair;
  other.Token = "72157-new";
  other.UserFullName = "two\nlines";
  SaveCredentials(path, other);
  EXPECT_EQ(LoadCredentials(path)->Token, "72157-new");
  // The newline is saved as a space, so the value still fits on one "key = value" line.
  EXPECT_EQ(LoadCredentials(path)->UserFullName, "two lines");
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);

  EXPECT_TRUE(DeleteCredentials(path));
  // Deleting reports true only when a file was there to remove.
  EXPECT_FALSE(DeleteCredentials(path));
  EXPECT_FALSE(LoadCredentials(path));
}

TEST(CredentialsTest, FileOthersCanReadIsRefused) {
  ScratchDir dir;
  const fs::path path = dir.Write("credentials", "token = t\ntoken_secret = s\n");
  // Each mode lets the group or others read the file. The message must name the path and the chmod
  // that makes it private.
  for (const int mode : {0644, 0640, 0604, 0660}) {
    SCOPED_TRACE(mode);
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
    const std::string message = Message(path);
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
    EXPECT_NE(message.find("chmod 600 " + path.string()), std::string::npos) << message;
  }
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(LoadCredentials(path)->TokenSecret, "s");
}

TEST(CredentialsTest, DamagedFileNamesFileAndLine) {
  struct TCase {
    const char* Text;
    const char* Expected;
  };
  const TCase cases[] = {
      {"# saved\ntoken = t\nno equals sign\n", ", line 3: expected key = value"},
      {"token = t\ncolour = blue\n", ", line 2: unknown key \"colour\""},
      {"token = t\n", " lacks the token or its secret"},
      {"", " lacks the token or its secret"},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const fs::path path = dir.Write("credentials", c.Text);
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(Message(path),
              "credentials file " + path.string() + c.Expected + "; run corvane login again");
  }
}

TEST(CredentialsTest, FileLivesBesideTheConfigFile) {
  EXPECT_EQ(CredentialsFilePath(), ConfigFilePath().parent_path() / "credentials");
}

}  // namespace
}  // namespace corvane::app
