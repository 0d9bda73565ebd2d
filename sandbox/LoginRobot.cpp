/*
 * Drives the sandbox's login or authorize page the way a browser would. OpenLoginPage fetches a
 * page with a GET. PressButton scrapes that page's post form, its hidden inputs and the chosen
 * button with regular expressions, then posts them back to the same origin. Every URL goes through
 * Split first, which admits only http on a loopback host. Every client comes from ClientFor, which
 * turns off redirects, so a 302 reaches the caller as a Redirect value and is not followed.
 * PressLoginPage chains the two and requires the page to open with status 200.
 */
#include "LoginRobot.h"

#include <httplib.h>

#include <chrono>
#include <optional>
#include <regex>
#include <utility>

#include "OAuth.h"

namespace corvane::sandbox {

namespace {

struct TSplitUrl {
  std::string Origin;  // http://host:port
  std::string Path;    // /path, without the query
  std::string Target;  // /path?query
};

bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

TSplitUrl Split(const std::string& url) {
  const std::string scheme = "http://";
  if (url.rfind(scheme, 0) != 0) {
    throw ELoginRobot("the login robot opens http URLs only, not " + url);
  }
  const auto slash = url.find('/', scheme.size());
  TSplitUrl split;
  split.Origin = url.substr(0, slash);
  split.Target = slash == std::string::npos ? "/" : url.substr(slash);
  split.Path = split.Target.substr(0, split.Target.find('?'));
  std::string host = split.Origin.substr(scheme.size());
  // The host ends at the closing bracket for an IPv6 literal, otherwise at the port's colon; with
  // no port, find returns npos and substr keeps the whole rest.
  host = host.substr(0, host[0] == '[' ? host.find(']') + 1 : host.find(':'));
  if (!IsLoopbackHost(host)) {
    throw ELoginRobot("the login robot stays on loopback addresses; " + host + " is not one");
  }
  return split;
}

std::unique_ptr<httplib::Client> ClientFor(const std::string& origin) {
  auto http = std::make_unique<httplib::Client>(origin);
  // Off, so that a 302 answering the form's post reaches PressButton with its Location header
  // intact.
  http->set_follow_location(false);
  // Generous for a sandbox under the sanitizers on a busy machine; a hung one still ends.
  http->set_read_timeout(std::chrono::seconds(60));
  return http;
}

// Entities are replaced one kind at a time, with &amp; last, so "&amp;lt;" becomes "&lt;" and not
// "<". Each search resumes one past the previous replacement.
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

// The first match's first group in Text, unescaped, or nothing.
std::optional<std::string> Find(const std::string& text, const std::regex& pattern) {
  std::smatch found;
  if (!std::regex_search(text, found, pattern)) return std::nullopt;
  return HtmlUnescape(found[1]);
}

}  // namespace

// Status and body are returned whatever the status is; only a missing answer, such as a failed
// connection or a timeout, throws.
TLoginPage OpenLoginPage(const std::string& Url) {
  const TSplitUrl url = Split(Url);
  const auto answer = ClientFor(url.Origin)->Get(url.Target);
  if (!answer) throw ELoginRobot("no answer from " + Url);
  return {Url, answer->status, answer->body};
}

TPressed PressButton(const TLoginPage& Page, TDecision Decision) {
  // The patterns need double quotes and a fixed attribute order: method before action, type before
  // name before value, and name before value on buttons. A page written any other way yields no
  // match.
  static const std::regex kForm(R"re(<form[^>]*method="post"[^>]*action="([^"]*)")re");
  static const std::regex kHidden(
      R"re(<input[^>]*type="hidden"[^>]*name="([^"]*)"[^>]*value="([^"]*)")re");
  static const std::regex kAuthorize(R"re(<button[^>]*name="([^"]*)"[^>]*value="authorize")re");
  static const std::regex kDeny(R"re(<button[^>]*name="([^"]*)"[^>]*value="deny")re");
  static const std::regex kVerifier(R"re(<code id="verifier">([^<]*)</code>)re");

  const TSplitUrl url = Split(Page.Url);
  const auto action = Find(Page.Body, kForm);
  const bool authorize = Decision == TDecision::Authorize;
  // Only the first post form's action and the first button with the wanted value are used.
  const auto button = Find(Page.Body, authorize ? kAuthorize : kDeny);
  if (!action || !button) {
    throw ELoginRobot("no form with a" + std::string(authorize ? "n Authorize" : " Deny") +
                      " button on " + Page.Url);
  }
  // Only a path on the page's own origin: a form never sends the robot elsewhere.
  if (action->empty() || (*action)[0] != '/') {
    throw ELoginRobot("the form on " + Page.Url + " posts to " + *action +
                      ", off the page's origin");
  }
  // Every hidden input anywhere in the body is sent, in page order, followed by the pressed
  // button's name and value, as a browser submits the clicked button.
  TParams form;
  for (auto it = std::sregex_iterator(Page.Body.begin(), Page.Body.end(), kHidden);
       it != std::sregex_iterator(); ++it) {
    form.emplace_back(HtmlUnescape((*it)[1]), HtmlUnescape((*it)[2]));
  }
  form.emplace_back(*button, authorize ? "authorize" : "deny");

  const auto answer =
      ClientFor(url.Origin)->Post(*action, FormAnswer(form), "application/x-www-form-urlencoded");
  if (!answer) throw ELoginRobot("no answer from " + url.Origin + *action);
  // Verifier and Redirect start empty and are filled only when the answer carries them.
  TPressed pressed{answer->status, answer->body, "", ""};
  // Only status 302 fills Redirect; any other redirect status leaves it empty.
  if (answer->status == 302) pressed.Redirect = answer->get_header_value("Location");
  if (const auto verifier = Find(answer->body, kVerifier)) pressed.Verifier = *verifier;
  return pressed;
}

TPressed PressLoginPage(const std::string& Url, TDecision Decision) {
  const TLoginPage page = OpenLoginPage(Url);
  // Any status but 200 throws, with the page body included in the message.
  if (page.Status != 200) {
    throw ELoginRobot("the page at " + Url + " answered " + std::to_string(page.Status) + ": " +
                      page.Body);
  }
  return PressButton(page, Decision);
}

TDecision DecisionNamed(const std::string& Name) {
  if (Name == "authorize") return TDecision::Authorize;
  if (Name == "deny") return TDecision::Deny;
  throw ELoginRobot("a decision is \"authorize\" or \"deny\", not \"" + Name + "\"");
}

}  // namespace corvane::sandbox
