#pragma once

#include <corvane/Export.h>
#include <corvane/Flickr.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace corvane {

// The permission level a method needs, as the service's reflection numbers it.
enum class TRequiredPerms : std::uint8_t { None = 0, Read = 1, Write = 2, Delete = 3 };

// What flickr.reflection.getMethodInfo says of one method of the service.
struct TMethodInfo {
  std::string_view Name;
  bool NeedsLogin;
  bool NeedsSigning;
  TRequiredPerms RequiredPerms;
  bool Paged;  // takes "page" and "per_page"
};

// Every method the library knows, sorted by name (bytes compared).
CORVANE_API std::span<const TMethodInfo> AllMethods();

// The method of exactly this name, or none.
CORVANE_API std::optional<TMethodInfo> FindMethod(std::string_view Name);

// The access level CallMethod is given for the method: faRead, faWrite or
// faDelete for a required level, faSigned for a method that must be signed
// without one, else faOptional (signed while a login is held).
CORVANE_API TFlickrAccess AccessFor(const TMethodInfo& Method);
// The same by name; a method the table does not know is faOptional, so that
// it goes out as asked and the service decides.
CORVANE_API TFlickrAccess AccessFor(std::string_view Name);

// The login level that grants a required level: "read", "write", "delete",
// or "" for none.
CORVANE_API std::string_view PermsName(TRequiredPerms Perms);

}  // namespace corvane
