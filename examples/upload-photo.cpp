// upload-photo: uploads a file as a public photo and prints the new photo's
// id and title.
//
//   corvane --perms write login        # once: saves an OAuth token pair
//   upload-photo ~/photos/beach.jpg "At the beach"
//
// Environment:
//   CORVANE_API_KEY, CORVANE_SHARED_SECRET  your application's key and secret (required)
//   CORVANE_OAUTH_TOKEN,                    a token pair of level write or delete, instead
//   CORVANE_OAUTH_TOKEN_SECRET              of the one that `corvane login` saved
//   CORVANE_REST_URL, CORVANE_UPLOAD_URL    the endpoints, if not the service's own
//                                           (a corvane-sandbox prints them)
//
// Texts go out and come back in UTF-8.
#include <corvane/Corvane.h>

#include <iostream>
#include <string>

#include "OAuthLogin.h"

int main(int argc, char** argv) {
  using example::Env;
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
    example::LogIn(flickr);

    // Title, description, tags; then public, friends, family.
    auto photo = flickr.UploadFile(file, title, "", "", "1", "0", "0");
    // The upload answers only the id; the title is read back from the service.
    std::cout << "Uploaded photo " << photo->Id << ": " << photo->GetTitle() << '\n';
  } catch (const corvane::EFlickrError& e) {
    std::cerr << "upload-photo: the service says " << e.Code() << ": " << e.Msg() << '\n';
    return 1;
  } catch (const corvane::Exception& e) {
    std::cerr << "upload-photo: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
