#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Params.h"

namespace corvane::sandbox {

// Who may see a photo, as the service keeps it: public to everyone, or
// private and shown to the owner's friends, family, both or nobody else.
struct TVisibility {
  bool Public = true;
  bool Friend = false;
  bool Family = false;
  bool operator==(const TVisibility&) const = default;
};

// One of the five visibilities by name: "public", "private", "friends",
// "family" or "friends-family", as data sets and uploaders name them.
std::optional<TVisibility> VisibilityNamed(std::string_view Name);

// The visibility an upload asks for with the service's fields "is_public",
// "is_friend" and "is_family" ("1" yes, anything else no). A field that is
// absent or empty keeps the account's default, as the service documents; a
// public photo is shown to everyone, so friends and family do not apply.
TVisibility UploadVisibility(const TParams& Fields, const TVisibility& AccountDefault);

// "1" or "0", as the service's answers show the three flags.
inline std::string Flag(bool Value) {
  return Value ? "1" : "0";
}

}  // namespace corvane::sandbox
