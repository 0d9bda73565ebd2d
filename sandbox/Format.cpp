/*
 * Answers REST calls in the format the call asks for: the XML the answer already holds, or JSON
 * converted from its element tree. FormatOf reads the format, nojsoncallback and jsoncallback
 * parameters into a TFormat. Formatted and FormattedFailure then either pass the XML through or
 * build JSON, wrapping it in a call to the callback when one is set.
 */
#include "Format.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace corvane::sandbox {

namespace {

using TJson = nlohmann::ordered_json;

constexpr const char* kXml = "text/xml; charset=utf-8";

// A callback name that cannot break out of the call it makes.
bool IsCallbackName(std::string_view name) {
  // Accepts at most 64 characters, each a letter, digit, '_', '.' or '$'. For example, "cb(alert)"
  // fails the check, so FormatOf falls back to jsonFlickrApi.
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '$';
  });
}

// The service's JSON of an element: attributes as members, child elements
// as members named after them (an array for a list or a repeated name), and
// the text under "_content".
TJson JsonOf(const TXmlNode& node) {
  TJson out = TJson::object();
  for (const auto& [name, value] : node.Attrs) out[name] = RepairUtf8(value);
  const auto isList = [&](const std::string& name) {
    // A name in Lists counts as a list even with one child or none, so the JSON does not flip
    // between an object and an array as the count changes.
    if (std::find(node.Lists.begin(), node.Lists.end(), name) != node.Lists.end()) return true;
    return std::count_if(node.Children.begin(), node.Children.end(),
                         [&](const TXmlNode& child) { return child.Name == name; }) > 1;
  };
  // Declared lists are created empty first, so a list without children still appears as [].
  for (const auto& list : node.Lists) out[list] = TJson::array();
  for (const auto& child : node.Children) {
    if (isList(child.Name)) {
      // operator[] creates a null member on first use, so the first child of a list name starts
      // the array; a same-named attribute set earlier would be replaced.
      if (!out[child.Name].is_array()) out[child.Name] = TJson::array();
      out[child.Name].push_back(JsonOf(child));
    } else {
      // Reached only for a name that appears once, since a repeated name makes isList true.
      out[child.Name] = JsonOf(child);
    }
  }
  if (node.HoldsText) out["_content"] = RepairUtf8(node.Text);
  return out;
}

THttpAnswer JsonAnswer(const TFormat& format, const TJson& json) {
  // The -1 indent gives compact output, and error_handler_t::replace puts U+FFFD in place of
  // invalid UTF-8 instead of throwing.
  const std::string text = json.dump(-1, ' ', false, TJson::error_handler_t::replace);
  if (format.Callback.empty()) return {200, "application/json; charset=utf-8", text};
  return {200, "text/javascript; charset=utf-8", format.Callback + "(" + text + ")"};
}

}  // namespace

TFormat FormatOf(const TParams& Params) {
  const std::string name = ParamOr(Params, "format");
  if (name.empty() || name == "rest") return {};
  // For example, format=php_serial throws error 111 with the message Format "php_serial" not
  // found.
  if (name != "json") throw TServiceError(111, "Format \"" + name + "\" not found");
  TFormat format{true, ""};
  // Only the exact value "1" drops the wrapper; "true" or "yes" still get a callback.
  if (ParamOr(Params, "nojsoncallback") != "1") {
    const std::string callback = ParamOr(Params, "jsoncallback");
    format.Callback = IsCallbackName(callback) ? callback : "jsonFlickrApi";
  }
  return format;
}

THttpAnswer Formatted(const TFormat& Format, TXmlAnswer& Answer) {
  if (!Format.Json) return {200, kXml, Answer.Finish()};
  TJson json = JsonOf(Answer.Root());
  // Erasing and then reassigning moves "stat" to the end of the ordered object and sets it to
  // "ok", whatever the root element held.
  json.erase("stat");
  json["stat"] = "ok";
  return JsonAnswer(Format, json);
}

THttpAnswer FormattedFailure(const TFormat& Format, int Code, std::string_view Msg) {
  // HTTP status 200 even for a failure; the error is reported only in the body.
  if (!Format.Json) return {200, kXml, RestFailure(Code, Msg)};
  return JsonAnswer(Format, TJson{{"stat", "fail"}, {"code", Code}, {"message", RepairUtf8(Msg)}});
}

}  // namespace corvane::sandbox
