// ReadTree: answers of the service as element trees, read with the
// library's own parser.
#include <corvane/Tree.h>
#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

// A tree as one line: name, attributes in brackets, text in quotes, children
// in braces.
std::string Show(const TElement& element) {
  // Recursive; every child is followed by ";", the last one too. Example: <a x="1">t<b/></a> shows
  // as a[x=1]"t"{b;}.
  std::string out = element.Name;
  for (const TAttr& attr : element.Attrs) out += "[" + attr.Name + "=" + attr.Value + "]";
  // An element with empty text shows the same as one without any text.
  if (!element.Text.empty()) out += "\"" + element.Text + "\"";
  if (!element.Children.empty()) {
    out += "{";
    for (const TElement& child : element.Children) out += Show(child) + ";";
    out += "}";
  }
  return out;
}

// Every answer of the service starts so; the parser decodes what follows.
#define DECL "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"

// Each answer sits beside the one-line form Show must give for it; the row without a declaration
// shows character references and raw bytes passing as written when it is missing.
const struct {
  const char* Name;
  const char* Answer;
  const char* Tree;
} kTrees[] = {
    {"attributes keep their order", R"(<rsp stat="ok"><photo z="1" a="2" m="3"/></rsp>)",
     "rsp[stat=ok]{photo[z=1][a=2][m=3];}"},
    {"children and text", R"(<rsp stat="ok"><user id="7"><username>ana</username></user></rsp>)",
     "rsp[stat=ok]{user[id=7]{username\"ana\";};}"},
    {"layout between tags is dropped",
     "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n\t<a>\n  "
     "<b/>\n</a>\n</rsp>\n",
     "rsp[stat=ok]{a{b;};}"},
    {"text keeps its blanks", "<rsp stat=\"ok\"><t>  two  words \n</t></rsp>",
     "rsp[stat=ok]{t\"  two  words \n\";}"},
    {"entities and character references",
     DECL R"(<rsp stat="ok"><t v="&quot;&lt;&amp;&#233;">&lt;b&gt; &#x263A;</t></rsp>)",
     "rsp[stat=ok]{t[v=\"<&\xC3\xA9]\"<b> \xE2\x98\xBA\";}"},
    {"CDATA joins the text", "<rsp stat=\"ok\"><t>a<![CDATA[<b> & ]]>c</t></rsp>",
     "rsp[stat=ok]{t\"a<b> & c\";}"},
    {"UTF-8 stays UTF-8",
     DECL "<rsp stat=\"ok\"><t n=\"L\xC3\xA9\x61\">\xE6\x97\xA5\xF0\x9F\x93\xB7</t></rsp>",
     "rsp[stat=ok]{t[n=L\xC3\xA9\x61]\"\xE6\x97\xA5\xF0\x9F\x93\xB7\";}"},
    {"bytes that are no UTF-8 become U+FFFD",
     DECL "<rsp stat=\"ok\"><t n=\"\xE9t\xE9\">a\xC3\x28\xFF</t></rsp>",
     "rsp[stat=ok]{t[n=\xEF\xBF\xBDt\xEF\xBF\xBD]\"a\xEF\xBF\xBD(\xEF\xBF\xBD\";}"},
    {"names that are no UTF-8 get U+FFFD and still close",
     DECL "<rsp stat=\"ok\"><\xFFt \xE9=\"1\">x</\xFFt><b/></rsp>",
     "rsp[stat=ok]{\xEF\xBF\xBDt[\xEF\xBF\xBD=1]\"x\";b;}"},
    {"without a declaration texts pass as written",
     "<rsp stat=\"ok\"><t v=\"&#233;\">\xE9</t></rsp>", "rsp[stat=ok]{t[v=&#233;]\"\xE9\";}"},
    {"mixed text beside children is kept", "<rsp stat=\"ok\"><p>one<b/>two</p></rsp>",
     "rsp[stat=ok]{p\"onetwo\"{b;};}"},
    {"the end of <rsp> closes what is open", "<rsp stat=\"ok\"><a><b>x</rsp>",
     "rsp[stat=ok]{a{b\"x\";};}"},
    {"a stray end tag closes nothing", "<rsp stat=\"ok\"><a></c><b/></a></rsp>",
     "rsp[stat=ok]{a{b;};}"},
    {"an end tag closes the elements opened inside", "<rsp stat=\"ok\"><a><b><c></a><d/></rsp>",
     "rsp[stat=ok]{a{b{c;};};d;}"},
    {"the upload's answer", "<rsp stat=\"ok\"><photoid>123</photoid></rsp>",
     "rsp[stat=ok]{photoid\"123\";}"},
};

TEST(TreeTest, ReadsAnswers) {
  for (const auto& c : kTrees) {
    SCOPED_TRACE(c.Name);
    // Each row goes through ReadTree and back through Show, and the two strings are compared.
    EXPECT_EQ(Show(ReadTree(c.Answer)), c.Tree);
  }
}

TEST(TreeTest, LookupsFindTheFirstOfAName) {
  // The first a has id twice: Attr gives the first value, "1", and Child finds that first a rather
  // than the one with id 3; names that are absent give nullptr.
  const TElement root = ReadTree(R"(<rsp stat="ok"><a id="1" id="2"/><b/><a id="3"/></rsp>)");
  ASSERT_NE(root.Child("a"), nullptr);
  EXPECT_EQ(*root.Child("a")->Attr("id"), "1");
  EXPECT_EQ(root.Child("c"), nullptr);
  EXPECT_EQ(root.Child("a")->Attr("x"), nullptr);
  EXPECT_EQ(*root.Attr("stat"), "ok");
}

// Equality takes in the whole tree: a changed attribute value, an added empty attribute or a
// missing child each make two trees differ.
TEST(TreeTest, TreesCompareWhole) {
  const char* answer = R"(<rsp stat="ok"><a x="1">t<b/></a></rsp>)";
  EXPECT_EQ(ReadTree(answer), ReadTree(answer));
  EXPECT_FALSE(ReadTree(answer) == ReadTree(R"(<rsp stat="ok"><a x="2">t<b/></a></rsp>)"));
  EXPECT_FALSE(ReadTree(answer) == ReadTree(R"(<rsp stat="ok"><a x="1" y="">t<b/></a></rsp>)"));
  EXPECT_FALSE(ReadTree(answer) == ReadTree(R"(<rsp stat="ok"><a x="1">t</a></rsp>)"));
}

TEST(TreeTest, FailureAnswerRaisesEFlickrErrorAndFillsErr) {
  const std::string answer =
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n"
      "\t<err code=\"98\" msg=\"Invalid auth token &amp; more\" />\n</rsp>\n";
  // Passed in and filled even though ReadTree throws, so it is read after the catch.
  TFlickrError err;
  try {
    ReadTree(answer, err);
    FAIL() << "no exception";
  } catch (const EFlickrError& e) {
    // The message is code=msg, with the entity in msg decoded.
    EXPECT_STREQ(e.what(), "98=Invalid auth token & more");
  }
  EXPECT_EQ(err.Code, "98");
  EXPECT_EQ(err.Msg, "Invalid auth token & more");
  // As the typed readers fill it: the answer with CRLF line ends.
  EXPECT_NE(err.Response.find("<err code=\"98\""), std::string::npos);
}

TEST(TreeTest, SuccessClearsErr) {
  // Stale values that a successful read must empty.
  TFlickrError err{"stale", "1", "stale"};
  ReadTree(R"(<rsp stat="ok"></rsp>)", err);
  EXPECT_EQ(err.Code, "");
  EXPECT_EQ(err.Msg, "");
}

// Not answers at all; each must raise an Exception.
const struct {
  const char* Name;
  std::string Answer;
} kNotAnswers[] = {
    {"empty", ""},
    {"HTML page", "<html><body>Bad gateway</body></html>"},
    {"plain text", "Service unavailable"},
    {"cut short", "<rsp stat=\"ok\"><a><b>x"},
};

TEST(TreeTest, RefusesWhatIsNoAnswer) {
  for (const auto& c : kNotAnswers) {
    SCOPED_TRACE(c.Name);
    EXPECT_THROW(ReadTree(c.Answer), Exception);
  }
}

// Depth counts <rsp> itself: Nested(3) is <rsp stat="ok"><e><e></rsp>, rsp and two open e
// elements, which the end of <rsp> closes.
std::string Nested(std::size_t depth) {
  std::string text = "<rsp stat=\"ok\">";
  for (std::size_t i = 1; i < depth; ++i) text += "<e>";
  return text + "</rsp>";
}

TEST(TreeTest, NestingIsBounded) {
  // MaxTreeDepth levels pass; one more is refused.
  EXPECT_NO_THROW(ReadTree(Nested(MaxTreeDepth)));
  try {
    ReadTree(Nested(MaxTreeDepth + 1));
    FAIL() << "no exception";
  } catch (const EFlickrError&) {
    FAIL() << "not a failure answer";
  } catch (const Exception& e) {
    // The message names the limit.
    EXPECT_NE(std::string(e.what()).find("deeper than 256"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace corvane
