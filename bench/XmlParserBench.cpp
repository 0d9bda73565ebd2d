// The pull parser and the readers on the service's own answers, side by side
// with the parsers a user would pick instead. Every parser is created once and
// touches each name, text and attribute value it reports, so none wins by
// leaving work undone. The others hand out UTF-8, so the walk compared with
// them keeps UTF-8 too; the library's default, Windows-1252, is shown apart.
#include <benchmark/benchmark.h>
#include <corvane/Flickr.h>
#include <corvane/Photos.h>
#include <corvane/XmlParser.h>
#include <expat.h>
#include <libxml/xmlreader.h>
#include <malloc.h>

#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "Answers.h"
#include "Harness.h"

namespace {

using corvane::bench::TRatio;

const std::string& SearchDocument() {
  static const std::string xml = corvane::bench::SearchAnswer(500);
  return xml;
}

const std::string& InfoDocument() {
  static const std::string xml = corvane::bench::InfoAnswer("52000000000");
  return xml;
}

using Document = const std::string& (*)();

// pugixml allocates its document anew on each load. Left to its defaults,
// glibc hands that memory back to the system after some loads and faults it
// in again on the next, so pugixml's time would depend on the heap's history
// rather than its parsing. Keeping freed memory makes each load the fast one.
const bool kSteadyHeap = [] {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return true;
}();

void Bytes(benchmark::State& state, const std::string& xml) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}

void Corvane(benchmark::State& state, Document document, corvane::TTextMode mode) {
  const std::string& xml = document();
  corvane::TXmlParser parser;
  parser.TextMode = mode;
  for (auto _ : state) {
    parser.LoadText(xml);
    std::size_t seen = 0;
    // The views the readers use; PartName, PartText and the TAttr items are
    // copies made on demand for other callers.
    while (parser.NextPart()) {
      seen += parser.PartNameView().size() + parser.PartTextView().size();
      const corvane::TAttrList& attrs = parser.PartAttrs();
      for (std::size_t i = 0; i < attrs.Count(); ++i) {
        seen += attrs.View(i).Name.size() + attrs.View(i).Value.size();
      }
    }
    benchmark::DoNotOptimize(seen);
  }
  Bytes(state, xml);
}

void XMLCALL ExpatStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto& seen = *static_cast<std::size_t*>(data);
  seen += std::strlen(name);
  for (; *attrs; attrs += 2) seen += std::strlen(attrs[0]) + std::strlen(attrs[1]);
}

void XMLCALL ExpatEnd(void* data, const XML_Char* name) {
  *static_cast<std::size_t*>(data) += std::strlen(name);
}

void XMLCALL ExpatText(void* data, const XML_Char*, int length) {
  *static_cast<std::size_t*>(data) += static_cast<std::size_t>(length);
}

void Expat(benchmark::State& state, Document document) {
  const std::string& xml = document();
  const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
      XML_ParserCreate(nullptr), XML_ParserFree);
  for (auto _ : state) {
    // A reset parser keeps its memory but forgets its handlers.
    XML_ParserReset(parser.get(), nullptr);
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
  Bytes(state, xml);
}

std::size_t Length(const xmlChar* text) {
  return text ? std::strlen(reinterpret_cast<const char*>(text)) : 0;
}

void LibXml2Reader(benchmark::State& state, Document document) {
  const std::string& xml = document();
  const std::unique_ptr<xmlTextReader, decltype(&xmlFreeTextReader)> reader(
      xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0),
      xmlFreeTextReader);
  for (auto _ : state) {
    xmlReaderNewMemory(reader.get(), xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0);
    std::size_t seen = 0;
    int status;
    while ((status = xmlTextReaderRead(reader.get())) == 1) {
      seen += Length(xmlTextReaderConstName(reader.get()));
      seen += Length(xmlTextReaderConstValue(reader.get()));
      while (xmlTextReaderMoveToNextAttribute(reader.get()) == 1) {
        seen += Length(xmlTextReaderConstName(reader.get()));
        seen += Length(xmlTextReaderConstValue(reader.get()));
      }
    }
    if (status != 0) {
      state.SkipWithError("libxml2 rejected the document");
      break;
    }
    benchmark::DoNotOptimize(seen);
  }
  Bytes(state, xml);
}

std::size_t Walk(const pugi::xml_node& node) {
  std::size_t seen = std::strlen(node.name()) + std::strlen(node.value());
  for (const pugi::xml_attribute& attr : node.attributes()) {
    seen += std::strlen(attr.name()) + std::strlen(attr.value());
  }
  for (const pugi::xml_node& child : node.children()) seen += Walk(child);
  return seen;
}

void PugixmlLoadAndWalk(benchmark::State& state, Document document) {
  const std::string& xml = document();
  pugi::xml_document doc;
  for (auto _ : state) {
    if (!doc.load_buffer(xml.data(), xml.size())) {
      state.SkipWithError("pugixml rejected the document");
      break;
    }
    benchmark::DoNotOptimize(Walk(doc));
  }
  Bytes(state, xml);
}

void PugixmlParseOnly(benchmark::State& state, Document document) {
  const std::string& xml = document();
  pugi::xml_document doc;
  for (auto _ : state) {
    if (!doc.load_buffer(xml.data(), xml.size())) {
      state.SkipWithError("pugixml rejected the document");
      break;
    }
    benchmark::DoNotOptimize(doc.first_child());
  }
  Bytes(state, xml);
}

// What a search costs once its answer is in: the answer read into a list.
void Corvane_ReadPhotoList(benchmark::State& state, corvane::TTextMode mode) {
  const std::string& xml = SearchDocument();
  corvane::TFlickr client("key", "secret");
  for (auto _ : state) {
    corvane::TFlickrPhotoList list(&client);
    list.TextMode = mode;
    list.ParseResponse(xml, client.LastError);
    benchmark::DoNotOptimize(list.Count());
  }
  Bytes(state, xml);
}

void Corvane_ReadPhotoInfo(benchmark::State& state, corvane::TTextMode mode) {
  const std::string& xml = InfoDocument();
  corvane::TFlickr client("key", "secret");
  for (auto _ : state) {
    corvane::TFlickrPhoto photo(&client);
    photo.TextMode = mode;
    photo.ParseResponse(xml, client.LastError);
    benchmark::DoNotOptimize(photo.Title.size());
  }
  Bytes(state, xml);
}

using corvane::tmCp1252;
using corvane::tmUtf8;

BENCHMARK_CAPTURE(Corvane, search, &SearchDocument, tmUtf8);
BENCHMARK_CAPTURE(Corvane, search_cp1252, &SearchDocument, tmCp1252);
BENCHMARK_CAPTURE(Expat, search, &SearchDocument);
BENCHMARK_CAPTURE(LibXml2Reader, search, &SearchDocument);
BENCHMARK_CAPTURE(PugixmlLoadAndWalk, search, &SearchDocument);
BENCHMARK_CAPTURE(PugixmlParseOnly, search, &SearchDocument);
BENCHMARK_CAPTURE(Corvane, info, &InfoDocument, tmUtf8);
BENCHMARK_CAPTURE(Corvane, info_cp1252, &InfoDocument, tmCp1252);
BENCHMARK_CAPTURE(Expat, info, &InfoDocument);
BENCHMARK_CAPTURE(LibXml2Reader, info, &InfoDocument);
BENCHMARK_CAPTURE(PugixmlLoadAndWalk, info, &InfoDocument);
BENCHMARK_CAPTURE(Corvane_ReadPhotoList, utf8, tmUtf8);
BENCHMARK_CAPTURE(Corvane_ReadPhotoList, cp1252, tmCp1252);
BENCHMARK_CAPTURE(Corvane_ReadPhotoInfo, utf8, tmUtf8);
BENCHMARK_CAPTURE(Corvane_ReadPhotoInfo, cp1252, tmCp1252);

// Time ratios: a goal of "speed >= 8x expat" is a time ratio of at most 1/8.
const bool kRatios[] = {
    corvane::bench::AddRatio({"XML walk, 500-photo search answer, vs expat", "Corvane/search",
                              "Expat/search", "cpu", 1.0 / 8, "speed >= 8x"}),
    corvane::bench::AddRatio({"XML walk, 500-photo search answer, vs libxml2 reader",
                              "Corvane/search", "LibXml2Reader/search", "cpu"}),
    corvane::bench::AddRatio({"XML walk, 500-photo search answer, vs pugixml load+walk",
                              "Corvane/search", "PugixmlLoadAndWalk/search", "cpu", 1.0 / 1.8,
                              "speed >= 1.8x"}),
    corvane::bench::AddRatio({"XML walk, 500-photo search answer, vs pugixml parse only",
                              "Corvane/search", "PugixmlParseOnly/search", "cpu"}),
    corvane::bench::AddRatio({"XML walk into Windows-1252, 500-photo search answer, vs pugixml "
                              "load+walk",
                              "Corvane/search_cp1252", "PugixmlLoadAndWalk/search", "cpu"}),
    corvane::bench::AddRatio(
        {"XML walk, 3 KB getInfo answer, vs expat", "Corvane/info", "Expat/info", "cpu"}),
    corvane::bench::AddRatio({"XML walk, 3 KB getInfo answer, vs pugixml load+walk", "Corvane/info",
                              "PugixmlLoadAndWalk/info", "cpu"}),
    corvane::bench::AddRatio({"500-photo answer read into a TFlickrPhotoList, vs the bare walk",
                              "Corvane_ReadPhotoList/utf8", "Corvane/search", "cpu", 1.8}),
    corvane::bench::AddRatio({"The same in Windows-1252, vs the bare walk into Windows-1252",
                              "Corvane_ReadPhotoList/cp1252", "Corvane/search_cp1252", "cpu", 1.8}),
    corvane::bench::AddRatio({"3 KB getInfo answer read into a TFlickrPhoto, vs the bare walk",
                              "Corvane_ReadPhotoInfo/utf8", "Corvane/info", "cpu"}),
    corvane::bench::AddRatio({"The same in Windows-1252, vs the bare walk into Windows-1252",
                              "Corvane_ReadPhotoInfo/cp1252", "Corvane/info_cp1252", "cpu"}),
};

}  // namespace

CORVANE_BENCH_MAIN()
