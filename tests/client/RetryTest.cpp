// Retries and pacing of the client object, against the sandbox's faults. The
// waits are recorded, never slept.
#include <corvane/Corvane.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LoopbackSocket.h"
#include "Sandbox.h"
#include "SandboxClient.h"

namespace corvane {
namespace {

using std::chrono::milliseconds;
using TKind = sandbox::TFault::TKind;
using testing::LoopbackSocket;
using testing::MakeClient;

// The address the sandbox's data set maps to kLeaNsid. Every retry case looks it up, so a success
// can be checked by its Nsid.
const std::string kLea = "lea.martin@example.com";
const std::string kLeaNsid = "49503187524@N01";
const std::string kFind = "flickr.people.findByEmail";
// The data set's stored write token of kLea.
const std::string kWriteToken = "72157600000000002-a04e77c1b9d35f62";
// An HTTP 200 answer whose body reports failure with code 105. The client treats it as retryable,
// unlike code 100 in OtherFailuresEndTheCallAtOnce.
const std::string kUnavailable =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n\t<err code=\"105\" "
    "msg=\"Service currently unavailable\" />\n</rsp>\n";

// One recorded call of the policy's Wait hook. Equality lets whole vectors of waits be compared.
struct TWait {
  milliseconds Time;
  std::string Why;
  bool operator==(const TWait&) const = default;
};

// Lets gtest print a wait in failure messages as its milliseconds and reason.
void PrintTo(const TWait& wait, std::ostream* out) {
  *out << wait.Time.count() << " ms \"" << wait.Why << '"';
}

// A sandbox fault of the given kind, applied to the next count answers of method. The method
// defaults to findByEmail, the call FindLea makes.
sandbox::TFault Fault(TKind kind, int count, std::string method = kFind) {
  sandbox::TFault fault;
  fault.Kind = kind;
  fault.Count = count;
  fault.Method = std::move(method);
  return fault;
}

// A fault that answers with this HTTP status and the body "busy". A non-empty retryAfter is sent
// as the Retry-After header.
sandbox::TFault Status(int status, int count, std::string retryAfter = {}) {
  sandbox::TFault fault = Fault(TKind::Status, count);
  fault.Status = status;
  fault.Body = "busy";
  fault.RetryAfter = std::move(retryAfter);
  return fault;
}

// Status 200 carrying the code 105 failure body.
sandbox::TFault Unavailable(int count) {
  sandbox::TFault fault = Status(200, count);
  fault.Body = kUnavailable;
  return fault;
}

// Retries on, with a jitter of one half: the first wait is 1.5 s, the second 3 s.
void WatchWaits(TRetryPolicy& policy, std::vector<TWait>& waits) {
  // Two retries allow at most three requests per call.
  policy.MaxRetries = 2;
  policy.Jitter = [] { return 0.5; };
  // A fresh pacer, so these calls are not booked on the process-wide pacer that other client
  // objects share.
  policy.Pacer = std::make_shared<TCallPacer>();
  // Records waits instead of sleeping. The vector is captured by reference, so it must outlive
  // every call made through this policy.
  policy.Wait = [&waits](milliseconds time, const std::string& why) {
    waits.push_back({time, why});
  };
}

class RetryTest : public ::testing::Test {
 protected:
  RetryTest() : client(MakeClient(sandbox)) { WatchWaits(client->RetryPolicy, waits); }

  // Counts the requests the sandbox has seen since its last ClearCalls.
  int Requests() const { return static_cast<int>(sandbox.Calls().size()); }

  // The message of the failure that ends the call, or "" when it succeeds.
  std::string FindLea() {
    try {
      const auto people = client->PeopleFindByEmail(kLea);
      // A success must also return the right person, not just avoid throwing.
      EXPECT_EQ(people->Nsid, kLeaNsid);
      return "";
    } catch (const std::exception& failure) {
      return failure.what();
    }
  }

  sandbox::TSandbox sandbox;
  std::unique_ptr<TFlickr> client;
  std::vector<TWait> waits;
};

TEST_F(RetryTest, RetryableFailuresAreTriedAgainWithGrowingWaits) {
  // Connection failures name the sandbox's host and port, but their endings vary, so only this
  // prefix is compared.
  const std::string receiveFrom =
      "Could not receive from 127.0.0.1:" + std::to_string(sandbox.Port()) + ": ";
  const struct {
    const char* Name;
    sandbox::TFault (*Make)(int count);
    std::string Why;      // the start of the reason the wait gives
    std::string Message;  // of the failure once the tries run out; empty: Why
  } cases[] = {
      {"closed unanswered", [](int n) { return Fault(TKind::Close, n); }, receiveFrom, ""},
      {"reset mid-answer", [](int n) { return Fault(TKind::Truncate, n); }, receiveFrom, ""},
      {"429", [](int n) { return Status(429, n); }, "429 Too Many Requests",
       "HTTP/1.1 429 Too Many Requests"},
      {"500", [](int n) { return Status(500, n); }, "500 Internal Server Error",
       "HTTP/1.1 500 Internal Server Error"},
      {"502", [](int n) { return Status(502, n); }, "502 Bad Gateway", "HTTP/1.1 502 Bad Gateway"},
      {"503", [](int n) { return Status(503, n); }, "503 Service Unavailable",
       "HTTP/1.1 503 Service Unavailable"},
      {"504", [](int n) { return Status(504, n); }, "504 Gateway Timeout",
       "HTTP/1.1 504 Gateway Timeout"},
      {"code 105", Unavailable, "105 Service currently unavailable",
       "105=Service currently unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Strips the "retrying in N s: " prefix, leaving the failure's own text for comparison.
    const auto reasonOf = [](const TWait& wait) {
      return wait.Why.substr(wait.Why.find(": ") + 2);
    };

    // Fewer faulty answers than tries: the call succeeds.
    sandbox.ClearCalls();
    waits.clear();
    // One faulty answer: the first request fails, the client waits 1500 ms (shown as 2 s), and the
    // second request succeeds.
    sandbox.AddFault(c.Make(1));
    EXPECT_EQ(FindLea(), "");
    EXPECT_EQ(Requests(), 2);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].Time, milliseconds(1500));
    EXPECT_TRUE(waits[0].Why.starts_with("retrying in 2 s: " + c.Why)) << waits[0].Why;

    // As many as tries: the last failure passes unchanged.
    sandbox.ClearCalls();
    waits.clear();
    // Three faulty answers use up all three requests. This gives waits of 1500 and 3000 ms, and
    // the third failure is thrown.
    sandbox.AddFault(c.Make(3));
    const std::string message = FindLea();
    // For HTTP statuses the thrown message starts with the status line including "HTTP/1.1", while
    // the wait's reason omits it.
    EXPECT_TRUE(message.starts_with(c.Message.empty() ? c.Why : c.Message)) << message;
    EXPECT_EQ(Requests(), 3);
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[0].Time, milliseconds(1500));
    EXPECT_EQ(waits[1].Time, milliseconds(3000));
    EXPECT_TRUE(waits[1].Why.starts_with("retrying in 3 s: " + c.Why)) << waits[1].Why;
    // Each wait names the failure just met.
    EXPECT_EQ(reasonOf(waits[1]), reasonOf(waits[0]));
    // Drops any fault not yet used, so it cannot leak into the next case.
    sandbox.ClearFaults();
  }
}

TEST_F(RetryTest, OtherFailuresEndTheCallAtOnce) {
  // Shortens the stall limit so the 2000 ms delay fault trips it after 200 ms.
  client->Http->StallTimeout = milliseconds(200);
  sandbox::TFault notFound = Status(404, 1);
  sandbox::TFault redirect = Fault(TKind::Redirect, 1);
  sandbox::TFault otherCode = Status(200, 1);
  otherCode.Body =
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n\t<err code=\"100\" "
      "msg=\"Invalid API Key\" />\n</rsp>\n";
  // The upload's older answer form carries code 105 too, yet it ends the call at once, unlike the
  // REST form.
  sandbox::TFault uploadForm = Status(200, 1);
  uploadForm.Body =
      "<uploader>\n<status>fail</status>\n<error>105</error>\n<verbose>Service currently "
      "unavailable</verbose>\n</uploader>\n";
  sandbox::TFault stall = Fault(TKind::Delay, 1);
  stall.DelayMs = 2000;
  const struct {
    const char* Name;
    sandbox::TFault Fault;
    std::string Message;
  } cases[] = {
      {"400", Status(400, 1), "HTTP/1.1 400 Bad Request"},
      {"404", notFound, "HTTP/1.1 404 Not Found"},
      {"501", Status(501, 1), "HTTP/1.1 501 Not Implemented"},
      {"302", redirect, "HTTP/1.1 302 Found"},
      {"another code", otherCode, "100=Invalid API Key"},
      {"the upload's older form", uploadForm, "105=Service currently unavailable"},
      {"stall", stall,
       "Could not receive from 127.0.0.1:" + std::to_string(sandbox.Port()) +
           ": no data moved for 200 ms"},
  };
  // Every case must give exactly one request and no wait. The waits are not cleared between cases
  // because any wait would already be a failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    sandbox.ClearCalls();
    sandbox.AddFault(c.Fault);
    EXPECT_EQ(FindLea(), c.Message);
    EXPECT_EQ(Requests(), 1);
    EXPECT_TRUE(waits.empty());
  }
}

TEST_F(RetryTest, ByDefaultTheLibrarySendsEveryCallOnce) {
  // A client built without WatchWaits, so the policy holds the library's defaults.
  client = MakeClient(sandbox);
  EXPECT_EQ(client->RetryPolicy.MaxRetries, 0);
  EXPECT_EQ(client->RetryPolicy.CallsPerHour, 0);
  // Only the recording hook is set. The default MaxRetries of 0 still means a retryable 503 is
  // thrown at once.
  client->RetryPolicy.Wait = [this](milliseconds time, const std::string& why) {
    waits.push_back({time, why});
  };
  sandbox.AddFault(Status(503, 1));
  EXPECT_EQ(FindLea(), "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(Requests(), 1);
  EXPECT_TRUE(waits.empty());
}

// A Retry-After of whole seconds up to 60 replaces the backoff. Above 60, including a number too
// large to parse, the 429 is thrown without waiting. Values that are not whole seconds, such as a
// date or a negative number, fall back to the 1500 ms backoff.
TEST_F(RetryTest, RetryAfterIsWaitedForUpToTheLimit) {
  const struct {
    std::string RetryAfter;
    std::optional<TWait> Wait;  // none: the call ends at once
  } cases[] = {
      {"7", TWait{milliseconds(7000), "retrying in 7 s: 429 Too Many Requests"}},
      {"0", TWait{milliseconds(0), "retrying in 0 s: 429 Too Many Requests"}},
      {"60", TWait{milliseconds(60000), "retrying in 60 s: 429 Too Many Requests"}},
      {"61", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      // Only seconds are read; anything else leaves the backoff.
      {"Wed, 21 Oct 2026 07:28:00 GMT",
       TWait{milliseconds(1500), "retrying in 2 s: 429 Too Many Requests"}},
      {"-5", TWait{milliseconds(1500), "retrying in 2 s: 429 Too Many Requests"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.RetryAfter);
    sandbox.ClearCalls();
    waits.clear();
    sandbox.AddFault(Status(429, 1, c.RetryAfter));
    if (c.Wait) {
      EXPECT_EQ(FindLea(), "");
      EXPECT_EQ(waits, std::vector<TWait>{*c.Wait});
      EXPECT_EQ(Requests(), 2);
    } else {
      EXPECT_EQ(FindLea(), "HTTP/1.1 429 Too Many Requests");
      EXPECT_TRUE(waits.empty());
      EXPECT_EQ(Requests(), 1);
    }
  }
}

// The traced values fit 1000 ms doubled per retry, capped at 30000, then scaled by 1 + jitter.
// Retry 3 at 0.5 gives 4000 × 1.5 = 6000. Retry 6 at 0 gives 32000, capped to 30000. Retry 7 at
// 0.999 gives 30000 × 1.999 = 59970, and retry 1000 still gives 30000.
TEST_F(RetryTest, BackoffDoublesWithJitterUpToTheLimit) {
  TRetryPolicy policy;
  double jitter = 0;
  policy.Jitter = [&jitter] { return jitter; };
  const struct {
    int Retry;
    double Jitter;
    milliseconds Expected;
  } cases[] = {
      {1, 0.0, milliseconds(1000)},    {1, 0.999, milliseconds(1999)},
      {2, 0.0, milliseconds(2000)},    {2, 0.999, milliseconds(3998)},
      {3, 0.5, milliseconds(6000)},    {6, 0.0, milliseconds(30000)},
      {7, 0.999, milliseconds(59970)}, {1000, 0.0, milliseconds(30000)},
  };
  for (const auto& c : cases) {
    jitter = c.Jitter;
    EXPECT_EQ(policy.BackoffBefore(c.Retry), c.Expected) << c.Retry << " at " << c.Jitter;
  }
  // The default jitter stays inside the window.
  policy.Jitter = nullptr;
  for (int i = 0; i < 50; ++i) {
    const auto wait = policy.BackoffBefore(2);
    EXPECT_GE(wait, milliseconds(2000));
    EXPECT_LE(wait, milliseconds(4000));
  }
}

TEST(RetryRefusedTest, ARefusedConnectionIsTriedAgainUntilTheServiceListens) {
  for (const bool upload : {false, true}) {
    SCOPED_TRACE(upload ? "upload" : "REST call");
    // A bound port that does not listen refuses every connection.
    std::optional<LoopbackSocket> refusing = LoopbackSocket::Bound(-1);
    // The client targets this port while nothing listens, so its first connection is refused.
    const int port = refusing->Port();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    std::optional<sandbox::TSandbox> sandbox;
    std::vector<TWait> waits;

    TFlickr client("b211df0f8afd0efaa02b1fe50b7e907f", "034e9b6beef7ad15");
    client.RestBaseUrl = base + "/services/rest/";
    client.UploadUrl = base + "/services/upload/";
    client.Token = kWriteToken;
    client.Perms = "write";
    WatchWaits(client.RetryPolicy, waits);
    // The recording hook is copied so the replacement below can chain to it.
    const auto wait = client.RetryPolicy.Wait;
    client.RetryPolicy.Wait = [&](milliseconds time, const std::string& why) {
      wait(time, why);
      // The service comes up while the client waits.
      refusing.reset();
      if (!sandbox) sandbox.emplace(sandbox::TOptions{.Port = port});
    };

    if (upload) {
      TMemoryStream photo;
      photo.WriteText("\xFF\xD8\xFF\xE0 a quiet lake");
      const auto stored = client.UploadStream(photo, "lake.jpg", "", "", "", "", "", "");
      ASSERT_TRUE(sandbox.has_value());
      ASSERT_TRUE(sandbox->Uploaded(stored->Id).has_value());
      EXPECT_EQ(sandbox->Uploaded(stored->Id)->Bytes, "\xFF\xD8\xFF\xE0 a quiet lake");
    } else {
      EXPECT_EQ(client.PeopleFindByEmail(kLea)->Nsid, kLeaNsid);
    }
    // Exactly one wait and one request reaching the sandbox: a refused connection sent nothing, so
    // even an upload is tried again.
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].Why, "retrying in 2 s: Could not connect to 127.0.0.1:" +
                                std::to_string(port) + ": Connection refused");
    ASSERT_TRUE(sandbox.has_value());
    EXPECT_EQ(sandbox->Calls().size(), 1u);
  }
}

TEST_F(RetryTest, AnUploadIsNeverSentAgainOnceItsBodyWentOut) {
  client->Token = kWriteToken;
  client->Perms = "write";
  sandbox::TFault unavailable = Unavailable(1);
  const struct {
    const char* Name;
    sandbox::TFault Fault;
    std::string Message;
  } cases[] = {
      {"503", Status(503, 1), "HTTP/1.1 503 Service Unavailable"},
      {"429 with Retry-After", Status(429, 1, "1"), "HTTP/1.1 429 Too Many Requests"},
      {"code 105", unavailable, "105=Service currently unavailable"},
      {"reset mid-answer", Fault(TKind::Truncate, 1),
       "Could not receive from 127.0.0.1:" + std::to_string(sandbox.Port()) + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    sandbox.ClearCalls();
    sandbox::TFault fault = c.Fault;
    // Clearing the method and setting the endpoint aims the fault at the upload endpoint instead
    // of findByEmail.
    fault.Method.clear();
    fault.Endpoint = "upload";
    sandbox.AddFault(fault);
    TMemoryStream photo;
    photo.WriteText("\xFF\xD8\xFF\xE0 a harbour at dawn");
    try {
      client->UploadStream(photo, "harbour.jpg", "", "", "", "", "", "");
      ADD_FAILURE() << "the upload succeeded";
    } catch (const std::exception& failure) {
      EXPECT_TRUE(std::string(failure.what()).starts_with(c.Message)) << failure.what();
    }
    // Once the body has gone out, the upload is not retried, even for a 503, a short Retry-After,
    // code 105 or a cut answer.
    EXPECT_EQ(Requests(), 1);
    EXPECT_TRUE(waits.empty());
  }
}

TEST_F(RetryTest, AnOAuthCallTriedAgainIsSignedAnew) {
  client->Signing = fsOAuth;
  client->OAuthRequestTokenUrl = OAuthEndpoint(sandbox.AuthUrl(), "request_token");
  client->OAuthAuthorizeUrl = OAuthEndpoint(sandbox.AuthUrl(), "authorize");
  client->OAuthAccessTokenUrl = OAuthEndpoint(sandbox.AuthUrl(), "access_token");
  // Sets up an OAuth session first. ClearCalls below then leaves only the two findByEmail requests
  // to inspect.
  ASSERT_TRUE(client->OAuthAuthenticate("", "", "read"));
  sandbox.ClearCalls();
  // The first answer is cut short after the sandbox took the request's nonce.
  sandbox.AddFault(Fault(TKind::Truncate, 1));
  EXPECT_EQ(FindLea(), "");
  const auto calls = sandbox.Calls();
  ASSERT_EQ(calls.size(), 2u);
  const auto nonceOf = [](const sandbox::TCallRecord& call) {
    for (const auto& [name, value] : call.Params) {
      if (name == "oauth_nonce") return value;
    }
    return std::string();
  };
  // Checking that the first nonce is non-empty keeps the next check from passing on two missing
  // nonces.
  EXPECT_FALSE(nonceOf(calls[0]).empty());
  EXPECT_NE(nonceOf(calls[0]), nonceOf(calls[1]));
  EXPECT_EQ(waits.size(), 1u);
}

// The limit is 3 starts per hour. The fourth booking, at minute 30, waits until minute 60, when
// the first start leaves the hour, and so does the one at 31. At 110 only the two starts at 60
// remain in the hour, so it starts at once. Both bookings at 111 then wait until minute 120.
TEST(CallPacerTest, AtMostTheLimitStartsInAnyHour) {
  TCallPacer pacer;
  const TRetryClock::time_point t0{};
  using std::chrono::minutes;
  const struct {
    TRetryClock::duration At;
    milliseconds Wait;
  } bookings[] = {
      {minutes(0), milliseconds(0)}, {minutes(0), milliseconds(0)}, {minutes(20), milliseconds(0)},
      {minutes(30), minutes(30)},    {minutes(31), minutes(29)},    {minutes(110), milliseconds(0)},
      {minutes(111), minutes(9)},    {minutes(111), minutes(9)},
  };
  for (const auto& b : bookings) {
    EXPECT_EQ(pacer.Book(3, t0 + b.At), b.Wait)
        << "booked at minute " << std::chrono::duration_cast<minutes>(b.At).count();
  }
}

TEST_F(RetryTest, PacingHoldsAcrossTheClientObjectsOfAProcess) {
  // Every call returns the same pacer, and a default policy uses it.
  EXPECT_EQ(ProcessPacer(), ProcessPacer());
  EXPECT_EQ(TRetryPolicy().Pacer, ProcessPacer());

  const auto pacer = std::make_shared<TCallPacer>();
  const auto paced = [&](TFlickr& each) {
    each.RetryPolicy.Pacer = pacer;
    each.RetryPolicy.CallsPerHour = 2;
    // The clock stands still, so the hour never passes.
    each.RetryPolicy.Now = [] { return TRetryClock::time_point{}; };
  };
  paced(*client);
  EXPECT_EQ(FindLea(), "");
  EXPECT_EQ(FindLea(), "");
  EXPECT_TRUE(waits.empty());

  auto second = MakeClient(sandbox);
  // WatchWaits installs its own pacer. paced then replaces it with the shared one, so the ordering
  // of these two lines matters.
  WatchWaits(second->RetryPolicy, waits);
  paced(*second);
  const auto people = second->PeopleFindByEmail(kLea);
  ASSERT_EQ(waits.size(), 1u);
  // The call waits a full hour, then still succeeds.
  EXPECT_EQ(waits[0], (TWait{std::chrono::hours(1), "waiting 3600 s: at most 2 calls per hour"}));
  EXPECT_EQ(people->Nsid, kLeaNsid);
}

}  // namespace
}  // namespace corvane
