/*
 * Checks that each choice list turns only its exact spellings into values, and that any other text
 * throws an Exception. The rejected forms include another letter case, an alias, a trailing space
 * and an empty string. The message starts with where the text came from (a variable, a flag or a
 * plain key) and lists every choice in order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Choices.h"

namespace corvane::app {
namespace {

TEST(ChoicesTest, NamesParseToTheirValuesSpeltExactly) {
  EXPECT_EQ(AuthChoices().Parse("auth", "oauth"), fsOAuth);
  EXPECT_EQ(AuthChoices().Parse("auth", "legacy"), fsLegacy);
  EXPECT_EQ(TextChoices().Parse("text", "utf-8"), tmUtf8);
  EXPECT_EQ(TextChoices().Parse("text", "cp1252"), tmCp1252);
  // IndexOf gives the position in the list, so "delete", third after read and write, is 2.
  EXPECT_EQ(PermsNames().IndexOf("--perms", "delete"), 2u);
  // Help and completion list them in this order, the default first.
  EXPECT_EQ(TextChoices().Names().List(), (std::vector<std::string>{"utf-8", "cp1252"}));
  EXPECT_EQ(PermsNames().List(), (std::vector<std::string>{"read", "write", "delete"}));
}

TEST(ChoicesTest, AnyOtherTextNamesWhereItCameFromAndEveryChoice) {
  const struct {
    std::function<void()> Parse;
    std::string Message;
  } cases[] = {
      {[] { AuthChoices().Parse("CORVANE_AUTH", "frob"); },
       "CORVANE_AUTH takes oauth or legacy, not 'frob'"},
      {[] { AuthChoices().Parse("--auth", "OAuth"); }, "--auth takes oauth or legacy, not 'OAuth'"},
      {[] { TextChoices().Parse("text", "windows-1252"); },
       "text takes utf-8 or cp1252, not 'windows-1252'"},
      {[] { TextChoices().Parse("text", ""); }, "text takes utf-8 or cp1252, not ''"},
      {[] { PermsNames().IndexOf("--perms", "read "); },
       "--perms takes read, write or delete, not 'read '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    try {
      c.Parse();
      // Reached only when Parse returns instead of throwing.
      ADD_FAILURE() << "no exception";
    } catch (const Exception& failure) {
      EXPECT_EQ(std::string(failure.what()), c.Message);
    }
  }
}

}  // namespace
}  // namespace corvane::app
