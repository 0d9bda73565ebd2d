#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "DataSet.h"
#include "Xml.h"

namespace corvane::sandbox {

class TService;

// What every photo of a list answer carries: id, owner, secret, server,
// title (unless the data leaves it out of lists) and the three visibility flags.
TAttrs ListAttrs(const TPhoto& Photo);

// The extras a list call asks for ("extras=license, url_o"), written as the
// service writes them: attributes without the extra's underscore, in the
// service's order, and the description as a child element.
class TExtras {
 public:
  explicit TExtras(std::string_view List);
  bool Wants(std::string_view Extra) const;
  // Photo as one list entry: Attrs, then the extras' attributes that Attrs
  // does not hold already.
  void Write(TXmlAnswer& Answer, const TService& Service, const TPhoto& Photo, TAttrs Attrs) const;

 private:
  std::vector<std::string> wanted_;
};

}  // namespace corvane::sandbox
