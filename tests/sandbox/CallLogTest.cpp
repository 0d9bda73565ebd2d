// The call log, the faults, and bad input that must not take the sandbox down.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "LoopbackSocket.h"
#include "SandboxTestKit.h"

namespace corvane::sandbox::testing {
namespace {

using corvane::testing::SendAndHangUp;
using corvane::testing::SendAndReceive;

// The group id's @ is sent percent-encoded as %40, so the log can show the target as sent and the
// parameter decoded.
std::string RestTarget(const TSandbox& sandbox, const std::string& method) {
  return "/services/rest/?method=" + method + "&api_key=" + sandbox.ApiKey() +
         "&group_id=34427465497%40N01";
}

// A raw HTTP/1.0 request with a Host header, sent through SendAndReceive so the log's HttpVersion
// can be checked.
std::string Http10(const TSandbox& sandbox, const std::string& method) {
  return "GET " + RestTarget(sandbox, method) + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
}

// Status line, headers and body of a raw HTTP answer.
struct TRawAnswer {
  std::string Head;
  std::string Body;
};
// Splits at the first blank line: Head keeps the last header's CRLF, so a search for \r\nName:
// value\r\n also finds the last header, and Body starts after the four separator bytes. For
// "HTTP/1.1 200 OK\r\nA: b\r\n\r\nxy", Head ends with A: b\r\n and Body is xy; with no blank line
// all of raw is Head.
TRawAnswer Split(const std::string& raw) {
  const auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return {raw, ""};
  return {raw.substr(0, end + 2), raw.substr(end + 4)};
}

// Five requests but four entries: the test expects the request to /nowhere to be left out of the
// log, while the auth page is logged.
TEST(CallLogTest, RecordsEachRequestAsReceived) {
  TSandbox sandbox;
  SendAndReceive(sandbox.Port(), Http10(sandbox, "flickr.groups.getInfo"));
  Rest(sandbox, {"flickr.auth.getFrob", {}, TSigning::Good});
  PostBody(sandbox, "/services/rest/?method=flickr.people.getInfo", "user_id=a+b&api_key=k",
           "application/x-www-form-urlencoded");
  Get(sandbox, "/services/auth/?frob=1");
  Get(sandbox, "/nowhere");

  const auto calls = sandbox.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].Endpoint, "rest");
  EXPECT_EQ(calls[0].Method, "flickr.groups.getInfo");
  EXPECT_EQ(calls[0].HttpVersion, "HTTP/1.0");
  EXPECT_FALSE(calls[0].Signed);
  // Target is kept as sent, still with %40, while Params hold the decoded @ in query order.
  EXPECT_EQ(calls[0].Target, RestTarget(sandbox, "flickr.groups.getInfo"));
  const TPairs expected{{"method", "flickr.groups.getInfo"},
                        {"api_key", sandbox.ApiKey()},
                        {"group_id", "34427465497@N01"}};
  EXPECT_EQ(calls[0].Params, expected);
  EXPECT_EQ(calls[1].HttpVersion, "HTTP/1.1");
  EXPECT_TRUE(calls[1].Signed);
  EXPECT_EQ(calls[2].Method, "flickr.people.getInfo");
  EXPECT_EQ(calls[2].ContentType, "application/x-www-form-urlencoded");
  // 21 is the length of user_id=a+b&api_key=k; the + is decoded to a blank in Params, and the
  // query's method comes before the form fields.
  EXPECT_EQ(calls[2].BodySize, 21u);
  const TPairs form{{"method", "flickr.people.getInfo"}, {"user_id", "a b"}, {"api_key", "k"}};
  EXPECT_EQ(calls[2].Params, form);
  EXPECT_EQ(calls[3].Endpoint, "auth");
  // The auth endpoint takes no method, so it is logged empty.
  EXPECT_EQ(calls[3].Method, "");

  // The JSON log uses snake_case keys and lists params as name and value objects in order.
  const auto json = nlohmann::json::parse(Get(sandbox, "/sandbox/calls").Body);
  ASSERT_EQ(json.size(), 4u);
  EXPECT_EQ(json[0]["endpoint"], "rest");
  EXPECT_EQ(json[0]["method"], "flickr.groups.getInfo");
  EXPECT_EQ(json[0]["params"][2]["name"], "group_id");
  EXPECT_EQ(json[0]["params"][2]["value"], "34427465497@N01");
  EXPECT_EQ(json[0]["http_version"], "HTTP/1.0");
  EXPECT_EQ(json[2]["body_size"], 21);
  EXPECT_EQ(json[1]["signed"], true);

  // Both ways of clearing are checked: the API call and DELETE /sandbox/calls, which answers 204.
  sandbox.ClearCalls();
  EXPECT_TRUE(sandbox.Calls().empty());
  Rest(sandbox, {"flickr.auth.getFrob"});
  EXPECT_EQ(sandbox.Calls().size(), 1u);
  EXPECT_EQ(SendAndReceive(sandbox.Port(), "DELETE /sandbox/calls HTTP/1.0\r\n\r\n").substr(0, 12),
            "HTTP/1.1 204");
  EXPECT_TRUE(sandbox.Calls().empty());
}

// The patch sets call_log_limit to 3, so of five calls only the latest three, m2 to m4, are kept;
// a limit of 0 makes the sandbox refuse to start by throwing.
TEST(CallLogTest, KeepsTheLatestCallsUpToTheDataFilesLimit) {
  const TDataFile data(R"([{"op": "add", "path": "/call_log_limit", "value": 3}])");
  TSandbox sandbox({.DataFile = data.Path()});
  for (int i = 0; i < 5; ++i) Get(sandbox, "/services/rest/?method=m" + std::to_string(i));
  const auto calls = sandbox.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].Method, "m2");
  EXPECT_EQ(calls[2].Method, "m4");
  EXPECT_EQ(nlohmann::json::parse(Get(sandbox, "/sandbox/calls").Body).size(), 3u);

  const TDataFile none(R"([{"op": "add", "path": "/call_log_limit", "value": 0}])");
  EXPECT_THROW(TSandbox({.DataFile = none.Path()}), std::runtime_error);
}

TEST(CallLogTest, RecordsTheUploadFormWithoutThePhotoBytes) {
  TSandbox sandbox;
  const std::string body = MultipartBody("b", {{"api_key", "k"}, {"photo", "BYTES", "x.jpg"}});
  PostBody(sandbox, "/services/upload/", body, "multipart/form-data; boundary=b");
  const auto calls = sandbox.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Endpoint, "upload");
  EXPECT_EQ(calls[0].ContentType, "multipart/form-data; boundary=b");
  EXPECT_EQ(calls[0].BodySize, body.size());
  // The file field is logged by its file name, while BodySize counts the whole multipart body,
  // photo bytes included.
  const TPairs expected{{"api_key", "k"}, {"photo", "x.jpg"}};
  EXPECT_EQ(calls[0].Params, expected);
}

TEST(FaultTest, StatusAnswersItsStatusAndBodyForItsCount) {
  TSandbox sandbox;
  // Count 2 makes the fault answer two requests before normal answers resume.
  sandbox.AddFault({.Kind = TFault::TKind::Status, .Count = 2, .Status = 503, .Body = "busy"});
  for (int i = 0; i < 2; ++i) {
    const auto answer =
        Split(SendAndReceive(sandbox.Port(), Http10(sandbox, "flickr.groups.getInfo")));
    EXPECT_EQ(answer.Head.substr(0, 12), "HTTP/1.1 503");
    EXPECT_EQ(answer.Body, "busy");
  }
  EXPECT_NE(SendAndReceive(sandbox.Port(), Http10(sandbox, "flickr.groups.getInfo"))
                .find("<rsp stat=\"ok\">"),
            std::string::npos);
}

// A fault limited to a method fires once, on that method only; a fault added and then cleared
// never fires.
TEST(FaultTest, AppliesOnlyToItsMethod) {
  TSandbox sandbox;
  sandbox.AddFault(
      {.Kind = TFault::TKind::Status, .Method = "flickr.people.getInfo", .Status = 500});
  EXPECT_EQ(Get(sandbox, RestTarget(sandbox, "flickr.groups.getInfo")).Status, 200);
  EXPECT_EQ(Get(sandbox, RestTarget(sandbox, "flickr.people.getInfo")).Status, 500);
  EXPECT_EQ(Get(sandbox, RestTarget(sandbox, "flickr.people.getInfo")).Status, 200);
  sandbox.AddFault({.Kind = TFault::TKind::Status, .Status = 500});
  sandbox.ClearFaults();
  EXPECT_EQ(Get(sandbox, RestTarget(sandbox, "flickr.groups.getInfo")).Status, 200);
}

TEST(FaultTest, AppliesOnlyToItsEndpoint) {
  TSandbox sandbox;
  // Limited to the upload endpoint: the rest and auth requests get their own answers, the first
  // upload gets 503 and the second, with the fault spent, the endpoint's own 400.
  sandbox.AddFault({.Kind = TFault::TKind::Status, .Status = 503, .Endpoint = "upload"});
  EXPECT_EQ(Get(sandbox, RestTarget(sandbox, "flickr.groups.getInfo")).Status, 200);
  EXPECT_EQ(Get(sandbox, "/services/auth/?frob=1").Status, 400);  // its own answer
  EXPECT_EQ(PostBody(sandbox, "/services/upload/", "", "text/plain").Status, 503);
  EXPECT_EQ(PostBody(sandbox, "/services/upload/", "", "text/plain").Status, 400);
}

TEST(FaultTest, StatusSendsItsRetryAfter) {
  TSandbox sandbox;
  // Faults are used in the order added: the first request gets 429 with Retry-After, the next 503
  // without one.
  sandbox.AddFault({.Kind = TFault::TKind::Status, .Status = 429, .RetryAfter = "7"});
  sandbox.AddFault({.Kind = TFault::TKind::Status, .Status = 503});
  const auto told = Split(SendAndReceive(sandbox.Port(), Http10(sandbox, "flickr.groups.getInfo")));
  EXPECT_EQ(told.Head.substr(0, 12), "HTTP/1.1 429");
  EXPECT_NE(told.Head.find("\r\nRetry-After: 7\r\n"), std::string::npos) << told.Head;
  const auto untold =
      Split(SendAndReceive(sandbox.Port(), Http10(sandbox, "flickr.groups.getInfo")));
  EXPECT_EQ(untold.Head.substr(0, 12), "HTTP/1.1 503");
  EXPECT_EQ(untold.Head.find("Retry-After"), std::string::npos) << untold.Head;
}

// The answer is complete and consistent: status 200 and a Content-Length matching a body cut to
// its first half, rounded down, so a 101-byte body gives 50.
TEST(FaultTest, TruncatedXmlIsAWholeAnswerOfHalfTheText) {
  TSandbox sandbox;
  const std::string whole =
      Split(SendAndReceive(sandbox.Port(), Http10(sandbox, "flickr.groups.getInfo"))).Body;
  sandbox.AddFault({.Kind = TFault::TKind::TruncatedXml});
  const auto answer =
      Split(SendAndReceive(sandbox.Port(), Http10(sandbox, "flickr.groups.getInfo")));
  EXPECT_EQ(answer.Head.substr(0, 12), "HTTP/1.1 200");
  const std::string half = whole.substr(0, whole.size() / 2);
  EXPECT_NE(answer.Head.find("Content-Length: " + std::to_string(half.size()) + "\r\n"),
            std::string::npos)
      << answer.Head;
  EXPECT_EQ(answer.Body, half);
}

TEST(FaultTest, DelayStillAnswersNormally) {
  TSandbox sandbox;
  sandbox.AddFault({.Kind = TFault::TKind::Delay, .DelayMs = 20});
  const auto answer = Get(sandbox, RestTarget(sandbox, "flickr.groups.getInfo"));
  EXPECT_EQ(answer.Status, 200);
  EXPECT_NE(answer.Body.find("<name>GNEverybody</name>"), std::string::npos);
}

// A 600000 ms delay would outlast the test. The loop waits until the request is logged, so the
// sandbox is destroyed while the answer is held, and join returns only if that ends the wait;
// answer starts as unset, so any reply, even an empty one, shows the client finished.
TEST(FaultTest, ADelayedAnswerDoesNotHoldUpShutdown) {
  auto sandbox = std::make_unique<TSandbox>();
  sandbox->AddFault({.Kind = TFault::TKind::Delay, .DelayMs = 600000});
  const std::string request = Http10(*sandbox, "flickr.groups.getInfo");
  std::string answer = "unset";
  std::thread client([&] { answer = SendAndReceive(sandbox->Port(), request); });
  while (sandbox->Calls().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  sandbox.reset();
  client.join();
  EXPECT_NE(answer, "unset");
}

TEST(FaultTest, CloseSendsNothingAtAll) {
  TSandbox sandbox;
  sandbox.AddFault({.Kind = TFault::TKind::Close});
  // A closed connection yields an empty reply; the next request is answered normally.
  EXPECT_EQ(SendAndReceive(sandbox.Port(), Http10(sandbox, "flickr.groups.getInfo")), "");
  EXPECT_EQ(Get(sandbox, RestTarget(sandbox, "flickr.groups.getInfo")).Status, 200);
}

// Unlike TruncatedXml, Content-Length still announces the whole body while only half is sent; the
// raw read shows the short body.
TEST(FaultTest, TruncateAnnouncesTheWholeBodyAndSendsHalf) {
  TSandbox sandbox;
  const std::string whole =
      Split(SendAndReceive(sandbox.Port(), Http10(sandbox, "flickr.groups.getInfo"))).Body;
  sandbox.AddFault({.Kind = TFault::TKind::Truncate});
  const auto answer =
      Split(SendAndReceive(sandbox.Port(), Http10(sandbox, "flickr.groups.getInfo")));
  EXPECT_NE(answer.Head.find("Content-Length: " + std::to_string(whole.size()) + "\r\n"),
            std::string::npos)
      << answer.Head;
  EXPECT_EQ(answer.Body, whole.substr(0, whole.size() / 2));
}

TEST(FaultTest, ChunkedCarriesTheNormalAnswerInChunks) {
  TSandbox sandbox;
  const std::string whole =
      Split(SendAndReceive(sandbox.Port(), Http10(sandbox, "flickr.groups.getInfo"))).Body;
  sandbox.AddFault({.Kind = TFault::TKind::Chunked});
  const auto answer =
      Split(SendAndReceive(sandbox.Port(), Http10(sandbox, "flickr.groups.getInfo")));
  EXPECT_NE(answer.Head.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << answer.Head;
  std::string joined;
  int chunks = 0;
  // Each chunk is a hex size line, its data and a CRLF, and at skips all three:
  // "5\r\nhello\r\n0\r\n\r\n" gives hello and stops at the zero size, leaving the trailer unread.
  for (std::size_t at = 0;;) {
    const auto lineEnd = answer.Body.find("\r\n", at);
    ASSERT_NE(lineEnd, std::string::npos);
    const auto size = std::stoul(answer.Body.substr(at, lineEnd - at), nullptr, 16);
    if (size == 0) break;
    joined += answer.Body.substr(lineEnd + 2, size);
    at = lineEnd + 2 + size + 2;
    ++chunks;
  }
  EXPECT_EQ(joined, whole);
  // More than one chunk, so the body is really split.
  EXPECT_GT(chunks, 1);
}

// A given Location is sent as is; without one, the redirect points back at the same target on the
// sandbox's BaseUrl.
TEST(FaultTest, RedirectPointsWhereItIsTold) {
  TSandbox sandbox;
  sandbox.AddFault({.Kind = TFault::TKind::Redirect, .Location = "http://127.0.0.1:1/elsewhere"});
  sandbox.AddFault({.Kind = TFault::TKind::Redirect});
  const auto told = Get(sandbox, RestTarget(sandbox, "flickr.groups.getInfo"));
  EXPECT_EQ(told.Status, 302);
  EXPECT_EQ(told.Location, "http://127.0.0.1:1/elsewhere");
  // Raw, since httplib's client decodes the Location it reads.
  const auto same = Split(SendAndReceive(sandbox.Port(), Http10(sandbox, "flickr.groups.getInfo")));
  EXPECT_EQ(same.Head.substr(0, 12), "HTTP/1.1 302");
  EXPECT_NE(same.Head.find("\r\nLocation: " + sandbox.BaseUrl() +
                           RestTarget(sandbox, "flickr.groups.getInfo") + "\r\n"),
            std::string::npos)
      << same.Head;
}

TEST(FaultTest, MalformedXmlComesWithStatus200) {
  TSandbox sandbox;
  sandbox.AddFault({.Kind = TFault::TKind::MalformedXml});
  const auto answer = Get(sandbox, RestTarget(sandbox, "flickr.groups.getInfo"));
  EXPECT_EQ(answer.Status, 200);
  // rfind from position 0 tests only whether the body starts with <?xml.
  EXPECT_EQ(answer.Body.rfind("<?xml", 0), 0u);
  EXPECT_EQ(answer.Body.find("</rsp>"), std::string::npos);
}

TEST(FaultTest, HugeIsAWellFormedAnswerOfTheGivenSize) {
  TSandbox sandbox;
  // 3 MiB plus 77 bytes, 3145805 in all.
  const std::size_t size = 3 * 1024 * 1024 + 77;
  sandbox.AddFault({.Kind = TFault::TKind::Huge, .HugeBytes = size});
  const auto answer = Get(sandbox, RestTarget(sandbox, "flickr.groups.getInfo"));
  EXPECT_EQ(answer.Status, 200);
  // The padded answer keeps the normal content and ends in the 7 bytes </rsp>\n; find returning
  // size - 7 shows the closing tag appears nowhere earlier.
  ASSERT_EQ(answer.Body.size(), size);
  EXPECT_NE(answer.Body.find("\t\t<name>GNEverybody</name>\n"), std::string::npos);
  EXPECT_EQ(answer.Body.substr(size - 7), "</rsp>\n");
  EXPECT_EQ(answer.Body.find("</rsp>"), size - 7);
}

TEST(FaultTest, FaultsArriveAsJson) {
  TSandbox sandbox;
  const auto added = PostBody(sandbox, "/sandbox/faults",
                              R"([{"kind": "status", "status": 418, "body": "<tea/>"},
                                  {"kind": "close", "method": "flickr.people.getInfo"},
                                  {"kind": "status", "status": 429, "retry_after": "3",
                                   "endpoint": "auth"}])",
                              "application/json");
  EXPECT_EQ(added.Status, 200);
  // The first request takes the first fault, the 418; the close applies only to people.getInfo and
  // the 429 only to the auth endpoint.
  const auto first = Get(sandbox, RestTarget(sandbox, "flickr.groups.getInfo"));
  EXPECT_EQ(first.Status, 418);
  EXPECT_EQ(first.Body, "<tea/>");
  EXPECT_EQ(SendAndReceive(sandbox.Port(), Http10(sandbox, "flickr.people.getInfo")), "");
  EXPECT_EQ(Get(sandbox, RestTarget(sandbox, "flickr.groups.getInfo")).Status, 200);
  EXPECT_EQ(Get(sandbox, "/services/auth/?frob=1").Status, 429);
  // Numbers that do not fit their field are refused, not wrapped into others.
  for (const char* bad :
       {"{", R"({"kind": "explode"})", R"({"status": 500})", "[1]",
        R"({"kind": "status", "count": 1e20})", R"({"kind": "status", "count": 2.5})",
        R"({"kind": "status", "count": 4294967297})", R"({"kind": "status", "status": 4294967799})",
        R"({"kind": "status", "status": "503"})",
        R"({"kind": "delay", "delay_ms": -9223372036854775808})",
        R"({"kind": "huge", "huge_bytes": -1})",
        R"({"kind": "status", "status": 429, "retry_after": "1\r\nX-Injected: 1"})",
        R"([{"kind": "close"}, {"kind": "status", "status": 18446744073709551615}])"}) {
    EXPECT_EQ(PostBody(sandbox, "/sandbox/faults", bad, "application/json").Status, 400) << bad;
  }
  // None of them added a fault, not even the close in the last list, so the next request is
  // answered 200.
  EXPECT_EQ(Get(sandbox, RestTarget(sandbox, "flickr.groups.getInfo")).Status, 200);
}

struct TBadInputCase {
  const char* Name;
  std::string Request;
  std::string StatusLine;  // expected start of the answer; empty: any
};

class BadInput : public ::testing::TestWithParam<TBadInputCase> {};

// Whatever the sandbox answers to the bad request, a normal request afterwards must still get 200.
TEST_P(BadInput, IsAnsweredAndTheSandboxGoesOn) {
  TSandbox sandbox;
  const std::string answer = SendAndReceive(sandbox.Port(), GetParam().Request);
  // An empty StatusLine compares an empty prefix and so accepts any answer, even none.
  EXPECT_EQ(answer.substr(0, GetParam().StatusLine.size()), GetParam().StatusLine);
  EXPECT_EQ(Get(sandbox, RestTarget(sandbox, "flickr.groups.getInfo")).Status, 200);
}

const std::string kLongValue(100000, 'x');

// The same 100000 bytes are refused with 414 in the query but accepted in a form body;
// Content-Length adds 7 for method=.
INSTANTIATE_TEST_SUITE_P(
    Requests, BadInput,
    ::testing::Values(
        TBadInputCase{"UnknownPath", "GET /services/unknown/ HTTP/1.0\r\n\r\n", "HTTP/1.1 404"},
        TBadInputCase{"VeryLongQuery",
                      "GET /services/rest/?method=" + kLongValue + " HTTP/1.0\r\n\r\n",
                      "HTTP/1.1 414"},
        TBadInputCase{
            "VeryLongFormValue",
            "POST /services/rest/ HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: " +
                std::to_string(kLongValue.size() + 7) + "\r\n\r\nmethod=" + kLongValue,
            "HTTP/1.1 200"},
        TBadInputCase{"NotHttp", "\x01\x02\xFF garbage\r\n\r\n", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(BadInputTest, AClientThatHangsUpMidRequestHarmsNothing) {
  TSandbox sandbox;
  // The upload declares 100000 bytes and stops inside a part header; the second request stops in
  // the middle of its query.
  SendAndHangUp(
      sandbox.Port(),
      "POST /services/upload/ HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\n"
      "Content-Length: 100000\r\n\r\n--b\r\nContent-Disp");
  SendAndHangUp(sandbox.Port(), "GET /services/rest/?method=flickr.auth.getFrob&api_key=");
  EXPECT_EQ(Get(sandbox, RestTarget(sandbox, "flickr.groups.getInfo")).Status, 200);
}

// HTTP/1.1 reads a request without Content-Length or chunks as one without a body.
TEST(BadInputTest, APostWithoutLengthHasAnEmptyBody) {
  TSandbox sandbox;
  const auto answer =
      Split(SendAndReceive(sandbox.Port(), "POST " + RestTarget(sandbox, "flickr.groups.getInfo") +
                                               " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                               "Content-Type: application/x-www-form-urlencoded\r\n"
                                               "Connection: close\r\n\r\n"));
  EXPECT_EQ(answer.Head.substr(0, 12), "HTTP/1.1 200");
  EXPECT_NE(answer.Body.find("<name>GNEverybody</name>"), std::string::npos) << answer.Body;
  // The request is still logged, with a body size of 0.
  ASSERT_EQ(sandbox.Calls().size(), 1u);
  EXPECT_EQ(sandbox.Calls()[0].BodySize, 0u);
  EXPECT_EQ(
      SendAndReceive(sandbox.Port(), "DELETE /sandbox/calls HTTP/1.1\r\nConnection: close\r\n\r\n")
          .substr(0, 12),
      "HTTP/1.1 204");
}

// More clients that drip their request a byte at a time than httplib's
// usual pool of workers; the deadline only bounds the test.
TEST(BadInputTest, SlowClientsDoNotKeepOthersWaiting) {
  TSandbox sandbox;
  TSlowClients slow(sandbox, 24, std::chrono::milliseconds(500), std::chrono::seconds(60));
  const auto answer = Get(sandbox, RestTarget(sandbox, "flickr.groups.getInfo"));
  // Read straight after the answer, so the check shows it came while the slow clients were still
  // sending rather than after they ended.
  const bool slowStillSending = !slow.Finished();
  EXPECT_EQ(answer.Status, 200);
  EXPECT_NE(answer.Body.find("<name>GNEverybody</name>"), std::string::npos);
  EXPECT_TRUE(slowStillSending);
}

// %FF and %01 decode to bytes not allowed in the XML answer, and the error message shows each as
// U+FFFD; the JSON log keeps 0x01 and replaces only the 0xFF byte, which is not UTF-8.
TEST(BadInputTest, BytesThatAreNotUtf8StayOutOfTheAnswer) {
  TSandbox sandbox;
  const auto answer =
      Get(sandbox, "/services/rest/?api_key=" + sandbox.ApiKey() + "&method=%FF%3C%01x");
  EXPECT_EQ(ErrorOf(answer.Body).second, "Method \"\xEF\xBF\xBD<\xEF\xBF\xBDx\" not found");
  const auto calls = nlohmann::json::parse(Get(sandbox, "/sandbox/calls").Body);
  EXPECT_EQ(calls[0]["method"], "\xEF\xBF\xBD<\x01x");
}

}  // namespace
}  // namespace corvane::sandbox::testing
