/*
 * Runs one method call of any kind for the call command. It parses the NAME=VALUE arguments,
 * raises the session's login level to what the method needs, builds a client object, sends the
 * call and writes the raw answer to Out. A failure answer, in JSON or the library's own format, is
 * detected afterwards by CheckFailure and raised as EFlickrError, so that the single catch in
 * CallWith writes the Error line. With All set, WalkAll takes over and writes one JSON line per
 * item across the pages. The session's TextMode decides whether error messages are recoded to
 * Windows-1252 before they reach the host.
 */
#include "Call.h"

#include <corvane/Cp1252.h>

#include <nlohmann/json.hpp>

#include "JsonLines.h"

namespace corvane::app {

namespace {

// These are the characters JsonBody trims from both ends before it looks for the object.
constexpr std::string_view kBlanks = " \t\r\n";

// Reads nothing: ParseResponse alone tells a failure answer from the rest.
class TFailureCheck : public TFlickrXml {
 public:
  void ReadResponse() override {}
};

// A JSON answer's object: bare, or inside jsonFlickrApi(...).
std::string_view JsonBody(std::string_view answer) {
  constexpr std::string_view kCallback = "jsonFlickrApi(";
  const auto first = answer.find_first_not_of(kBlanks);
  // An empty or all-whitespace answer gives an empty view, which CheckFailure takes to mean "not
  // JSON".
  if (first == std::string_view::npos) return {};
  // Since a first non-blank character exists, find_last_not_of cannot return npos here, and the
  // substring is the trimmed answer.
  answer = answer.substr(first, answer.find_last_not_of(kBlanks) - first + 1);
  if (answer.starts_with(kCallback) && answer.ends_with(')')) {
    // Strips the callback name and the closing parenthesis, so "jsonFlickrApi({...})" leaves
    // "{...}".
    answer = answer.substr(kCallback.size(), answer.size() - kCallback.size() - 1);
  }
  // Anything that does not start with a brace yields an empty view, so CheckFailure falls through
  // to the library's parser.
  return answer.starts_with('{') ? answer : std::string_view{};
}

// Raises EFlickrError for a failure answer, in either format, with
// Flickr.LastError filled as the typed readers fill it.
void CheckFailure(TFlickr& Flickr, const std::string& Answer) {
  if (const std::string_view json = JsonBody(Answer); !json.empty()) {
    // LastError is cleared first, so a JSON success leaves no error from an earlier call behind.
    Flickr.LastError = TFlickrError{};
    // The parse raises no exceptions: an unparsable body gives a discarded value, is_object
    // rejects it, and the answer is then treated as no failure.
    const auto object = nlohmann::json::parse(json, nullptr, false);
    if (!object.is_object() || object.value("stat", "") != "fail") return;
    const auto& code = object.contains("code") ? object["code"] : nlohmann::json();
    TFlickrError& err = Flickr.LastError;
    err.Response = Answer;
    // A numeric code is written through dump, so 100 becomes "100". A string code is taken without
    // its quotes, and a missing code dumps as "null".
    err.Code = code.is_string() ? code.get<std::string>() : code.dump();
    err.Msg = object.value("message", "");
    // The JSON text is UTF-8, so in cp1252 mode the message is recoded to match what the typed
    // readers give.
    if (Flickr.TextMode == tmCp1252) err.Msg = Utf8ToCp1252(err.Msg);
    throw EFlickrError(err.Code, err.Msg);
  }
  TFailureCheck check;
  // The checker uses the session's text mode, so its error message is encoded the same way.
  check.TextMode = Flickr.TextMode;
  check.ParseResponse(Answer, Flickr.LastError);
}

void WriteAnswer(std::ostream& Out, const std::string& Answer) {
  Out << Answer;
  // A line end is added only when one is missing, so an answer that already ends in a newline is
  // not doubled, and an empty answer still yields one line.
  if (Answer.empty() || Answer.back() != '\n') Out << '\n';
}

// Every page's items, one JSON line each.
void WalkAll(TFlickr& Flickr, const TCallRequest& Request, std::ostream& Out) {
  // A method missing from the table is still walked; only a method the table knows as unpaged is
  // refused.
  if (const auto method = FindMethod(Request.Method); method && !method->Paged) {
    throw Exception(Request.Method + " is not paged; --all walks only the pages of a listing");
  }
  TJsonLines lines(Out);
  try {
    WalkPages(Flickr, Request.Method, Request.Params, [&](const TWalkPage& Page) {
      for (const TElement& item : Page.Items) lines.Write(item);
      return true;
    });
  } catch (const EFlickrError&) {
    // The walk reads UTF-8; the host's lines follow the session's text mode.
    TFlickrError& err = Flickr.LastError;
    // In UTF-8 mode the original exception passes on unchanged. Otherwise a new exception carries
    // the recoded message, and LastError holds the same text.
    if (Flickr.TextMode != tmCp1252) throw;
    err.Msg = Utf8ToCp1252(err.Msg);
    throw EFlickrError(err.Code, err.Msg);
  }
}

}  // namespace

TFlickrParam ParseCallArgument(std::string_view Argument) {
  // "=x" has no name and is refused, while "x=" gives x with an empty value.
  const auto equals = Argument.find('=');
  if (equals == std::string_view::npos) {
    throw Exception("Not a NAME=VALUE argument: " + std::string(Argument));
  }
  if (equals == 0) throw Exception("An argument without a name: " + std::string(Argument));
  return {std::string(Argument.substr(0, equals)), std::string(Argument.substr(equals + 1))};
}

TFlickrParamArray ParseCallArguments(const std::vector<std::string>& Arguments) {
  TFlickrParamArray params;
  params.reserve(Arguments.size());
  for (const auto& argument : Arguments) params.push_back(ParseCallArgument(argument));
  return params;
}

std::string_view LoginLevelFor(std::string_view Method) {
  const auto method = FindMethod(Method);
  return method ? PermsName(method->RequiredPerms) : std::string_view{};
}

void RaiseLoginLevel(TSession& Session, std::string_view Method) {
  if (!Session.UseAuthentication) return;
  // The levels are ranked so that the level only ever rises. Unknown or empty ranks 0, so a method
  // that needs no level never lowers an existing "write".
  const auto rank = [](std::string_view level) {
    return level == "delete" ? 3 : level == "write" ? 2 : level == "read" ? 1 : 0;
  };
  const std::string_view wanted = LoginLevelFor(Method);
  if (rank(wanted) > rank(Session.AuthLevel)) Session.AuthLevel = wanted;
}

bool CallWith(TFlickr& Flickr, TCommandHost& Host, const TCallRequest& Request, std::ostream& Out) {
  try {
    if (Request.Method.empty()) throw Exception("No method to call");
    if (Request.All) {
      WalkAll(Flickr, Request, Out);
      return true;
    }
    TFlickrParamArray params;
    for (const TFlickrParam& param : Request.Params) {
      // With Json set, any format or nojsoncallback the user gave is dropped, so the pair appended
      // below is the only one sent.
      if (Request.Json && (param.Name == "format" || param.Name == "nojsoncallback")) continue;
      params.push_back(param);
    }
    if (Request.Json) {
      params.push_back({"format", "json"});
      params.push_back({"nojsoncallback", "1"});
    }
    const std::string answer = Flickr.CallMethod(Request.Method, params, AccessFor(Request.Method));
    // The check runs before anything is written, so a failure answer puts nothing on Out and only
    // the Error line on Host.
    CheckFailure(Flickr, answer);
    WriteAnswer(Out, answer);
    return true;
  } catch (const std::exception& failure) {
    Host.AppendLine(std::string("Error: ") + failure.what());
    return false;
  }
}

bool RunCall(TSession& Session, TCommandHost& Host, const TCallRequest& Request,
             std::ostream& Out) {
  RaiseLoginLevel(Session, Request.Method);
  const auto flickr = GetFlickr(Session, Host);
  // GetFlickr returns null after writing "Error: Invalid Token", and RunCall then returns false
  // without making the call.
  return flickr && CallWith(*flickr, Host, Request, Out);
}

}  // namespace corvane::app
