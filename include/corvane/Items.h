#pragma once

#include <corvane/Exception.h>
#include <corvane/Export.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace corvane {

namespace detail {
// Storage for items, kept for the next list of this thread once a list is
// done with it, so that reading one answer after another does not hand the
// memory back to the system and fault it in again each time.
CORVANE_API void* TakeItemBlock(std::size_t bytes);
CORVANE_API void GiveItemBlock(void* block, std::size_t bytes) noexcept;

// A block whose first Live items a finished list left alive.
struct TLiveBlock {
  void* Data;
  std::size_t Capacity;
  std::size_t Live;
  void (*Destroy)(void* data, std::size_t live) noexcept;
};
// Blocks of items of one type kept alive for the next list of this thread,
// which renews the items rather than making them anew, so that their strings
// keep their memory. Take returns false when none is kept.
CORVANE_API bool TakeLiveBlock(const std::type_info& type, TLiveBlock& block);
CORVANE_API void GiveLiveBlock(const std::type_info& type, const TLiveBlock& block) noexcept;
}  // namespace detail

// A type whose items lists keep alive between lists says so here; it then
// offers a private Renew, which takes Emplace's arguments and leaves the item
// as a new one made from them would be.
template <class T>
inline constexpr bool kRenewedItems = false;

// An ordered list that owns its items; indexes count from 0. An item keeps its
// address for as long as the list holds it. Items made by Emplace share blocks
// of storage, so a long list costs a few allocations rather than one per item;
// for a type in kRenewedItems a cleared list leaves those items alive for the
// next list of the thread to renew.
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
    T* item = block.Data + block.Used;
    if constexpr (kRenewedItems<T>) {
      if (block.Used < block.Live) {
        item->Renew(std::forward<Args>(args)...);
        ++block.Used;
        items_.push_back(item);
        return *item;
      }
    }
    std::construct_at(item, std::forward<Args>(args)...);
    block.Live = ++block.Used;
    items_.push_back(item);
    return *item;
  }
  void Clear() {
    for (TBlock& block : blocks_) {
      if constexpr (kRenewedItems<T>) {
        detail::GiveLiveBlock(typeid(T), {block.Data, block.Capacity, block.Live, &Destroy});
      } else {
        std::destroy_n(block.Data, block.Live);
        detail::GiveItemBlock(block.Data, block.Capacity * sizeof(T));
      }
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
    std::size_t Used;  // items of the list
    std::size_t Live;  // items alive: those and any renewable ones after them
  };

  static void Destroy(void* data, std::size_t live) noexcept {
    std::destroy_n(static_cast<T*>(data), live);
  }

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
    if constexpr (kRenewedItems<T>) {
      detail::TLiveBlock kept;
      if (detail::TakeLiveBlock(typeid(T), kept)) {
        blocks_.push_back({static_cast<T*>(kept.Data), kept.Capacity, 0, kept.Live});
        return;
      }
    }
    void* data = detail::TakeItemBlock(capacity * sizeof(T));
    blocks_.push_back({static_cast<T*>(data), capacity, 0, 0});
  }

  std::vector<T*> items_;
  std::vector<TBlock> blocks_;
  std::vector<T*> adopted_;
};

}  // namespace corvane
