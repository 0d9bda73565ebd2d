/*
 * Builds fixed XML answers in the service's format for the benchmarks to serve. Every value is
 * derived from the photo index or the id passed in, with nothing random, so the same arguments
 * always give the same text. Search photos cycle through the title and owner tables by index. The
 * info answer is one fixed photo into which only the id is spliced.
 */
#include "Answers.h"

namespace corvane::bench {

namespace {

// Titles as users write them: plain, accented, typographic quotes, entities,
// other scripts, empty.
constexpr const char* kTitles[] = {
    "IMG_0412",
    "Sunset over the bay",
    "Caf\xC3\xA9 &amp; bar, Z\xC3\xBCrich",
    "\xE2\x80\x9C"
    "Best\xE2\x80\x9D friends &#8212; summer",
    "Tom &amp; Jerry&#39;s &lt;3",
    "\xE6\x9D\xB1\xE4\xBA\xAC tower at night",
    "Ni\xC3\xB1os en la playa, M\xC3\xA1laga",
    "",
};
// The count comes from the array, so adding a title needs no other change; with the eight titles
// here, photo 9 takes title 9 % 8 = 1.
constexpr unsigned kTitleCount = sizeof kTitles / sizeof kTitles[0];

// The literal is split before "a" because a \x escape would otherwise take that hex digit into
// itself; the titles split before "Best" for the same reason.
constexpr const char* kOwners[] = {"Bees",
                                   "L\xC3\xA9"
                                   "a Martin",
                                   "J\xC3\xBCrgen", "\xE5\xB1\xB1\xE7\x94\xB0", "stewart"};
constexpr unsigned kOwnerCount = sizeof kOwners / sizeof kOwners[0];

// Makes ten lowercase hex digits: each digit is the low four bits of value, which a
// multiply-and-add then steps on with unsigned wraparound. For example, Hex(0) starts with '0' and
// then '7', since 0 times anything plus 7 is 7.
std::string Hex(unsigned value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(10, '0');
  for (char& c : hex) {
    c = kDigits[value & 15];
    value = value * 2654435761u + 7;
  }
  return hex;
}

}  // namespace

std::string SearchAnswer(int count, bool withTitles) {
  // Count 100 gives pages 1 + 14211 / 100 = 143. Count 0 is divided as 1, giving 14212 pages,
  // perpage 0 and no photo elements.
  std::string text =
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<photos page=\"1\" "
      "pages=\"" +
      std::to_string(1 + 14211 / (count > 0 ? count : 1)) + "\" perpage=\"" +
      std::to_string(count) + "\" total=\"14211\">\n";
  for (unsigned i = 0; i < static_cast<unsigned>(count); ++i) {
    // Ids are computed in unsigned long long and step by 7919. For photo 100 the owner is 10000000
    // + 3 * 131, that is "10000393@N04", since 100 % 97 = 3 and 100 % 8 = 4.
    text += "\t<photo id=\"" + std::to_string(52000000000ull + i * 7919ull) + "\" owner=\"" +
            std::to_string(10000000 + i % 97 * 131) + "@N0" + std::to_string(i % 8) +
            "\" secret=\"" + Hex(i) + "\" server=\"" + std::to_string(65535 - i % 1000) +
            "\" farm=\"66\"";
    // The empty table entry still writes title="", unlike withTitles false, which leaves the
    // attribute out.
    if (withTitles) text += std::string(" title=\"") + kTitles[i % kTitleCount] + "\"";
    // Minutes 10 + i % 50 stay from 10 to 59, always two digits, so datetaken keeps its fixed
    // shape.
    text += " ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" license=\"" + std::to_string(i % 7) +
            "\" dateupload=\"" + std::to_string(1136239200 + i * 3607) +
            "\" datetaken=\"2006-01-02 22:" + std::to_string(10 + i % 50) +
            ":00\" datetakengranularity=\"0\" ownername=\"" + kOwners[i % kOwnerCount] + "\" />\n";
  }
  return text + "</photos>\n</rsp>\n";
}

std::string InfoAnswer(const std::string& id) {
  // The description's literal is split before "3.50" for the same hex-escape reason as the owner
  // table.
  std::string text =
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<photo id=\"" + id +
      "\" secret=\"1e92283336\" server=\"65535\" farm=\"66\" dateuploaded=\"1100897479\" "
      "isfavorite=\"0\" license=\"3\" rotation=\"0\" originalformat=\"jpg\" views=\"1482\" "
      "media=\"photo\">\n"
      "\t<owner nsid=\"12037949754@N01\" username=\"Bees\" realname=\"Cal Henderson\" "
      "location=\"Bedford, UK\" iconserver=\"3\" iconfarm=\"1\" />\n"
      "\t<title>Caf\xC3\xA9 &amp; bar, Z\xC3\xBCrich</title>\n"
      "\t<description>A walk along the coast &amp; back, then tea at the caf\xC3\xA9 &lt;the one "
      "by the pier&gt;. \xE2\x82\xAC"
      "3.50 well spent! The light was soft, the sea calm, and the gulls kept their distance "
      "for once. Shot handheld at dusk; no edits beyond a slight crop.</description>\n"
      "\t<visibility ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" />\n"
      "\t<dates posted=\"1100897479\" taken=\"2004-11-19 12:51:19\" takengranularity=\"0\" "
      "lastupdate=\"1093022469\" />\n"
      "\t<permissions permcomment=\"3\" permaddmeta=\"2\" />\n"
      "\t<editability cancomment=\"1\" canaddmeta=\"1\" />\n"
      "\t<comments>12</comments>\n"
      "\t<notes>\n";
  // The three notes take ids 313 to 315 and sit side by side at x 10, 50 and 90.
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(313 + i);
    text += "\t\t<note id=\"" + n + "\" author=\"12037949754@N01\" authorname=\"Bees\" x=\"" +
            std::to_string(10 + 40 * i) + "\" y=\"10\" w=\"50\" h=\"50\">look &quot;here&quot;, " +
            "at the boat on the left</note>\n";
  }
  text += "\t</notes>\n\t<tags>\n";
  // Each tag pairs its raw attribute with element text that is lowercased and has no spaces; ids
  // count up from 1234, giving 1234 to 1241 for the eight tags.
  constexpr const char* kTags[][2] = {{"woo yay", "wooyay"},
                                      {"Z\xC3\xBCrich", "z\xC3\xBCrich"},
                                      {"sea", "sea"},
                                      {"coast walk", "coastwalk"},
                                      {"caf\xC3\xA9", "caf\xC3\xA9"},
                                      {"dusk", "dusk"},
                                      {"Bedford", "bedford"},
                                      {"2004", "2004"}};
  int tagId = 1234;
  for (const auto& tag : kTags) {
    text += "\t\t<tag id=\"" + std::to_string(tagId++) + "\" author=\"12037949754@N01\" raw=\"" +
            tag[0] + "\" machine_tag=\"0\">" + tag[1] + "</tag>\n";
  }
  text += "\t</tags>\n\t<urls>\n\t\t<url type=\"photopage\">https://www.flickr.com/photos/bees/" +
          id + "/</url>\n\t</urls>\n</photo>\n</rsp>\n";
  return text;
}

}  // namespace corvane::bench
