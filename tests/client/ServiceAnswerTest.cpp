// Answers from the network that are not the service's, and answers too large
// or too slow to wait for, over the real HTTP stack against the sandbox.
#include <corvane/Corvane.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "DripServer.h"
#include "Sandbox.h"
#include "SandboxClient.h"
#include "ScratchDir.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using ::testing::StartsWith;

// Each test gets a fresh sandbox and a client built against it. The sandbox is declared before the
// client, so it is constructed first and is ready when MakeClient(sandbox) runs in the
// initializer.
class ServiceAnswerTest : public ::testing::Test {
 protected:
  ServiceAnswerTest() : client(testing::MakeClient(sandbox)) {}

  // Makes the sandbox give one fixed answer with the given status and body. The kind chooses how
  // that answer is delivered. The fault is set with a Count of 1000 so it lasts through a whole
  // round of calls. Tests call ClearFaults before each new answer so one round's answer does not
  // carry into the next.
  void AnswerEverything(int status, std::string body,
                        sandbox::TFault::TKind kind = sandbox::TFault::TKind::Status) {
    sandbox::TFault fault;
    fault.Kind = kind;
    fault.Status = status;
    fault.Body = std::move(body);
    fault.Count = 1000;
    sandbox.AddFault(fault);
  }

  // The message of what the call raises, or "" when it returns.
  template <class Call>
  std::string FailureOf(Call call) {
    try {
      call();
      return "";
    } catch (const EFlickrError& e) {
      // EFlickrError is caught first and given a prefix. That lets a test tell a failure reply of
      // the service apart from the transport and parse errors raised as plain Exception.
      return std::string("EFlickrError ") + e.what();
    } catch (const Exception& e) {
      return e.what();
    }
  }

  sandbox::TSandbox sandbox;
  std::unique_ptr<TFlickr> client;
};

// Every listing the window and the CLI show goes through one of these.
const struct {
  const char* Name;
  std::function<void(TFlickr&, const std::string& user)> Call;
} kOperations[] = {
    {"findByEmail", [](TFlickr& c, const std::string&) { c.PeopleFindByEmail("a@b.c"); }},
    {"contacts", [](TFlickr& c, const std::string& u) { c.ContactsGetPublicList(u); }},
    {"tags", [](TFlickr& c, const std::string& u) { c.TagsGetListUser(u); }},
    {"photos",
     [](TFlickr& c, const std::string& u) {
       c.PhotosSearch(u, "", "", "", "", "", "", "", "", "", 10, 1, 0);
     }},
    {"photosets", [](TFlickr& c, const std::string& u) { c.PhotosetsGetList(u); }},
    {"browse", [](TFlickr& c, const std::string&) { c.GroupsBrowse("0"); }},
    {"checkToken", [](TFlickr& c, const std::string&) { c.Authenticate("sometoken", "read"); }},
};

// Every listing must reject a foreign body with the same message. Line breaks and tabs collapse to
// one space, and control and non-ASCII bytes each become "?". A long body is cut and ends in
// "...". Without a stat="ok" marker, written exactly with double quotes, a body is not an answer.
// With the marker but no closing </rsp>, it is an incomplete answer.
TEST_F(ServiceAnswerTest, AnswersThatAreNotTheServicesAreErrorsQuotingTheirStart) {
  const std::string portal =
      "<!DOCTYPE html>\r\n<html><head><title>Sign in to the hotel network</title></head>"
      "<body>Please accept our terms</body></html>";
  const struct {
    const char* Name;
    int Status;
    std::string Body;
    std::string Message;
  } answers[] = {
      {"captive portal page", 200, portal,
       "Not an answer of the service: \"<!DOCTYPE html> <html><head><title>Sign in to the hotel "
       "network...\""},
      {"plain text with control bytes", 200,
       "Service \x1b[31mdown\x7f\n\tfor maintenance\xe2\x80\xa6",
       "Not an answer of the service: \"Service ?[31mdown? for maintenance???\""},
      {"empty body", 200, "", "Not an answer of the service: the answer is empty"},
      {"no content", 204, "", "Not an answer of the service: the answer is empty"},
      {"malformed XML without stat", 200, "<rsp><photos page=\"1\" <photo id=\"1\n</rsp",
       "Not an answer of the service: \"<rsp><photos page=\"1\" <photo id=\"1 </rsp\""},
      {"a marker spelled otherwise", 200, "<rsp stat='ok'><user nsid=\"1\"/></rsp>",
       "Not an answer of the service: \"<rsp stat='ok'><user nsid=\"1\"/></rsp>\""},
      {"a success cut short", 200, "<rsp stat=\"ok\">\n\t<user nsid=\"1\">\n\t\t<user",
       "Incomplete answer of the service: no </rsp> closes <rsp stat=\"ok\">"},
      {"malformed XML with stat", 200, "<rsp stat=\"ok\"><photos page=\"1\" <photo id=\"1\n</rsp",
       "Incomplete answer of the service: no </rsp> closes <rsp stat=\"ok\">"},
  };
  // The user id is looked up before any fault is set, so calls that take a user get a real one.
  const std::string user = client->PeopleFindByEmail(sandbox.SampleEmail())->Nsid;
  for (const auto& answer : answers) {
    // Clearing comes before Authenticate because the login itself goes through the service and
    // would otherwise read the previous round's body.
    sandbox.ClearFaults();
    // Browsing needs a level, and the token check of the last round cleared it.
    ASSERT_TRUE(client->Authenticate("", "read"));
    AnswerEverything(answer.Status, answer.Body);
    for (const auto& operation : kOperations) {
      // Names both the answer and the operation, so a failed expectation shows which pair broke.
      SCOPED_TRACE(std::string(answer.Name) + " to " + operation.Name);
      EXPECT_EQ(FailureOf([&] { operation.Call(*client, user); }), answer.Message);
    }
  }
}

// The REST failure form and the upload failure form both raise EFlickrError as "code=message", as
// in "1=User not found" and "3=No". The two success forms return normally even though they carry
// nothing to read.
TEST_F(ServiceAnswerTest, FailureAndSuccessFormsStillReadAsBefore) {
  const struct {
    const char* Name;
    std::string Body;
    std::string Failure;
  } answers[] = {
      {"REST failure", "<rsp stat=\"fail\">\n<err code=\"1\" msg=\"User not found\" />\n</rsp>",
       "EFlickrError 1=User not found"},
      {"upload failure form", "<status>fail</status><error>3</error><verbose>No</verbose>",
       "EFlickrError 3=No"},
      {"success without anything to read", "<rsp stat=\"ok\"></rsp>", ""},
      {"the upload's older success marker", "<status>complete</status>", ""},
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.Name);
    sandbox.ClearFaults();
    AnswerEverything(200, answer.Body);
    EXPECT_EQ(FailureOf([&] { client->TagsGetListUser("12@N01"); }), answer.Failure);
  }
}

// An upload needs more than a success marker. If the answer has no photo id, it fails with its own
// message, in both the REST form and the older form.
TEST_F(ServiceAnswerTest, UploadAnswersNeedTheServiceFormAndAPhotoId) {
  testing::ScratchDir dir;
  const std::string path = dir.Write("p.jpg", "JPEG");
  const auto upload = [&] { client->UploadFile(path, "t", "", "", "0", "0", "0"); };
  const struct {
    const char* Name;
    int Status;
    std::string Body;
    std::string Failure;
  } answers[] = {
      {"proxy page", 200, "<html>Proxy error</html>",
       "Not an answer of the service: \"<html>Proxy error</html>\""},
      {"no content", 204, "", "Not an answer of the service: the answer is empty"},
      {"success without photo id", 200, "<rsp stat=\"ok\"></rsp>",
       "The upload answer carries no photo id"},
      {"older success without photo id", 200, "<uploader><status>complete</status></uploader>",
       "The upload answer carries no photo id"},
  };
  // Logged in with write access once, before any fault, because the login call would otherwise
  // read the faulted answer.
  ASSERT_TRUE(client->Authenticate("", "write"));
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.Name);
    sandbox.ClearFaults();
    AnswerEverything(answer.Status, answer.Body);
    EXPECT_EQ(FailureOf(upload), answer.Failure);
  }
}

// Measures the real answer size first, with no fault set. For each delivery kind, a limit equal to
// that size passes and one byte less fails. For example, a 900-byte answer passes at 900 and
// raises "larger than 899 bytes" at 899. The limit is covered both when the length is announced up
// front and when it is only counted while chunks arrive.
TEST_F(ServiceAnswerTest, AnswerLargerThanTheLimitEndsWithAClearError) {
  const std::string where = "127.0.0.1:" + std::to_string(sandbox.Port());
  const auto call = [&] { return client->CallMethod("flickr.groups.browse", {}, faNone); };
  // The size is taken while no fault is set. The later check that call().size() equals it shows
  // the delivery faults keep the same body.
  const std::size_t size = call().size();
  const struct {
    const char* Name;
    sandbox::TFault::TKind Kind;
  } deliveries[] = {
      {"announced length", sandbox::TFault::TKind::Delay},
      {"chunked, no length", sandbox::TFault::TKind::Chunked},
  };
  for (const auto& delivery : deliveries) {
    SCOPED_TRACE(delivery.Name);
    sandbox.ClearFaults();
    AnswerEverything(200, "", delivery.Kind);
    client->Http->MaxAnswerSize = size;
    EXPECT_EQ(call().size(), size);
    client->Http->MaxAnswerSize = size - 1;
    EXPECT_EQ(FailureOf(call), "Could not receive from " + where + ": the answer is larger than " +
                                   std::to_string(size - 1) + " bytes");
  }
}

// A 4 MiB answer (4 << 20) against a 1 MiB limit (1 << 20, which is 1048576) fails through a
// listing call with the same receive error as a raw call.
TEST_F(ServiceAnswerTest, ManyMegabytesOverTheLimitAreRefusedThroughAListing) {
  sandbox::TFault fault;
  fault.Kind = sandbox::TFault::TKind::Huge;
  fault.HugeBytes = 4 << 20;
  // Login comes before the fault is added, so the huge answer only meets GroupsBrowse.
  ASSERT_TRUE(client->Authenticate("", "read"));
  sandbox.AddFault(fault);
  client->Http->MaxAnswerSize = 1 << 20;
  EXPECT_EQ(FailureOf([&] { client->GroupsBrowse("0"); }),
            "Could not receive from 127.0.0.1:" + std::to_string(sandbox.Port()) +
                ": the answer is larger than 1048576 bytes");
}

TEST(SlowAnswer, ADripBelowOneByteASecondIsAStall) {
  // One byte every 1.5 s is never idle for the 2 s stall time, and without
  // the floor the 40 bytes would take a minute.
  testing::DripServer server(40, 1500ms);
  // A bare TIdHTTP with no client object, so only the stall timeout decides. One byte every 1.5 s
  // averages about 0.67 bytes a second, which is under the floor of 1.
  TIdHTTP http;
  http.StallTimeout = 2s;
  try {
    http.PostForm(server.Url());
    ADD_FAILURE() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(std::string(e.what()), "Could not receive from " + server.HostPort() +
                                         ": less than 1 byte a second for 2 s");
  }
}

}  // namespace
}  // namespace corvane
