/*
 * Tests TItems, a list that owns each of its items separately. Items passed in by Add or built in
 * place by Emplace keep their addresses and order as the list grows. Indexing outside 0 to Count()
 * - 1 raises EListError, and Clear destroys every item and leaves the list usable. A failed
 * construction leaves the count unchanged. TCounted keeps a shared count of live objects, so a
 * test can check that every item was destroyed once.
 */
#include <corvane/Items.h>
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace corvane {
namespace {

// Counts the items alive, so that a test sees each destroyed exactly once.
struct TCounted {
  explicit TCounted(int value, int& alive) : Value(value), Alive(alive) { ++Alive; }
  ~TCounted() { --Alive; }
  // With copying deleted, any attempt by TItems to copy an item would fail to compile.
  TCounted(const TCounted&) = delete;
  TCounted& operator=(const TCounted&) = delete;
  int Value;
  std::string Padding = std::string(40, 'x');  // on the heap: leaks show under ASan
  int& Alive;
};

TEST(ItemsTest, ItemsKeepTheirAddressesAndOrderWhileTheListGrows) {
  int alive = 0;
  {
    TItems<TCounted> items;
    std::vector<const TCounted*> addresses;
    // Two thousand items make the list grow many times, so any item that moved would show as a
    // changed address.
    for (int i = 0; i < 2000; ++i) {
      // Items made elsewhere and in place, interleaved.
      TCounted& item =
          i % 7 == 3 ? items.Add(std::make_unique<TCounted>(i, alive)) : items.Emplace(i, alive);
      addresses.push_back(&item);
    }
    ASSERT_EQ(items.Count(), 2000);
    EXPECT_EQ(alive, 2000);
    for (int i = 0; i < items.Count(); ++i) {
      EXPECT_EQ(&items[i], addresses[static_cast<std::size_t>(i)]);
      EXPECT_EQ(items[i].Value, i);
    }
    EXPECT_THROW(items[2000], EListError);
    EXPECT_THROW(items[-1], EListError);

    items.Clear();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(items.Count(), 0);
    EXPECT_THROW(items[0], EListError);

    // Filled again after Clear.
    for (int i = 0; i < 100; ++i) items.Emplace(i, alive);
    EXPECT_EQ(items[99].Value, 99);
  }
  EXPECT_EQ(alive, 0);
}

TEST(ItemsTest, AnItemThatFailsToBeMadeLeavesTheListAsItWas) {
  struct TThrowing {
    explicit TThrowing(bool fail) {
      if (fail) throw std::runtime_error("cannot make the item");
    }
  };
  TItems<TThrowing> items;
  items.Emplace(false);
  // The throwing constructor must not leave a half-added entry behind.
  EXPECT_THROW(items.Emplace(true), std::runtime_error);
  EXPECT_EQ(items.Count(), 1);
  items.Emplace(false);
  EXPECT_EQ(items.Count(), 2);
}

// Items built on a worker thread are destroyed by reset on the test thread, and the count of live
// objects must return to zero.
TEST(ItemsTest, AListMadeOnOneThreadIsFreedOnAnother) {
  int alive = 0;
  auto items = std::make_unique<TItems<TCounted>>();
  std::thread([&] {
    for (int i = 0; i < 500; ++i) items->Emplace(i, alive);
  }).join();
  EXPECT_EQ(items->Count(), 500);
  EXPECT_EQ((*items)[499].Value, 499);
  items.reset();
  EXPECT_EQ(alive, 0);
}

// A const list hands out const items; range-for walks them in order, and a
// non-const walk reaches the items themselves.
TEST(ItemsTest, RangeForAndConstAccessSeeTheSameItems) {
  int alive = 0;
  TItems<TCounted> items;
  for (int i = 0; i < 5; ++i) items.Emplace(i, alive);
  // A non-const range-for yields references, so the multiply changes the stored items to 0, 10,
  // 20, 30 and 40.
  for (TCounted& item : items) item.Value *= 10;

  const TItems<TCounted>& view = items;
  static_assert(std::is_same_v<decltype(view[0]), const TCounted&>);
  static_assert(std::is_same_v<decltype(*view.begin()), const TCounted&>);
  std::vector<int> seen;
  for (const TCounted& item : view) seen.push_back(item.Value);
  EXPECT_EQ(seen, (std::vector<int>{0, 10, 20, 30, 40}));
  EXPECT_EQ(&view[4], &*std::next(view.begin(), 4));
  EXPECT_THROW(view[5], EListError);

  TItems<TCounted> empty;
  EXPECT_EQ(empty.begin(), empty.end());
}

}  // namespace
}  // namespace corvane
