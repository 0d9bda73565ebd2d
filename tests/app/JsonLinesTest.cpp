// The JSON-lines writer: escaping, and elements in the service's JSON shape.
#include <gtest/gtest.h>

#include <exception>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "JsonLines.h"

namespace corvane::app {
namespace {

const struct {
  const char* Name;
  std::string Text;
  std::string Json;
} kStrings[] = {
    {"plain", "abc", R"("abc")"},
    {"empty", "", R"("")"},
    {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
    {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
    {"other controls", std::string("\x00\x01\x1F\x7F", 4), R"("\u0000\u0001\u001f\u007f")"},
    {"slash stays", "a/b", R"("a/b")"},
    {"UTF-8 passes", "L\xC3\xA9\x61 \xE6\x97\xA5 \xF0\x9F\x93\xB7",
     "\"L\xC3\xA9\x61 \xE6\x97\xA5 \xF0\x9F\x93\xB7\""},
    {"line separators pass", "\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
    {"a lone byte", "caf\xE9!", "\"caf\xEF\xBF\xBD!\""},
    {"a cut sequence", "x\xE6\x97", "\"x\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"an overlong form", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"a surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
};

TEST(JsonStringTest, EscapesAndRepairs) {
  for (const auto& c : kStrings) {
    SCOPED_TRACE(c.Name);
    const std::string json = JsonString(c.Text);
    EXPECT_EQ(json, c.Json);
    // Whatever went in, a JSON parser reads it back.
    EXPECT_NO_THROW(nlohmann::json::parse(json));
  }
}

// A single byte below 0x80 is whole ASCII and must come back unchanged; a byte from 0x80 up cannot
// stand alone in UTF-8, so it must parse back as exactly one replacement character.
TEST(JsonStringTest, EveryByteRoundTripsOrBecomesTheReplacement) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    const auto read = nlohmann::json::parse(JsonString(text)).get<std::string>();
    EXPECT_EQ(read, byte < 0x80 ? text : "\xEF\xBF\xBD") << byte;
  }
}

// Members keep the order they were added in, and keys are escaped like values, as the newline in
// the last key shows. AddObject nests the inner object's text, and AddJson inserts its text
// unquoted.
TEST(JsonObjectTest, MembersInTheOrderAdded) {
  TJsonObject inner;
  inner.Add("k", "v");
  TJsonObject object;
  object.Add("s", "x\"y")
      .AddNumber("n", -12)
      .AddBool("t", true)
      .AddBool("f", false)
      .AddNull("z")
      .AddObject("o", inner)
      .AddJson("a", "[1,2]")
      .Add("na\nme", "");
  EXPECT_EQ(
      object.Text(),
      R"({"s":"x\"y","n":-12,"t":true,"f":false,"z":null,"o":{"k":"v"},"a":[1,2],"na\nme":""})");
  // An object with no members still prints its braces.
  EXPECT_EQ(TJsonObject().Text(), "{}");
}

// Takes text before children so cases can leave children out, then reorders them into TElement's
// member order.
TElement Element(std::string name, std::vector<TAttr> attrs, std::string text,
                 std::vector<TElement> children = {}) {
  return TElement{std::move(name), std::move(attrs), std::move(children), std::move(text)};
}

// The element's own name never appears in its JSON: attributes become string members and non-empty
// text becomes _content. An element with neither attributes nor children gets _content even when
// empty. Children are keyed by name, and repeated names merge into one array at the first one's
// place, which is why tag comes before owner.
const struct {
  const char* Name;
  TElement Item;
  std::string Json;
} kElements[] = {
    {"attributes as strings",
     Element("photo", {{"id", "5"}, {"ispublic", "1"}, {"title", "a \"b\""}}, ""),
     R"({"id":"5","ispublic":"1","title":"a \"b\""})"},
    {"text as _content", Element("tag", {{"id", "1"}}, "lyon"), R"({"id":"1","_content":"lyon"})"},
    {"bare empty element", Element("description", {}, ""), R"({"_content":""})"},
    {"children by name, repeated ones as arrays",
     Element("photo", {{"id", "7"}}, "",
             {Element("title", {}, "T"), Element("tag", {{"raw", "a"}}, "a"),
              Element("owner", {{"nsid", "1@N01"}}, ""), Element("tag", {{"raw", "b"}}, "b")}),
     R"({"id":"7","title":{"_content":"T"},"tag":[{"raw":"a","_content":"a"},{"raw":"b","_content":"b"}],"owner":{"nsid":"1@N01"}})"},
    {"nested lists",
     Element("set", {{"id", "s"}}, "",
             {Element("photos", {}, "", {Element("photo", {{"id", "1"}}, "")})}),
     R"({"id":"s","photos":{"photo":{"id":"1"}}})"},
};

TEST(ElementJsonTest, MirrorsTheServiceJsonShape) {
  for (const auto& c : kElements) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ElementJson(c.Item), c.Json);
    EXPECT_NO_THROW(nlohmann::json::parse(ElementJson(c.Item)));
  }
}

// Unlike repeated children, a list written by ElementArray stays an array for zero and one
// elements too.
TEST(ElementArrayTest, IsAnArrayWhateverTheCount) {
  const TElement photo = Element("photo", {{"id", "1"}}, "");
  EXPECT_EQ(ElementArray({}), "[]");
  EXPECT_EQ(ElementArray({photo}), R"([{"id":"1"}])");
  EXPECT_EQ(ElementArray({photo, Element("photo", {}, "x")}), R"([{"id":"1"},{"_content":"x"}])");
}

// A service failure with a numeric code keeps that number and its bare message. A non-numeric code
// becomes 0 with code=message as the text, and any other exception gives 0 with its what().
TEST(JsonErrorTest, ServiceCodeAsNumberElseZero) {
  const struct {
    const char* Name;
    std::exception_ptr Failure;
    std::string Json;
  } cases[] = {
      {"failure answer", std::make_exception_ptr(EFlickrError("98", "Invalid \"token\"")),
       R"({"error":{"code":98,"message":"Invalid \"token\""}})"},
      {"code that is no number", std::make_exception_ptr(EFlickrError("x1", "Odd")),
       R"({"error":{"code":0,"message":"x1=Odd"}})"},
      {"other failure", std::make_exception_ptr(Exception("Cannot open file a.jpg")),
       R"({"error":{"code":0,"message":"Cannot open file a.jpg"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Rethrowing hands each failure to JsonError through a std::exception reference, as a caller's
    // catch would.
    try {
      std::rethrow_exception(c.Failure);
    } catch (const std::exception& failure) {
      EXPECT_EQ(JsonError(failure), c.Json);
    }
  }
}

// Each write ends with one newline, and the newline inside a value is escaped so it cannot split
// the line; Lines counts the writes, whether object, element or raw JSON.
TEST(JsonLinesTest, OneObjectALine) {
  std::ostringstream out;
  TJsonLines lines(out);
  lines.Write(TJsonObject().Add("a", "x\ny"));
  lines.Write(Element("p", {{"id", "1"}}, ""));
  lines.WriteJson("{}");
  EXPECT_EQ(out.str(), "{\"a\":\"x\\ny\"}\n{\"id\":\"1\"}\n{}\n");
  EXPECT_EQ(lines.Lines(), 3);
}

}  // namespace
}  // namespace corvane::app
