#pragma once

#include <corvane/Corvane.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::app {

// The names that a setting takes, in the order that messages, help and shell
// completion list them.
class TNames {
 public:
  TNames(std::initializer_list<const char*> Names) : names_(Names.begin(), Names.end()) {}
  explicit TNames(std::vector<std::string> Names) : names_(std::move(Names)) {}

  const std::vector<std::string>& List() const { return names_; }
  // The position of Text among the names, spelt exactly. Any other text
  // raises Exception "WHERE takes A, B or C, not 'TEXT'", where Where names
  // the setting as the user gave it: a key of the config file, a variable or
  // an option.
  std::size_t IndexOf(std::string_view Where, std::string_view Text) const;

 private:
  std::vector<std::string> names_;
};

// A setting whose names each stand for a value.
template <class E>
class TChoices {
 public:
  TChoices(std::initializer_list<std::pair<const char*, E>> Choices) : names_(NamesOf(Choices)) {
    for (const auto& Choice : Choices) values_.push_back(Choice.second);
  }

  const TNames& Names() const { return names_; }
  // The value that Text names; any other text raises as TNames::IndexOf says.
  E Parse(std::string_view Where, std::string_view Text) const {
    return values_[names_.IndexOf(Where, Text)];
  }

 private:
  static std::vector<std::string> NamesOf(
      std::initializer_list<std::pair<const char*, E>> Choices) {
    std::vector<std::string> Names;
    for (const auto& Choice : Choices) Names.emplace_back(Choice.first);
    return Names;
  }

  TNames names_;
  std::vector<E> values_;
};

// auth: oauth (the default) or legacy, the frob login.
const TChoices<TFlickrSigning>& AuthChoices();
// text: utf-8 (the default), the service's own, or cp1252, the library's.
const TChoices<TTextMode>& TextChoices();
// The permission levels, read (the default), write and delete; the library
// takes the names themselves.
const TNames& PermsNames();

}  // namespace corvane::app
