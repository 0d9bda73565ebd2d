// The method table: its lookups, and its facts against the sandbox's own
// reflection answers.
#include <corvane/Corvane.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Sandbox.h"
#include "SandboxClient.h"

namespace corvane {
namespace {

// Strict less-than between neighbours checks order and uniqueness at once, because a repeated name
// would compare equal and fail; the floor of 220 catches a table that was cut short.
TEST(MethodsTest, TableIsSortedAndUnique) {
  const auto methods = AllMethods();
  ASSERT_GE(methods.size(), 220u);
  for (std::size_t i = 0; i < methods.size(); ++i) {
    EXPECT_TRUE(methods[i].Name.starts_with("flickr.")) << methods[i].Name;
    if (i > 0) {
      EXPECT_LT(methods[i - 1].Name, methods[i].Name);
    }
  }
}

// Round trip over the whole table: each listed name must come back from FindMethod carrying that
// same name, not merely as some entry.
TEST(MethodsTest, EveryListedMethodIsFound) {
  for (const TMethodInfo& method : AllMethods()) {
    const auto found = FindMethod(method.Name);
    ASSERT_TRUE(found) << method.Name;
    EXPECT_EQ(found->Name, method.Name);
  }
}

// Expected lookups, with std::nullopt for names that must not be found; the last three show the
// match is exact, so a trailing space, upper case or the empty name all miss.
const struct {
  const char* Name;
  std::optional<TMethodInfo> Info;
} kLookups[] = {
    {"flickr.photos.search",
     TMethodInfo{"flickr.photos.search", false, false, TRequiredPerms::None, true}},
    {"flickr.photos.delete",
     TMethodInfo{"flickr.photos.delete", true, true, TRequiredPerms::Delete, false}},
    {"flickr.photosets.create",
     TMethodInfo{"flickr.photosets.create", true, true, TRequiredPerms::Write, false}},
    {"flickr.contacts.getList",
     TMethodInfo{"flickr.contacts.getList", true, true, TRequiredPerms::Read, true}},
    {"flickr.auth.oauth.checkToken",
     TMethodInfo{"flickr.auth.oauth.checkToken", false, true, TRequiredPerms::None, false}},
    {"flickr.activity.userComments",
     TMethodInfo{"flickr.activity.userComments", true, true, TRequiredPerms::Read, true}},
    {"flickr.zooomr.getAll", std::nullopt},
    {"flickr.test.null", TMethodInfo{"flickr.test.null", true, true, TRequiredPerms::Read, false}},
    {"flickr.testimonials.getAllTestimonialsAbout",
     TMethodInfo{"flickr.testimonials.getAllTestimonialsAbout", true, true, TRequiredPerms::Read,
                 true}},
    {"flickr.photos.search ", std::nullopt},
    {"FLICKR.PHOTOS.SEARCH", std::nullopt},
    {"", std::nullopt},
};

// Presence is asserted first so that a missing entry stops the case before Info is dereferenced;
// only the four flags are compared, since names are covered by the round trip above.
TEST(MethodsTest, FindMethodKnowsTheFacts) {
  for (const auto& c : kLookups) {
    SCOPED_TRACE(c.Name);
    const auto found = FindMethod(c.Name);
    ASSERT_EQ(found.has_value(), c.Info.has_value());
    if (!found) continue;
    EXPECT_EQ(found->NeedsLogin, c.Info->NeedsLogin);
    EXPECT_EQ(found->NeedsSigning, c.Info->NeedsSigning);
    EXPECT_EQ(found->RequiredPerms, c.Info->RequiredPerms);
    EXPECT_EQ(found->Paged, c.Info->Paged);
  }
}

// Expected access per name: checkToken needs signing but no login, which gives faSigned, and an
// unknown name falls back to faOptional instead of failing.
const struct {
  const char* Name;
  TFlickrAccess Access;
} kAccess[] = {
    {"flickr.photos.search", faOptional},       {"flickr.contacts.getList", faRead},
    {"flickr.photosets.create", faWrite},       {"flickr.photos.delete", faDelete},
    {"flickr.auth.oauth.checkToken", faSigned}, {"flickr.not.a.method", faOptional},
};

TEST(MethodsTest, AccessForFollowsTheRequiredLevel) {
  for (const auto& c : kAccess) EXPECT_EQ(AccessFor(c.Name), c.Access) << c.Name;
}

// None yields an empty name; the other three levels map to their lower-case words.
TEST(MethodsTest, PermsNameIsTheLoginLevel) {
  EXPECT_EQ(PermsName(TRequiredPerms::None), "");
  EXPECT_EQ(PermsName(TRequiredPerms::Read), "read");
  EXPECT_EQ(PermsName(TRequiredPerms::Write), "write");
  EXPECT_EQ(PermsName(TRequiredPerms::Delete), "delete");
}

// The sandbox keeps its own copy of the facts for the methods it serves;
// the two copies come from different places, so they check each other.
TEST(MethodsTest, TableAgreesWithTheSandboxReflection) {
  // Each test gets its own sandbox and a client wired to it; the method listing is read once, then
  // every listed method is asked about separately.
  sandbox::TSandbox sandbox;
  const auto client = testing::MakeClient(sandbox);
  const TElement methods = ReadTree(client->CallMethod("flickr.reflection.getMethods", {}, faNone));
  ASSERT_NE(methods.Child("methods"), nullptr);
  ASSERT_FALSE(methods.Child("methods")->Children.empty());
  for (const TElement& listed : methods.Child("methods")->Children) {
    SCOPED_TRACE(listed.Text);
    // A method the sandbox serves but the table lacks stops this iteration here, before known is
    // dereferenced.
    const auto known = FindMethod(listed.Text);
    ASSERT_TRUE(known);
    const TElement info = ReadTree(client->CallMethod("flickr.reflection.getMethodInfo",
                                                      {{"method_name", listed.Text}}, faNone));
    const TElement* method = info.Child("method");
    ASSERT_NE(method, nullptr);
    // The sandbox reports flags as "1" or "0" text and the required level as a number, so the
    // enum's integer values must equal the sandbox's numbering.
    EXPECT_EQ(*method->Attr("needslogin"), known->NeedsLogin ? "1" : "0");
    EXPECT_EQ(*method->Attr("needssigning"), known->NeedsSigning ? "1" : "0");
    EXPECT_EQ(*method->Attr("requiredperms"),
              std::to_string(static_cast<int>(known->RequiredPerms)));
    // A method of the table is paged exactly when it takes a "page" argument.
    bool takesPage = false;
    // The expected Paged value is derived from the argument list of getMethodInfo, not taken from
    // the table itself.
    for (const TElement& argument : info.Child("arguments")->Children) {
      takesPage = takesPage || *argument.Attr("name") == "page";
    }
    EXPECT_EQ(takesPage, known->Paged);
  }
}

}  // namespace
}  // namespace corvane
