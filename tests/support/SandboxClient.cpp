#include "SandboxClient.h"

#include <httplib.h>

#include <regex>
#include <stdexcept>

namespace corvane::testing {

namespace {

struct TSplitUrl {
  std::string Origin;  // scheme://host:port
  std::string Target;  // /path?query
};

TSplitUrl SplitUrl(const std::string& url) {
  const auto scheme = url.find("://");
  const auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (slash == std::string::npos) return {url, "/"};
  return {url.substr(0, slash), url.substr(slash)};
}

std::string HtmlUnescape(std::string text) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [from, to] : kEntities) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
      text.replace(at, std::string(from).size(), to);
    }
  }
  return text;
}

}  // namespace

void ScriptedBrowser::OpenUrl(const std::string& url) {
  log_->OpenedUrls.push_back(url);
  const auto [origin, target] = SplitUrl(url);
  httplib::Client http(origin);
  const auto answer = http.Get(target.c_str());
  log_->LastPage = answer ? answer->body : std::string();
}

void ScriptedBrowser::WaitForUser(const std::string& message) {
  log_->Messages.push_back(message);
  if (decision_ == TDecision::Ignore || log_->OpenedUrls.empty()) return;

  // Submit the page's form the way a browser would: every hidden input plus
  // the pressed button.
  httplib::Params form;
  static const std::regex kHidden(
      R"re(<input[^>]*type="hidden"[^>]*name="([^"]*)"[^>]*value="([^"]*)")re");
  const std::string& page = log_->LastPage;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), kHidden);
       it != std::sregex_iterator(); ++it) {
    form.emplace(HtmlUnescape((*it)[1]), HtmlUnescape((*it)[2]));
  }
  form.emplace("decision", decision_ == TDecision::Authorize ? "authorize" : "deny");
  const auto [origin, target] = SplitUrl(log_->OpenedUrls.back());
  httplib::Client http(origin);
  const auto path = target.substr(0, target.find('?'));
  if (!http.Post(path.c_str(), form)) throw std::runtime_error("login form post failed");
}

std::unique_ptr<TFlickr> MakeClient(const sandbox::TSandbox& sandbox,
                                    ScriptedBrowser::TDecision decision) {
  auto client = std::make_unique<TFlickr>(sandbox.ApiKey(), sandbox.SharedSecret());
  client->RestBaseUrl = sandbox.RestUrl();
  client->AuthBaseUrl = sandbox.AuthUrl();
  client->UploadUrl = sandbox.UploadUrl();
  client->Shell = std::make_unique<ScriptedBrowser>(decision);
  return client;
}

std::vector<std::string> RestMethods(const sandbox::TSandbox& sandbox) {
  std::vector<std::string> methods;
  for (const auto& call : sandbox.Calls()) {
    if (call.Endpoint == "rest") methods.push_back(call.Method);
  }
  return methods;
}

}  // namespace corvane::testing
