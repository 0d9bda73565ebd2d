/*
 * Finds API methods in a constant table sorted by name, and maps each method's required
 * permissions and signing flag to the access level a call needs.
 */
#include <corvane/Methods.h>

#include <algorithm>

namespace corvane {

namespace {

// Rows of client/methods.tsv, sorted by name when CMake configures the build.
constexpr TMethodInfo kMethods[] = {
#include "MethodTable.inc"
};

}  // namespace

std::span<const TMethodInfo> AllMethods() {
  return kMethods;
}

std::optional<TMethodInfo> FindMethod(std::string_view Name) {
  // The binary search relies on kMethods staying sorted by Name. lower_bound yields the first
  // entry whose name is not less than Name.
  const auto* found = std::lower_bound(
      std::begin(kMethods), std::end(kMethods), Name,
      [](const TMethodInfo& method, std::string_view name) { return method.Name < name; });
  // Only an exact name counts as found.
  if (found == std::end(kMethods) || found->Name != Name) return std::nullopt;
  return *found;
}

TFlickrAccess AccessFor(const TMethodInfo& Method) {
  switch (Method.RequiredPerms) {
    case TRequiredPerms::Read:
      return faRead;
    case TRequiredPerms::Write:
      return faWrite;
    case TRequiredPerms::Delete:
      return faDelete;
    case TRequiredPerms::None:
      break;
  }
  // With no permission required, the signing flag chooses between faSigned and faOptional.
  return Method.NeedsSigning ? faSigned : faOptional;
}

TFlickrAccess AccessFor(std::string_view Name) {
  const auto method = FindMethod(Name);
  // An unknown name is treated as needing optional access.
  return method ? AccessFor(*method) : faOptional;
}

std::string_view PermsName(TRequiredPerms Perms) {
  switch (Perms) {
    case TRequiredPerms::Read:
      return "read";
    case TRequiredPerms::Write:
      return "write";
    case TRequiredPerms::Delete:
      return "delete";
    case TRequiredPerms::None:
      break;
  }
  // None has no name and gives an empty string.
  return "";
}

}  // namespace corvane
