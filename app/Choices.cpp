/*
 * Holds the name lookup behind each enumerated setting, plus the fixed tables for auth, text mode
 * and permissions.
 */
#include "Choices.h"

#include <algorithm>

namespace corvane::app {

std::size_t TNames::IndexOf(std::string_view Where, std::string_view Text) const {
  // The match is exact and case-sensitive, so "UTF-8" does not find "utf-8".
  const auto Found = std::find(names_.begin(), names_.end(), Text);
  if (Found != names_.end()) return static_cast<std::size_t>(Found - names_.begin());
  std::string Taken;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    // Names are joined with commas and an "or" before the last, as in "read, write or delete".
    if (i > 0) Taken += i + 1 == names_.size() ? " or " : ", ";
    Taken += names_[i];
  }
  throw Exception(std::string(Where) + " takes " + Taken + ", not '" + std::string(Text) + "'");
}

const TChoices<TFlickrSigning>& AuthChoices() {
  // Each table is a function-local static, built once on first use.
  static const TChoices<TFlickrSigning> Choices{{"oauth", fsOAuth}, {"legacy", fsLegacy}};
  return Choices;
}

const TChoices<TTextMode>& TextChoices() {
  static const TChoices<TTextMode> Choices{{"utf-8", tmUtf8}, {"cp1252", tmCp1252}};
  return Choices;
}

const TNames& PermsNames() {
  static const TNames Names{"read", "write", "delete"};
  return Names;
}

}  // namespace corvane::app
