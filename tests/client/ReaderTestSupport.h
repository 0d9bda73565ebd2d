#pragma once

#include <corvane/Corvane.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::testing {

// A result object's fields by name, so that a failing case shows every field.
using TFields = std::map<std::string, std::string>;

inline constexpr const char* kNotLoaded = "<NotLoaded>";

inline std::string Show(const std::string& value) {
  return value == NotLoaded ? kNotLoaded : value;
}
inline std::string Show(std::int32_t value) {
  return std::to_string(value);
}

// Base with some fields changed; a changed name that Base lacks shows up as a
// mismatch, so a misspelt field cannot pass unnoticed.
inline TFields With(TFields Base, const TFields& Changes) {
  for (const auto& [name, value] : Changes) Base[name] = value;
  return Base;
}

// An answer in the service's envelope, laid out as the service does.
inline std::string Rsp(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n" + body + "\n</rsp>\n";
}

// A case of a table: an answer and what the reader must make of it.
struct TReaderCase {
  std::string Name;
  std::string Xml;
  TFields Expected;
};

inline void PrintTo(const TReaderCase& c, std::ostream* os) {
  *os << c.Name;
}

// A case of a list table: an answer and the fields of each item, in order.
struct TItemsCase {
  std::string Name;
  std::string Xml;
  std::vector<TFields> Expected;
};

inline void PrintTo(const TItemsCase& c, std::ostream* os) {
  *os << c.Name;
}

template <class TCase>
std::string CaseName(const ::testing::TestParamInfo<TCase>& info) {
  return info.param.Name;
}

// Readers need a client object to hand to the items they create; no call is
// made through it.
class ReaderTest : public ::testing::Test {
 protected:
  template <class T>
  void Read(T& reader, const std::string& xml) {
    reader.ParseResponse(xml, client.LastError);
  }

  TFlickr client{"k", "s"};
};

class ReaderCaseTest : public ReaderTest, public ::testing::WithParamInterface<TReaderCase> {};

}  // namespace corvane::testing
