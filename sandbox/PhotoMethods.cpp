// flickr.photos.search, flickr.people.getPhotos, flickr.photos.getInfo and
// flickr.photos.upload.checkTickets.
#include <algorithm>

#include "Extras.h"
#include "MachineTag.h"
#include "Service.h"

namespace corvane::sandbox {

namespace {

// The furthest result that paging can reach in Search; GetPhotos has no such limit.
constexpr std::size_t kSearchReach = 4000;

// Lower case for ASCII and for the accented capitals of Latin-1 (U+00C0 to
// U+00DE in UTF-8), enough for searches like "CAFÉ".
std::string Lower(std::string_view text) {
  // Example: "É" is the bytes C3 89, and adding 0x20 to the second byte gives C3 A9, "é". Byte
  // 0x97 (U+00D7, the multiplication sign) has no lower-case form and is left alone. The ++i skips
  // the continuation byte so it is not read again as a lead byte.
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c - 'A' + 'a');
    } else if (c == 0xC3 && i + 1 < out.size()) {
      const auto next = static_cast<unsigned char>(out[i + 1]);
      if (next >= 0x80 && next <= 0x9E && next != 0x97) out[i + 1] = static_cast<char>(next + 0x20);
      ++i;
    }
  }
  return out;
}

std::vector<std::string> SplitTags(const std::string& text) {
  std::vector<std::string> tags;
  std::size_t start = 0;
  // "<=" lets the piece after the last comma be read even when it is empty: "a, B,,c," gives "a",
  // "b", "c", and an empty text gives no tags.
  while (start <= text.size()) {
    const auto comma = std::min(text.find(',', start), text.size());
    std::string tag = Lower(text.substr(start, comma - start));
    // The first erase clears an all-blank piece; the second then erases from npos+1, which is 0,
    // so the empty tag is dropped below.
    tag.erase(0, tag.find_first_not_of(' '));
    tag.erase(tag.find_last_not_of(' ') + 1);
    if (!tag.empty()) tags.push_back(tag);
    start = comma + 1;
  }
  return tags;
}

// Matches a whole tag after lowering the photo's tag; wanted was already lowered by SplitTags.
bool HasTag(const TPhoto& photo, const std::string& wanted) {
  return std::any_of(photo.Tags.begin(), photo.Tags.end(),
                     [&](const TPhotoTag& tag) { return Lower(tag.Text) == wanted; });
}

// Matches a substring of the title, the description or any tag; Search lowers wanted before it
// gets here.
bool HasText(const TPhoto& photo, const std::string& wanted) {
  auto contains = [&](const std::string& text) {
    return Lower(text).find(wanted) != std::string::npos;
  };
  return contains(photo.Title) || contains(photo.Description) ||
         std::any_of(photo.Tags.begin(), photo.Tags.end(),
                     [&](const TPhotoTag& tag) { return contains(tag.Text); });
}

// Dates compare as texts of equal form: unix times by number, "YYYY-MM-DD
// hh:mm:ss" by their characters.
bool NumberAtLeast(const std::string& value, const std::string& bound) {
  // stoll reads a leading number and ignores what follows it. When either text fails to parse or
  // overflows, the test passes, so a bad bound or date never filters a photo out.
  try {
    return std::stoll(value) >= std::stoll(bound);
  } catch (const std::exception&) {
    return true;
  }
}

// Matches accepts a photo only if every non-empty criterion holds; an empty field sets no
// constraint.
struct TSearch {
  std::string UserId;
  std::vector<std::string> Tags;
  bool AllTags = false;
  std::string Text;
  std::string MinUpload, MaxUpload, MinTaken, MaxTaken;
  std::vector<std::string> Licenses;
  TMachineTagQuery MachineTags{""};
  bool AllMachineTags = false;

  bool Matches(const TPhoto& photo) const {
    if (!UserId.empty() && photo.Owner != UserId) return false;
    if (!MachineTags.Empty()) {
      std::vector<std::string> texts;
      for (const auto& tag : photo.Tags) texts.push_back(tag.Text);
      // Machine tags are matched against the photo's tag texts, needing all of them or any one, as
      // AllMachineTags says.
      if (!MachineTags.Matches(texts, AllMachineTags)) return false;
    }
    if (!Tags.empty()) {
      const auto hit = [&](const std::string& tag) { return HasTag(photo, tag); };
      if (AllTags ? !std::all_of(Tags.begin(), Tags.end(), hit)
                  : !std::any_of(Tags.begin(), Tags.end(), hit)) {
        return false;
      }
    }
    if (!Text.empty() && !HasText(photo, Text)) return false;
    if (!MinUpload.empty() && !NumberAtLeast(photo.Posted, MinUpload)) return false;
    // The arguments are swapped here, so the test is MaxUpload >= Posted.
    if (!MaxUpload.empty() && !NumberAtLeast(MaxUpload, photo.Posted)) return false;
    // Taken dates compare as text. A bare "YYYY-MM-DD" sorts before any time on that day, so as
    // MaxTaken it excludes that day's photos whose date carries a time.
    if (!MinTaken.empty() && photo.Taken < MinTaken) return false;
    if (!MaxTaken.empty() && photo.Taken > MaxTaken) return false;
    // License values are compared exactly, after SplitTags has lowered and trimmed them.
    if (!Licenses.empty() &&
        std::find(Licenses.begin(), Licenses.end(), photo.License) == Licenses.end()) {
      return false;
    }
    return true;
  }
};

// The photos Search finds that the caller may see, newest first unless sort says otherwise.
std::vector<const TPhoto*> Found(const TService& service, const TCall& call,
                                 const TSearch& search) {
  std::vector<std::pair<std::string, const TPhoto*>> found;
  const std::string sort = call.Param("sort");
  // Any sort value starting "date-taken" sorts by taken text, and only the two exact "-asc" values
  // ascend. Anything else, empty included, gives posted time newest first.
  const bool byTaken = sort.rfind("date-taken", 0) == 0;
  const bool ascending = sort == "date-posted-asc" || sort == "date-taken-asc";
  for (const auto& photo : service.Data().Photos) {
    if (!TService::CanSee(photo, call.Caller) || !search.Matches(photo)) continue;
    // Posted is left-padded with zeros to 20 characters so unix times compare as numbers: "999"
    // and "1000" get 17 and 16 zeros, and 999 sorts first. Text of 20 characters or more is kept
    // as it is.
    found.emplace_back(
        byTaken
            ? photo.Taken
            : std::string(20 - std::min<std::size_t>(photo.Posted.size(), 20), '0') + photo.Posted,
        &photo);
  }
  // stable_sort keeps data order among equal dates.
  std::stable_sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
    return ascending ? a.first < b.first : b.first < a.first;
  });
  std::vector<const TPhoto*> photos;
  for (const auto& entry : found) photos.push_back(entry.second);
  return photos;
}

// "me" names the caller of a signed call, as the service reads it.
std::string UserIdOf(const TCall& call) {
  const std::string id = call.Param("user_id");
  // "me" without a caller stays the literal "me", which the user check in Search then rejects
  // unless some user has that NSID.
  return id == "me" && call.Caller ? call.Caller->Nsid : id;
}

void Search(TService& service, const TCall& call, TXmlAnswer& answer) {
  TSearch search;
  search.UserId = UserIdOf(call);
  search.MachineTags = TMachineTagQuery(call.Param("machine_tags"));
  search.AllMachineTags = call.Param("machine_tag_mode") == "all";
  search.Tags = SplitTags(call.Param("tags"));
  search.AllTags = call.Param("tag_mode") == "all";
  search.Text = Lower(call.Param("text"));
  search.MinUpload = call.Param("min_upload_date");
  search.MaxUpload = call.Param("max_upload_date");
  search.MinTaken = call.Param("min_taken_date");
  search.MaxTaken = call.Param("max_taken_date");
  search.Licenses = SplitTags(call.Param("license"));
  // Only these criteria count, so a call with just license, sort or extras is refused with code 3.
  if (search.UserId.empty() && search.Tags.empty() && search.MachineTags.Empty() &&
      search.Text.empty() && search.MinUpload.empty() && search.MaxUpload.empty() &&
      search.MinTaken.empty() && search.MaxTaken.empty()) {
    throw TServiceError(3, "Parameterless searches have been disabled");
  }
  if (!search.UserId.empty()) {
    if (!service.Data().FindUser(search.UserId)) throw TServiceError(2, "Unknown user");
  }

  const auto found = Found(service, call, search);
  TPage page = PageOf(call, found.size(), 100, 500);
  // The service never lists past its 4,000th result: a later page repeats
  // the last one that starts before it, while total and pages count all.
  if (page.First >= kSearchReach) {
    // Example with per_page 100 and page 50: First 4,900 is past the reach, so last =
    // (4,000+99)/100 = 40 and First becomes 3,900, listing results 3,901 to 4,000. With per_page
    // 300, last = 14 and First is again 3,900.
    const auto reach = static_cast<std::int64_t>(kSearchReach);
    const std::int64_t last = (reach + page.PerPage - 1) / page.PerPage;
    page.First = static_cast<std::size_t>((last - 1) * page.PerPage);
  }
  // End is recomputed for every page and never passes the reach or the found count; when First
  // lies beyond the results, End is smaller and nothing is listed.
  page.End =
      std::min({page.First + static_cast<std::size_t>(page.PerPage), found.size(), kSearchReach});
  answer.Open("photos", PageAttrs(page)).ListOf("photo");
  const TExtras extras(call.Param("extras"));
  for (std::size_t i = page.First; i < page.End; ++i) {
    extras.Write(answer, service, *found[i], ListAttrs(*found[i]));
  }
  answer.Close();
}

void CheckTickets(TService& service, const TCall& call, TXmlAnswer& answer) {
  answer.Open("uploader").ListOf("ticket");
  const std::string list = call.Param("tickets");
  std::size_t start = 0;
  // Unlike SplitTags, the loop stops at the end of the text, since an empty trailing id would be
  // skipped anyway; ids are trimmed but keep their case.
  while (start < list.size()) {
    const auto comma = std::min(list.find(',', start), list.size());
    std::string id = list.substr(start, comma - start);
    id.erase(0, id.find_first_not_of(' '));
    id.erase(id.find_last_not_of(' ') + 1);
    start = comma + 1;
    if (id.empty()) continue;
    const auto state = service.CheckTicket(id);
    if (!state) {
      answer.Empty("ticket", {{"id", id}, {"invalid", "1"}});
    } else if (state->Complete == 1) {
      // Complete 1 carries the photo id; any other state is reported as its number alone.
      answer.Empty("ticket", {{"id", id}, {"complete", "1"}, {"photoid", state->PhotoId}});
    } else {
      answer.Empty("ticket", {{"id", id}, {"complete", std::to_string(state->Complete)}});
    }
  }
  answer.Close();
}

// The user's whole photostream as the caller may see it, without search's reach.
void GetPhotos(TService& service, const TCall& call, TXmlAnswer& answer) {
  TSearch search;
  search.UserId = UserIdOf(call);
  // NeedUser is called only for the check it makes on the id, and the record is not kept. Unlike
  // Search, no criterion is required, and results past the 4,000th are listed.
  service.NeedUser(search.UserId);
  const auto found = Found(service, call, search);
  const TPage page = PageOf(call, found.size(), 100, 500);
  answer.Open("photos", PageAttrs(page)).ListOf("photo");
  const TExtras extras(call.Param("extras"));
  for (std::size_t i = page.First; i < page.End; ++i) {
    extras.Write(answer, service, *found[i], ListAttrs(*found[i]));
  }
  answer.Close();
}

void GetInfo(TService& service, const TCall& call, TXmlAnswer& answer) {
  // The right secret opens a photo that is not public, as the service documents.
  const TPhoto* photo = &service.VisiblePhoto(call, true);
  const TUser& owner = service.NeedUser(photo->Owner);
  answer
      .Open("photo", {{"id", photo->Id},
                      {"secret", photo->Secret},
                      {"server", photo->Server},
                      {"isfavorite", photo->IsFavorite},
                      {"license", photo->License},
                      {"rotation", photo->Rotation}})
      .Empty("owner", {{"nsid", owner.Nsid},
                       {"username", owner.UserName},
                       {"realname", owner.RealName},
                       {"location", owner.Location}})
      .Text("title", photo->Title)
      .Text("description", photo->Description)
      .Empty("visibility", {{"ispublic", photo->IsPublic},
                            {"isfriend", photo->IsFriend},
                            {"isfamily", photo->IsFamily}})
      .Empty("dates", {{"posted", photo->Posted},
                       {"taken", photo->Taken},
                       {"takengranularity", photo->TakenGranularity},
                       {"lastupdate", photo->LastUpdate}});
  // Only the owner learns who may comment and add notes.
  if (call.Caller && call.Caller->Nsid == photo->Owner) {
    answer.Empty("permissions",
                 {{"permcomment", photo->PermComment}, {"permaddmeta", photo->PermAddMeta}});
  }
  answer
      .Empty("editability", {{"cancomment", photo->CanComment}, {"canaddmeta", photo->CanAddMeta}})
      .Text("comments", std::to_string(photo->Comments))
      .Open("notes")
      .ListOf("note");
  for (const auto& note : photo->Notes) {
    answer.Text("note", note.Text,
                {{"id", note.Id},
                 {"author", note.Author},
                 {"authorname", note.AuthorName},
                 {"x", std::to_string(note.X)},
                 {"y", std::to_string(note.Y)},
                 {"w", std::to_string(note.W)},
                 {"h", std::to_string(note.H)}});
  }
  // Each Close ends the innermost open element: notes here, then urls and finally photo at the
  // end.
  answer.Close().Open("tags").ListOf("tag");
  for (const auto& tag : photo->Tags) {
    answer.Text("tag", tag.Text, {{"id", tag.Id}, {"author", tag.Author}, {"raw", tag.Raw}});
  }
  answer.Close().Open("urls").ListOf("url");
  for (const auto& url : photo->Urls) answer.Text("url", url.Url, {{"type", url.Type}});
  answer.Close().Close();
}

}  // namespace

std::vector<TMethod> PhotoMethods() {
  return {
      {"flickr.photos.search", TLevel::None, false, Search},
      {"flickr.photos.getInfo", TLevel::None, false, GetInfo},
      {"flickr.people.getPhotos", TLevel::None, false, GetPhotos},
      {"flickr.photos.upload.checkTickets", TLevel::None, false, CheckTickets},
  };
}

}  // namespace corvane::sandbox
