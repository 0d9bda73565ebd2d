// flickr.test.*: the calls that clients and tutorials use to check a login.
#include "Service.h"

namespace corvane::sandbox {

namespace {

// A name that an XML element can carry.
bool IsElementName(std::string_view name) {
  const auto letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  if (name.empty() || !letter(name[0])) return false;
  for (const char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
  }
  return true;
}

// Every parameter back as an element of its name, in the order received.
void Echo(TService&, const TCall& call, TXmlAnswer& answer) {
  for (const auto& [name, value] : call.Params) {
    if (IsElementName(name)) answer.Text(name, value);
  }
}

void Login(TService&, const TCall& call, TXmlAnswer& answer) {
  answer.Open("user", {{"id", call.Caller->Nsid}}).Text("username", call.Caller->UserName).Close();
}

void Null(TService&, const TCall&, TXmlAnswer&) {}

}  // namespace

std::vector<TMethod> TestMethods() {
  return {
      {"flickr.test.echo", TLevel::None, false, Echo},
      {"flickr.test.login", TLevel::Read, true, Login},
      {"flickr.test.null", TLevel::Read, true, Null},
  };
}

}  // namespace corvane::sandbox
