// list-photos: finds a user by e-mail address and lists the user's photos. A
// list answer may leave a photo's title out; GetTitle() then loads it on
// demand (one flickr.photos.getInfo call for that photo).
//
//   corvane login                      # once: saves an OAuth token pair
//   list-photos someone@example.com
//
// Environment:
//   CORVANE_API_KEY, CORVANE_SHARED_SECRET  your application's key and secret (required)
//   CORVANE_OAUTH_TOKEN,                    a token pair, instead of the one that
//   CORVANE_OAUTH_TOKEN_SECRET              `corvane login` saved
//   CORVANE_REST_URL                        the REST endpoint, if not the service's own
//                                           (a corvane-sandbox prints its endpoints)
//
// Texts come out in UTF-8, as the service sends them.
#include <corvane/Corvane.h>

#include <iostream>

#include "OAuthLogin.h"

int main(int argc, char** argv) {
  using example::Env;
  if (argc != 2) {
    std::cerr << "usage: list-photos EMAIL\n";
    return 2;
  }
  if (Env("CORVANE_API_KEY").empty() || Env("CORVANE_SHARED_SECRET").empty()) {
    std::cerr << "list-photos: set CORVANE_API_KEY and CORVANE_SHARED_SECRET\n";
    return 2;
  }
  try {
    corvane::TFlickr flickr(Env("CORVANE_API_KEY"), Env("CORVANE_SHARED_SECRET"));
    example::LogIn(flickr);

    auto user = flickr.PeopleFindByEmail(argv[1]);
    std::cout << user->GetUserName() << " (" << user->Nsid << ")\n";

    corvane::TPhotoSearch search;
    search.UserId = user->Nsid;
    search.PerPage = 100;
    for (search.Page = 1;; ++search.Page) {
      auto photos = flickr.PhotosSearch(search);
      for (corvane::TFlickrPhoto& photo : *photos) {
        std::cout << photo.Id << "  " << photo.GetTitle() << '\n';
      }
      if (search.Page >= photos->Pages) break;
    }
  } catch (const corvane::EFlickrError& e) {
    // The service's own failure answer, such as "1=User not found".
    std::cerr << "list-photos: the service says " << e.Code() << ": " << e.Msg() << '\n';
    return 1;
  } catch (const corvane::Exception& e) {
    std::cerr << "list-photos: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
