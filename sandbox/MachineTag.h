#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::sandbox {

// A tag of the form namespace:predicate=value, whose namespace and predicate
// start with a letter and hold only letters, digits and underscores.
struct TMachineTag {
  std::string Namespace;
  std::string Predicate;
  std::string Value;
};
std::optional<TMachineTag> MachineTagOf(std::string_view Tag);

// The tag as lists and searches show it: lower case, without blanks and
// punctuation; a machine tag keeps its ':' and '=' and cleans its value so.
std::string CleanTag(std::string_view Raw);

// "a \"b c\" d" gives a, b c, d, as the service reads a tag list.
std::vector<std::string> SplitTagList(std::string_view Text);

// A photos.search machine_tags list: comma-separated namespace:predicate=value
// patterns, "*" or an empty part for any, values quoted when they hold blanks
// or commas ("dc:", "*:title=", "dc:title=\"mr. camera\"").
class TMachineTagQuery {
 public:
  explicit TMachineTagQuery(std::string_view List);
  bool Empty() const { return patterns_.empty(); }
  // Whether Tags (cleaned texts) satisfy one pattern, or with All every one.
  bool Matches(const std::vector<std::string>& Tags, bool All) const;

 private:
  struct TPattern {
    std::string Namespace;  // empty: any
    std::string Predicate;
    std::string Value;
  };
  static bool Hits(const TPattern& Pattern, const TMachineTag& Tag);
  std::vector<TPattern> patterns_;
};

}  // namespace corvane::sandbox
