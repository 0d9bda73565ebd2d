/*
 * Parses and normalizes machine tags of the form namespace:predicate=value, and matches tag lists
 * against a photos.search machine_tags query. MachineTagOf splits a raw tag and checks its two
 * name parts. CleanTag and the query both reduce values with CleanWord and names with Lower, so
 * patterns and stored tags are compared in the same normalized form. TMachineTagQuery parses its
 * comma list once into patterns, where an empty part means any. Matches then parses the given
 * tags, keeps only the machine tags, and tests them against those patterns.
 */
#include "MachineTag.h"

#include <algorithm>

namespace corvane::sandbox {

namespace {

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsName(std::string_view text) {
  return !text.empty() && IsLetter(text.front()) &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_'; });
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Keeps digits, lower-case letters and every byte of 0x80 or above, so UTF-8 text survives.
// Upper-case ASCII letters are lowered, and everything else, blanks and punctuation included, is
// dropped. Example: "Mr. Camera!" gives "mrcamera".
std::string CleanWord(std::string_view raw) {
  std::string clean;
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
      clean += c;
    } else if (c >= 'A' && c <= 'Z') {
      clean += static_cast<char>(c - 'A' + 'a');
    }
  }
  return clean;
}

}  // namespace

// The namespace ends at the first colon and the predicate at the first '=' after it. The value is
// everything after that '=' and may hold more colons or equals signs. Example: "dc:title=a=b"
// gives dc, title and "a=b"; "1dc:title=x" gives nothing.
std::optional<TMachineTag> MachineTagOf(std::string_view Tag) {
  const auto colon = Tag.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto equals = Tag.find('=', colon);
  if (equals == std::string_view::npos) return std::nullopt;
  const auto ns = Tag.substr(0, colon);
  const auto predicate = Tag.substr(colon + 1, equals - colon - 1);
  if (!IsName(ns) || !IsName(predicate)) return std::nullopt;
  return TMachineTag{std::string(ns), std::string(predicate), std::string(Tag.substr(equals + 1))};
}

std::string CleanTag(std::string_view Raw) {
  const auto machine = MachineTagOf(Raw);
  // A plain tag, or a machine tag whose value cleans to nothing, is cleaned as one word, which
  // drops its ':' and '='.
  if (!machine || CleanWord(machine->Value).empty()) return CleanWord(Raw);
  return Lower(machine->Namespace) + ":" + Lower(machine->Predicate) + "=" +
         CleanWord(machine->Value);
}

// Each double quote toggles quoting and is itself dropped. Unquoted spaces separate tags, and
// empty pieces from repeated spaces are skipped. An unclosed quote runs to the end of the text.
std::vector<std::string> SplitTagList(std::string_view Text) {
  std::vector<std::string> tags;
  std::string current;
  bool quoted = false;
  for (const char c : Text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      if (!current.empty()) tags.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) tags.push_back(current);
  return tags;
}

// Splits on unquoted commas the way SplitTagList splits on spaces, but keeps empty items. Items
// are then trimmed of blanks, and items that are empty or have no colon are skipped. The predicate
// runs to '=' or to the end; a missing value matches any. Example: "*:title=" gives an empty
// namespace, predicate title and an empty value.
TMachineTagQuery::TMachineTagQuery(std::string_view List) {
  std::vector<std::string> items;
  std::string current;
  bool quoted = false;
  for (const char c : List) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      items.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  items.push_back(current);
  for (auto& item : items) {
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    const auto colon = item.find(':');
    if (item.empty() || colon == std::string::npos) continue;
    const auto equals = item.find('=', colon);
    TPattern pattern;
    pattern.Namespace = Lower(item.substr(0, colon));
    pattern.Predicate = Lower(item.substr(
        colon + 1, equals == std::string::npos ? std::string::npos : equals - colon - 1));
    if (equals != std::string::npos) pattern.Value = CleanWord(item.substr(equals + 1));
    // A literal "*" becomes empty, so that Hits treats it as any.
    for (auto* part : {&pattern.Namespace, &pattern.Predicate}) {
      if (*part == "*") part->clear();
    }
    patterns_.push_back(std::move(pattern));
  }
}

// Each empty pattern part matches anything; a set part must equal the tag's part after the same
// lowering or cleaning the pattern received.
bool TMachineTagQuery::Hits(const TPattern& Pattern, const TMachineTag& Tag) {
  return (Pattern.Namespace.empty() || Pattern.Namespace == Lower(Tag.Namespace)) &&
         (Pattern.Predicate.empty() || Pattern.Predicate == Lower(Tag.Predicate)) &&
         (Pattern.Value.empty() || Pattern.Value == CleanWord(Tag.Value));
}

// Tags that are not machine tags are ignored. With no patterns, All gives true and the any case
// gives false, as all_of and any_of do on an empty range.
bool TMachineTagQuery::Matches(const std::vector<std::string>& Tags, bool All) const {
  std::vector<TMachineTag> machine;
  for (const auto& tag : Tags) {
    if (auto parsed = MachineTagOf(tag)) machine.push_back(std::move(*parsed));
  }
  const auto hit = [&](const TPattern& pattern) {
    return std::any_of(machine.begin(), machine.end(),
                       [&](const TMachineTag& tag) { return Hits(pattern, tag); });
  };
  return All ? std::all_of(patterns_.begin(), patterns_.end(), hit)
             : std::any_of(patterns_.begin(), patterns_.end(), hit);
}

}  // namespace corvane::sandbox
