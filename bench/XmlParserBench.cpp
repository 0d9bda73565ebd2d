#include <benchmark/benchmark.h>
#include <corvane/Photos.h>
#include <corvane/XmlParser.h>
#include <expat.h>
#include <libxml/xmlreader.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kDocumentSize = 1 << 20;

// Titles as users write them: plain, accented, typographic quotes, entities.
constexpr const char* kTitles[] = {
    "IMG_0412",
    "Sunset over the bay",
    "Caf\xC3\xA9 &amp; bar, Z\xC3\xBCrich",
    "\xE2\x80\x9C"
    "Best\xE2\x80\x9D friends &#8212; summer",
    "Tom &amp; Jerry&#39;s &lt;3",
    "\xE6\x9D\xB1\xE4\xBA\xAC tower at night",
    "",
};
constexpr std::size_t kTitleCount = sizeof kTitles / sizeof kTitles[0];

std::string Hex(unsigned value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(10, '0');
  for (char& c : hex) {
    c = kDigits[value & 15];
    value = value * 2654435761u + 7;
  }
  return hex;
}

// A photos.search answer: one long list of photo tags with attributes only.
const std::string& SearchPage() {
  static const std::string xml = [] {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n"
        "<photos page=\"1\" pages=\"3\" perpage=\"5000\" total=\"14211\">\n";
    for (unsigned i = 0; text.size() < kDocumentSize; ++i) {
      text += "\t<photo id=\"" + std::to_string(52000000000ull + i * 7919ull) + "\" owner=\"" +
              std::to_string(10000000 + i % 97 * 131) + "@N0" + std::to_string(i % 8) +
              "\" secret=\"" + Hex(i) + "\" server=\"" + std::to_string(65535 - i % 1000) +
              "\" farm=\"66\" title=\"" + kTitles[i % kTitleCount] +
              "\" ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" />\n";
    }
    return text + "</photos>\n</rsp>\n";
  }();
  return xml;
}

// A photos.search answer as the service sends it for 500 photos with the
// extras license, date_upload, date_taken, owner_name and icon_server.
const std::string& SearchAnswer() {
  static const std::string xml = [] {
    static constexpr const char* kOwners[] = {"Jane Doe", "J\xC3\xB6rg M\xC3\xBCller",
                                              "\xE5\xB1\xB1\xE7\x94\xB0", "bees"};
    std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n"
        "<photos page=\"1\" pages=\"29\" perpage=\"500\" total=\"14211\">\n";
    for (unsigned i = 0; i < 500; ++i) {
      const std::string server = std::to_string(65535 - i % 1000);
      text +=
          "\t<photo id=\"" + std::to_string(52000000000ull + i * 7919ull) + "\" owner=\"" +
          std::to_string(10000000 + i % 97 * 131) + "@N0" + std::to_string(i % 8) + "\" secret=\"" +
          Hex(i) + "\" server=\"" + server + "\" farm=\"66\" title=\"" + kTitles[i % kTitleCount] +
          "\" ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" license=\"" + std::to_string(i % 10) +
          "\" dateupload=\"" + std::to_string(1683000000 + i * 3607) + "\" datetaken=\"2023-05-" +
          std::to_string(10 + i % 19) + " 18:" + std::to_string(10 + i % 50) +
          ":07\" datetakengranularity=\"0\" ownername=\"" + kOwners[i % 4] + "\" iconserver=\"" +
          server + "\" iconfarm=\"66\" />\n";
    }
    return text + "</photos>\n</rsp>\n";
  }();
  return xml;
}

// photos.getInfo answers' photo elements under one root: texts, nesting,
// entities and layout between tags.
const std::string& InfoAnswers() {
  static const std::string xml = [] {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n";
    for (unsigned i = 0; text.size() < kDocumentSize; ++i) {
      const std::string id = std::to_string(2733 + i);
      text += "<photo id=\"" + id + "\" secret=\"" + Hex(i) +
              "\" server=\"12\" isfavorite=\"0\" license=\"3\" rotation=\"90\">\n"
              "\t<owner nsid=\"12037949754@N01\" username=\"Bees\" realname=\"Cal Henderson\" "
              "location=\"Bedford, UK\" />\n"
              "\t<title>" +
              kTitles[i % kTitleCount] +
              "</title>\n"
              "\t<description>A walk along the coast &amp; back,\n\t\tthen tea at the "
              "caf\xC3\xA9 &lt;the one by the pier&gt;. \xE2\x82\xAC"
              "3.50 well spent!</description>\n"
              "\t<visibility ispublic=\"1\" isfriend=\"0\" isfamily=\"0\" />\n"
              "\t<dates posted=\"1100897479\" taken=\"2004-11-19 12:51:19\" "
              "takengranularity=\"0\" lastupdate=\"1093022469\" />\n"
              "\t<comments>" +
              std::to_string(i % 13) +
              "</comments>\n"
              "\t<notes>\n\t\t<note id=\"313\" author=\"12037949754@N01\" authorname=\"Bees\" "
              "x=\"10\" y=\"10\" w=\"50\" h=\"50\">look &quot;here&quot;</note>\n\t</notes>\n"
              "\t<tags>\n"
              "\t\t<tag id=\"1234\" author=\"12037949754@N01\" raw=\"woo yay\">wooyay</tag>\n"
              "\t\t<tag id=\"1235\" author=\"12037949754@N01\" raw=\"Z\xC3\xBCrich\">"
              "z\xC3\xBCrich</tag>\n"
              "\t</tags>\n"
              "\t<urls>\n\t\t<url type=\"photopage\">http://www.flickr.com/photos/bees/" +
              id + "/</url>\n\t</urls>\n</photo>\n";
    }
    return text + "</rsp>\n";
  }();
  return xml;
}

using Document = const std::string& (*)();

// Every parser below touches each name, text and attribute value it reports,
// so none wins by leaving work undone.
void Corvane(benchmark::State& state, Document document) {
  const std::string& xml = document();
  corvane::TXmlParser parser;
  for (auto _ : state) {
    parser.LoadText(xml);
    std::size_t seen = 0;
    while (parser.NextPart()) {
      seen += parser.PartNameView().size() + parser.PartTextView().size();
      const corvane::TAttrList& attrs = parser.PartAttrs();
      for (std::size_t i = 0; i < attrs.Count(); ++i) seen += attrs.View(i).Value.size();
    }
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}

// What a search costs once the answer is in: a fresh list read from it.
void CorvanePhotoList(benchmark::State& state, Document document) {
  const std::string& xml = document();
  corvane::TFlickrError error;
  for (auto _ : state) {
    corvane::TFlickrPhotoList list(nullptr);
    list.ParseResponse(xml, error);
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}

void XMLCALL ExpatStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto& seen = *static_cast<std::size_t*>(data);
  seen += std::strlen(name);
  for (; *attrs; attrs += 2) seen += std::strlen(attrs[1]);
}

void XMLCALL ExpatEnd(void* data, const XML_Char* name) {
  *static_cast<std::size_t*>(data) += std::strlen(name);
}

void XMLCALL ExpatText(void* data, const XML_Char*, int length) {
  *static_cast<std::size_t*>(data) += static_cast<std::size_t>(length);
}

void Expat(benchmark::State& state, Document document) {
  const std::string& xml = document();
  for (auto _ : state) {
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                        XML_ParserFree);
    std::size_t seen = 0;
    XML_SetUserData(parser.get(), &seen);
    XML_SetElementHandler(parser.get(), ExpatStart, ExpatEnd);
    XML_SetCharacterDataHandler(parser.get(), ExpatText);
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) !=
        XML_STATUS_OK) {
      state.SkipWithError("expat rejected the document");
      break;
    }
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}

std::size_t Length(const xmlChar* text) {
  return text ? std::strlen(reinterpret_cast<const char*>(text)) : 0;
}

void LibXml2Reader(benchmark::State& state, Document document) {
  const std::string& xml = document();
  for (auto _ : state) {
    std::unique_ptr<xmlTextReader, decltype(&xmlFreeTextReader)> reader(
        xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0),
        xmlFreeTextReader);
    std::size_t seen = 0;
    int status;
    while ((status = xmlTextReaderRead(reader.get())) == 1) {
      seen += Length(xmlTextReaderConstName(reader.get()));
      seen += Length(xmlTextReaderConstValue(reader.get()));
      while (xmlTextReaderMoveToNextAttribute(reader.get()) == 1) {
        seen += Length(xmlTextReaderConstValue(reader.get()));
      }
    }
    if (status != 0) {
      state.SkipWithError("libxml2 rejected the document");
      break;
    }
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}

BENCHMARK_CAPTURE(Corvane, search_answer, &SearchAnswer);
BENCHMARK_CAPTURE(CorvanePhotoList, search_answer, &SearchAnswer);
BENCHMARK_CAPTURE(Expat, search_answer, &SearchAnswer);
BENCHMARK_CAPTURE(LibXml2Reader, search_answer, &SearchAnswer);
BENCHMARK_CAPTURE(Corvane, search_page, &SearchPage);
BENCHMARK_CAPTURE(Expat, search_page, &SearchPage);
BENCHMARK_CAPTURE(LibXml2Reader, search_page, &SearchPage);
BENCHMARK_CAPTURE(Corvane, info_answers, &InfoAnswers);
BENCHMARK_CAPTURE(Expat, info_answers, &InfoAnswers);
BENCHMARK_CAPTURE(LibXml2Reader, info_answers, &InfoAnswers);

}  // namespace

BENCHMARK_MAIN();
