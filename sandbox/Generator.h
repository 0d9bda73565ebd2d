#pragma once

#include <cstdint>

#include "DataSet.h"

namespace corvane::sandbox {

// An account made up for tests and benchmarks, the same in every run.
struct TGeneratedAccount {
  int Photos = 0;                // how many; 0: none
  int Videos = -1;               // how many of them are videos; -1: one in ten
  std::uint64_t PhotoBytes = 0;  // each photo original's size; 0: 2 to 8 KB
  std::uint64_t VideoBytes = 0;  // each video original's size; 0: 8 to 16 KB
};

// Adds the account's photos and albums to the first user of Data. Raises
// std::invalid_argument for numbers out of range.
void AddGeneratedAccount(TDataSet& Data, const TGeneratedAccount& Account);

}  // namespace corvane::sandbox
