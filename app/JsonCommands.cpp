/*
 * Runs the window's commands with their output as JSON lines. Each public command hands
 * RunJsonCommand a body that asks the client for an answer, picks the wanted elements out of its
 * XML with At, Named or Items, and adds any photo titles or group names the listing left out. It
 * then writes the elements through ElementJson or ElementArray. GetFlickrJson builds the client
 * through a wrapper that drops plain lines, so Host receives only JSON. A failure inside a body
 * becomes one error line and a false result, while a failure in getting the client is written as a
 * line and then rethrown.
 */
#include "JsonCommands.h"

#include <corvane/Tree.h>

#include <initializer_list>
#include <string_view>
#include <vector>

#include "JsonLines.h"

namespace corvane::app {

namespace {

// GetFlickr's own lines ("Updated token", "Error: Invalid Token") are no
// JSON and stay out; the rest of the host serves as it is.
class TWithoutPlainLines : public TCommandHost {
 public:
  // Holds only a reference, so Host must outlive the wrapper.
  explicit TWithoutPlainLines(TCommandHost& Host) : host_(Host) {}
  // Dropping every line here is what keeps non-JSON text out of the output. Shells, progress and
  // waits still reach the real host.
  void AppendLine(const std::string&) override {}
  std::unique_ptr<TDesktopShell> MakeShell() override { return host_.MakeShell(); }
  void UploadProgress(std::uint64_t Sent, std::uint64_t Total) override {
    host_.UploadProgress(Sent, Total);
  }
  void Wait(std::chrono::milliseconds Time, const std::string& Why) override {
    host_.Wait(Time, Why);
  }

 private:
  TCommandHost& host_;
};

// The element at Path below the root of the answer Reader read; an empty
// one when the answer has none.
TElement At(const TFlickrXml& Reader, std::initializer_list<std::string_view> Path) {
  // Parses the whole XML text again on each call. An empty Path returns the root itself, as
  // FindUserByEmailJson and UploadPhotoJson use with {}.
  TElement at = ReadTree(Reader.XmlText);
  for (const std::string_view step : Path) {
    const TElement* child = at.Child(step);
    // A missing step yields a default element, so Items finds no children and the command writes
    // no lines instead of failing.
    if (!child) return {};
    // The copy is made before at is overwritten, because child points into at itself.
    at = TElement(*child);
  }
  return at;
}

// Only direct children with exactly that name are kept, as copies and in document order.
std::vector<TElement> Named(const TElement& Parent, std::string_view Name) {
  std::vector<TElement> items;
  for (const TElement& child : Parent.Children) {
    if (child.Name == Name) items.push_back(child);
  }
  return items;
}

std::vector<TElement> Items(const TFlickrXml& Reader, std::initializer_list<std::string_view> Path,
                            std::string_view Name) {
  return Named(At(Reader, Path), Name);
}

// A missing attribute gives an empty string, so an item without an id yields an empty Id instead
// of an error.
std::string AttrOf(const TElement& Item, std::string_view Name) {
  const std::string* value = Item.Attr(Name);
  return value ? *value : std::string();
}

// Each item without the attribute Name gets it from Fetch(item), as the
// plain line fetches it.
template <class F>
void Fill(std::vector<TElement>& Items, std::string_view Name, F Fetch) {
  for (TElement& item : Items) {
    // Fetch runs only for items that lack the attribute. The new attribute is appended last, so it
    // follows the listing's own attributes in the JSON.
    if (!item.Attr(Name)) item.Attrs.push_back({std::string(Name), Fetch(item)});
  }
}

void FillTitles(TFlickr& Flickr, std::vector<TElement>& Photos) {
  Fill(Photos, "title", [&Flickr](const TElement& item) {
    TFlickrPhoto photo(&Flickr);
    photo.Id = AttrOf(item, "id");
    // Only the id and, when the listing has it, the secret are set on the typed photo before its
    // title is asked for.
    if (const std::string* secret = item.Attr("secret")) photo.Secret = *secret;
    return photo.GetTitle();
  });
}

void WriteEach(TCommandHost& Host, const std::vector<TElement>& Items) {
  for (const TElement& item : Items) Host.AppendLine(ElementJson(item));
}

}  // namespace

std::unique_ptr<TFlickr> GetFlickrJson(TSession& Session, TCommandHost& Host) {
  // This throw is outside the try below, so no error line is written for it.
  if (Session.TextMode != tmUtf8) throw Exception("JSON lines need a session that reads UTF-8");
  TWithoutPlainLines quiet(Host);
  try {
    // GetFlickr sees the wrapper, so its status lines vanish while waits and progress still pass
    // to Host.
    auto Flickr = GetFlickr(Session, quiet);
    // A null client means the login gave no token. Throwing here lets the catch below write it as
    // an error line.
    if (!Flickr) throw Exception("Invalid Token");
    // quiet ends here; the client outlives it.
    ReportToHost(*Flickr, Host);
    return Flickr;
  } catch (const std::exception& Failure) {
    Host.AppendLine(JsonError(Failure));
    // The line is written first, and then the same exception passes on, so the caller gets both.
    throw;
  }
}

bool RunJsonCommand(TSession& Session, TCommandHost& Host,
                    const std::function<void(TFlickr& Flickr)>& Body) {
  // This call is outside the try, so a failure here has already written its own line and
  // propagates instead of returning false.
  const auto Flickr = GetFlickrJson(Session, Host);
  try {
    Body(*Flickr);
    return true;
  } catch (const std::exception& Failure) {
    // Lines that Body already wrote stay written, and the failure adds one error line after them.
    Host.AppendLine(JsonError(Failure));
    return false;
  }
}

bool FindUserByEmailJson(TSession& Session, TCommandHost& Host, const std::string& Email) {
  return RunJsonCommand(Session, Host, [&](TFlickr& Flickr) {
    const auto People = Flickr.PeopleFindByEmail(Email);
    Flickr.PeopleGetInfo(*People);
    // The person elements are taken from directly under the root of the answer.
    WriteEach(Host, Items(*People, {}, "person"));
  });
}

bool ShowUserContactsJson(TSession& Session, TCommandHost& Host, const std::string& Email) {
  return RunJsonCommand(Session, Host, [&](TFlickr& Flickr) {
    const auto People = Flickr.PeopleFindByEmail(Email);
    WriteEach(Host, Items(People->GetContacts(), {"contacts"}, "contact"));
  });
}

bool ShowUserTagsJson(TSession& Session, TCommandHost& Host, const std::string& Email) {
  return RunJsonCommand(Session, Host, [&](TFlickr& Flickr) {
    const auto People = Flickr.PeopleFindByEmail(Email);
    WriteEach(Host, Items(People->GetTags(), {"who", "tags"}, "tag"));
  });
}

bool ShowUserPhotosJson(TSession& Session, TCommandHost& Host, const std::string& Email) {
  return RunJsonCommand(Session, Host, [&](TFlickr& Flickr) {
    const auto People = Flickr.PeopleFindByEmail(Email);
    // The listing is read from the root's photos child, and titles are filled in only where a
    // photo has none.
    auto photos = Items(*SearchUserPhotos(Flickr, People->Nsid), {"photos"}, "photo");
    FillTitles(Flickr, photos);
    WriteEach(Host, photos);
  });
}

bool ShowUserPhotosetsJson(TSession& Session, TCommandHost& Host, const std::string& Email) {
  return RunJsonCommand(Session, Host, [&](TFlickr& Flickr) {
    const auto People = Flickr.PeopleFindByEmail(Email);
    // Items returns copies, so adding a title child changes only the line written.
    for (TElement& item : Items(People->GetPhotosets(), {"photosets"}, "photoset")) {
      TFlickrPhotoset set(&Flickr);
      set.Id = AttrOf(item, "id");
      // A set's title is an element of its own in a listing.
      if (!item.Child("title")) item.Children.push_back({"title", {}, {}, set.GetTitle()});
      auto photos = Items(set.GetPhotos(), {"photoset"}, "photo");
      FillTitles(Flickr, photos);
      // ElementArray always writes an array, so the photo member is an array even for zero or one
      // photo.
      Host.AppendLine(ElementObject(item).AddJson("photo", ElementArray(photos)).Text());
    }
  });
}

bool BrowseCategoryJson(TSession& Session, TCommandHost& Host, const std::string& CatId) {
  return RunJsonCommand(Session, Host, [&](TFlickr& Flickr) {
    TElement category = At(*Flickr.GroupsBrowse(CatId), {"category"});
    const auto subCats = Named(category, "subcat");
    auto groups = Named(category, "group");
    Fill(groups, "name", [&Flickr](const TElement& item) {
      TFlickrGroup group(&Flickr);
      // As the typed reader has it: "id" wins over the listing's "nsid".
      group.Id = item.Attr("id") ? AttrOf(item, "id") : AttrOf(item, "nsid");
      return group.GetName();
    });
    // Clearing the children stops ElementObject from writing subcat and group itself, where a
    // single one would come out as an object. Both are then added back, always as arrays.
    category.Children.clear();
    Host.AppendLine(ElementObject(category)
                        .AddJson("subcat", ElementArray(subCats))
                        .AddJson("group", ElementArray(groups))
                        .Text());
  });
}

bool UploadPhotoJson(TSession& Session, TCommandHost& Host, const std::string& Path) {
  return RunJsonCommand(Session, Host, [&](TFlickr& Flickr) {
    const auto Photo = Flickr.UploadFile(Path, "", "", "", "", "", "");
    Flickr.PhotosGetInfo(*Photo);
    // The photo elements are taken from directly under the root of the answer.
    WriteEach(Host, Items(*Photo, {}, "photo"));
  });
}

}  // namespace corvane::app
