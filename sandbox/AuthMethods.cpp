// flickr.auth.*: frobs for the login page, and the tokens they turn into.
#include "Service.h"

namespace corvane::sandbox {

namespace {

// NeedUser is asked for the token's user, and the answer carries the token, its permission level
// name and that user's identity.
void WriteAuth(const TService& service, const TToken& token, TXmlAnswer& answer) {
  const TUser& user = service.NeedUser(token.User);
  answer.Open("auth")
      .Text("token", token.Token)
      .Text("perms", LevelName(token.Level))
      .Empty("user",
             {{"nsid", user.Nsid}, {"username", user.UserName}, {"fullname", user.RealName}})
      .Close();
}

void GetFrob(TService& service, const TCall& call, TXmlAnswer& answer) {
  answer.Text("frob", service.NewFrob(call.App));
}

void GetToken(TService& service, const TCall& call, TXmlAnswer& answer) {
  TFrob* frob = service.FindFrob(call.Param("frob"));
  // A frob yields a token only for the same API key and only while Authorized; marking it Used
  // below makes a second getToken with it fail with 108.
  if (!frob || frob->ApiKey != call.App.ApiKey || frob->State != TFrob::TState::Authorized) {
    throw TServiceError(108, "Invalid frob");
  }
  frob->State = TFrob::TState::Used;
  WriteAuth(service, service.NewToken(call.App, frob->User, frob->Level), answer);
}

void CheckToken(TService& service, const TCall& call, TXmlAnswer& answer) {
  // FindToken is given call.App too, so the token is looked up for the calling application.
  const TToken* token = service.FindToken(call.Param("auth_token"), call.App);
  if (!token) throw TServiceError(98, "Invalid auth token");
  WriteAuth(service, *token, answer);
}

}  // namespace

// Each entry gives a method name, the level it requires (None for all three), a flag that is true
// for the two frob methods and false for checkToken, and its handler.
std::vector<TMethod> AuthMethods() {
  return {
      {"flickr.auth.getFrob", TLevel::None, true, GetFrob},
      {"flickr.auth.getToken", TLevel::None, true, GetToken},
      {"flickr.auth.checkToken", TLevel::None, false, CheckToken},
  };
}

}  // namespace corvane::sandbox
