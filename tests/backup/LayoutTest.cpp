/*
 * Unit tests of the pure naming helpers that turn titles, ids and HTTP disposition headers into
 * the file and folder names a backup writes. Each table pairs an input with the exact expected
 * output, and SCOPED_TRACE names the failing input. The cases pin down what is kept, what is
 * dropped, and what happens on empty or non-ASCII input.
 */
#include <gtest/gtest.h>

#include <string>

#include "BackupMetadata.h"

namespace corvane::backup {
namespace {

// For example, when the 40th character would be a separator, the cut leaves 39 characters:
// "abcdef" then nothing.
TEST(BackupLayout, SlugKeepsAsciiLettersAndDigitsInLowerCase) {
  const struct {
    const char* title;
    const char* slug;
  } cases[] = {
      {"Pont & rivière <au soir>", "pont_rivi_re_au_soir"},
      {"  --Sunset--  ", "sunset"},
      {"IMG_0042.JPG", "img_0042_jpg"},
      {"東京タワー", ""},
      {"🌅🌊", ""},
      {"Fuji 富士山 2019", "fuji_2019"},
      {"", ""},
      {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      // Forty characters at most, and no "_" left at the cut.
      {"abcdefghij abcdefghij abcdefghij abcdefghij abc",
       "abcdefghij_abcdefghij_abcdefghij_abcdefg"},
      {"abcdefghij abcdefghij abcdefghij abcdef ghij", "abcdefghij_abcdefghij_abcdefghij_abcdef"},
      {"abcdefghij abcdefghij abcdefghij abcdefg hij", "abcdefghij_abcdefghij_abcdefghij_abcdefg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(Slug(c.title), c.slug);
    // The 40-character cap holds for every case.
    EXPECT_LE(Slug(c.title).size(), 40u);
  }
}

TEST(BackupLayout, MediaFileNameLeavesOutAnEmptySlug) {
  EXPECT_EQ(MediaFileName("Sunset", "123", "jpg"), "sunset_123_o.jpg");
  // A title with no ASCII letter or digit gives an empty slug, and then the name starts with the
  // id.
  EXPECT_EQ(MediaFileName("東京", "123", "mov"), "123_o.mov");
  EXPECT_EQ(PhotoJsonName("123"), "photo_123.json");
}

TEST(BackupLayout, ExtensionsComeOnlyFromSafeNames) {
  const struct {
    const char* disposition;
    const char* extension;
  } cases[] = {
      {"attachment; filename=\"clip.MOV\"", "mov"},
      {"attachment; filename=clip.mp4", "mp4"},
      {"attachment; filename=\"clip.mp4\"; size=3", "mp4"},
      {"attachment; filename=\"../../etc/passwd\"", ""},
      {"attachment; filename=\"a.b/c\"", ""},
      {"attachment", ""},
      {"attachment; filename=\"noext\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disposition);
    // Only a filename with no path separator and a short extension gives one; anything else gives
    // an empty extension.
    EXPECT_EQ(DispositionExtension(c.disposition), c.extension);
  }
  EXPECT_EQ(CleanExtension("JPG"), "jpg");
  EXPECT_EQ(CleanExtension("j/g"), "");
  // "toolongext" has ten characters, which is over the allowed length.
  EXPECT_EQ(CleanExtension("toolongext"), "");
}

TEST(BackupLayout, AlbumFolderNamesStayInsideAlbums) {
  EXPECT_EQ(AlbumFolderName("Lyon & around", "7"), "Lyon & around");
  EXPECT_EQ(AlbumFolderName("a/b", "7"), "a_b");
  // ".." and "" fall back to the album id, so a folder name can neither climb out of albums nor be
  // empty.
  EXPECT_EQ(AlbumFolderName("..", "7"), "7");
  EXPECT_EQ(AlbumFolderName("", "7"), "7");
}

}  // namespace
}  // namespace corvane::backup
