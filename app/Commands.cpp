/*
 * Carries out the window's commands on the service. GetFlickr turns a TSession into a configured
 * client object, authenticated when the session asks for it, and writes any changed token back
 * into the session. RunCommand wraps each command body, so that a failure becomes one Error line
 * and every command ends with the separator. The Show functions format result lists as two-column
 * rows with a fixed-width ID column, and most commands look up a person by email before they list
 * something.
 */
#include "Commands.h"

#include <exception>
#include <thread>

namespace corvane::app {

namespace {

// This is the width of the ID column. Longer ids are not cut, so they push the second column to
// the right.
constexpr std::size_t kColumn = 15;

// The header shared by every two-column listing.
std::string TableHeader(const std::string& Second) {
  return PadRight("ID", kColumn) + " - " + Second;
}

std::string TableRow(const std::string& Id, const std::string& Second) {
  return PadRight(Id, kColumn) + " - " + Second;
}

}  // namespace

std::string PadRight(const std::string& Text, std::size_t Width) {
  // Width counts bytes, so PadRight("abc", 5) gives "abc  " and PadRight("abcdef", 5) gives
  // "abcdef". A UTF-8 text with multi-byte letters comes out short on screen.
  if (Text.size() >= Width) return Text;
  return Text + std::string(Width - Text.size(), ' ');
}

// The reason is ignored here; a host that wants to show it has to override Wait.
void TCommandHost::Wait(std::chrono::milliseconds time, const std::string& /*why*/) {
  std::this_thread::sleep_for(time);
}

void ReportToHost(TFlickr& Flickr, TCommandHost& Host) {
  Flickr.Http->OnWork = [&Host](std::uint64_t Sent, std::uint64_t Total) {
    Host.UploadProgress(Sent, Total);
  };
  Flickr.RetryPolicy.Wait = [&Host](std::chrono::milliseconds Time, const std::string& Why) {
    Host.Wait(Time, Why);
  };
}

std::unique_ptr<TFlickr> GetFlickr(TSession& Session, TCommandHost& Host) {
  auto Flickr = std::make_unique<TFlickr>(Session.ApiKey, Session.SharedSecret);
  // An empty session endpoint keeps the default the client object was constructed with.
  if (!Session.RestBaseUrl.empty()) Flickr->RestBaseUrl = Session.RestBaseUrl;
  if (!Session.AuthBaseUrl.empty()) Flickr->AuthBaseUrl = Session.AuthBaseUrl;
  if (!Session.UploadUrl.empty()) Flickr->UploadUrl = Session.UploadUrl;
  Flickr->Http->CaFile = Session.CaFile;
  Flickr->Shell = Host.MakeShell();
  ReportToHost(*Flickr, Host);
  // A zero or negative timeout leaves the HTTP client's own setting in place.
  if (Session.StallTimeout.count() > 0) Flickr->Http->StallTimeout = Session.StallTimeout;
  Flickr->RetryPolicy.MaxRetries = Session.Retries;
  Flickr->RetryPolicy.CallsPerHour = Session.CallsPerHour;

  Flickr->Signing = Session.Signing;
  Flickr->TextMode = Session.TextMode;
  // The OAuth endpoints are derived through OAuthEndpoint only when an auth base is set; otherwise
  // the library's defaults stay.
  if (!Session.AuthBaseUrl.empty()) {
    Flickr->OAuthRequestTokenUrl = OAuthEndpoint(Session.AuthBaseUrl, "request_token");
    Flickr->OAuthAuthorizeUrl = OAuthEndpoint(Session.AuthBaseUrl, "authorize");
    Flickr->OAuthAccessTokenUrl = OAuthEndpoint(Session.AuthBaseUrl, "access_token");
  }

  // Without authentication the client object is returned before any login, so Token, TokenSecret
  // and AuthLevel go unused.
  if (!Session.UseAuthentication) return Flickr;

  // Signing chooses the login path: OAuth takes the token and its secret, legacy takes the token
  // alone, and both ask for the session's AuthLevel.
  const bool Authenticated =
      Session.Signing == fsOAuth
          ? Flickr->OAuthAuthenticate(Session.Token, Session.TokenSecret, Session.AuthLevel)
          : Flickr->Authenticate(Session.Token, Session.AuthLevel);
  // On a failed login this writes the line and returns null. RunCommand then writes only the
  // separator and reports failure.
  if (!Authenticated) {
    Host.AppendLine("Error: Invalid Token");
    return nullptr;
  }
  // A token that differs after the login is written back together with its secret, so the next
  // command starts from it.
  if (Flickr->Token != Session.Token) {
    Session.Token = Flickr->Token;
    Session.TokenSecret = Flickr->TokenSecret;
    Host.AppendLine("Updated token");
  }
  return Flickr;
}

bool RunCommand(TSession& Session, TCommandHost& Host,
                const std::function<void(TFlickr& Flickr)>& Body) {
  const auto Flickr = GetFlickr(Session, Host);
  // This starts as false when no client object was made, so the separator is still written but the
  // result is failure.
  bool Succeeded = Flickr != nullptr;
  if (Flickr) {
    // Body's result objects die with its frame, so they are gone before the
    // separator and before the client object they refer to.
    try {
      Body(*Flickr);
    } catch (const std::exception& Failure) {
      Host.AppendLine(std::string("Error: ") + Failure.what());
      Succeeded = false;
    }
  }
  // The separator is written after success, after failure and when there is no client object at
  // all.
  Host.AppendLine(Separator);
  return Succeeded;
}

void ShowPeopleList(TCommandHost& Host, TFlickrPeopleList& List) {
  Host.AppendLine(TableHeader("USERNAME"));
  for (int i = 0; i < List.Count(); ++i) {
    auto& People = List.People(i);
    Host.AppendLine(TableRow(People.Nsid, People.GetUserName()));
  }
}

void ShowTagList(TCommandHost& Host, TFlickrTagList& List) {
  // Tags print raw, one per line, with no header.
  for (int i = 0; i < List.Count(); ++i) Host.AppendLine(List.Tags(i).Raw);
}

void ShowPhotoList(TCommandHost& Host, TFlickrPhotoList& List) {
  Host.AppendLine("Page   : " + std::to_string(List.Page));
  Host.AppendLine("Pages  : " + std::to_string(List.Pages));
  Host.AppendLine("PerPage: " + std::to_string(List.PerPage));
  Host.AppendLine("Total  : " + std::to_string(List.Total));
  Host.AppendLine(TableHeader("TITLE"));
  for (int i = 0; i < List.Count(); ++i) {
    auto& Photo = List.Photos(i);
    Host.AppendLine(TableRow(Photo.Id, Photo.GetTitle()));
  }
}

void ShowGroupList(TCommandHost& Host, TFlickrGroupList& List) {
  Host.AppendLine("CATEGORIES:");
  Host.AppendLine(TableHeader("NAME"));
  // Subcategories and groups are printed under separate headers, and either list may be empty.
  for (int i = 0; i < List.SubCatCount(); ++i) {
    const auto& SubCat = List.SubCats[i];
    Host.AppendLine(TableRow(SubCat.Id, SubCat.Name));
  }
  Host.AppendLine("GROUPS:");
  Host.AppendLine(TableHeader("NAME"));
  for (int i = 0; i < List.GroupCount(); ++i) {
    auto& Group = List.Groups[i];
    Host.AppendLine(TableRow(Group.Id, Group.GetName()));
  }
}

std::unique_ptr<TFlickrPhotoList> SearchUserPhotos(TFlickr& Flickr, const std::string& Nsid) {
  // Only the user is asked for: no page, page size or sort order.
  return Flickr.PhotosSearch(Nsid, "", "", "", "", "", "", "", "", "", -1, -1, -1);
}

bool FindUserByEmail(TSession& Session, TCommandHost& Host, const std::string& Email) {
  return RunCommand(Session, Host, [&](TFlickr& Flickr) {
    // Lines are appended only after the lookup returns, so a failed lookup writes just the Error
    // line.
    const auto People = Flickr.PeopleFindByEmail(Email);
    Host.AppendLine("Id      : " + People->Nsid);
    Host.AppendLine("Username: " + People->GetUserName());
    Host.AppendLine("Realname: " + People->GetRealName());
    Host.AppendLine("Location: " + People->GetLocation());
  });
}

bool ShowUserContacts(TSession& Session, TCommandHost& Host, const std::string& Email) {
  return RunCommand(Session, Host, [&](TFlickr& Flickr) {
    const auto People = Flickr.PeopleFindByEmail(Email);
    ShowPeopleList(Host, People->GetContacts());
  });
}

bool ShowUserTags(TSession& Session, TCommandHost& Host, const std::string& Email) {
  return RunCommand(Session, Host, [&](TFlickr& Flickr) {
    const auto People = Flickr.PeopleFindByEmail(Email);
    ShowTagList(Host, People->GetTags());
  });
}

bool ShowUserPhotos(TSession& Session, TCommandHost& Host, const std::string& Email) {
  return RunCommand(Session, Host, [&](TFlickr& Flickr) {
    const auto People = Flickr.PeopleFindByEmail(Email);
    // The list returned by the search lives until the end of this statement, which covers the
    // whole of ShowPhotoList.
    ShowPhotoList(Host, *SearchUserPhotos(Flickr, People->Nsid));
  });
}

bool ShowUserPhotosets(TSession& Session, TCommandHost& Host, const std::string& Email) {
  return RunCommand(Session, Host, [&](TFlickr& Flickr) {
    const auto People = Flickr.PeopleFindByEmail(Email);
    auto& Sets = People->GetPhotosets();
    // The count is read once, before any set is shown.
    const int Count = Sets.Count();
    for (int i = 0; i < Count; ++i) {
      auto& Set = Sets.Photosets(i);
      // Both are fetched before the set's first line, so a failure leaves
      // nothing of this set behind.
      const std::string Title = Set.GetTitle();
      auto& Photos = Set.GetPhotos();
      Host.AppendLine("PHOTOSET " + Title + "(" + std::to_string(Photos.Count()) + " photos):");
      ShowPhotoList(Host, Photos);
    }
  });
}

bool BrowseCategory(TSession& Session, TCommandHost& Host, const std::string& CatId) {
  return RunCommand(Session, Host, [&](TFlickr& Flickr) {
    const auto List = Flickr.GroupsBrowse(CatId);
    ShowGroupList(Host, *List);
  });
}

bool UploadPhoto(TSession& Session, TCommandHost& Host, const std::string& Path) {
  return RunCommand(Session, Host, [&](TFlickr& Flickr) {
    // Uploads with every optional field left empty, then reads the returned photo's title for the
    // confirmation line.
    const auto Photo = Flickr.UploadFile(Path, "", "", "", "", "", "");
    Host.AppendLine("Photo uploaded, title=" + Photo->GetTitle());
  });
}

}  // namespace corvane::app
