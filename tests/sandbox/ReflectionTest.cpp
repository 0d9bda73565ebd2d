// flickr.reflection.*: the sandbox describes exactly the methods it serves.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "SandboxTestKit.h"
#include "Service.h"

namespace corvane::sandbox::testing {
namespace {

// A single sandbox is created once for the whole suite and deleted after its last test. The tests
// only call reflection methods, so they can share it.
class ReflectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sandbox_ = new TSandbox(); }
  static void TearDownTestSuite() { delete sandbox_; }
  static TSandbox* sandbox_;
};
TSandbox* ReflectionTest::sandbox_ = nullptr;

// The texts of every <method> element of a getMethods answer.
std::set<std::string> ListedMethods(const std::string& answer) {
  std::set<std::string> names;
  const std::string open = "<method>";
  for (auto at = answer.find(open); at != std::string::npos; at = answer.find(open, at)) {
    // Skipping past the open tag makes the next search start after this match; without it, find
    // would return the same position forever.
    at += open.size();
    names.insert(answer.substr(at, answer.find('<', at) - at));
  }
  return names;
}

// Served is the union of the method tables of the nine families. Set equality fails both on a
// served method that is not listed and on a listed one that is not served.
TEST_F(ReflectionTest, GetMethodsListsEveryMethodServed) {
  std::set<std::string> served;
  for (auto family : {AuthMethods, OAuthMethods, PeopleMethods, PhotoMethods, PhotosetMethods,
                      GroupMethods, ReflectionMethods, MediaMethods, PhotoDetailMethods}) {
    for (const TMethod& method : family()) served.insert(std::string(method.Name));
  }
  const std::string answer = Rest(*sandbox_, TCall("flickr.reflection.getMethods"));
  EXPECT_NE(answer.find("<rsp stat=\"ok\">"), std::string::npos) << answer;
  EXPECT_EQ(ListedMethods(answer), served);
}

struct TInfoCase {
  const char* Method;
  std::vector<std::string> Fragments;  // in this order in the answer
};

// Each case lists fragments in the order they must appear. For search the arguments come after
// "</method>", and api_key is the one argument that is not optional.
const TInfoCase kInfoCases[] = {
    {"flickr.photos.search",
     {R"(<method name="flickr.photos.search" needslogin="0" needssigning="0" requiredperms="0">)",
      "<description>", "</method>", "<arguments>", R"(<argument name="api_key" optional="0">)",
      R"(<argument name="user_id" optional="1" />)", R"(<argument name="page" optional="1" />)",
      "</arguments>"}},
    {"flickr.groups.browse",
     {R"(<method name="flickr.groups.browse" needslogin="1" needssigning="1" requiredperms="1">)",
      R"(<argument name="cat_id" optional="1" />)"}},
    {"flickr.auth.oauth.checkToken",
     {R"(needslogin="0" needssigning="1" requiredperms="0")",
      R"(<argument name="oauth_token" optional="0" />)"}},
    {"flickr.reflection.getMethodInfo",
     {R"(needslogin="0" needssigning="0" requiredperms="0")",
      R"(<argument name="method_name" optional="0" />)"}},
};

TEST_F(ReflectionTest, GetMethodInfoDescribesAMethod) {
  for (const auto& c : kInfoCases) {
    SCOPED_TRACE(c.Method);
    const std::string answer =
        Rest(*sandbox_, TCall("flickr.reflection.getMethodInfo", {{"method_name", c.Method}}));
    // After each match the search continues past it, so a fragment found only before the previous
    // one counts as missing.
    std::size_t at = 0;
    for (const auto& fragment : c.Fragments) {
      const auto found = answer.find(fragment, at);
      ASSERT_NE(found, std::string::npos) << fragment << "\n" << answer;
      at = found + fragment.size();
    }
  }
}

// Each listed name must also answer getMethodInfo with a method element carrying that same name.
TEST_F(ReflectionTest, GetMethodInfoOfEveryListedMethodAnswers) {
  const auto names = ListedMethods(Rest(*sandbox_, TCall("flickr.reflection.getMethods")));
  for (const auto& name : names) {
    const std::string answer =
        Rest(*sandbox_, TCall("flickr.reflection.getMethodInfo", {{"method_name", name}}));
    EXPECT_NE(answer.find("<method name=\"" + name + "\""), std::string::npos) << answer;
  }
}

TEST_F(ReflectionTest, UnknownMethodIsNotFound) {
  // The empty name and the name with a trailing blank show that lookup is exact and does not trim
  // whitespace.
  for (const char* name : {"flickr.photos.delete", "", "flickr.photos.search "}) {
    SCOPED_TRACE(name);
    const auto error =
        ErrorOf(Rest(*sandbox_, TCall("flickr.reflection.getMethodInfo", {{"method_name", name}})));
    EXPECT_EQ(error.first, "1");
    EXPECT_EQ(error.second, "Method not found");
  }
}

}  // namespace
}  // namespace corvane::sandbox::testing
