#include "SandboxBrowser.h"

#include <corvane/Exception.h>
#include <httplib.h>

#include <regex>

namespace corvane::cli {

namespace {

std::string HtmlUnescape(std::string text) {
  static const std::pair<std::string, std::string> kEntities[] = {
      {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [from, to] : kEntities) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

}  // namespace

TSandboxBrowser::TSandboxBrowser(std::string origin, std::ostream& notes)
    : origin_(std::move(origin)), notes_(notes) {}

void TSandboxBrowser::OpenUrl(const std::string& url) {
  if (!url.starts_with(origin_ + "/")) {
    throw Exception("Will not authorize automatically outside the embedded sandbox at " + origin_);
  }
  url_ = url;
  notes_ << "corvane: no API key configured; authorizing on the embedded sandbox at " << origin_
         << std::endl;
  httplib::Client http(origin_);
  const auto answer = http.Get(url.substr(origin_.size()));
  if (!answer || answer->status != 200) {
    throw Exception("The embedded sandbox's authorize page did not open");
  }
  page_ = answer->body;
}

std::string TSandboxBrowser::PressAuthorize() {
  httplib::Params form;
  static const std::regex kHidden(
      R"re(<input[^>]*type="hidden"[^>]*name="([^"]*)"[^>]*value="([^"]*)")re");
  for (auto it = std::sregex_iterator(page_.begin(), page_.end(), kHidden);
       it != std::sregex_iterator(); ++it) {
    form.emplace(HtmlUnescape((*it)[1]), HtmlUnescape((*it)[2]));
  }
  form.emplace("decision", "authorize");
  httplib::Client http(origin_);
  const std::string path = url_.substr(origin_.size(), url_.find('?') - origin_.size());
  const auto answer = http.Post(path, form);
  if (!answer || answer->status != 200) {
    throw Exception("The embedded sandbox's authorize page did not take the Authorize button");
  }
  return answer->body;
}

void TSandboxBrowser::WaitForUser(const std::string&) {
  PressAuthorize();
}

std::string TSandboxBrowser::AskVerifier(const std::string&) {
  static const std::regex kVerifier(R"re(<code id="verifier">([^<]*)</code>)re");
  const std::string page = PressAuthorize();
  std::smatch found;
  if (!std::regex_search(page, found, kVerifier)) {
    throw Exception("The embedded sandbox's page showed no verifier");
  }
  return found[1];
}

}  // namespace corvane::cli
