// The database-reference table: numbers, lookup, removal, growth and shrink
// of the bucket array, chains with several entries, start-up from the
// image's table, and a shrink that finds no memory.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "support/tables_fixture.h"

namespace vr::test {
namespace {

class MemoryDbrefs : public TablesFixture {};

TEST_F(MemoryDbrefs, InsertLookupRemove) {
  uint32_t n1 = V9003009(0x20000, 0x111, 5);
  EXPECT_EQ(n1, 1u);
  EXPECT_EQ(V9003009(0x20000, 0x999, 9), n1);  // the same address: the same number, unchanged
  EXPECT_EQ(pseudo_word(PSEUDO_DBREF_COUNT), 1u);
  uint32_t owner = 0, value = 0;
  EXPECT_EQ(V9003011(0x20000, &owner, &value), n1);
  EXPECT_EQ(owner, 0x111u);
  EXPECT_EQ(value, 5u);
  owner = value = 77;
  EXPECT_EQ(V9003011(0x30000, &owner, &value), 0u);
  EXPECT_EQ(owner, 77u);  // nothing stored
  V9003012(0x30000);       // no entry: nothing happens
  EXPECT_EQ(pseudo_word(PSEUDO_DBREF_COUNT), 1u);
  V9003012(0x20000);
  EXPECT_EQ(V9003011(0x20000, &owner, &value), 0u);
  // Numbers are never reused.
  EXPECT_EQ(V9003009(0x20000, 0, 0), 2u);
  EXPECT_EQ(pseudo_word(PSEUDO_DBREF_LAST_NUMBER), 2u);
}

TEST_F(MemoryDbrefs, TableDoublesAndHalves) {
  EXPECT_EQ(dbref_bucket_count(), 1u);
  V9003009(0x20000, 0, 0);
  EXPECT_EQ(dbref_bucket_count(), 1u);
  V9003009(0x20010, 0, 0);  // the second insertion doubles the table
  EXPECT_EQ(dbref_bucket_count(), 2u);
  EXPECT_EQ(pseudo_word(PSEUDO_DBREF_BYTE_MASK), 4u);
  V9003012(0x20000);  // one entry in two buckets: halved
  EXPECT_EQ(dbref_bucket_count(), 1u);
  EXPECT_EQ(pseudo_word(PSEUDO_DBREF_BYTE_MASK), 0u);
  uint32_t owner, value;
  EXPECT_EQ(V9003011(0x20010, &owner, &value), 2u);
}

TEST_F(MemoryDbrefs, RandomAddAndRemoveAgreeWithAMap) {
  std::mt19937 rng(11);
  std::map<Addr, std::pair<uint32_t, uint32_t>> model;  // address -> number, value
  uint32_t last = 0;
  int32_t free_start = free_bytes();
  for (int step = 0; step < 6000; ++step) {
    // Addresses collide in low bits so that chains hold several entries.
    Addr a = 0x100000 + 0x10 * (rng() % 600) * 64;
    if (rng() % 3) {
      uint32_t n = V9003009(a, 0, step);
      if (model.count(a)) {
        EXPECT_EQ(n, model[a].first);
      } else {
        EXPECT_EQ(n, ++last);
        model[a] = {n, uint32_t(step)};
      }
    } else {
      V9003012(a);
      model.erase(a);
    }
    ASSERT_EQ(pseudo_word(PSEUDO_DBREF_COUNT), model.size());
    ASSERT_LE(model.size(), dbref_bucket_count());
    if (model.size() * 2 > 1) {
      ASSERT_GT(model.size() * 2, dbref_bucket_count() / 2) << "not shrunk";
    }
  }
  for (auto& [a, nv] : model) {
    uint32_t owner, value;
    EXPECT_EQ(V9003011(a, &owner, &value), nv.first);
    EXPECT_EQ(value, nv.second);
  }
  for (auto& [a, nv] : model) V9003012(a);
  EXPECT_EQ(dbref_bucket_count(), 1u);
  EXPECT_EQ(free_bytes(), free_start);  // every entry and array went back
}

TEST_F(MemoryDbrefs, EntriesBehindOthersInTheirChainAreFoundRemovedAndRelinked) {
  // Four addresses in one bucket of a four-bucket table.
  for (Addr a : {0x200000u, 0x200010u, 0x200020u, 0x200030u}) V9003009(a, 0, 0);
  ASSERT_EQ(dbref_bucket_count(), 4u);
  Addr same[] = {0x300000, 0x300040, 0x300080};
  for (Addr a : same) V9003009(a, 0, a);
  ASSERT_EQ(dbref_bucket_count(), 8u);
  // Bucket 0 holds 0x300080, 0x300000, 0x200000 in that order.
  V9003012(0x300000);  // from the middle of a chain
  uint32_t owner, value;
  EXPECT_EQ(V9003011(0x300080, &owner, &value), 7u);
  EXPECT_EQ(V9003011(0x200000, &owner, &value), 1u);
  EXPECT_EQ(V9003011(0x300040, &owner, &value), 6u);
  EXPECT_EQ(V9003011(0x300000, &owner, &value), 0u);
  for (Addr a : {0x200000u, 0x200010u, 0x200020u}) V9003012(a);  // 3 entries left: halved once
  EXPECT_EQ(dbref_bucket_count(), 4u);
  EXPECT_EQ(V9003011(0x300040, &owner, &value), 6u);
  EXPECT_EQ(V9003011(0x300080, &owner, &value), 7u);
  EXPECT_EQ(V9003011(0x200030, &owner, &value), 4u);
  V9003012(0x300040);  // 2 entries in 4 buckets: halved again, chains appended
  EXPECT_EQ(dbref_bucket_count(), 2u);
  EXPECT_EQ(V9003011(0x300080, &owner, &value), 7u);
  EXPECT_EQ(V9003011(0x200030, &owner, &value), 4u);
}

TEST_F(MemoryDbrefs, AddDbrefAsksForTheClauseOwner) {
  set_clause_owner_lookup([](Addr object) -> Addr { return object == 0x50000 ? 0x51234 : 0; });
  add_dbref(0x50000, 1);
  add_dbref(0x60000, 2);
  uint32_t owner, value;
  V9003011(0x50000, &owner, &value);
  EXPECT_EQ(owner, 0x51234u);
  V9003011(0x60000, &owner, &value);
  EXPECT_EQ(owner, 0u);
}

TEST_F(MemoryDbrefs, StartUpFromTheImageTable) {
  struct Case {
    uint32_t count;
  } cases[] = {{0}, {3}};
  for (const Case& c : cases) {
    uint32_t bytes = 4 + 8 * c.count;
    Addr table = raw_get_space(bytes);
    word(table) = c.count;
    for (uint32_t i = 0; i < c.count; ++i) {
      word(table + 4 + 8 * i) = 0x70000 + 0x10 * i;
      word(table + 8 + 8 * i) = 100 + i;
    }
    int32_t free_before = free_bytes();
    init_dbrefs(table);
    EXPECT_EQ(pseudo_word(PSEUDO_DBREF_LAST_NUMBER), c.count);
    for (uint32_t i = 0; i < c.count; ++i) {
      uint32_t owner, value;
      EXPECT_EQ(V9003011(0x70000 + 0x10 * i, &owner, &value), i + 1);
      EXPECT_EQ(value, 100 + i);
    }
    if (c.count == 0) {
      EXPECT_EQ(dbref_bucket_count(), 1u);
      EXPECT_EQ(free_bytes(), free_before);  // the 4 bytes of the count: given back, the new array taken
    }
    EXPECT_EQ(check_heap_consistency(), 1);
  }
}

TEST_F(MemoryDbrefs, ShrinkWithoutMemoryKeepsTheTableAndLosesNoEntry) {
  for (Addr a = 0x400000; a < 0x400000 + 0x10 * 16; a += 0x10) V9003009(a, 0, 0);
  ASSERT_EQ(dbref_bucket_count(), 16u);
  // Leave the heap without a free block and without room to grow: freed
  // 20-byte entries cannot hold the 32-byte array of a shrink.
  recorder().budget = 0;
  for (uint32_t size = 0x100000; size >= 4; size /= 2)
    while (get_memory(size, 4, 0, 0) != HEAP_END) {
    }
  for (Addr a = 0x400000; a < 0x400000 + 0x10 * 8; a += 0x10) {
    int32_t before = free_bytes();
    V9003012(a);
    EXPECT_EQ(free_bytes(), before + int32_t(sizeof(DbrefEntry))) << a;  // the entry came back
  }
  EXPECT_EQ(dbref_bucket_count(), 16u);  // no shrink
  uint32_t owner, value;
  for (Addr a = 0x400080; a < 0x400000 + 0x10 * 16; a += 0x10) EXPECT_NE(V9003011(a, &owner, &value), 0u);
  EXPECT_EQ(pseudo_word(PSEUDO_DBREF_COUNT), 8u);
  EXPECT_EQ(check_heap_consistency(), 1);
  // With memory again, the next removal shrinks.
  recorder().budget = UINT64_MAX;
  V9003012(0x400080);
  EXPECT_EQ(dbref_bucket_count(), 8u);
}

}  // namespace
}  // namespace vr::test
