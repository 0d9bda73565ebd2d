// list-photos: finds a user by e-mail address and lists the user's public
// photos. A list answer may leave a photo's title out; GetTitle() then loads
// it on demand (one flickr.photos.getInfo call for that photo).
//
//   list-photos someone@example.com
//
// Environment:
//   CORVANE_API_KEY, CORVANE_SHARED_SECRET  your application's key and secret (required)
//   CORVANE_REST_URL                        the REST endpoint, if not the service's own
//                                           (a corvane-sandbox prints its endpoints)
// Public photos need no login, so this one uses no token.
//
// Texts come and go in Windows-1252, as the library keeps them.
#include <corvane/Corvane.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

std::string Env(const char* name, const std::string& fallback = {}) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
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
    flickr.RestBaseUrl = Env("CORVANE_REST_URL", corvane::DefaultRestBaseUrl);

    auto user = flickr.PeopleFindByEmail(argv[1]);
    std::cout << user->GetUserName() << " (" << user->Nsid << ")\n";

    // Every parameter but the user and the paging is left empty.
    for (int page = 1;; ++page) {
      auto photos = flickr.PhotosSearch(user->Nsid, "", "", "", "", "", "", "", "", "",
                                        /*PerPage=*/100, page, /*Sort=*/0);
      for (int i = 0; i < photos->Count(); ++i) {
        corvane::TFlickrPhoto& photo = photos->Photos(i);
        std::cout << photo.Id << "  " << photo.GetTitle() << '\n';
      }
      if (page >= photos->Pages) break;
    }
  } catch (const corvane::EFlickrError& e) {
    // The service's own failure answer, such as "1=User not found".
    std::cerr << "list-photos: the service says " << e.what() << '\n';
    return 1;
  } catch (const corvane::Exception& e) {
    std::cerr << "list-photos: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
