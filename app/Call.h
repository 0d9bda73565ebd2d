#pragma once

#include <corvane/Corvane.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Commands.h"

namespace corvane::app {

// `corvane call METHOD [NAME=VALUE]...`: any method of the service, its
// answer written as the service sent it.

// One NAME=VALUE argument, split at its first "=": "a=b=c" is a with "b=c".
// The bytes pass as given, encoding and all. Raises Exception without "=" or
// with an empty name.
TFlickrParam ParseCallArgument(std::string_view Argument);
TFlickrParamArray ParseCallArguments(const std::vector<std::string>& Arguments);

struct TCallRequest {
  std::string Method;
  TFlickrParamArray Params;
  // Ask for format=json&nojsoncallback=1 and write that answer.
  bool Json = false;
  // Walk every page and write each item as one JSON object a line (see
  // ElementJson); Json changes nothing then.
  bool All = false;
};

// The login level the method table asks of a session for Method: "read",
// "write", "delete", or "" when the method needs none or is unknown.
std::string_view LoginLevelFor(std::string_view Method);

// Raises the session's AuthLevel to what Method needs, when the session logs
// in at all and its level is lower; a session without authentication keeps
// none, and the call is then refused before it is sent.
void RaiseLoginLevel(TSession& Session, std::string_view Method);

// The call on a ready client object, with the access level the method table
// gives (AccessFor), so the library refuses before sending what the held
// level cannot call. Writes to Out the answer as the service sent it,
// followed by a line end when it has none; with All one JSON line per item.
// A failure answer becomes the line "Error: CODE=MESSAGE" on Host (and
// Flickr.LastError), any other failure "Error: " and its message. True when
// no "Error: " line was written.
bool CallWith(TFlickr& Flickr, TCommandHost& Host, const TCallRequest& Request, std::ostream& Out);

// The whole command: RaiseLoginLevel, GetFlickr, CallWith. Unlike the
// window's commands it writes no separator, so that Out holds the answer
// alone. Set-up failures pass to the caller with nothing written.
bool RunCall(TSession& Session, TCommandHost& Host, const TCallRequest& Request, std::ostream& Out);

}  // namespace corvane::app
