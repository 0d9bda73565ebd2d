#include <corvane/XmlParser.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AttrFields.h"

namespace corvane {
namespace {

struct TRecord {
  std::string A = "-";
  std::string B = "-";
  std::string Long = "-";
  std::int32_t N = -9;

  bool operator==(const TRecord&) const = default;
};

void PrintTo(const TRecord& r, std::ostream* os) {
  *os << "{A=" << r.A << " B=" << r.B << " Long=" << r.Long << " N=" << r.N << "}";
}

// "b2" is another spelling of "bb" and wins whenever it is there; the name of
// 32 letters is the longest a layout keeps, the one of 33 is never kept.
constexpr auto kTable = AttrTable<TRecord>({
    {"a", &TRecord::A},
    {"bb", &TRecord::B},
    {"count", &TRecord::N},
    {"b2", &TRecord::B},
    {"name_of_exactly_thirty_two_bytes", &TRecord::Long},
    {"name_of_thirty_three_bytes_or_so_", &TRecord::N},
});

// Tags one after another, as in a list answer, with a few layouts: each one
// changes the layout of the one before in another way.
const std::vector<std::string> kTags = {
    R"(a="1" bb="2" count="3" farm="x")",
    R"(a="4" bb="5" count="6" farm="y")",  // the same layout
    R"(a="7" zz="8" count="9" farm="z")",  // a name changed in the middle
    R"(a="1" zz="2")",                     // shorter
    R"(a="3" zz="4" count="5" b2="6" bb="7")",
    R"(a="8" zz="9" count="1" bb="2" b2="3")",  // the other spelling first
    R"(a="a" a="b" bb="c")",                    // a name given twice
    R"(a="d" a="e" bb="f")",
    R"(name_of_exactly_thirty_two_bytes="g" a="h" name_of_thirty_three_bytes_or_so_="12")",
    R"(name_of_exactly_thirty_two_bytes="i" a="j" name_of_thirty_three_bytes_or_so_="13")",
    R"(name_of_exactly_thirty_two_byteS="m" a="n")",  // differs in the last letter
    R"(name_of_exactly_thirty_two_bytes="i" a="j")",
    R"(name_of_exactly_thirty_two_bytes_="k" a="l")",  // longer by one at the end
    R"(count="1" a="2" bb="3")",
    R"(count="1" a="2" bX="3")",  // differs in the last letter of a short name
    R"(count="1" b="2" bb="3")",
    R"(count="$1F" a="o")",
    R"(count="x" a="p")",
    "",
    R"(a="q")",
    R"(a="" bb="")",
    R"(a="longer than any value before, so that it cannot fit" bb="r")",
    R"(a="s" bb="t")",
};

// n attributes named x0, x1, ..., with "a" last.
std::string ManyAttrs(int n) {
  std::string tag;
  for (int i = 0; i < n; ++i) tag += "x" + std::to_string(i) + "=\"" + std::to_string(i) + "\" ";
  return tag + "a=\"last of " + std::to_string(n) + "\"";
}

// A layout learned from earlier tags must never change what a tag reads:
// each tag read with the layout matches it read alone into a fresh record.
TEST(AttrTableLayout, ReadsEachTagAsWithoutALayout) {
  std::vector<std::string> tags = kTags;
  for (int n : {31, 32, 33, 40, 33, 32}) tags.push_back(ManyAttrs(n));
  tags.insert(tags.end(), kTags.begin(), kTags.end());

  decltype(kTable)::TLayout layout;
  TXmlParser parser;
  for (const std::string& tag : tags) {
    SCOPED_TRACE(tag);
    const std::string xml = "<t " + tag + "/>";
    parser.LoadText(xml);
    ASSERT_TRUE(parser.NextPart());
    TRecord alone;
    const std::uint64_t expectedRows = kTable.Apply(parser.PartAttrs(), alone);
    TRecord learned;
    EXPECT_EQ(kTable.Apply(parser.PartAttrs(), learned, layout), expectedRows);
    EXPECT_EQ(learned, alone);
  }
}

TEST(AttrTableLayout, ReadsTheTableWithoutALayout) {
  struct TCase {
    std::string Tag;
    TRecord Expected;
  };
  const std::vector<TCase> cases = {
      {R"(a="1" bb="2" count="3")", {"1", "2", "-", 3}},
      {R"(b2="6" bb="7")", {"-", "6", "-", -9}},
      {R"(bb="7" b2="6")", {"-", "6", "-", -9}},
      {R"(a="x" a="y")", {"x", "-", "-", -9}},
      {R"(count="z")", {"-", "-", "-", -1}},
      {R"(name_of_thirty_three_bytes_or_so_="5" name_of_exactly_thirty_two_bytes="l")",
       {"-", "-", "l", 5}},
      {R"(A="1" aa="2" b="3" bX="4" cOunt="5")", {"-", "-", "-", -9}},
      {R"(name_of_exactly_thirty_two_byteS="m" Name_of_exactly_thirty_two_bytes="n")",
       {"-", "-", "-", -9}},
  };
  TXmlParser parser;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Tag);
    const std::string xml = "<t " + c.Tag + "/>";
    parser.LoadText(xml);
    ASSERT_TRUE(parser.NextPart());
    TRecord record;
    kTable.Apply(parser.PartAttrs(), record);
    EXPECT_EQ(record, c.Expected);
  }
}

// The copy that stays inline, from every length to every length around the
// word sizes it switches on.
TEST(AssignText, TakesEveryLengthOverEveryLength) {
  std::string source;
  for (int i = 0; i < 40; ++i) source += static_cast<char>('A' + i);
  for (std::size_t before = 0; before <= 40; ++before) {
    for (std::size_t after = 0; after <= 40; ++after) {
      std::string field(before, '.');
      AssignText(field, std::string_view(source).substr(0, after));
      ASSERT_EQ(field, source.substr(0, after)) << before << " -> " << after;
      ASSERT_EQ(field.c_str()[after], '\0');
    }
  }
}

}  // namespace
}  // namespace corvane
