#pragma once

#include <string>
#include <string_view>

#include "Params.h"
#include "Service.h"
#include "Xml.h"

namespace corvane::sandbox {

// The answer formats of the REST endpoint: the service's XML ("rest", the
// default) and its JSON.
struct TFormat {
  bool Json = false;
  // The function a JSON answer calls (jsonFlickrApi unless the call names
  // another with jsoncallback); empty for bare JSON (nojsoncallback=1).
  std::string Callback;
};

// The format the call's parameters ask for; TServiceError 111 for one the
// sandbox does not know.
TFormat FormatOf(const TParams& Params);

// A success answer in Format.
THttpAnswer Formatted(const TFormat& Format, TXmlAnswer& Answer);
// A failure answer in Format: <err code msg> in XML, {"stat":"fail","code":N,
// "message":".."} in JSON, both with HTTP status 200.
THttpAnswer FormattedFailure(const TFormat& Format, int Code, std::string_view Msg);

}  // namespace corvane::sandbox
