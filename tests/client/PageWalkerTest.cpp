// WalkPages: every item of a paged method once, and an end to every walk.
#include <corvane/Corvane.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "ManyPhotos.h"
#include "Sandbox.h"
#include "SandboxClient.h"
#include "ScratchDir.h"

namespace corvane {
namespace {

using testing::HttpAnswer;
using testing::LoopbackServer;

// A user of the default data set without photos of their own.
constexpr const char* kOwner = "84930215968@N04";

// One sandbox serves every test in the suite. It is loaded from a data file written once, with
// 1234 photos for kOwner, which the searches below rely on.
class SandboxWalkTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the data file is written and loaded a single time. The
  // sandbox is given a file inside scratch_, so scratch_ must exist first.
  static void SetUpTestSuite() {
    scratch_ = new testing::ScratchDir();
    sandbox::TOptions options;
    options.DataFile = testing::WriteManyPhotos(*scratch_, CORVANE_SANDBOX_DATA, 1234, kOwner);
    sandbox_ = new sandbox::TSandbox(options);
  }
  // Deletes in reverse order of creation, so the sandbox is gone before the directory that holds
  // its data file.
  static void TearDownTestSuite() {
    delete sandbox_;
    delete scratch_;
  }
  // Clears the call log kept by the shared sandbox, so PagesAsked sees only the current test's
  // calls.
  void SetUp() override { sandbox_->ClearCalls(); }

  // The "page" and "per_page" values of each search the sandbox logged.
  static std::vector<std::string> PagesAsked() {
    // Copies each call's parameters into a map, so a missing parameter reads as an empty string. A
    // call with page=2 and per_page=500 gives "2/500".
    std::vector<std::string> asked;
    for (const auto& call : sandbox_->Calls()) {
      std::map<std::string, std::string> params(call.Params.begin(), call.Params.end());
      asked.push_back(params["page"] + "/" + params["per_page"]);
    }
    return asked;
  }

  // Both pointers stay null outside SetUpTestSuite and TearDownTestSuite.
  static testing::ScratchDir* scratch_;
  static sandbox::TSandbox* sandbox_;
};
testing::ScratchDir* SandboxWalkTest::scratch_ = nullptr;
sandbox::TSandbox* SandboxWalkTest::sandbox_ = nullptr;

// With no per_page given, the walk asks for 500 per page, so 1234 photos take three pages: 500,
// 500 and 234. Page 3 of 3 ends the walk as LastPage.
TEST_F(SandboxWalkTest, EveryPhotoOnceAndStopsAtTheLastPage) {
  const auto client = testing::MakeClient(*sandbox_);
  std::set<std::string> ids;
  std::vector<std::string> seen;
  const TWalkResult result =
      WalkPages(*client, "flickr.photos.search", {{"user_id", kOwner}}, [&](const TWalkPage& page) {
        seen.push_back(std::to_string(page.Page) + "/" + std::to_string(page.Pages) + "/" +
                       std::to_string(page.PerPage) + "/" + std::to_string(page.Total) + ":" +
                       std::to_string(page.Items.size()));
        EXPECT_EQ(page.List.Name, "photos");
        // Answer holds the raw response text, and its photos element must carry the same page
        // number as the parsed page.
        EXPECT_NE(page.Answer.find("<photos page=\"" + std::to_string(page.Page) + "\""),
                  std::string_view::npos);
        // Collecting ids in a set shows that no photo appears twice across pages: 1234 distinct
        // ids for 1234 items.
        for (const TElement& item : page.Items) ids.insert(*item.Attr("id"));
        return true;
      });
  EXPECT_EQ(result.End, TWalkEnd::LastPage);
  EXPECT_EQ(result.Calls, 3);
  EXPECT_EQ(result.Items, 1234);
  EXPECT_EQ(result.Total, 1234);
  EXPECT_EQ(ids.size(), 1234u);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"1/3/500/1234:500", "2/3/500/1234:500", "3/3/500/1234:234"}));
  EXPECT_EQ(PagesAsked(), (std::vector<std::string>{"1/500", "2/500", "3/500"}));
}

// The given per_page of 300 is sent unchanged, so 1234 photos take five pages, the last holding
// 34. The given page 7 is ignored and the walk starts at 1.
TEST_F(SandboxWalkTest, GivenPerPageIsKeptAndGivenPageReplaced) {
  const auto client = testing::MakeClient(*sandbox_);
  std::int64_t items = 0;
  const TWalkResult result = WalkPages(*client, "flickr.photos.search",
                                       {{"page", "7"}, {"user_id", kOwner}, {"per_page", "300"}},
                                       [&](const TWalkPage& page) {
                                         items += static_cast<std::int64_t>(page.Items.size());
                                         return true;
                                       });
  EXPECT_EQ(result.End, TWalkEnd::LastPage);
  EXPECT_EQ(items, 1234);
  EXPECT_EQ(PagesAsked(), (std::vector<std::string>{"1/300", "2/300", "3/300", "4/300", "5/300"}));
}

// A callback returning false ends the walk after one call. The 500 items of the refused page are
// still counted in Items.
TEST_F(SandboxWalkTest, CallbackStopsTheWalk) {
  const auto client = testing::MakeClient(*sandbox_);
  const TWalkResult result = WalkPages(*client, "flickr.photos.search", {{"user_id", kOwner}},
                                       [](const TWalkPage&) { return false; });
  EXPECT_EQ(result.End, TWalkEnd::Stopped);
  EXPECT_EQ(result.Calls, 1);
  EXPECT_EQ(result.Items, 500);
}

// The sandbox answers a search for this user with a failure. WalkPages must throw EFlickrError,
// and the client's LastError keeps the code and message.
TEST_F(SandboxWalkTest, FailureAnswerRaisesWithLastErrorFilled) {
  const auto client = testing::MakeClient(*sandbox_);
  EXPECT_THROW(WalkPages(*client, "flickr.photos.search", {{"user_id", "0@N00"}},
                         [](const TWalkPage&) { return true; }),
               EFlickrError);
  EXPECT_EQ(client->LastError.Code, "2");
  EXPECT_EQ(client->LastError.Msg, "Unknown user");
}

// Answers of a made-up service, page by page; the walk's requests beyond
// the last answer get the last one again.
struct TScriptCase {
  const char* Name;
  std::vector<std::string> Lists;  // the element inside <rsp> for page 1, 2, ...
  // How the walk is expected to end.
  TWalkEnd End;
  // Expected number of requests sent, which must also equal the requests the server receives.
  std::int64_t Calls;
  // Expected item count, summed only over the pages handed to the callback.
  std::int64_t Items;
};

// Each case has a single way to end. If a page repeats, its items are not counted: in "a service
// that ignores page" the second request gets page 1 again, giving 2 calls and 1 item. Items with
// no id are compared by their content, so x then x repeats while x then y goes on. pages="many"
// cannot be read and ends the walk after page 1. An empty rsp ends as EmptyPage after 0 items.
const TScriptCase kScripts[] = {
    {"last page by its number",
     {R"(<p page="1" pages="2"><i id="a"/><i id="b"/></p>)",
      R"(<p page="2" pages="2"><i id="c"/></p>)"},
     TWalkEnd::LastPage,
     2,
     3},
    {"a page past the end is empty",
     {R"(<p page="1" pages="5"><i id="a"/></p>)", R"(<p page="2" pages="5"></p>)"},
     TWalkEnd::EmptyPage,
     2,
     1},
    {"the same page number again",
     {R"(<p page="1" pages="3"><i id="a"/></p>)", R"(<p page="1" pages="3"><i id="b"/></p>)"},
     TWalkEnd::RepeatedPage,
     2,
     1},
    {"a page number going back",
     {R"(<p page="1" pages="9"><i id="a"/></p>)", R"(<p page="5" pages="9"><i id="b"/></p>)",
      R"(<p page="3" pages="9"><i id="c"/></p>)"},
     TWalkEnd::RepeatedPage,
     3,
     2},
    {"the same first item under a new number",
     {R"(<p page="1" pages="3"><i id="a"/><i id="b"/></p>)",
      R"(<p page="2" pages="3"><i id="a"/><i id="c"/></p>)"},
     TWalkEnd::RepeatedPage,
     2,
     2},
    {"the same first item without ids",
     {R"(<l pages="3"><i>x</i></l>)", R"(<l pages="3"><i>x</i></l>)"},
     TWalkEnd::RepeatedPage,
     2,
     1},
    {"items without ids that differ",
     {R"(<l pages="2"><i>x</i></l>)", R"(<l pages="2"><i>y</i></l>)"},
     TWalkEnd::LastPage,
     2,
     2},
    {"no page numbers: has_next_page",
     {R"(<l has_next_page="1"><i id="a"/></l>)", R"(<l has_next_page="1"><i id="b"/></l>)",
      R"(<l has_next_page="0"><i id="c"/></l>)"},
     TWalkEnd::LastPage,
     3,
     3},
    {"no paging attributes at all", {R"(<l><i id="a"/><i id="b"/></l>)"}, TWalkEnd::LastPage, 1, 2},
    {"no element inside rsp", {""}, TWalkEnd::EmptyPage, 1, 0},
    {"a service that ignores page",
     {R"(<p page="1" pages="1000000"><i id="a"/></p>)"},
     TWalkEnd::RepeatedPage,
     2,
     1},
    {"pages not a number",
     {R"(<p page="1" pages="many"><i id="a"/></p>)"},
     TWalkEnd::LastPage,
     1,
     1},
};

// Each case gets its own server. Page n is answered with Lists[min(n, size) - 1], so with two
// answers a request for page 3 gets the second one again.
TEST(ScriptedWalkTest, EveryWalkEnds) {
  for (const auto& c : kScripts) {
    SCOPED_TRACE(c.Name);
    LoopbackServer server([&](const testing::TRawRequest& request) {
      // stoul throws unless each request carries a numeric page, so every request of the walk must
      // send one.
      const std::size_t page = std::stoul(request.Param("page"));
      const std::string& list = c.Lists[std::min(page, c.Lists.size()) - 1];
      return HttpAnswer("<rsp stat=\"ok\">" + list + "</rsp>");
    });
    TFlickr client("0123456789abcdef0123456789abcdef", "fedcba9876543210");
    // Points the client at the loopback server so no request leaves the machine.
    client.RestBaseUrl = server.Url("/services/rest/");
    std::int64_t items = 0;
    const TWalkResult result =
        WalkPages(client, "flickr.made.up", {{"q", "1"}}, [&](const TWalkPage& page) {
          items += static_cast<std::int64_t>(page.Items.size());
          return true;
        });
    EXPECT_EQ(result.End, c.End);
    EXPECT_EQ(result.Calls, c.Calls);
    EXPECT_EQ(result.Items, c.Items);
    EXPECT_EQ(items, c.Items);
    EXPECT_EQ(server.Requests().size(), static_cast<std::size_t>(c.Calls));
  }
}

// The page tag spells the per-page attribute as "perpage" or "per_page", and both must reach
// page.PerPage. options.PerPage must also be sent as the per_page parameter.
TEST(ScriptedWalkTest, PerPageAttributeOfEitherSpelling) {
  for (const char* attr : {"perpage", "per_page"}) {
    SCOPED_TRACE(attr);
    LoopbackServer server([&](const testing::TRawRequest&) {
      return HttpAnswer(std::string("<rsp stat=\"ok\"><l page=\"1\" pages=\"1\" ") + attr +
                        "=\"7\" total=\"1\"><i/></l></rsp>");
    });
    TFlickr client("0123456789abcdef0123456789abcdef", "fedcba9876543210");
    client.RestBaseUrl = server.Url("/services/rest/");
    std::int64_t perPage = 0;
    TWalkOptions options;
    options.PerPage = 7;
    WalkPages(
        client, "flickr.made.up", {},
        [&](const TWalkPage& page) {
          perPage = page.PerPage;
          return true;
        },
        options);
    EXPECT_EQ(perPage, 7);
    EXPECT_EQ(server.Only().Param("per_page"), "7");
  }
}

// Every answer says has_next_page="1" and uses the page number as its id, so no other end can
// occur. Only MaxPages stops the walk, after 4 calls and 4 items.
TEST(ScriptedWalkTest, StopsAfterMaxPages) {
  LoopbackServer server([](const testing::TRawRequest& request) {
    return HttpAnswer(R"(<rsp stat="ok"><l has_next_page="1"><i id=")" + request.Param("page") +
                      R"("/></l></rsp>)");
  });
  TFlickr client("0123456789abcdef0123456789abcdef", "fedcba9876543210");
  client.RestBaseUrl = server.Url("/services/rest/");
  TWalkOptions options;
  options.MaxPages = 4;
  const TWalkResult result = WalkPages(
      client, "flickr.made.up", {}, [](const TWalkPage&) { return true; }, options);
  EXPECT_EQ(result.End, TWalkEnd::PageLimit);
  EXPECT_EQ(result.Calls, 4);
  EXPECT_EQ(result.Items, 4);
}

// This client is built from a key and secret only. Walking flickr.contacts.getList must throw
// Exception before any request is sent, so the server's log stays empty.
TEST(ScriptedWalkTest, RefusesBeforeSendingWhatTheLevelCannotCall) {
  LoopbackServer server;
  TFlickr client("0123456789abcdef0123456789abcdef", "fedcba9876543210");
  client.RestBaseUrl = server.Url("/services/rest/");
  EXPECT_THROW(
      WalkPages(client, "flickr.contacts.getList", {}, [](const TWalkPage&) { return true; }),
      Exception);
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace corvane
