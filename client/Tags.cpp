/*
 * Reads a user's tag list. Each tag element becomes an item whose Author is the id of the who
 * element read before it. The item also takes its count and raw attributes. When raw is missing or
 * empty, the element's text becomes Raw instead.
 */
#include <corvane/Flickr.h>
#include <corvane/Tags.h>

#include <memory>

#include "AttrFields.h"
#include "ElementFields.h"

namespace corvane {

namespace {

constexpr auto kUserTagAttrs = AttrTable<TFlickrTag>({
    {"count", &TFlickrTag::Count},
    {"raw", &TFlickrTag::Raw},
});

}  // namespace

std::unique_ptr<TFlickrTagList> TFlickr::TagsGetListUser(const std::string& UserId) {
  return CallAndRead<TFlickrTagList>("flickr.tags.getListUser", {{"user_id", UserId}}, faOptional);
}

void TFlickrTagList::ReadResponse() {
  std::string owner;
  TFlickrTag* current = nullptr;
  while (Parser->NextPart()) {
    // The owner id carries over to every later tag until another who element replaces it.
    if (AtTagWithAttrs("who")) StrAttr("id", owner);
    if (AtTag("tag")) {
      current = &Items.Emplace(Client);
      current->Author = owner;
      ReadAttrFields(*Parser, *current, kUserTagAttrs);
    } else if (current && AtText("tag") && EmptyOrNotLoaded(current->Raw)) {
      current->Raw = Parser->PartTextView();
    }
  }
}

}  // namespace corvane
