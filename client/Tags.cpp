#include <corvane/Tags.h>

#include <memory>

#include "ElementFields.h"
#include <corvane/Flickr.h>

namespace corvane {

std::unique_ptr<TFlickrTagList> TFlickr::TagsGetListUser(const std::string& UserId) {
  return CallAndRead<TFlickrTagList>("flickr.tags.getListUser", {{"user_id", UserId}}, faOptional);
}

void TFlickrTagList::ReadResponse() {
  std::string owner;
  TFlickrTag* current = nullptr;
  while (Parser->NextPart()) {
    if (AtTagWithAttrs("who")) StrAttr("id", owner);
    if (AtTag("tag")) {
      current = &Items.Add(std::make_unique<TFlickrTag>(Client));
      current->Author = owner;
      if (Parser->PartAttrs().Count() > 0) {
        IntAttr("count", current->Count);
        StrAttr("raw", current->Raw);
      }
    } else if (current && AtText("tag") && EmptyOrNotLoaded(current->Raw)) {
      current->Raw = Parser->PartText();
    }
  }
}

}  // namespace corvane
