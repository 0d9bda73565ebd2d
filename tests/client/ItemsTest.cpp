#include <corvane/Items.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvane {
namespace {

// Counts the items alive, so that a test sees each destroyed exactly once.
struct TCounted {
  explicit TCounted(int value, int& alive) : Value(value), Alive(alive) { ++Alive; }
  ~TCounted() { --Alive; }
  TCounted(const TCounted&) = delete;
  TCounted& operator=(const TCounted&) = delete;
  int Value;
  std::string Padding = std::string(40, 'x');  // on the heap: leaks show under ASan
  int& Alive;
};

// Counts like TCounted, and lists keep its items alive for renewal.
struct TRenewed {
  TRenewed(int value, int& alive) : Value(value), Alive(&alive) { ++alive; }
  ~TRenewed() { --*Alive; }
  TRenewed(const TRenewed&) = delete;
  TRenewed& operator=(const TRenewed&) = delete;
  void Renew(int value, int& alive) {
    --*Alive;
    Value = value;
    Alive = &alive;
    ++alive;
    ++Renewals;
  }
  int Value;
  int* Alive;
  int Renewals = 0;
  std::string Padding = std::string(40, 'x');
};

}  // namespace

template <>
inline constexpr bool kRenewedItems<TRenewed> = true;

namespace {

TEST(ItemsTest, ItemsKeepTheirAddressesAndOrderWhileTheListGrows) {
  int alive = 0;
  {
    TItems<TCounted> items;
    std::vector<const TCounted*> addresses;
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

    // Filled again after Clear, with storage that earlier lists gave back.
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
  EXPECT_THROW(items.Emplace(true), std::runtime_error);
  EXPECT_EQ(items.Count(), 1);
  items.Emplace(false);
  EXPECT_EQ(items.Count(), 2);
}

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

// Renewed items count as alive under the list that renewed them; the thread
// keeps the rest, and by its end every item has died exactly once.
TEST(ItemsTest, ALaterListRenewsTheItemsAnEarlierListLeftAndEachDiesOnce) {
  int kept = 0;
  int alive = 0;
  std::thread([&] {
    {
      TItems<TRenewed> earlier;
      for (int i = 0; i < 300; ++i) earlier.Emplace(i, kept);
    }
    EXPECT_EQ(kept, 300);
    TItems<TRenewed> items;
    int renewals = 0;
    for (int i = 0; i < 500; ++i) {
      TRenewed& item = items.Emplace(1000 + i, alive);
      EXPECT_EQ(item.Value, 1000 + i);
      EXPECT_EQ(item.Alive, &alive);
      renewals += item.Renewals;
    }
    // Those the later list took, as far as it needed them; the rest stay kept.
    EXPECT_GT(renewals, 0);
    EXPECT_EQ(kept + renewals, 300);
    EXPECT_EQ(alive, 500);
    for (int i = 0; i < items.Count(); ++i) EXPECT_EQ(items[i].Value, 1000 + i);

    // What the thread keeps is bounded.
    items.Clear();
    TItems<TRenewed> large;
    for (int i = 0; i < 20000; ++i) large.Emplace(i, alive);
    large.Clear();
    EXPECT_LT(alive, 20000);
  }).join();
  EXPECT_EQ(kept, 0);
  EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace corvane
