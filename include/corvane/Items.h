#pragma once

#include <corvane/Exception.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

namespace detail {
// Storage for items, kept for the next list of this thread once a list is
// done with it, so that reading one answer after another does not hand the
// memory back to the system and fault it in again each time.
void* TakeItemBlock(std::size_t bytes);
void GiveItemBlock(void* block, std::size_t bytes) noexcept;
}  // namespace detail

// An ordered list that owns its items; indexes count from 0. An item keeps its
// address for as long as the list holds it. Items made by Emplace share blocks
// of storage, so a long list costs a few allocations rather than one per item.
template <class T>
class TItems {
 public:
  TItems() = default;
  TItems(const TItems&) = delete;
  TItems& operator=(const TItems&) = delete;
  ~TItems() { Clear(); }

  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError for an index outside 0..Count()-1.
  T& operator[](int index) const {
    if (index < 0 || index >= Count()) {
      throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
    return *items_[static_cast<std::size_t>(index)];
  }
  // Takes an item made elsewhere.
  T& Add(std::unique_ptr<T> item) {
    MakeRoom(items_);
    MakeRoom(adopted_);
    T* added = item.release();
    adopted_.push_back(added);
    items_.push_back(added);
    return *added;
  }
  // Makes an item in the list's own storage.
  template <class... Args>
  T& Emplace(Args&&... args) {
    MakeRoom(items_);
    if (blocks_.empty() || blocks_.back().Used == blocks_.back().Capacity) AddBlock();
    TBlock& block = blocks_.back();
    T* item = std::construct_at(block.Data + block.Used, std::forward<Args>(args)...);
    ++block.Used;
    items_.push_back(item);
    return *item;
  }
  void Clear() {
    for (TBlock& block : blocks_) {
      std::destroy_n(block.Data, block.Used);
      detail::GiveItemBlock(block.Data, block.Capacity * sizeof(T));
    }
    blocks_.clear();
    for (T* item : adopted_) std::default_delete<T>()(item);
    adopted_.clear();
    items_.clear();
  }

 private:
  struct TBlock {
    T* Data;
    std::size_t Capacity;
    std::size_t Used;
  };

  // Room for one more, so that the push_back after it cannot throw.
  template <class V>
  static void MakeRoom(std::vector<V>& v) {
    if (v.size() == v.capacity()) v.reserve(std::max<std::size_t>(8, v.capacity() * 2));
  }

  // Blocks double from a few items up to about 32 KB, so a short list stays
  // small and a long one stays clear of the allocator's separately mapped
  // sizes.
  void AddBlock() {
    constexpr std::size_t kFirst = 4;
    constexpr std::size_t kLargest = std::max<std::size_t>(kFirst, (32 << 10) / sizeof(T));
    const std::size_t capacity =
        blocks_.empty() ? kFirst : std::min(blocks_.back().Capacity * 2, kLargest);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    MakeRoom(blocks_);
    void* data = detail::TakeItemBlock(capacity * sizeof(T));
    blocks_.push_back({static_cast<T*>(data), capacity, 0});
  }

  std::vector<T*> items_;
  std::vector<TBlock> blocks_;
  std::vector<T*> adopted_;
};

}  // namespace corvane
