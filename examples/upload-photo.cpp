// upload-photo: uploads a file as a public photo and prints the new photo's
// id and title.
//
//   upload-photo ~/photos/beach.jpg "At the beach"
//
// Environment:
//   CORVANE_API_KEY, CORVANE_SHARED_SECRET  your application's key and secret (required)
//   CORVANE_TOKEN                           a token of an earlier login at level write or
//                                           delete; without it the program starts the
//                                           browser login and prints the new token
//   CORVANE_REST_URL, CORVANE_AUTH_URL,     the endpoints, if not the service's own
//   CORVANE_UPLOAD_URL                      (a corvane-sandbox prints its three)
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
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: upload-photo FILE [TITLE]\n";
    return 2;
  }
  if (Env("CORVANE_API_KEY").empty() || Env("CORVANE_SHARED_SECRET").empty()) {
    std::cerr << "upload-photo: set CORVANE_API_KEY and CORVANE_SHARED_SECRET\n";
    return 2;
  }
  const std::string file = argv[1];
  const std::string title = argc == 3 ? argv[2] : "";
  try {
    corvane::TFlickr flickr(Env("CORVANE_API_KEY"), Env("CORVANE_SHARED_SECRET"));
    flickr.RestBaseUrl = Env("CORVANE_REST_URL", corvane::DefaultRestBaseUrl);
    flickr.AuthBaseUrl = Env("CORVANE_AUTH_URL", corvane::DefaultAuthBaseUrl);
    flickr.UploadUrl = Env("CORVANE_UPLOAD_URL", corvane::DefaultUploadUrl);

    // Checks the token; without one (or with one of a lower level) it opens the
    // login page in the browser and waits for Enter.
    const std::string token = Env("CORVANE_TOKEN");
    flickr.Authenticate(token, "write");
    if (flickr.Token != token) {
      std::cerr << "upload-photo: logged in; keep the token in CORVANE_TOKEN: " << flickr.Token
                << '\n';
    }

    // Title, description, tags; then public, friends, family.
    auto photo = flickr.UploadFile(file, title, "", "", "1", "0", "0");
    // The upload answers only the id; the title is read back from the service.
    std::cout << "Uploaded photo " << photo->Id << ": " << photo->GetTitle() << '\n';
  } catch (const corvane::EFlickrError& e) {
    std::cerr << "upload-photo: the service says " << e.what() << '\n';
    return 1;
  } catch (const corvane::Exception& e) {
    std::cerr << "upload-photo: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
