// The arena's big-memory functions: reserve, commit, release, exhaustion and
// refused releases.
#include <gtest/gtest.h>

#include <vector>

#include "vr/arena.h"
#include "vr/libvr.h"

using namespace vr;

TEST(BigMem, ChunksAreAlignedCommittedAndInRange) {
  uint32_t got = 0;
  Addr base = VU_alloc_init_mem(100000, 0x10000, &got);
  ASSERT_NE(base, 0u);
  EXPECT_GE(base, ARENA_FIRST);
  EXPECT_EQ(base % 0x10000, 0u);
  EXPECT_GE(got, 100000u);
  EXPECT_EQ(got % 0x10000, 0u);
  EXPECT_LE(uint64_t(base) + got, ARENA_END);
  // Committed: every byte can be written and read back.
  for (uint32_t off = 0; off < got; off += 4096) word(base + off) = off ^ 0xA5A5A5A5;
  for (uint32_t off = 0; off < got; off += 4096) EXPECT_EQ(word(base + off), off ^ 0xA5A5A5A5);
  EXPECT_EQ(VU_free_mem(base, got), 1);
}

TEST(BigMem, LargerAlignmentsAreHonoured) {
  uint32_t got1 = 0, got2 = 0;
  Addr small = VU_alloc_mem(0x10000, 0x10000, &got1);
  Addr big = VU_alloc_mem(0x10000, 0x100000, &got2);
  ASSERT_NE(small, 0u);
  ASSERT_NE(big, 0u);
  EXPECT_EQ(big % 0x100000, 0u);
  EXPECT_EQ(VU_free_mem(small, got1), 1);
  EXPECT_EQ(VU_free_mem(big, got2), 1);
  uint32_t got3 = 0;
  EXPECT_EQ(VU_alloc_mem(0x10000, 0x30000, &got3), 0u);  // not a power of two
}

TEST(BigMem, ReleasedRangesAreReused) {
  uint32_t got = 0, again = 0;
  Addr first = VU_alloc_mem(0x20000, 0x10000, &got);
  ASSERT_NE(first, 0u);
  uint64_t before = vu_arena_in_use();
  EXPECT_EQ(VU_free_mem(first, got), 1);
  EXPECT_EQ(vu_arena_in_use(), before - got);
  Addr second = VU_alloc_mem(0x20000, 0x10000, &again);
  EXPECT_EQ(second, first);  // lowest fit
  // Released pages come back zeroed.
  EXPECT_EQ(word(second), 0u);
  EXPECT_EQ(VU_free_mem(second, again), 1);
}

TEST(BigMem, BadReleasesAreRefused) {
  uint32_t got = 0;
  Addr base = VU_alloc_mem(0x20000, 0x10000, &got);
  ASSERT_NE(base, 0u);
  word(base) = 1234;
  struct Case {
    uint32_t base, size;
  } bad[] = {
      {base, got - 0x10000},  // wrong size
      {base + 0x10000, 0x10000},  // inside the chunk
      {0, got},               // never handed out
      {0x7FFF0000, 0x10000},  // never handed out
  };
  for (const auto& c : bad) EXPECT_EQ(VU_free_mem(c.base, c.size), 0) << std::hex << c.base;
  EXPECT_EQ(word(base), 1234u);  // a refused release leaves the chunk intact
  EXPECT_EQ(VU_free_mem(base, got), 1);
  EXPECT_EQ(VU_free_mem(base, got), 0);  // twice
}

TEST(BigMem, ExhaustionAnswersZero) {
  uint32_t got = 0x12345;
  // The whole usable range can be had once, when nothing else holds a chunk.
  if (vu_arena_in_use() == 0) {
    Addr all = VU_alloc_mem(0x80000000u - 0x10000, 0x10000, &got);
    EXPECT_EQ(all, ARENA_FIRST);
    if (all) {
      EXPECT_EQ(VU_free_mem(all, got), 1);
    }
  }
  EXPECT_EQ(VU_alloc_mem(0x80000000u - 0x10000 + 1, 0x10000, &got), 0u);
  EXPECT_EQ(VU_alloc_mem(0xFFFFFFFFu, 0x10000, &got), 0u);
  EXPECT_EQ(VU_alloc_mem(0, 0x10000, &got), 0u);
  // Fill the whole arena with large chunks, then ask once more.
  std::vector<std::pair<Addr, uint32_t>> taken;
  for (;;) {
    uint32_t g = 0;
    Addr a = VU_alloc_mem(0x8000000, 0x10000, &g);  // 128 MB, never touched
    if (!a) break;
    taken.emplace_back(a, g);
  }
  EXPECT_GE(taken.size(), 14u);
  for (;;) {
    uint32_t g = 0;
    Addr a = VU_alloc_mem(0x10000, 0x10000, &g);
    if (!a) break;
    taken.emplace_back(a, g);
  }
  EXPECT_EQ(VU_alloc_mem(0x10000, 0x10000, &got), 0u);
  for (auto [a, g] : taken) EXPECT_EQ(VU_free_mem(a, g), 1);
  Addr again = VU_alloc_mem(0x10000, 0x10000, &got);
  EXPECT_NE(again, 0u);
  EXPECT_EQ(VU_free_mem(again, got), 1);
}

// A chunk claimed at a fixed place (a linked image's sections) is handed out
// exactly there, only while the whole range is free, and goes back like any
// other chunk.
TEST(BigMem, ChunkAtAFixedPlace) {
  uint32_t got = 0;
  const Addr base = 0x7F000000;  // high, away from what other tests hold
  ASSERT_EQ(VU_alloc_mem_at(base, 0x18000, &got), base);
  EXPECT_EQ(got, 0x20000u);
  word(base + got - 4) = 99;  // committed
  struct Case {
    uint32_t base, size;
  } refused[] = {
      {base, 0x10000},               // already handed out
      {base + 0x10000, 0x10000},     // inside the chunk
      {base - 0x10000, 0x20000},     // overlaps its start
      {base + 0x8000, 0x10000},      // not 64 KB aligned
      {0, 0x10000},                  // the never-used first 64 KB
      {0x7FFF0000, 0x20000},         // runs past the arena's end
      {base + 0x20000, 0},           // nothing asked
  };
  for (const Case& c : refused) {
    uint32_t none = 0;
    EXPECT_EQ(VU_alloc_mem_at(c.base, c.size, &none), 0u) << std::hex << c.base << " " << c.size;
  }
  EXPECT_EQ(VU_free_mem(base, got), 1);
  // The range is free again, and first-fit allocation never strays into a
  // range claimed at a fixed place.
  ASSERT_EQ(VU_alloc_mem_at(base, 0x10000, &got), base);
  uint32_t other = 0;
  Addr elsewhere = VU_alloc_mem(0x10000, 0x10000, &other);
  EXPECT_NE(elsewhere, base);
  EXPECT_EQ(VU_free_mem(elsewhere, other), 1);
  EXPECT_EQ(VU_free_mem(base, got), 1);
}
