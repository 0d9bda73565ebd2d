// flickr.auth.oauth.*: the check of an OAuth token and the exchange of a
// legacy token for an OAuth pair.
#include "Service.h"

namespace corvane::sandbox {

namespace {

void CheckToken(TService& service, const TCall& call, TXmlAnswer& answer) {
  const TToken* token = service.FindOAuthToken(call.Param("oauth_token"), call.App);
  if (!token) throw TServiceError(98, "Invalid auth token");
  const TUser& user = service.NeedUser(token->User);
  answer.Open("oauth")
      .Text("token", token->Token)
      .Text("perms", LevelName(token->Level))
      .Empty("user",
             {{"nsid", user.Nsid}, {"username", user.UserName}, {"fullname", user.RealName}})
      .Close();
}

// Legacy-signed with the old token, which stops working here.
void GetAccessToken(TService& service, const TCall& call, TXmlAnswer& answer) {
  const TToken* old = service.FindToken(call.Param("auth_token"), call.App);
  if (!old) throw TServiceError(98, "Invalid auth token");
  const std::string user = old->User;
  const TLevel level = old->Level;
  service.RevokeToken(old->Token);
  const TToken& fresh = service.NewOAuthToken(call.App, user, level);
  answer.Open("auth")
      .Empty("access_token", {{"oauth_token", fresh.Token}, {"oauth_token_secret", fresh.Secret}})
      .Close();
}

}  // namespace

std::vector<TMethod> OAuthMethods() {
  return {
      {"flickr.auth.oauth.checkToken", TLevel::None, true, CheckToken},
      {"flickr.auth.oauth.getAccessToken", TLevel::Read, true, GetAccessToken},
  };
}

}  // namespace corvane::sandbox
