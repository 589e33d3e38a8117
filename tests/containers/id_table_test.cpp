// The id table: lookups, growth, and erasing with the following entries shifted back.
#include "containers/id_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace korvelan::graph {
namespace {

using Ids = std::vector<int64_t>;

TEST(IdTable, InsertFindAndGrowth) {
  IdTable table;
  EXPECT_EQ(table.Find(0), kNoIndex);
  const Ids ids = {0, -1, INT64_MIN, INT64_MAX, 1LL << 40, 17};
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_TRUE(table.Insert(ids[i], uint32_t(i)));
  for (int64_t i = 0; i < 10000; ++i) EXPECT_TRUE(table.Insert(1000 + i * 64, uint32_t(i)));
  EXPECT_FALSE(table.Insert(17, 99));
  EXPECT_EQ(table.Size(), ids.size() + 10000);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(table.Find(ids[i]), i);
  for (int64_t i = 0; i < 10000; ++i) ASSERT_EQ(table.Find(1000 + i * 64), uint32_t(i));
  EXPECT_EQ(table.Find(1001), kNoIndex);
}

TEST(IdTable, EraseAndClear) {
  IdTable table;
  EXPECT_FALSE(table.Erase(3)) << "empty table";
  ASSERT_TRUE(table.Insert(3, 30));
  ASSERT_TRUE(table.Insert(4, 40));
  EXPECT_FALSE(table.Erase(5));
  EXPECT_TRUE(table.Erase(3));
  EXPECT_FALSE(table.Erase(3));
  EXPECT_EQ(table.Find(3), kNoIndex);
  EXPECT_EQ(table.Find(4), 40u);
  EXPECT_TRUE(table.Insert(3, 31)) << "an erased id can come back";
  EXPECT_EQ(table.Find(3), 31u);
  table.Clear();
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_EQ(table.Find(4), kNoIndex);
  EXPECT_TRUE(table.Insert(4, 41));
  EXPECT_EQ(table.Find(4), 41u);
}

// Erasing in a table full of collisions and wrapped runs, against a model: every entry stays
// reachable after the entries before it are erased.
TEST(IdTable, RandomInsertsAndErasesMatchAModel) {
  std::mt19937_64 rng(77);
  // Ids close together keep the table a plain array; ids all over the range make it a hash
  // table; ids around both ends of the range and ids drawn from a growing range make it change
  // form as it goes.
  const struct {
    const char* name;
    int64_t (*pick)(std::mt19937_64&, int step);
  } cases[] = {
      {"dense", [](std::mt19937_64& r, int) { return static_cast<int64_t>(r() % 81) - 40; }},
      {"sparse", [](std::mt19937_64& r, int) { return static_cast<int64_t>(r()); }},
      {"both ends",
       [](std::mt19937_64& r, int) {
         const int64_t near = static_cast<int64_t>(r() % 50);
         return r() % 2 == 0 ? INT64_MIN + near : INT64_MAX - near;
       }},
      {"top end",
       [](std::mt19937_64& r, int) { return INT64_MAX - static_cast<int64_t>(r() % 2000); }},
      {"growing",
       [](std::mt19937_64& r, int step) {
         return static_cast<int64_t>(r() % (step / 8 + 1)) * (step % 5000 < 2500 ? 1 : 97);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdTable table;
    std::map<int64_t, uint32_t> model;
    for (int step = 0; step < 60000; ++step) {
      const int64_t id = c.pick(rng, step);
      if (rng() % 3 == 0) {
        ASSERT_EQ(table.Erase(id), model.erase(id) == 1) << step;
      } else {
        const uint32_t value = static_cast<uint32_t>(step);
        ASSERT_EQ(table.Insert(id, value), model.emplace(id, value).second) << step;
      }
      ASSERT_EQ(table.Size(), model.size());
      if (step % 997 == 0) {
        for (const auto& [k, v] : model) ASSERT_EQ(table.Find(k), v) << step;
      }
    }
    for (const auto& [k, v] : model) ASSERT_EQ(table.Find(k), v);
  }
}

// The inverse of `odd` modulo 2^64 (Newton's iteration doubles the correct low bits each step).
uint64_t Inverse(uint64_t odd) {
  uint64_t inverse = odd;
  for (int i = 0; i < 6; ++i) inverse *= 2 - odd * inverse;
  return inverse;
}

// The ids x / G for the golden-ratio multiplier G, which a fixed multiply-shift hash with G sends
// all to slot 0, making every insertion and lookup walk past all the others.
std::vector<int64_t> CraftedIds(int64_t count) {
  const uint64_t inverse = Inverse(0x9E3779B97F4A7C15ull);
  std::vector<int64_t> ids;
  for (int64_t x = 1; x <= count; ++x) ids.push_back(static_cast<int64_t>(x * inverse));
  return ids;
}

TEST(IdTable, CraftedIdsSpreadOverTheSlots) {
  ASSERT_EQ(CraftedIds(1)[0] * 0x9E3779B97F4A7C15ull, 1u);
  IdTable table;
  const std::vector<int64_t> ids = CraftedIds(20000);
  for (size_t i = 0; i < ids.size(); ++i) ASSERT_TRUE(table.Insert(ids[i], uint32_t(i)));
  // At most half full, a lookup reads a few slots; 20,000 when the ids share one home.
  EXPECT_LT(table.LongestProbe(), 200u);
  for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(table.Find(ids[i]), uint32_t(i));
}

TEST(IdTable, EveryTableDrawsItsOwnMultiplier) {
  EXPECT_NE(NewHashMultiplier(), NewHashMultiplier());
  EXPECT_EQ(NewHashMultiplier() & 1, 1u);
}

}  // namespace
}  // namespace korvelan::graph
