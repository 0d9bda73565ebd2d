/*
 * Turns visibility names and upload fields into the three flags of TVisibility. Names are looked
 * up in a fixed table; upload fields are read one by one, each falling back on the account
 * default, and a public result drops friend and family.
 */
#include "Visibility.h"

#include <utility>

namespace corvane::sandbox {

namespace {

constexpr std::pair<std::string_view, TVisibility> kNames[] = {
    {"public", {true, false, false}},        {"private", {false, false, false}},
    {"friends", {false, true, false}},       {"family", {false, false, true}},
    {"friends-family", {false, true, true}},
};

}  // namespace

std::optional<TVisibility> VisibilityNamed(std::string_view Name) {
  for (const auto& [name, visibility] : kNames) {
    if (name == Name) return visibility;
  }
  return std::nullopt;
}

TVisibility UploadVisibility(const TParams& Fields, const TVisibility& AccountDefault) {
  const auto read = [&](std::string_view name, bool fallback) {
    const std::string* value = FindParam(Fields, name);
    // Example: with default {true,false,false}, is_public absent, is_friend "1" and is_family
    // "yes" give {true,true,false}, which the public rule then cuts to {true,false,false}.
    return value && !value->empty() ? *value == "1" : fallback;
  };
  TVisibility chosen{read("is_public", AccountDefault.Public),
                     read("is_friend", AccountDefault.Friend),
                     read("is_family", AccountDefault.Family)};
  if (chosen.Public) chosen.Friend = chosen.Family = false;
  return chosen;
}

}  // namespace corvane::sandbox
