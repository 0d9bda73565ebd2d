/*
 * Checks the pull parser TXmlParser by loading text, stepping it with NextPart and comparing each
 * reported part's kind, name, text and attributes with expected Part values. The Part builders and
 * ReadAll turn the parser's current-part accessors into values that compare as a whole. The
 * PrintTo overloads give gtest readable failure output, with unprintable bytes shown as hex.
 * Table-driven suites cover structure, whitespace collapsing, references, encodings chosen by the
 * XML declaration and by TextMode, and malformed input. Further tests cut every document at every
 * byte, check attribute lookup, and check how LoadText, LoadTextInPlace, NUL bytes and Rewind
 * reset the parser.
 */
#include <corvane/XmlParser.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;

// Snapshot of one reported part with defaulted equality, so a whole expected sequence compares
// with EXPECT_EQ; attrs keeps the order and any duplicates that PartAttrs gave.
struct Part {
  TPartKind kind;
  std::string name;
  std::string text;
  Attrs attrs;
  bool operator==(const Part&) const = default;
};

// Declarations and doctypes are always expected with an empty name; Decl also takes the attributes
// the parser splits out of the declaration text.
Part Decl(std::string text, Attrs attrs) {
  return {XmlDeclPart, "", std::move(text), attrs};
}
// Comments, text and CDATA take a name because the parser reports them under the name of the
// latest tag or instruction, as TextNamedAfterLatestTagOrInstruction expects.
Part Comment(std::string name, std::string text) {
  return {CommentPart, name, text, {}};
}
// An instruction's name is its target and its text is what follows the blank, e.g. pi and data for
// <?pi data?>.
Part Pi(std::string name, std::string text) {
  return {InstructionPart, name, text, {}};
}
Part Doctype(std::string text) {
  return {DoctypePart, "", std::move(text), {}};
}
Part Start(std::string name, Attrs attrs = {}) {
  return {StartTagPart, name, "", attrs};
}
Part Empty(std::string name, Attrs attrs = {}) {
  return {EmptyTagPart, name, "", attrs};
}
Part End(std::string name) {
  return {EndTagPart, std::move(name), "", {}};
}
Part Text(std::string name, std::string text) {
  return {TextPart, name, text, {}};
}
Part CData(std::string name, std::string text) {
  return {CDataPart, name, text, {}};
}

// Makes bytes readable in failure output: printable ASCII from 0x20 to 0x7E is kept and any other
// byte becomes \xHH in upper-case hex, so a tab prints as \x09 and byte 0xC3 as \xC3.
std::string Escaped(const std::string& bytes) {
  std::string out;
  // Reading each byte as unsigned char keeps values from 0x80 up positive, so %02X prints exactly
  // two digits for them.
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // Room for the backslash, the x, two hex digits and the terminating NUL that snprintf
      // writes.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// gtest finds this overload by argument-dependent lookup and uses it to print Parts in failed
// comparisons; kKinds is indexed by the numeric kind, so it assumes the TPartKind values run from
// zero in this order.
void PrintTo(const Part& part, std::ostream* os) {
  static const char* const kKinds[] = {"NoPart",   "XmlDecl",  "Comment", "Instruction", "Doctype",
                                       "StartTag", "EmptyTag", "EndTag",  "Text",        "CData"};
  *os << kKinds[part.kind] << " name=\"" << Escaped(part.name) << "\" text=\"" << Escaped(part.text)
      << "\"";
  // Attributes follow the text as name="value" pairs, in the order the part holds them.
  for (const auto& [name, value] : part.attrs) {
    *os << " " << Escaped(name) << "=\"" << Escaped(value) << "\"";
  }
}

// Reads from wherever the parser stands to the end, copying each part's attributes at once because
// PartAttrs reflects only the current part; after Rewind or a reload it returns the whole document
// again.
std::vector<Part> ReadAll(TXmlParser& parser) {
  std::vector<Part> parts;
  while (parser.NextPart()) {
    Part part{parser.PartKind(), parser.PartName(), parser.PartText(), {}};
    for (const TAttr& attr : parser.PartAttrs()) part.attrs.emplace_back(attr.Name, attr.Value);
    parts.push_back(std::move(part));
  }
  return parts;
}

// Uses a parser of its own and sets both options before LoadText; the defaults, collapsing on and
// tmCp1252, are what the table rows run under, and LoadText copies the text, so xml need not
// outlive the call (see CopiesUpToFirstNul).
std::vector<Part> Parse(std::string_view xml, bool collapse = true, TTextMode mode = tmCp1252) {
  TXmlParser parser;
  parser.CollapseWhitespace = collapse;
  parser.TextMode = mode;
  parser.LoadText(xml);
  return ReadAll(parser);
}

// One table row: label becomes the test name, xml is parsed by Parse with collapse in tmCp1252
// mode, and parts is the whole expected sequence, attributes included.
struct Case {
  const char* label;
  std::string xml;
  std::vector<Part> parts;
  // Only NotCollapsedWhenSwitchedOff turns collapsing off.
  bool collapse = true;
};

// Prints the label alone, so gtest's parameter descriptions stay short instead of dumping whole
// documents.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.label;
}

// A function-local static built on first use, so the parameterised suite and EveryPrefixTerminates
// iterate the same rows; callers get a reference and copy nothing.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Names and structure.
      {"TagNameDelimiters",
       "<a\tx='1'><b\ny=\"2\"/><c\rz='3'></c><d/><e>t</e\n></a>",
       {Start("a", {{"x", "1"}}), Empty("b", {{"y", "2"}}), Start("c", {{"z", "3"}}), End("c"),
        Empty("d"), Start("e"), Text("e", "t"), End("e"), End("a")}},
      {"QuoteStyles",
       R"(<a x="it's" y='say "hi"' z = "spaced" w='a>b'/>)",
       {Empty("a", {{"x", "it's"}, {"y", "say \"hi\""}, {"z", "spaced"}, {"w", "a>b"}})}},
      {"EndTagReportsNoAttributes", "<a></a x='1'>", {Start("a"), End("a")}},
      {"TextNamedAfterLatestTagOrInstruction",
       "<title>Hi</title>after<br/>x<?pi data?>y<!--c-->z<![CDATA[w]]>",
       {Start("title"), Text("title", "Hi"), End("title"), Text("title", "after"), Empty("br"),
        Text("br", "x"), Pi("pi", "data"), Text("pi", "y"), Comment("pi", "c"), Text("pi", "z"),
        CData("pi", "w")}},
      {"DeclarationAndDoctypeEmptyTheName",
       "<a>x<?xml version=\"1.0\" ?>y<b/><!DOCTYPE rsp [<!ENTITY e \"v>\">]>z",
       {Start("a"), Text("a", "x"), Decl("version=\"1.0\" ", {{"version", "1.0"}}), Text("", "y"),
        Empty("b"), Doctype("rsp [<!ENTITY e \"v>\">]"), Text("", "z")}},
      {"InstructionNamedXmlSomethingIsNoDeclaration",
       "<?xml-stylesheet href='s.css'?>\xC3\xA9",
       {Pi("xml-stylesheet", "href='s.css'"), Text("xml-stylesheet", "\xC3\xA9")}},

      // Whitespace.
      {"CollapsedTrimmedAndEmptyDropped",
       "<a>\r\n\t Hello \t\r\n  world \r\n</a>\n  <b> </b>",
       {Start("a"), Text("a", "Hello world"), End("a"), Start("b"), End("b")}},
      {"NotCollapsedWhenSwitchedOff",
       "<a>\r\n Hello \t world\n</a>\n <b> </b>",
       {Start("a"), Text("a", "\r\n Hello \t world\n"), End("a"), Text("a", "\n "), Start("b"),
        Text("b", " "), End("b")},
       false},
      {"CDataAsWrittenEvenEmpty",
       "<a><![CDATA[  x  &amp; <b>  ]]><![CDATA[]]></a>",
       {Start("a"), CData("a", "  x  &amp; <b>  "), CData("a", ""), End("a")}},
      {"CollapsingSeesReferencesAsWritten",
       "<a> &#32;x&#10; </a>",
       {Start("a"), Text("a", " x\n"), End("a")}},
      {"AttributeBlanksBecomeSpacesUntrimmed",
       "<a x=' a\tb\nc\r\nd  ' y=\"\"/>",
       {Empty("a", {{"x", " a b c  d  "}, {"y", ""}})}},

      // References.
      {"PredefinedEntities",
       "<a x='&lt;&gt;&amp;&apos;&quot;'>&lt;&gt;&amp;&apos;&quot;</a>",
       {Start("a", {{"x", "<>&'\""}}), Text("a", "<>&'\""), End("a")}},
      {"NumericReferencesBelow128",
       "<a x='&#65;&#x42;'>&#65;&#x42;&#X43;&#0097;&#x7f;</a>",
       {Start("a", {{"x", "AB"}}), Text("a", "ABCa\x7F"), End("a")}},
      {"ReferencesReplacedOnce",
       "<a x='&amp;lt;'>&amp;lt; &amp;#65;</a>",
       {Start("a", {{"x", "&lt;"}}), Text("a", "&lt; &#65;"), End("a")}},
      {"MalformedReferencesKept",
       "<a x='&bogus;&#0;'>&foo; &#; &#x; &#xZZ; &lt &AMP; & x &#65 &#0; &#x00;</a>",
       {Start("a", {{"x", "&bogus;&#0;"}}),
        Text("a", "&foo; &#; &#x; &#xZZ; &lt &AMP; & x &#65 &#0; &#x00;"), End("a")}},
      {"ReferencesFrom128KeptWithoutConversion",
       "<a x='&#233;'>&#233;&#x20AC;</a>",
       {Start("a", {{"x", "&#233;"}}), Text("a", "&#233;&#x20AC;"), End("a")}},
      {"ReferencesFrom128ConvertedFromUtf8",
       "<?xml version='1.0'?><a x='&#233;'>&#233;&#x20AC;&#x4E2D;&#1114112;</a>",
       {Decl("version='1.0'", {{"version", "1.0"}}), Start("a", {{"x", "\xE9"}}),
        Text("a", "\xE9\x80\xBF&#1114112;"), End("a")}},

      // Encodings beyond the sample of EncodingTest.
      {"InvalidUtf8BytesEachBecomeInvertedQuestionMark",
       "<?xml version='1.0'?><a>x\xFF"
       "y\xE2\x82"
       "z\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\x80\xC3</a>",
       {Decl("version='1.0'", {{"version", "1.0"}}), Start("a"),
        Text("a", "x\xBFy\xBF\xBFz\xBF\xBF\xBF\xBF\xBF\xBF\xBF\xBF\xBF\xBF\xBF"), End("a")}},
      {"Windows1252GapsAndUpperHalf",
       "<?xml version='1.0'?><a>\xC2\x81\xC2\xA0\xC5\x92\xC3\xBF</a>",
       {Decl("version='1.0'", {{"version", "1.0"}}), Start("a"), Text("a", "\xBF\xA0\x8C\xFF"),
        End("a")}},
      {"EachDeclarationDecidesWhatFollows",
       "<a>\xC3\xA9</a><?xml version='1.0' encoding='UTF-8'?><b>\xC3\xA9</b>"
       "<?xml version='1.0' encoding='ISO-8859-1'?><c>\xC3\xA9</c>",
       {Start("a"), Text("a", "\xC3\xA9"), End("a"),
        Decl("version='1.0' encoding='UTF-8'", {{"version", "1.0"}, {"encoding", "UTF-8"}}),
        Start("b"), Text("b", "\xE9"), End("b"),
        Decl("version='1.0' encoding='ISO-8859-1'",
             {{"version", "1.0"}, {"encoding", "ISO-8859-1"}}),
        Start("c"), Text("c", "\xC3\xA9"), End("c")}},

      // Malformed and truncated input.
      {"UnclosedStartTag", "<a", {Start("a")}},
      {"UnclosedValue", "<a x='1", {Start("a", {{"x", "1"}})}},
      {"ValueMissing", "<a x= y", {Start("a", {{"x", "y"}})}},
      {"AttributeWithoutValue",
       "<a checked x=1 y=two>",
       {Start("a", {{"checked", ""}, {"x", "1"}, {"y", "two"}})}},
      {"AttributeWithoutName", "<a ='v' b='2'>", {Start("a", {{"b", "2"}})}},
      {"AttributesWithoutBlank", "<a x='1'y='2'/>", {Empty("a", {{"x", "1"}, {"y", "2"}})}},
      {"StraySlashInTag", "<a/ x='1'>", {Start("a", {{"x", "1"}})}},
      {"UnclosedEndTag", "<a>t</a", {Start("a"), Text("a", "t"), End("a")}},
      {"EmptyNames", "<></>", {Start(""), End("")}},
      {"LessThanBeforeBlankOrEndIsText", "a < b <", {Text("", "a < b <")}},
      {"UnclosedComment", "<a><!-- open", {Start("a"), Comment("a", " open")}},
      {"UnclosedCData", "<a><![CDATA[ open", {Start("a"), CData("a", " open")}},
      {"UnclosedInstruction", "<?pi open", {Pi("pi", "open")}},
      {"UnclosedDoctype", "<!DOCTYPE x [ <!ENTITY", {Doctype("x [ <!ENTITY")}},
      {"UnclosedReference", "<a>&amp", {Start("a"), Text("a", "&amp")}},
  };
  return cases;
}

// Runs ReportsParts once for each Case row.
class XmlParserTest : public ::testing::TestWithParam<Case> {};

TEST_P(XmlParserTest, ReportsParts) {
  // Only collapse comes from the row and TextMode stays tmCp1252, so the encoding rows here expect
  // single-byte conversions and 0xBF placeholders after a UTF-8 declaration.
  EXPECT_EQ(Parse(GetParam().xml, GetParam().collapse), GetParam().parts);
}

// Test names come from the labels, so each label must stay unique and usable as a gtest name.
INSTANTIATE_TEST_SUITE_P(Documents, XmlParserTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.label); });

// One sample after each kind of prolog: names stay as written, texts, CDATA and
// attribute values are converted or not, comments never.
constexpr const char* kSample =
    "<n\xC3\xA9 a\xC3\xA9=\"\xC3\xA9\xE2\x82\xAC\">"
    "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE4\xB8\xAD"
    "<![CDATA[\xE2\x82\xAC]]><!--\xC3\xA9--></n\xC3\xA9>";

// A prolog put before kSample: text may be empty, and converts tells whether tmCp1252 mode should
// convert the sample's UTF-8 that follows it.
struct Prolog {
  const char* label;
  std::string text;
  bool converts;
};

void PrintTo(const Prolog& prolog, std::ostream* os) {
  *os << prolog.label;
}

class EncodingTest : public ::testing::TestWithParam<Prolog> {};

TEST_P(EncodingTest, ConvertsOnlyAfterUtf8Declaration) {
  std::vector<Part> parts = Parse(GetParam().text + kSample);
  // Without a prolog there is no declaration part to drop; with one, the first part must be the
  // declaration, and removing it leaves the five parts of kSample.
  if (!GetParam().text.empty()) {
    // Asserting first keeps erase away from an empty vector.
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts.front().kind, XmlDeclPart);
    parts.erase(parts.begin());
  }
  const std::string name = "n\xC3\xA9";
  // Converted form: names and the comment keep their bytes, while the attribute value, text and
  // CDATA hold one byte per source character, some of them the 0xBF placeholder; the text's four
  // characters give four bytes.
  const std::vector<Part> converted = {Start(name, {{"a\xC3\xA9", "\xE9\x80"}}),
                                       Text(name, "\xE9\x80\xBF\xBF"), CData(name, "\x80"),
                                       Comment(name, "\xC3\xA9"), End(name)};
  // Unchanged form: every part holds exactly the bytes written in kSample.
  const std::vector<Part> unchanged = {
      Start(name, {{"a\xC3\xA9", "\xC3\xA9\xE2\x82\xAC"}}),
      Text(name, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE4\xB8\xAD"), CData(name, "\xE2\x82\xAC"),
      Comment(name, "\xC3\xA9"), End(name)};
  EXPECT_EQ(parts, GetParam().converts ? converted : unchanged);
}

// UTF-8 mode changes nothing of valid UTF-8, whatever the prolog.
TEST_P(EncodingTest, KeepsValidUtf8InUtf8Mode) {
  // The same sample in tmUtf8; the declaration is dropped without checking its kind, since
  // ConvertsOnlyAfterUtf8Declaration already checks it.
  std::vector<Part> parts = Parse(GetParam().text + kSample, true, tmUtf8);
  if (!GetParam().text.empty()) {
    ASSERT_FALSE(parts.empty());
    parts.erase(parts.begin());
  }
  const std::string name = "n\xC3\xA9";
  EXPECT_EQ(parts,
            (std::vector<Part>{Start(name, {{"a\xC3\xA9", "\xC3\xA9\xE2\x82\xAC"}}),
                               Text(name, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE4\xB8\xAD"),
                               CData(name, "\xE2\x82\xAC"), Comment(name, "\xC3\xA9"), End(name)}));
}

// NoneNamed converts like the explicit UTF-8 prologs, so a declaration without an encoding counts
// as UTF-8, and the name is matched in any letter case; Latin1 and no declaration leave the bytes
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Prologs, EncodingTest,
    ::testing::Values(Prolog{"LowerCase", "<?xml version=\"1.0\" encoding=\"utf-8\"?>", true},
                      Prolog{"UpperCase", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", true},
                      Prolog{"MixedCase", "<?xml version='1.0' encoding='Utf-8' ?>\n", true},
                      Prolog{"NoneNamed", "<?xml version=\"1.0\"?>", true},
                      Prolog{"Latin1", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>", false},
                      Prolog{"NoDeclaration", "", false}),
    [](const auto& info) { return std::string(info.param.label); });

// One text in a declared UTF-8 document, read in each mode: as an attribute
// value and as a text part, with references replaced in both.
struct ModeCase {
  // in is inserted unescaped into a single-quoted attribute, the text and a CDATA section, so it
  // must hold no single quote and no CDATA end; cp1252 and utf8 are the results expected in each
  // mode.
  const char* label;
  std::string in;
  std::string cp1252;
  std::string utf8;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.label;
}

class TextModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(TextModeTest, DecodesAsTheModeSays) {
  const ModeCase& c = GetParam();
  // The declaration names UTF-8, so tmCp1252 converts here rather than keeping the bytes.
  const std::string xml = "<?xml version='1.0' encoding='utf-8'?><a x='" + c.in + "'>" + c.in +
                          "<![CDATA[" + c.in + "]]></a>";
  // Each mode is paired with the string it should produce; both passes parse the same document.
  for (const auto& [mode, out] : {std::pair{tmCp1252, c.cp1252}, std::pair{tmUtf8, c.utf8}}) {
    std::vector<Part> parts = Parse(xml, true, mode);
    // Five parts: declaration, start tag, text, CDATA and end tag; asserting the count guards the
    // indexing below.
    ASSERT_EQ(parts.size(), 5u);
    // int{mode} prints the mode's number, telling which pass of the loop failed.
    EXPECT_EQ(parts[1], Start("a", {{"x", out}})) << "mode " << int{mode};
    EXPECT_EQ(parts[2], Text("a", out)) << "mode " << int{mode};
    // CDATA replaces no reference; for the others it reads as the text does.
    if (c.in.find('&') == std::string::npos) {
      EXPECT_EQ(parts[3], CData("a", out)) << "mode " << int{mode};
    }
  }
}

// Written by tmUtf8 for each invalid byte and for a surrogate reference, where tmCp1252 writes
// 0xBF.
const std::string kR = "\xEF\xBF\xBD";  // U+FFFD

// InvalidUtf8 shows that each byte of a broken sequence is replaced on its own: the cut-off pair
// before z gives 2, and the runs of 2, 3, 4 and 1 bytes after z give 10.
// ReferenceBeyondLastCodePointKept shows &#1114112;, one past 0x10FFFF, left as written in both
// modes.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextModeTest,
    ::testing::Values(
        ModeCase{"Ascii", "Pont", "Pont", "Pont"},
        ModeCase{"Accents", "\xC3\xA9t\xC3\xA9 \xC3\xBF", "\xE9t\xE9 \xFF",
                 "\xC3\xA9t\xC3\xA9 \xC3\xBF"},
        ModeCase{"EuroAndCodePageGap", "\xE2\x82\xAC\xC2\x81", "\x80\xBF", "\xE2\x82\xAC\xC2\x81"},
        ModeCase{"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE\xE5\x86\x99\xE7\x9C\x9F",
                 "\xBF\xBF\xBF\xBF\xBF",
                 "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE\xE5\x86\x99\xE7\x9C\x9F"},
        ModeCase{"GreekAndEmoji", "\xCE\xB1\xCE\xB2 \xF0\x9F\x98\x80", "\xBF\xBF \xBF",
                 "\xCE\xB1\xCE\xB2 \xF0\x9F\x98\x80"},
        ModeCase{"InvalidUtf8", "x\xFFy\xE2\x82z\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xC3",
                 "x\xBFy\xBF\xBFz" + std::string(10, '\xBF'),
                 "x" + kR + "y" + kR + kR + "z" + kR + kR + kR + kR + kR + kR + kR + kR + kR + kR},
        ModeCase{"ReferencesFrom128", "&#233;&#x20AC;&#x65E5;&#x1F600;", "\xE9\x80\xBF\xBF",
                 "\xC3\xA9\xE2\x82\xAC\xE6\x97\xA5\xF0\x9F\x98\x80"},
        ModeCase{"SurrogateReference", "&#xD800;", "\xBF", kR},
        ModeCase{"ReferenceBeyondLastCodePointKept", "&#1114112;", "&#1114112;", "&#1114112;"},
        ModeCase{"ReferencesBelow128", "&lt;&#65;&amp;", "<A&", "<A&"},
        // Well-formed UTF-8 next to what must still be decoded.
        ModeCase{"AccentThenReference", "\xC3\xA9 &amp; \xE2\x82\xAC", "\xE9 & \x80",
                 "\xC3\xA9 & \xE2\x82\xAC"},
        ModeCase{"AccentThenInvalid", "\xE6\x97\xA5\xC3\xA9\xFFz", "\xBF\xE9\xBFz",
                 "\xE6\x97\xA5\xC3\xA9" + kR + "z"},
        ModeCase{"AccentThenCutOff", "a\xC3\xA9\xE2\x82", "a\xE9\xBF\xBF", "a\xC3\xA9" + kR + kR}),
    [](const auto& info) { return std::string(info.param.label); });

// Every prefix of every document ends, with at most one part per byte, and
// reads the same after Rewind; under ASan this also checks the bounds.
TEST(XmlParserTruncation, EveryPrefixTerminates) {
  // kSample is cut at every byte too, including inside its multi-byte sequences, along with every
  // table document.
  std::vector<std::string> documents{kSample};
  for (const Case& c : Cases()) documents.push_back(c.xml);
  for (const std::string& document : documents) {
    // length runs to the full size inclusive, so both the empty text and the whole document are
    // read.
    for (std::size_t length = 0; length <= document.size(); ++length) {
      for (bool collapse : {true, false}) {
        // Failures show the prefix being parsed, with its bytes escaped.
        SCOPED_TRACE(Escaped(document.substr(0, length)));
        TXmlParser parser;
        parser.CollapseWhitespace = collapse;
        parser.LoadText(std::string_view(document).substr(0, length));
        std::vector<Part> parts;
        // The size guard ends the loop at length + 1 parts, so a parser that never stops fails the
        // next assertion instead of hanging the test.
        while (parts.size() <= length && parser.NextPart()) {
          // Attributes are left out of parts; again has them cleared before the final comparison.
          parts.push_back(Part{parser.PartKind(), parser.PartName(), parser.PartText(), {}});
        }
        ASSERT_LE(parts.size(), length);
        // After the last part the kind goes back to NoPart, and NextPart keeps returning false.
        EXPECT_EQ(parser.PartKind(), NoPart);
        EXPECT_FALSE(parser.NextPart());
        // Rewind must reproduce the same parts from the copied text.
        parser.Rewind();
        std::vector<Part> again = ReadAll(parser);
        // In place, from a buffer of exactly the prefix's size, so that a read
        // past its end shows under ASan.
        const auto exact = std::make_unique_for_overwrite<char[]>(length);
        // make_unique_for_overwrite leaves the array uninitialised, so every byte the parser reads
        // comes from this copy; for length 0 the array is empty.
        std::copy_n(document.data(), length, exact.get());
        // Reloading the same parser in place must give what the copied load gave, so nothing from
        // the earlier passes may carry over.
        parser.LoadTextInPlace(std::string_view(exact.get(), length));
        EXPECT_EQ(ReadAll(parser), again);
        // Clearing attributes lets again match parts, which was built without them.
        for (Part& part : again) part.attrs.clear();
        EXPECT_EQ(again, parts);
      }
    }
  }
}

// attrs is one reference kept across NextPart calls, so each step checks that the same list shows
// the current part's attributes.
TEST(XmlParserAttrs, FindAttrIsExactAndSeesOnlyTheCurrentTag) {
  TXmlParser parser;
  parser.LoadText("<a Id='1' id='2' id='3' extra='x'/><b id='4'/>text");
  ASSERT_TRUE(parser.NextPart());
  const TAttrList& attrs = parser.PartAttrs();
  // Lookup matches the whole name with its case: Id and id differ, prefixes and longer names miss,
  // and among duplicate ids the first, 2, wins over 3.
  ASSERT_NE(attrs.FindAttr("id"), nullptr);
  EXPECT_EQ(attrs.FindAttr("id")->Value, "2");
  EXPECT_EQ(attrs.FindAttr("Id")->Value, "1");
  EXPECT_EQ(attrs.FindAttr("ID"), nullptr);
  EXPECT_EQ(attrs.FindAttr("i"), nullptr);
  EXPECT_EQ(attrs.FindAttr("ids"), nullptr);

  ASSERT_TRUE(parser.NextPart());
  // After moving to b the list holds only b's attribute; nothing of a remains.
  EXPECT_EQ(attrs.Count(), 1u);
  EXPECT_EQ(attrs[0].Value, "4");
  EXPECT_EQ(attrs.FindAttr("extra"), nullptr);
  EXPECT_EQ(attrs.FindAttr("Id"), nullptr);

  ASSERT_TRUE(parser.NextPart());
  EXPECT_EQ(parser.PartKind(), TextPart);
  // A text part leaves the list empty instead of keeping b's id.
  EXPECT_EQ(attrs.Count(), 0u);
  EXPECT_EQ(attrs.FindAttr("id"), nullptr);
}

// The source string dies at the end of the inner block, before any read, so the parts come from
// the parser's own copy; that copy ends at the NUL at index 8, so <b/> never appears.
TEST(XmlParserLoad, CopiesUpToFirstNul) {
  TXmlParser parser;
  {
    std::string text("<a>x</a>\0<b/>", 13);
    parser.LoadText(text);
  }
  EXPECT_EQ(ReadAll(parser), (std::vector<Part>{Start("a"), Text("a", "x"), End("a")}));
}

TEST(XmlParserLoad, InPlaceStopsAtFirstNul) {
  TXmlParser parser;
  std::string text("<a>x</a>\0<b/>", 13);
  // In place, text is read directly and must stay alive while parsing; the view spans all 13
  // bytes, yet parsing stops at the NUL.
  parser.LoadTextInPlace(text);
  EXPECT_EQ(ReadAll(parser), (std::vector<Part>{Start("a"), Text("a", "x"), End("a")}));
}

// A declaration affects only what follows it within one pass; Rewind and LoadText both start again
// as if none had been seen.
TEST(XmlParserLoad, LoadAndRewindForgetTheDeclaration) {
  TXmlParser parser;
  parser.LoadText("<a>\xC3\xA9</a><?xml version='1.0'?><b>\xC3\xA9</b>");
  // Draining the first pass reads the declaration, which converts b's text.
  while (parser.NextPart()) {
  }
  parser.Rewind();
  ASSERT_TRUE(parser.NextPart());
  ASSERT_TRUE(parser.NextPart());
  // The second part is a's text, written before the declaration, so it keeps its two bytes even
  // though the earlier pass saw the declaration.
  EXPECT_EQ(parser.PartText(), "\xC3\xA9");

  parser.LoadText("<?xml version='1.0'?><b>\xC3\xA9</b>");
  while (parser.NextPart()) {
  }
  // The previous document declared UTF-8, but this load has no declaration, so c's text stays as
  // written.
  parser.LoadText("<c>\xC3\xA9</c>");
  EXPECT_EQ(ReadAll(parser), (std::vector<Part>{Start("c"), Text("c", "\xC3\xA9"), End("c")}));
}

}  // namespace
}  // namespace corvane
