#include <corvane/Items.h>

#include <new>
#include <typeinfo>
#include <vector>

namespace corvane::detail {

namespace {

// What a thread keeps: enough for a few long lists, beyond which blocks go
// back to the allocator.
constexpr std::size_t kKeptBytes = 4 << 20;

// Set once this thread's cache is destroyed; lists that outlive it (a static
// list at exit) then use the allocator directly. Trivially destructible, so
// it can still be read at that point.
thread_local bool cacheGone = false;

class TBlockCache {
 public:
  TBlockCache() = default;
  TBlockCache(const TBlockCache&) = delete;
  TBlockCache& operator=(const TBlockCache&) = delete;
  ~TBlockCache() {
    for (const TBlock& block : blocks_) ::operator delete(block.Data);
    cacheGone = true;
  }

  void* Take(std::size_t bytes) {
    for (std::size_t i = blocks_.size(); i-- > 0;) {
      if (blocks_[i].Bytes != bytes) continue;
      void* data = blocks_[i].Data;
      blocks_[i] = blocks_.back();
      blocks_.pop_back();
      keptBytes_ -= bytes;
      return data;
    }
    return ::operator new(bytes);
  }

  void Give(void* data, std::size_t bytes) noexcept {
    if (keptBytes_ + bytes > kKeptBytes || blocks_.size() == blocks_.capacity()) {
      ::operator delete(data);
      return;
    }
    blocks_.push_back({data, bytes});
    keptBytes_ += bytes;
  }

 private:
  struct TBlock {
    void* Data;
    std::size_t Bytes;
  };
  // Reserved up front, so that giving a block back never allocates.
  std::vector<TBlock> blocks_ = [] {
    std::vector<TBlock> blocks;
    blocks.reserve(256);
    return blocks;
  }();
  std::size_t keptBytes_ = 0;
};

thread_local TBlockCache cache;

thread_local bool liveCacheGone = false;

class TLiveCache {
 public:
  TLiveCache() = default;
  TLiveCache(const TLiveCache&) = delete;
  TLiveCache& operator=(const TLiveCache&) = delete;
  ~TLiveCache() {
    for (const TEntry& entry : blocks_) Free(entry.Block);
    liveCacheGone = true;
  }

  bool Take(const std::type_info& type, TLiveBlock& block) {
    for (std::size_t i = blocks_.size(); i-- > 0;) {
      if (*blocks_[i].Type != type) continue;
      block = blocks_[i].Block;
      keptItems_ -= block.Capacity;
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
    return false;
  }

  void Give(const std::type_info& type, const TLiveBlock& block) noexcept {
    if (keptItems_ + block.Capacity > kKeptItems || blocks_.size() == blocks_.capacity()) {
      Free(block);
      return;
    }
    blocks_.push_back({&type, block});
    keptItems_ += block.Capacity;
  }

  static void Free(const TLiveBlock& block) noexcept {
    block.Destroy(block.Data, block.Live);
    ::operator delete(block.Data);
  }

 private:
  // Items, not bytes: what they hold on the heap counts too.
  static constexpr std::size_t kKeptItems = 4096;

  struct TEntry {
    const std::type_info* Type;
    TLiveBlock Block;
  };
  std::vector<TEntry> blocks_ = [] {
    std::vector<TEntry> blocks;
    blocks.reserve(256);
    return blocks;
  }();
  std::size_t keptItems_ = 0;
};

thread_local TLiveCache liveCache;

}  // namespace

void* TakeItemBlock(std::size_t bytes) {
  return cacheGone ? ::operator new(bytes) : cache.Take(bytes);
}

bool TakeLiveBlock(const std::type_info& type, TLiveBlock& block) {
  return !liveCacheGone && liveCache.Take(type, block);
}

void GiveLiveBlock(const std::type_info& type, const TLiveBlock& block) noexcept {
  if (liveCacheGone) {
    TLiveCache::Free(block);
  } else {
    liveCache.Give(type, block);
  }
}

void GiveItemBlock(void* block, std::size_t bytes) noexcept {
  if (cacheGone) {
    ::operator delete(block);
  } else {
    cache.Give(block, bytes);
  }
}

}  // namespace corvane::detail
