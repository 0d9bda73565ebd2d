// flickr.reflection.getMethods and flickr.reflection.getMethodInfo for the
// methods the sandbox serves. The facts are the sandbox's own copy of what
// the service answers, kept apart from the library's method table so that a
// fault in one shows against the other.
#include <algorithm>

#include "Service.h"

namespace corvane::sandbox {

namespace {

struct TReflected {
  std::string_view Name;
  std::string_view NeedsLogin;
  std::string_view NeedsSigning;
  std::string_view RequiredPerms;  // 0 none, 1 read, 2 write, 3 delete
  std::string_view Description;
  // The method's arguments after api_key as the service lists them, the ones
  // the sandbox ignores too; blank-separated, "?" marks one that may be left
  // out.
  std::string_view Arguments;
};

// Sorted by name, as getMethods lists them.
constexpr TReflected kReflected[] = {
    {"flickr.auth.checkToken", "0", "0", "0",
     "Returns the credentials attached to an authentication token.", "auth_token"},
    {"flickr.auth.getFrob", "0", "0", "0", "Returns a frob to be used during authentication.", ""},
    {"flickr.auth.getToken", "0", "0", "0",
     "Returns the auth token for the given frob, if one has been attached.", "frob"},
    {"flickr.auth.oauth.checkToken", "0", "1", "0",
     "Returns the credentials attached to an OAuth authentication token.", "oauth_token"},
    {"flickr.auth.oauth.getAccessToken", "0", "1", "0",
     "Exchanges a token of the legacy login for an OAuth access token.", ""},
    {"flickr.contacts.getPublicList", "0", "0", "0", "Get the contact list for a user.",
     "user_id page? per_page?"},
    {"flickr.groups.browse", "1", "1", "1",
     "Browse the group category tree, finding groups and sub-categories.", "cat_id?"},
    {"flickr.groups.getInfo", "0", "0", "0", "Get information about a group.", "group_id"},
    {"flickr.people.findByEmail", "0", "0", "0", "Return a user's NSID, given their email address",
     "find_email"},
    {"flickr.people.getInfo", "0", "0", "0", "Get information about a user.", "user_id"},
    {"flickr.people.getLimits", "1", "1", "1",
     "Returns the photo and video limits that apply to the calling user account.", ""},
    {"flickr.people.getPhotos", "0", "0", "0",
     "Return photos from the given user's photostream. Only photos visible to the calling user "
     "will be returned.",
     "user_id extras? per_page? page?"},
    {"flickr.photos.comments.getList", "0", "0", "0", "Returns the comments for a photo",
     "photo_id min_comment_date? max_comment_date?"},
    {"flickr.photos.getAllContexts", "0", "0", "0",
     "Returns all visible sets and pools the photo belongs to.", "photo_id"},
    {"flickr.photos.getExif", "0", "0", "0",
     "Retrieves a list of EXIF/TIFF/GPS tags for a given photo. The calling user must have "
     "permission to view the photo.",
     "photo_id secret?"},
    {"flickr.photos.getInfo", "0", "0", "0", "Get information about a photo.", "photo_id secret?"},
    {"flickr.photos.getSizes", "0", "0", "0",
     "Returns the available sizes for a photo.  The calling user must have permission to view "
     "the photo.",
     "photo_id"},
    {"flickr.photos.recentlyUpdated", "1", "1", "1",
     "Return a list of your photos that have been recently created or which have been recently "
     "modified.",
     "min_date extras? per_page? page?"},
    {"flickr.photos.search", "0", "0", "0", "Return a list of photos matching some criteria.",
     "user_id? tags? tag_mode? text? min_upload_date? max_upload_date? min_taken_date? "
     "max_taken_date? license? sort? machine_tags? machine_tag_mode? extras? per_page? page?"},
    {"flickr.photos.upload.checkTickets", "0", "0", "0",
     "Checks the status of one or more asynchronous photo upload tickets.", "tickets"},
    {"flickr.photosets.addPhoto", "1", "1", "2", "Add a photo to the end of an existing photoset.",
     "photoset_id photo_id"},
    {"flickr.photosets.create", "1", "1", "2", "Create a new photoset for the calling user.",
     "title description? primary_photo_id"},
    {"flickr.photosets.getInfo", "0", "0", "0", "Gets information about a photoset.",
     "photoset_id"},
    {"flickr.photosets.getList", "0", "0", "0",
     "Returns the photosets belonging to the specified user.",
     "user_id? page? per_page? primary_photo_extras?"},
    {"flickr.photosets.getPhotos", "0", "0", "0", "Get the list of photos in a set.",
     "photoset_id per_page? page?"},
    {"flickr.reflection.getMethodInfo", "0", "0", "0",
     "Returns information for a given flickr API method.", "method_name"},
    {"flickr.reflection.getMethods", "0", "0", "0",
     "Returns a list of available flickr API methods.", ""},
    {"flickr.tags.getListUser", "0", "0", "0",
     "Get the tag list for a given user (or the currently logged in user).", "user_id?"},
    {"flickr.test.echo", "0", "0", "0",
     "A testing method which echo's all parameters back in the response.", ""},
    {"flickr.test.login", "1", "1", "1",
     "A testing method which checks if the caller is logged in then returns their username.", ""},
    {"flickr.test.null", "1", "1", "1", "Null test", ""},
};

void GetMethods(TService&, const TCall&, TXmlAnswer& answer) {
  answer.Open("methods").ListOf("method");
  for (const TReflected& method : kReflected) answer.Text("method", method.Name);
  answer.Close();
}

void GetMethodInfo(TService&, const TCall& call, TXmlAnswer& answer) {
  const std::string name = call.Param("method_name");
  const auto* method =
      std::find_if(std::begin(kReflected), std::end(kReflected),
                   [&](const TReflected& reflected) { return reflected.Name == name; });
  if (method == std::end(kReflected)) throw TServiceError(1, "Method not found");
  answer
      .Open("method", {{"name", std::string(method->Name)},
                       {"needslogin", std::string(method->NeedsLogin)},
                       {"needssigning", std::string(method->NeedsSigning)},
                       {"requiredperms", std::string(method->RequiredPerms)}})
      .Text("description", method->Description)
      .Close()
      .Open("arguments")
      .ListOf("argument")
      .Text("argument", "Your API application key.", {{"name", "api_key"}, {"optional", "0"}});
  std::string_view rest = method->Arguments;
  while (!rest.empty()) {
    std::string_view word = rest.substr(0, rest.find(' '));
    rest.remove_prefix(std::min(rest.size(), word.size() + 1));
    const bool optional = word.ends_with('?');
    if (optional) word.remove_suffix(1);
    answer.Empty("argument", {{"name", std::string(word)}, {"optional", optional ? "1" : "0"}});
  }
  answer.Close();
}

}  // namespace

std::vector<TMethod> ReflectionMethods() {
  return {
      {"flickr.reflection.getMethodInfo", TLevel::None, false, GetMethodInfo},
      {"flickr.reflection.getMethods", TLevel::None, false, GetMethods},
  };
}

}  // namespace corvane::sandbox
