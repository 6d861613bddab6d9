// The code-space allocator's size classes, paths, front end and C clients'
// blocks, checked through HeapState, the free structures and the "+T" trace.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "control/regions.h"
#include "control/report.h"
#include "support/heap_fixture.h"
#include "vr/libvr.h"

namespace vr::test {
namespace {

class MemoryAlloc : public HeapFixture {
 protected:
  MemoryAlloc() : HeapFixture(0x40000) {}

  // Runs `f` with the "Mem" trace on and returns what it printed.
  template <class F>
  std::string traced(F f) {
    trace_flags = TRACE_MEM;
    testing::internal::CaptureStderr();
    f();
    trace_flags = 0;
    return testing::internal::GetCapturedStderr();
  }

  // Takes every free block away: nothing can be served without an expansion.
  void drain() {
    for (uint32_t size = 0x40000; size >= 4; size /= 2)
      while (get_memory(size, 4, 0, 0) != HEAP_END) {
      }
    ASSERT_LT(free_bytes(), 4);
  }
};

TEST_F(MemoryAlloc, RequestsAreRoundedToWholeWords) {
  struct Case {
    uint32_t asked, carved;
  } cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 8}, {127, 128}, {129, 132}, {0x10001, 0x10004}};
  for (const Case& c : cases) {
    int32_t before = free_bytes();
    Addr a = get_memory(c.asked, 4, 0, 0);
    ASSERT_NE(a, HEAP_END);
    EXPECT_EQ(before - free_bytes(), int32_t(c.carved)) << c.asked;
    free_memory(a, c.asked);
    EXPECT_EQ(free_bytes(), before) << c.asked;
  }
}

TEST_F(MemoryAlloc, SizeAndAlignmentChooseThePath) {
  // One free 128-byte block on its exact list; only the small path takes it.
  Addr small = get_memory(128, 4, 0, 0);
  free_memory(small, 128);
  ASSERT_EQ(h().exact_lists[31], small);
  struct Case {
    uint32_t size, alignment;
    const char* line;
  } cases[] = {
      {128, 8, "Large list"},      // alignment 8: the power path, then the tree
      {200, 4, "Large list"},      // the power path finds no power block
      {0x20000, 4, "Large list"},  // the large path
      {128, 4, "Exact list"},      // the small path
  };
  for (const Case& c : cases) {
    Addr got = 0;
    std::string out = traced([&] { got = get_memory(c.size, c.alignment, 0, 0); });
    EXPECT_NE(out.find(c.line), std::string::npos) << c.size << "/" << c.alignment << ": " << out;
    EXPECT_EQ(got == small, std::string(c.line) == "Exact list") << out;
  }
}

TEST_F(MemoryAlloc, FreedBlocksAreFiledBySizeClass) {
  Addr big = get_memory(0x30000, 0x10000, 0, 0);
  ASSERT_NE(big, HEAP_END);
  free_memory(big + 0x200, 0x20000);  // 0x20000 bytes always hold a 64 KB piece
  EXPECT_EQ(h().memtree, big + 0x200);
  free_memory(big + 0x20204, 200);  // 129..255 bytes without a piece: power list 0
  EXPECT_EQ(h().power_lists[0], big + 0x20204);
  free_memory(big + 0x20304, 64);
  EXPECT_EQ(h().exact_lists[15], big + 0x20304);
  free_memory(big + 0x20404, 0xFF00);  // large but holding no whole piece: power list 8
  EXPECT_EQ(h().power_lists[8], big + 0x20404);
  EXPECT_EQ(check_heap_consistency(), 1);
  EXPECT_GE(check_memtree(h().memtree), 0);
  EXPECT_EQ(walked_free_bytes(), free_bytes());
}

TEST_F(MemoryAlloc, ExactCacheStaysBetween129And8192Bytes) {
  for (int i = 0; i < 3000; ++i) {
    ASSERT_NE(get_memory(4 + (i * 36) % 124, 4, 0, 0), HEAP_END);
    Addr cache = h().exact_cache;
    if (cache != HEAP_END) {
      EXPECT_GT(block_size(cache), 128u);
      EXPECT_LE(block_size(cache), 8192u);
    }
  }
}

TEST_F(MemoryAlloc, SplitStepTakesThe128ByteListFirst) {
  drain();
  Addr a = get_memory(128, 4, 0, 0), b = get_memory(128, 4, 0, 0);
  ASSERT_EQ(a, HEAP_END);  // drained
  (void)b;
  // Give back one 128-byte and one 64-byte block carved by hand from a new chunk.
  ASSERT_EQ(expand_heap(0xFFFC, 0x10000), 1);
  Addr area = get_memory(0x8000, 4, 0, 0);
  ASSERT_NE(area, HEAP_END);
  drain();
  free_memory(area, 64);
  free_memory(area + 256, 128);
  std::string out = traced([&] { EXPECT_EQ(get_memory(20, 4, 0, 0), area + 256); });
  EXPECT_NE(out.find("From exact list of size 128"), std::string::npos) << out;
  EXPECT_EQ(h().exact_lists[exact_list_of(108)], area + 256 + 20);
}

TEST_F(MemoryAlloc, StackBlockRequestHonoursTheHint) {
  // Three free 64 KB-aligned areas; the hint selects the lowest at or above it.
  Addr area = get_memory(0x80000, 0x10000, 0, 1);
  ASSERT_NE(area, HEAP_END);
  free_memory(area, 0x10000);
  free_memory(area + 0x30000, 0x10000);
  free_memory(area + 0x60000, 0x20000);
  Addr got = get_memory(0xFFFC, 0x10000, area + 0x20000, 0);
  EXPECT_EQ(got, area + 0x30000);
  // Every free large block lies below the hint: the tree's root block, at the
  // hint's 64 KB boundary when it covers it.
  Addr root = h().memtree;
  Addr hint = area + 0x70000;
  Addr got2 = get_memory(0xFFFC, 0x10000, hint + 0x100000, 0);
  EXPECT_EQ(got2 & 0xFFFF, 0u);
  EXPECT_TRUE(got2 >= root && got2 < root + 0x20000);
  EXPECT_EQ(check_heap_consistency(), 1);
}

TEST_F(MemoryAlloc, StackBlockInsideTheOnlyLargeBlockStartsAtTheHint) {
  Addr area = get_memory(0x80000, 0x10000, 0, 1);
  ASSERT_NE(area, HEAP_END);
  // Take every other large block away so that only `area` can serve.
  while (h().memtree != HEAP_END) {
    Addr b = h().memtree;
    get_memory(block_size(b), 4, b, 0);
  }
  free_memory(area, 0x80000);
  ASSERT_EQ(h().memtree, area);
  Addr hint = area + 0x30010;  // inside the block: nothing lies at or above it
  EXPECT_EQ(get_memory(0xFFFC, 0x10000, hint, 0), area + 0x40000);
  EXPECT_EQ(check_heap_consistency(), 1);
  EXPECT_GE(check_memtree(h().memtree), 0);
}

TEST_F(MemoryAlloc, ExhaustionFailsGetMemoryAndRaisesFromTheFrontEnd) {
  recorder().budget = 0;
  drain();
  int32_t free_before = free_bytes();
  uint32_t total_before = h().arena_total;
  EXPECT_EQ(get_memory(64, 4, 0, 1), HEAP_END);
  EXPECT_EQ(free_bytes(), free_before);  // the failed expansion changed nothing
  EXPECT_EQ(h().arena_total, total_before);
  try {
    raw_align_space(64, 4);
    FAIL() << "no resource error";
  } catch (const OutOfSpace& e) {
    EXPECT_STREQ(e.what(), "out of space");
  }
}

TEST_F(MemoryAlloc, FrontEndBorrowsAStackBlockThenTrimsBeforeGivingUp) {
  static std::string calls;
  calls.clear();
  static const StackServices services = {
      [] { return true; },
      [] { calls += "save,"; },
      [] { calls += "purge,"; },
      [] { calls += "trim,"; },
      [] { return 0u; },
  };
  set_stack_services(&services);
  recorder().budget = 0;
  drain();
  EXPECT_THROW(raw_align_space(100, 4), OutOfSpace);
  EXPECT_EQ(calls, "save,purge,trim,");
  calls.clear();
  EXPECT_THROW(raw_align_space(0x20000, 4), OutOfSpace);
  EXPECT_EQ(calls, "trim,");
}

TEST_F(MemoryAlloc, FrontEndExpandsWhenTheHeapIsFull) {
  drain();
  uint32_t chunks = chunk_count();
  Addr a = raw_align_space(100, 4);
  EXPECT_NE(a, HEAP_END);
  EXPECT_EQ(chunk_count(), chunks + 1);
}

uint32_t refuse_alloc(uint32_t, uint32_t, uint32_t*) { return 0; }
const BigMemoryLayer refusing = {VU_alloc_init_mem, refuse_alloc, VU_free_mem};

TEST(MemoryAllocDeath, OutOfSpaceInsideACriticalRegionIsFatal) {
  EXPECT_EXIT(
      {
        ASSERT_EQ(init_memory(0x10000, 0x10000), 1);
        set_big_memory_layer(&refusing);
        block_events();
        raw_align_space(0x100000, 4);
      },
      testing::ExitedWithCode(1), "Out of memory in a critical region");
}

TEST(MemoryAllocDeath, FreeingALargeBlockTwiceIsFatal) {
  EXPECT_EXIT(
      {
        ASSERT_EQ(init_memory(0x40000, 0x10000), 1);
        Addr a = get_memory(0x20000, 4, 0, 0);
        free_memory(a, 0x20000);
        free_memory(a, 0x20000);
      },
      testing::ExitedWithCode(1), "Freeing already freed chunk: memtree");
}

TEST_F(MemoryAlloc, VrMallocKeepsTheSizeInAn8ByteHeader) {
  for (uint32_t n : {0u, 1u, 13u, 100u, 5000u}) {
    int32_t before = free_bytes();
    void* p = VR_malloc(n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(addr_of(p) % 8, 0u);
    EXPECT_EQ(word(addr_of(p) - 8), n);
    std::memset(p, 0xAB, n);
    VR_free(p);
    EXPECT_EQ(free_bytes(), before) << n;  // n + 8 bytes, rounded, went back
  }
  VR_free(nullptr);
}

TEST(MemoryAllocRoutines, CompareAndRoundUp) {
  EXPECT_EQ(compare_strings("abc", "abc"), 0);
  EXPECT_LT(compare_strings("ab", "abc"), 0);
  EXPECT_GT(compare_strings("\xE9", "a"), 0);         // unsigned: 0xE9 above 'a'
  EXPECT_LT(compare_strings_signed("\xE9", "a"), 0);  // signed: below
  struct {
    int32_t n, m, r;
  } rounds[] = {{-5, 4, -4}, {-4, 4, -4}, {0, 4, 0}, {1, 4, 4}, {8, 4, 8}, {9, 8, 16}};
  for (auto c : rounds) EXPECT_EQ(round_up(c.n, c.m), c.r) << c.n << "," << c.m;
}

TEST_F(MemoryAlloc, MemoryAndCodeStatistics) {
  set_image_data_bounds(0x30000, 0x20000);  // either order: the distance counts
  int32_t used, free, code, zero = 5;
  V9002616(&used, &free);
  EXPECT_EQ(free, free_bytes());
  EXPECT_EQ(used, int32_t(0x10000 + h().arena_total) - free_bytes());
  static const StackServices services = {nullptr, nullptr, nullptr, nullptr, [] { return 0x20000u; }};
  set_stack_services(&services);
  V9002265(&code, &zero);
  EXPECT_EQ(code, used - 0x20000);
  EXPECT_EQ(zero, 0);
  set_image_data_bounds(0, 0);
}

TEST_F(MemoryAlloc, TraceLinesOfAnExpansion) {
  drain();
  Addr got = 0;
  trace_flags = TRACE_MEM | TRACE_BIGMEM;
  testing::internal::CaptureStderr();
  got = get_memory(100, 4, 0, 1);
  std::string out = testing::internal::GetCapturedStderr();
  trace_flags = 0;
  Addr base = bmnode(h().bmnodes).base;
  char expected[1000];
  std::snprintf(expected, sizeof expected,
                "[ Mem: get_memory(100, 4, 0) ]\n"
                "[ Mem: Expanding memory ]\n"
                "[ Mem: Getting a BMNODE ]\n"
                "[ Bigmem: VU_alloc_mem(65532, 65536)]\n"
                "[ Bigmem: VU_alloc_mem(): 131072 at 0x%8lx]\n"
                "[ Mem: free_mem(%lx, 131060) ]\n"  // the new record, carved from the chunk
                "[ Mem: Inserting into tree with 0 nodes ]\n"
                "[ Mem: Large list -> %lx ]\n"
                "[ Mem: free_mem(%lx, 130960) ]\n"  // the request
                "[ Mem: Inserting into tree with 0 nodes ]\n"
                "[ Mem: Large list -> %lx ]\n",
                (unsigned long)base, (unsigned long)base + 12, (unsigned long)base, (unsigned long)base + 112,
                (unsigned long)base + 12);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(got, base + 12);
}

TEST_F(MemoryAlloc, ConsistencyCheckReportsAWrongEstimate) {
  h().free_estimate += 4;
  testing::internal::CaptureStderr();
  EXPECT_EQ(check_heap_consistency(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Actual free space does not match estimate of free space\n");
  h().free_estimate -= 4;
  EXPECT_EQ(check_heap_consistency(), 1);
}

}  // namespace
}  // namespace vr::test
