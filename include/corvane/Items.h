#pragma once

#include <memory>
#include <string>
#include <vector>

#include <corvane/Exception.h>

namespace corvane {

// An ordered list that owns its items; indexes count from 0.
template <class T>
class TItems {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError for an index outside 0..Count()-1.
  T& operator[](int index) const {
    if (index < 0 || index >= Count()) {
      throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
    return *items_[static_cast<std::size_t>(index)];
  }
  T& Add(std::unique_ptr<T> item) { return *items_.emplace_back(std::move(item)); }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace corvane
