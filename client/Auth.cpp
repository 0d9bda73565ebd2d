/*
 * Reads the service's answers to login calls and runs the legacy login that goes by frob and
 * token. TFlickrAuth::ReadResponse walks each parsed answer, filling the user fields from a user
 * tag and frob, token and perms from their texts. AuthGetFrob and AuthGetToken each make one
 * signed call and feed its answer through the client's AuthReader. Authenticate chains them: it
 * checks a given token, drops a token whose level is too low, then opens the login page, waits for
 * the user and fetches the token. Each of the three entry points clears the login fields before it
 * rethrows a failure.
 */
#include <corvane/Auth.h>
#include <corvane/Flickr.h>
#include <corvane/MD5.h>

#include <utility>

#include "AttrFields.h"

namespace corvane {

namespace {

constexpr auto kUserAttrs = AttrTable<TFlickr>({
    {"nsid", &TFlickr::UserNsid},
    {"username", &TFlickr::UserName},
    {"fullname", &TFlickr::UserFullName},
});

// The first answer wins: a field takes a text only while it holds nothing.
void TakeIfUnset(std::string& field, std::string_view text) {
  // A field still holding NotLoaded also counts as empty, so a new client object takes its first
  // answer.
  if (field.empty() || field == NotLoaded) field = text;
}

// Levels rank read < write < delete: held "read" and wanted "delete" gives true, while held
// "delete" gives false for any wanted level. An unknown held level is never too low.
bool LevelTooLow(const std::string& held, const std::string& wanted) {
  return (held == "read" && (wanted == "write" || wanted == "delete")) ||
         (held == "write" && wanted == "delete");
}

// Frob is left alone here; Authenticate clears it itself before it asks for a new one.
void ClearAuthFields(TFlickr& client) {
  client.Token.clear();
  client.Perms.clear();
  client.UserNsid.clear();
  client.UserName.clear();
  client.UserFullName.clear();
}

}  // namespace

void TFlickrAuth::ReadResponse() {
  while (Parser->NextPart()) {
    if (AtTagWithAttrs("user")) {
      ReadAttrFields(*Parser, *Client, kUserAttrs);
    } else if (AtText("frob")) {
      TakeIfUnset(Client->Frob, Parser->PartTextView());
    } else if (AtText("token")) {
      TakeIfUnset(Client->Token, Parser->PartTextView());
    } else if (AtText("perms")) {
      TakeIfUnset(Client->Perms, Parser->PartTextView());
    }
  }
}

std::string TFlickr::AuthGetFrob(const std::string& WantedPerms) {
  std::string answer = CallMethod("flickr.auth.getFrob", {}, faSigned);
  try {
    AuthReader->TextMode = TextMode;
    AuthReader->ParseResponse(std::move(answer), LastError);
    // The signature covers the shared secret followed by each parameter name and value, with the
    // names in alphabetical order (api_key, frob, perms).
    const std::string signature = Md5Hex(
        Md5Digest(SharedSecret + "api_key" + ApiKey + "frob" + Frob + "perms" + WantedPerms));
    AuthUrl = AuthBaseUrl + "?api_key=" + UrlEncode(ApiKey) + "&perms=" + UrlEncode(WantedPerms) +
              "&frob=" + UrlEncode(Frob) + "&api_sig=" + signature;
    return AuthUrl;
  } catch (...) {
    // A failed call leaves no login page of an earlier frob behind.
    AuthUrl.clear();
    throw;
  }
}

std::string TFlickr::AuthGetToken() {
  std::string answer = CallMethod("flickr.auth.getToken", {}, faSigned);
  try {
    AuthReader->TextMode = TextMode;
    AuthReader->ParseResponse(std::move(answer), LastError);
  } catch (...) {
    ClearAuthFields(*this);
    throw;
  }
  return Token;
}

bool TFlickr::Authenticate(const std::string& GivenToken, const std::string& WantedPerms) {
  if (Signing == fsOAuth) {
    throw Exception("Authenticate runs the legacy login; under OAuth use OAuthAuthenticate");
  }
  ClearAuthFields(*this);
  std::string answer;
  if (!GivenToken.empty()) {
    // Perms was emptied above, so the check goes out unsigned.
    answer = CallMethod("flickr.auth.checkToken", {{"auth_token", GivenToken}}, faOptional);
  }
  try {
    AuthReader->TextMode = TextMode;
    if (!GivenToken.empty()) AuthReader->ParseResponse(std::move(answer), LastError);
    // A token whose level is below the one wanted is dropped, so the login below runs again with
    // the wanted level.
    if (WantedPerms != Perms && LevelTooLow(Perms, WantedPerms)) ClearAuthFields(*this);
    if (Token.empty()) {
      if (!Shell) throw Exception("No desktop shell to open the login page");
      // TakeIfUnset keeps only the first answer, so without this clear the old frob would stand in
      // place of the new one.
      Frob.clear();
      AuthUrl.clear();
      AuthGetFrob(WantedPerms);
      Shell->OpenUrl(AuthUrl);
      Shell->WaitForUser(AuthWaitMessage);
      AuthGetToken();
    }
  } catch (...) {
    ClearAuthFields(*this);
    throw;
  }
  return !Token.empty();
}

}  // namespace corvane
