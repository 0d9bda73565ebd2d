#pragma once

#include <corvane/Exception.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// An ordered list that owns its items and frees them with itself or at Clear;
// indexes count from 0. An item keeps its address for as long as the list
// holds it. A const list hands out its items const.
template <class T>
class TItems {
  using TSlots = std::vector<T*>;

  // Walks the list in order and hands out the items themselves.
  template <class Item>
  class TIterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = Item*;
    using reference = Item&;

    TIterator() = default;
    explicit TIterator(typename TSlots::const_iterator slot) : slot_(slot) {}
    Item& operator*() const { return **slot_; }
    Item* operator->() const { return *slot_; }
    TIterator& operator++() {
      ++slot_;
      return *this;
    }
    TIterator operator++(int) {
      TIterator before = *this;
      ++slot_;
      return before;
    }
    bool operator==(const TIterator&) const = default;

   private:
    typename TSlots::const_iterator slot_{};
  };

 public:
  using iterator = TIterator<T>;
  using const_iterator = TIterator<const T>;

  TItems() = default;
  TItems(const TItems&) = delete;
  TItems& operator=(const TItems&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  // Raise EListError for an index outside 0..Count()-1.
  T& operator[](int index) { return *items_[Checked(index)]; }
  const T& operator[](int index) const { return *items_[Checked(index)]; }

  iterator begin() { return iterator(items_.begin()); }
  iterator end() { return iterator(items_.end()); }
  const_iterator begin() const { return const_iterator(items_.begin()); }
  const_iterator end() const { return const_iterator(items_.end()); }

  // Takes an item made elsewhere.
  T& Add(std::unique_ptr<T> item) {
    MakeRoom(items_);
    adopted_.push_back(std::move(item));
    items_.push_back(adopted_.back().get());
    return *items_.back();
  }
  // Makes an item in the list's own storage.
  template <class... Args>
  T& Emplace(Args&&... args) {
    MakeRoom(items_);
    if (chunks_.empty() || chunks_.back()->Full()) AddChunk();
    items_.push_back(&chunks_.back()->Emplace(std::forward<Args>(args)...));
    return *items_.back();
  }
  void Clear() {
    items_.clear();
    chunks_.clear();
    adopted_.clear();
  }

 private:
  // Room for the items that Emplace makes, a few to a chunk, so that a long
  // list costs a few allocations rather than one per item.
  class TChunk {
   public:
    explicit TChunk(std::size_t capacity)
        : data_(std::allocator<T>().allocate(capacity)), capacity_(capacity) {}
    ~TChunk() {
      std::destroy_n(data_, size_);
      std::allocator<T>().deallocate(data_, capacity_);
    }
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;

    std::size_t Capacity() const { return capacity_; }
    bool Full() const { return size_ == capacity_; }
    template <class... Args>
    T& Emplace(Args&&... args) {
      T* item = std::construct_at(data_ + size_, std::forward<Args>(args)...);
      ++size_;
      return *item;
    }

   private:
    T* data_;
    std::size_t capacity_;
    std::size_t size_ = 0;
  };

  std::size_t Checked(int index) const {
    if (index < 0 || index >= Count()) {
      throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
    return static_cast<std::size_t>(index);
  }

  // Room for one more, so that the push_back after it cannot throw.
  static void MakeRoom(TSlots& list) {
    if (list.size() == list.capacity()) list.reserve(std::max<std::size_t>(8, list.size() * 2));
  }

  // Chunks double from a few items up to about 32 KB: a short list stays
  // small, and a long one is a few dozen allocations.
  void AddChunk() {
    constexpr std::size_t kFirst = 4;
    constexpr std::size_t kLargest = std::max<std::size_t>(kFirst, (32 << 10) / sizeof(T));
    const std::size_t capacity =
        chunks_.empty() ? kFirst : std::min(chunks_.back()->Capacity() * 2, kLargest);
    chunks_.push_back(std::make_unique<TChunk>(capacity));
  }

  TSlots items_;  // in list order: into chunks_ or adopted_
  std::vector<std::unique_ptr<TChunk>> chunks_;
  std::vector<std::unique_ptr<T>> adopted_;
};

}  // namespace corvane
