#pragma once

#include <corvane/Export.h>
#include <corvane/FlickrXml.h>

namespace corvane {

class TFlickr;

// Reads the answers of the auth methods straight into its client object's
// fields: frob, token, level and the user's identity. It must not outlive
// that client object.
class CORVANE_API TFlickrAuth : public TFlickrXml {
 public:
  explicit TFlickrAuth(TFlickr* Client) : Client(Client) {}
  void ReadResponse() override;

  TFlickr* Client;  // not owned
};

// The text of the message box that waits for the browser login.
inline constexpr const char* AuthWaitMessage =
    "Starting web browser to authenticate client application...\r\n\r\n"
    "Please authenticate, then press OK to continue...";

}  // namespace corvane
