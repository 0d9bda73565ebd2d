/*
 * Tests TFlickrXml's ParseResponse, which looks in an answer for a REST failure marker or an
 * upload failure marker. When it finds one, it throws EFlickrError with the code and message;
 * otherwise it hands the text to the overridden ReadResponse while Parser is open. ProbeReader
 * records whether and how ReadResponse ran. IntReader and a local StrReader drive the attribute
 * helpers through Parser->NextPart and AtTag. The tests also pin down how line ends are rewritten
 * into err.Response and XmlText, that a success empties an earlier error, and that Parser is null
 * again after a parse, after a failing reader and after ReadUploadPhotoId.
 */
#include <corvane/FlickrXml.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace corvane {
namespace {

// A REST failure answer with bare LF line ends, so the rewrite into err.Response can be checked
// line by line.
constexpr const char* kRestFailure =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
    "<rsp stat=\"fail\">\n"
    "\t<err code=\"98\" msg=\"Invalid auth token\" />\n"
    "</rsp>\n";

// Records that it ran, and can fail while reading.
class ProbeReader : public TFlickrXml {
 public:
  // Counts calls and notes whether Parser was set during the read, so a test can tell that a
  // failure marker stopped the answer before reading (reads stays 0).
  void ReadResponse() override {
    ++reads;
    parserWhileReading = Parser != nullptr;
    // Throwing from inside the read shows that ParseResponse lets the exception through and still
    // sets Parser back to null.
    if (fail) throw std::runtime_error("reader failed");
  }
  int reads = 0;
  bool parserWhileReading = false;
  bool fail = false;
};

TEST(ParseResponse, RestFailureRaisesCodeAndMessageAndRewritesLineEnds) {
  ProbeReader reader;
  TFlickrError err;
  try {
    reader.ParseResponse(kRestFailure, err);
    FAIL() << "no exception";
  } catch (const EFlickrError& e) {
    EXPECT_STREQ(e.what(), "98=Invalid auth token");
    EXPECT_EQ(e.Code(), "98");
    EXPECT_EQ(e.Msg(), "Invalid auth token");
  }
  EXPECT_EQ(err.Code, "98");
  EXPECT_EQ(err.Msg, "Invalid auth token");
  // The expected text is the input with a CR put before every LF.
  EXPECT_EQ(err.Response,
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<rsp stat=\"fail\">\r\n"
            "\t<err code=\"98\" msg=\"Invalid auth token\" />\r\n</rsp>\r\n");
  // A failure is raised before any reading, so ReadResponse never runs and no parser is left open.
  EXPECT_EQ(reader.reads, 0);
  EXPECT_EQ(reader.Parser, nullptr);
}

TEST(ParseResponse, CrLfAnswerGetsTwoCarriageReturns) {
  ProbeReader reader;
  TFlickrError err;
  EXPECT_THROW(
      reader.ParseResponse("<rsp stat=\"fail\">\r\n<err code=\"1\" msg=\"x\"/>\r\n</rsp>", err),
      EFlickrError);
  // The rewrite puts a CR before every LF without looking at what comes before it, so an answer
  // that already has CRLF gets CR CR LF.
  EXPECT_EQ(err.Response, "<rsp stat=\"fail\">\r\r\n<err code=\"1\" msg=\"x\"/>\r\r\n</rsp>");
}

// An upload failure takes its code from the error element's text and its message from verbose,
// joined as code=message.
TEST(ParseResponse, UploadFailureReadsErrorAndVerboseTexts) {
  ProbeReader reader;
  TFlickrError err;
  try {
    reader.ParseResponse(
        "<uploader>\n<status>fail</status>\n<error>3</error>\n"
        "<verbose>General upload failure</verbose>\n</uploader>",
        err);
    FAIL() << "no exception";
  } catch (const EFlickrError& e) {
    EXPECT_STREQ(e.what(), "3=General upload failure");
    EXPECT_EQ(e.Code(), "3");
    EXPECT_EQ(e.Msg(), "General upload failure");
  }
  EXPECT_EQ(err.Code, "3");
  EXPECT_EQ(err.Msg, "General upload failure");
}

TEST(ParseResponse, UploadFailureRewritesLineEndsAndKeepsTheRewrittenText) {
  ProbeReader reader;
  TFlickrError err;
  EXPECT_THROW(reader.ParseResponse("<status>fail</status>\n<error>4</error>\r\n", err),
               EFlickrError);
  const std::string rewritten = "<status>fail</status>\r\n<error>4</error>\r\r\n";
  EXPECT_EQ(err.Response, rewritten);
  // XmlText keeps the rewritten text, the same as err.Response, and not the answer as it was
  // passed in.
  EXPECT_EQ(reader.XmlText, rewritten);
}

// Both markers are present and the REST one decides, so the err element gives 105 rather than the
// upload error 3.
TEST(ParseResponse, RestMarkerWinsOverUploadMarker) {
  ProbeReader reader;
  TFlickrError err;
  EXPECT_THROW(reader.ParseResponse("<status>fail</status><error>3</error><rsp stat=\"fail\">"
                                    "<err code=\"105\" msg=\"Service unavailable\"/></rsp>",
                                    err),
               EFlickrError);
  EXPECT_EQ(err.Code, "105");
  EXPECT_EQ(err.Msg, "Service unavailable");
}

// Which reader a marker sends the answer to: the REST one reads "1=r", the
// upload one "2=u", and without a marker the answer is read as a success.
struct MarkerCase {
  const char* name;
  const char* marker;
  const char* message;  // nullptr: read as a success
};

class FailureMarkers : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(FailureMarkers, PickTheReader) {
  ProbeReader reader;
  TFlickrError err;
  // The answer carries both sets of details ahead of the marker, so the message that comes back
  // shows which failure reader ran.
  const std::string answer = std::string("<x><err code=\"1\" msg=\"r\"/><error>2</error>") +
                             "<verbose>u</verbose>" + GetParam().marker;
  // A null message means no marker matched, so nothing is thrown and ReadResponse must have run
  // once.
  if (!GetParam().message) {
    reader.ParseResponse(answer, err);
    EXPECT_EQ(reader.reads, 1);
    return;
  }
  try {
    reader.ParseResponse(answer, err);
    FAIL() << "no exception";
  } catch (const EFlickrError& e) {
    EXPECT_STREQ(e.what(), GetParam().message);
  }
}

// Only the exact lower-case, double-quoted rsp stat="fail" tag with its closing angle bracket and
// an opening status tag followed by fail count as markers, and the REST one wins in either order.
// A cut-short tag, single quotes, another status word, or a bare opening bracket or "<s" at the
// end do not. An extra bracket just before the marker does not hide it.
INSTANTIATE_TEST_SUITE_P(
    Answers, FailureMarkers,
    ::testing::Values(MarkerCase{"Rest", "<rsp stat=\"fail\">", "1=r"},
                      MarkerCase{"RestAfterAnotherOpening", "<<rsp stat=\"fail\">", "1=r"},
                      MarkerCase{"UploadAtTheEnd", "<status>fail", "2=u"},
                      MarkerCase{"UploadThenRest", "<status>fail<rsp stat=\"fail\">", "1=r"},
                      MarkerCase{"RestThenUpload", "<rsp stat=\"fail\"><status>fail", "1=r"},
                      MarkerCase{"RestCutShort", "<rsp stat=\"fail\"", nullptr},
                      MarkerCase{"RestOtherQuotes", "<rsp stat='fail'>", nullptr},
                      MarkerCase{"UploadComplete", "<status>complete</status>", nullptr},
                      MarkerCase{"LoneOpening", "<", nullptr},
                      MarkerCase{"OpeningAndS", "<s", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  const char* answer;
  const char* message;
};

class FailureDetails : public ::testing::TestWithParam<FailureCase> {};

// When no usable element is found, both parts are empty and the message is just "=".
TEST_P(FailureDetails, MessageComesFromTheLastUsableElement) {
  ProbeReader reader;
  TFlickrError err;
  try {
    reader.ParseResponse(GetParam().answer, err);
    FAIL() << "no exception";
  } catch (const EFlickrError& e) {
    EXPECT_STREQ(e.what(), GetParam().message);
  }
}

// A later err element overwrites only the attributes it has, so "2=a" mixes the two. Err and error
// are not taken as err. The last error text wins over earlier ones, and entities in the message
// are decoded.
INSTANTIATE_TEST_SUITE_P(
    Answers, FailureDetails,
    ::testing::Values(
        FailureCase{"ErrWithoutAttributesIsPassedOver", "<rsp stat=\"fail\"><err>x</err></rsp>",
                    "="},
        FailureCase{"NoErrElement", "<rsp stat=\"fail\"></rsp>", "="},
        FailureCase{"LaterErrOverwrites",
                    "<rsp stat=\"fail\"><err code=\"1\" msg=\"a\"/><err code=\"2\"/></rsp>", "2=a"},
        FailureCase{"ErrNameIsExact",
                    "<rsp stat=\"fail\"><Err code=\"1\" msg=\"a\"/><error code=\"2\"/></rsp>", "="},
        FailureCase{"UploadWithoutDetails", "<uploader><status>fail</status></uploader>", "="},
        FailureCase{"UploadLastTextWins",
                    "<status>fail</status><error>4</error><error>5</error><verbose>x</verbose>",
                    "5=x"},
        FailureCase{"EscapedMessage",
                    "<rsp stat=\"fail\"><err code=\"1\" msg=\"a &amp; &quot;b&quot;\"/></rsp>",
                    "1=a & \"b\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Each of these misses the exact marker spelling (upper-case FAIL, single quotes, extra spaces, a
// capital S, a leading space), so it goes to ReadResponse as a success without throwing.
TEST(ParseResponse, OtherMarkerSpellingsGoToTheReader) {
  for (const char* answer : {"<rsp stat=\"FAIL\"><err code=\"1\" msg=\"a\"/></rsp>",
                             "<rsp stat='fail'><err code=\"1\" msg=\"a\"/></rsp>",
                             "<rsp stat=\"fail\" ><err code=\"1\" msg=\"a\"/></rsp>",
                             "<rsp  stat=\"fail\"><err code=\"1\" msg=\"a\"/></rsp>",
                             "<Status>fail</Status>", "<status> fail</status>"}) {
    ProbeReader reader;
    TFlickrError err;
    EXPECT_NO_THROW(reader.ParseResponse(answer, err)) << answer;
    EXPECT_EQ(reader.reads, 1) << answer;
    // Parser was open while the reader ran and is closed again after it.
    EXPECT_TRUE(reader.parserWhileReading);
    EXPECT_EQ(reader.Parser, nullptr);
  }
}

// A success clears all three fields of an earlier error. XmlText still holds the answer, unchanged
// here because it has no line ends.
TEST(ParseResponse, SuccessEmptiesAnEarlierError) {
  ProbeReader reader;
  TFlickrError err{"old answer", "98", "old"};
  reader.ParseResponse("<rsp stat=\"ok\"></rsp>", err);
  EXPECT_EQ(err.Response, "");
  EXPECT_EQ(err.Code, "");
  EXPECT_EQ(err.Msg, "");
  EXPECT_EQ(reader.XmlText, "<rsp stat=\"ok\"></rsp>");
}

// The reader's own exception is not turned into EFlickrError, and Parser is still reset to null.
TEST(ParseResponse, ReaderFailurePassesOnAndClosesTheParser) {
  ProbeReader reader;
  reader.fail = true;
  TFlickrError err;
  EXPECT_THROW(reader.ParseResponse("<rsp stat=\"ok\"/>", err), std::runtime_error);
  EXPECT_EQ(reader.Parser, nullptr);
}

// Reads attribute "v" of every "x" tag into an integer that starts at 77.
class IntReader : public TFlickrXml {
 public:
  // Visits every part through NextPart and lets IntAttr overwrite value at each x tag, so 77
  // survives only when the attribute is missing.
  void ReadResponse() override {
    while (Parser->NextPart()) {
      if (AtTag("x")) IntAttr("v", value);
    }
  }
  std::int32_t value = 77;
};

struct IntCase {
  const char* attr;  // the whole attribute text, or "" for none
  std::int32_t expected;
};

class IntAttrTable : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntAttrTable, ReadsTheValue) {
  IntReader reader;
  TFlickrError err;
  reader.ParseResponse(std::string("<x ") + GetParam().attr + "/>", err);
  EXPECT_EQ(reader.value, GetParam().expected) << GetParam().attr;
}

// IntAttr accepts leading spaces, a sign, hex after "$" or "0x" or "0X", and the full int32 range.
// Trailing spaces, stray characters, empty or sign-only text, a bare hex prefix and values past
// the range all read as -1. A missing attribute, including one whose name differs only in case,
// leaves 77.
INSTANTIATE_TEST_SUITE_P(
    Values, IntAttrTable,
    ::testing::Values(IntCase{"v=\"12\"", 12}, IntCase{"v=\" 12\"", 12}, IntCase{"v=\"   -7\"", -7},
                      IntCase{"v=\"+5\"", 5}, IntCase{"v=\"12 \"", -1}, IntCase{"v=\"abc\"", -1},
                      IntCase{"v=\"12a\"", -1}, IntCase{"v=\"\"", -1}, IntCase{"v=\"-\"", -1},
                      IntCase{"v=\"1.5\"", -1}, IntCase{"v=\"$1F\"", 31}, IntCase{"v=\"0x1f\"", 31},
                      IntCase{"v=\"0X10\"", 16}, IntCase{"v=\"-$10\"", -16},
                      IntCase{"v=\"0x\"", -1}, IntCase{"v=\"$\"", -1}, IntCase{"v=\"0xg\"", -1},
                      IntCase{"v=\"2147483647\"", 2147483647},
                      IntCase{"v=\"-2147483648\"", -2147483647 - 1},
                      IntCase{"v=\"2147483648\"", -1}, IntCase{"v=\"99999999999999999999\"", -1},
                      IntCase{"v=\"$7FFFFFFF\"", 2147483647}, IntCase{"v=\"$80000000\"", -1},
                      IntCase{"", 77}, IntCase{"V=\"3\"", 77}, IntCase{"w=\"3\"", 77}));

// A missing attribute leaves the string as it was, while a present but empty one sets it to empty.
TEST(StrAttr, AbsentAttributeKeepsTheValue) {
  class StrReader : public TFlickrXml {
   public:
    void ReadResponse() override {
      while (Parser->NextPart()) {
        if (AtTag("x")) {
          StrAttr("a", a);
          StrAttr("b", b);
        }
      }
    }
    std::string a = "keep", b = "keep";
  } reader;
  TFlickrError err;
  reader.ParseResponse("<x b=\"\"/>", err);
  EXPECT_EQ(reader.a, "keep");
  EXPECT_EQ(reader.b, "");
}

// Returns the text of the last photoid element, or empty when there is none (a photo element's id
// attribute does not count), and leaves Parser null.
TEST(ReadUploadPhotoId, TakesTheLastPhotoId) {
  TFlickrXml reader;
  EXPECT_EQ(reader.ReadUploadPhotoId("<rsp stat=\"ok\">\n<photoid>1234</photoid>\n</rsp>"), "1234");
  EXPECT_EQ(reader.ReadUploadPhotoId("<rsp><photoid>1</photoid><photoid>2</photoid></rsp>"), "2");
  EXPECT_EQ(reader.ReadUploadPhotoId("<rsp stat=\"ok\"><photo id=\"5\"/></rsp>"), "");
  EXPECT_EQ(reader.Parser, nullptr);
}

}  // namespace
}  // namespace corvane
