// Arena growth, congeal and trim of the code-space heap: chunks come from
// and go back to the big-memory layer; congeal joins neighbouring free
// blocks; a trim gives wholly free chunks back and loses nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "control/report.h"
#include "support/heap_fixture.h"
#include "vr/libvr.h"

namespace vr::test {
namespace {

// Exercises growth, joining and release by first bringing the heap to a known state and then
// comparing the counters with the real free structures. Several tests call drain() so that the
// only free blocks are those they hand back themselves, then run congeal, an expansion or a trim.
// The recorder stands between the heap and the big-memory layer: it counts requests and releases,
// and its budget and refuse_free settings force failures. trace_flags is global, so a test that
// sets it clears it again. The last two tests work without the fixture.
class MemoryArena : public HeapFixture {
 protected:
  // Ten 64 KB units make a tenth of the arena exactly 0x10000 bytes, which the congeal threshold
  // test relies on.
  MemoryArena() : HeapFixture(0x10000 * 10) {}

  // Takes free space in halving sizes, repeating each until it fails. The last argument 0 forbids
  // expansion; with 1 the loop would keep growing the heap instead of emptying it.
  void drain() {
    for (uint32_t size = 0x100000; size >= 4; size /= 2)
      while (get_memory(size, 4, 0, 0) != HEAP_END) {
      }
  }
  uint32_t free_block_count() {
    uint32_t n = 0;
    for_each_free_block([](void* ctx, Addr, uint32_t) { ++*static_cast<uint32_t*>(ctx); }, &n);
    return n;
  }
};

TEST_F(MemoryArena, CongealOfAdjacentFreeBlocksLeavesOneBlock) {
  Addr area = get_memory(0x4000, 4, 0, 0);
  ASSERT_NE(area, HEAP_END);
  // Draining after the area is taken leaves the area's own pieces as the only free blocks, so the
  // count of one below is exact.
  drain();
  // Free the area in pieces of every class, out of order.
  struct Piece {
    // The pieces tile the area without a gap: 0..0x100, 0x100..0x180, 0x180..0x184, 0x184..0x1000
    // and 0x1000..0x4000.
    uint32_t offset, size;
  } pieces[] = {{0x100, 0x80}, {0, 0x100}, {0x1000, 0x3000}, {0x180, 4}, {0x184, 0xE7C}};
  for (const Piece& p : pieces) free_memory(area + p.offset, p.size);
  EXPECT_GT(free_block_count(), 1u);
  int32_t before = free_bytes();
  congeal();
  EXPECT_EQ(free_block_count(), 1u);
  EXPECT_EQ(h().power_lists[power_index_of(0x4000)], area);
  EXPECT_EQ(block_size(area), 0x4000u);
  // Joining moves no bytes in or out of the free total; it only changes how they are filed.
  EXPECT_EQ(free_bytes(), before);
  EXPECT_EQ(check_heap_consistency(), 1);
}

TEST_F(MemoryArena, FourByteBlocksJoinTheirNeighbours) {
  Addr area = get_memory(0x400, 4, 0, 0);
  drain();
  struct Case {
    const char* name;
    uint32_t frees[3][2];  // offset, size (size 0 ends)
    uint32_t joined_size;
    // Exact list i holds blocks of 4 * (i + 1) bytes, so 8 bytes is list 1 and 20 bytes is list 4.
    // The joined 100 + 4 + 60 = 164 bytes exceed 128 and go to a power list.
    uint32_t list;  // exact list expected to hold it, 32 for power list 0
  } cases[] = {
      {"two 4-byte blocks", {{0, 4}, {4, 4}, {0, 0}}, 8, 1},
      {"4 just after a block", {{0x40, 16}, {0x50, 4}, {0, 0}}, 20, 4},
      {"4 just before a block", {{0x80, 4}, {0x84, 16}, {0, 0}}, 20, 4},
      {"4 between two blocks", {{0xC0, 100}, {0x124, 4}, {0x128, 60}}, 164, 32},
  };
  // All cases are freed before the single congeal. The gaps between them stay allocated, so blocks
  // of different cases cannot join: the first ends at offset 8 and the second starts at 0x40.
  for (const Case& c : cases) {
    for (auto& f : c.frees)
      if (f[1]) free_memory(area + f[0], f[1]);
  }
  congeal();
  for (const Case& c : cases) {
    Addr first = area + c.frees[0][0];
    bool found = false;
    if (c.list < 32) {
      // Two cases both end up as 20-byte blocks on list 4, so the whole list is searched, not just
      // its head.
      for (Addr b = h().exact_lists[c.list]; b != HEAP_END; b = block_next(b)) found |= b == first;
    } else {
      found = h().power_lists[0] == first && block_size(first) == c.joined_size;
    }
    EXPECT_TRUE(found) << c.name;
  }
  // No 4-byte block may be left over: each one had a free neighbour.
  EXPECT_EQ(h().exact_lists[0], HEAP_END);
  EXPECT_EQ(check_heap_consistency(), 1);
}

TEST_F(MemoryArena, AfterCongealSmallRequestsReturnAscendingAddresses) {
  std::vector<Addr> blocks;
  for (int i = 0; i < 200; ++i) blocks.push_back(get_memory(24, 4, 0, 0));
  drain();
  // Free every other block (no two neighbours), in random order.
  std::sort(blocks.begin(), blocks.end());
  std::vector<Addr> freed;
  // Every second block stays allocated between two freed ones, so congeal can only reorder the 100
  // free blocks, not merge them.
  for (size_t i = 0; i < blocks.size(); i += 2) freed.push_back(blocks[i]);
  std::mt19937 rng(5);
  std::shuffle(freed.begin(), freed.end(), rng);
  for (Addr b : freed) free_memory(b, 24);
  congeal();
  Addr last = 0;
  for (size_t i = 0; i < blocks.size() / 2; ++i) {
    Addr a = get_memory(24, 4, 0, 0);
    ASSERT_NE(a, HEAP_END);
    // Strictly ascending also rules out the same block being handed out twice.
    EXPECT_GT(a, last);
    last = a;
  }
}

TEST_F(MemoryArena, CongealIfWorthwhileNeedsMoreThanATenth) {
  ASSERT_EQ(h().arena_total % 10, 0u);
  std::string out;
  // Exactly a tenth, 65536 of 655360 bytes, is not enough. One word more gives 65540 / 655360 =
  // 0.100006, the ratio in the trace.
  freed_since_congeal() = h().arena_total / 10;
  EXPECT_EQ(congeal_if_worthwhile(), 0);
  freed_since_congeal() = h().arena_total / 10 + 4;
  trace_flags = TRACE_CONGEAL;
  testing::internal::CaptureStderr();
  EXPECT_EQ(congeal_if_worthwhile(), 1);
  out = testing::internal::GetCapturedStderr();
  trace_flags = 0;
  // A congeal restarts the count, so the next one needs another tenth of freed space.
  EXPECT_EQ(freed_since_congeal(), 0u);
  EXPECT_NE(out.find("[ Congeal: Congeal ratio is 0.100006 ]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[ Congeal: Finished congealing ]\n"), std::string::npos) << out;
}

TEST_F(MemoryArena, ExpansionWithoutRoomForARecordAsksForMore) {
  drain();
  // A chunk record takes 12 bytes, so the drained heap has no room for the next one.
  ASSERT_LT(free_bytes(), 12);
  recorder().asked_sizes.clear();
  Addr a = get_memory(0x100, 4, 0, 1);
  ASSERT_NE(a, HEAP_END);
  ASSERT_EQ(recorder().asked_sizes.size(), 1u);
  // Although only 0x100 bytes are wanted, the layer is asked once for 0x1FFF8 bytes, twice 0xFFFC.
  EXPECT_EQ(recorder().asked_sizes[0], 0xFFFCu + 0xFFFCu);
  // The next chunk's record was taken from the new chunk: the lowest tree block.
  Addr k = h().bmnodes;
  EXPECT_TRUE(h().spare_bmnode >= bmnode(k).base && h().spare_bmnode < bmnode(k).base + bmnode(k).size);
  EXPECT_EQ(check_heap_consistency(), 1);
}

TEST_F(MemoryArena, FailedExpansionChangesNothing) {
  recorder().budget = 0;
  int32_t free_before = free_bytes();
  uint32_t total_before = h().arena_total;
  EXPECT_EQ(expand_heap(0x40000, 0x10000), -1);
  EXPECT_EQ(free_bytes(), free_before);
  EXPECT_EQ(h().arena_total, total_before);
  EXPECT_EQ(check_heap_consistency(), 1);
}

TEST_F(MemoryArena, TrimWithNothingLargeFreeReleasesNothingAndPrintsNoTime) {
  drain();
  trace_flags = TRACE_TRIM;
  testing::internal::CaptureStderr();
  trim_heap();
  std::string out = testing::internal::GetCapturedStderr();
  trace_flags = 0;
  EXPECT_EQ(out, "[ Trim: Trimming core ]\n");
  EXPECT_EQ(recorder().frees, 0);
}

TEST_F(MemoryArena, TrimGivesWholeChunksBackAndKeepsTheRest) {
  drain();
  std::vector<Addr> blocks;
  for (int i = 0; i < 3; ++i) blocks.push_back(get_memory(0x30000, 4, 0, 1));
  // This small block stays allocated through both trims, so its chunk must be kept.
  Addr keep = get_memory(100, 4, 0, 1);
  uint32_t chunks_before = chunk_count();
  for (Addr b : blocks) free_memory(b, 0x30000);
  trim_heap();
  // One walk can free a record that pinned a chunk already passed; the second walk picks that
  // chunk up.
  trim_heap();
  EXPECT_GE(recorder().frees, 2);
  // Each release must remove exactly one chunk from the heap's list.
  EXPECT_EQ(chunk_count(), chunks_before - recorder().frees);
  uint64_t held = 0;
  for (auto [base, size] : recorder().chunks) held += size;
  EXPECT_EQ(h().arena_total, held);
  // Released chunks are neither listed nor in any free structure.
  std::vector<std::pair<uint32_t, uint32_t>> live(recorder().chunks.begin(), recorder().chunks.end());
  for_each_free_block(
      [](void* ctx, Addr b, uint32_t size) {
        bool inside = false;
        // The callback captures nothing, so the chunk list reaches it through ctx. A block must
        // lie wholly within one chunk still held.
        for (auto [base, n] : *static_cast<decltype(live)*>(ctx)) inside |= b >= base && b + size <= base + n;
        EXPECT_TRUE(inside) << b;
      },
      &live);
  EXPECT_EQ(check_heap_consistency(), 1);
  free_memory(keep, 100);
}

TEST_F(MemoryArena, RefusedReleaseLosesNothing) {
  drain();
  Addr a = get_memory(0x30000, 4, 0, 1);
  Addr b = get_memory(0x30000, 4, 0, 1);
  free_memory(a, 0x30000);
  free_memory(b, 0x30000);
  recorder().refuse_free = true;
  int32_t free_before = free_bytes();
  uint32_t total_before = h().arena_total;
  trim_heap();
  EXPECT_EQ(free_bytes(), free_before);
  EXPECT_EQ(h().arena_total, total_before);
  // Summing the blocks in the free structures shows that those the trim had to keep are really
  // filed there, which the counter alone would not prove.
  EXPECT_EQ(walked_free_bytes(), free_bytes());
  EXPECT_EQ(check_heap_consistency(), 1);
}

uint32_t refuse_chunk(uint32_t, uint32_t, uint32_t*) { return 0; }

TEST(MemoryArenaStart, RefusedInitialChunkFailsTheStart) {
  // The first entry serves the initial chunk, so its refusal alone makes init_memory return -1.
  const BigMemoryLayer refusing = {refuse_chunk, refuse_chunk, VU_free_mem};
  set_big_memory_layer(&refusing);
  trace_flags = TRACE_BIGMEM;
  testing::internal::CaptureStderr();
  EXPECT_EQ(init_memory(0x10000, 0x10000), -1);
  std::string out = testing::internal::GetCapturedStderr();
  trace_flags = 0;
  set_big_memory_layer(nullptr);
  EXPECT_EQ(out, "[ Bigmem: VU_alloc_init_mem(65536,65536)]\n[ Bigmem: VU_alloc_init_mem() failed ]\n");
}

TEST(MemoryArenaSort, NaturalMergeSortOrdersDescending) {
  ASSERT_TRUE(vu_arena_reserve());
  uint32_t got = 0;
  Addr base = VU_alloc_mem(0x10000, 0x10000, &got);
  ASSERT_NE(base, 0u);
  std::mt19937 rng(3);
  for (int n : {0, 1, 2, 7, 100, 1000}) {
    std::vector<Addr> elems;
    // The addresses are 16 bytes apart, so even 1000 elements use only 16000 of the 0x10000 bytes.
    for (int i = 0; i < n; ++i) elems.push_back(base + 16 * i);
    std::shuffle(elems.begin(), elems.end(), rng);
    if (n == 100) std::sort(elems.begin(), elems.end());  // one long ascending input
    Addr list = HEAP_END;
    for (Addr e : elems) {
      // The first word of each element is its link. Pushing at the head links the list in the
      // reverse order of elems.
      word(e) = list;
      list = e;
    }
    list = natural_merge_sort(list, 0, -1);
    int count = 0;
    // Starting prev at the highest address lets the first element pass. Strict descent excludes
    // duplicates, and the count shows that none was lost; for n = 0 the loop does not run.
    for (Addr prev = 0xFFFFFFFF; list != HEAP_END; prev = list, list = word(list), ++count)
      ASSERT_LT(list, prev);
    EXPECT_EQ(count, n);
  }
  // The chunk goes back with the size the layer reported, which may exceed the size asked for.
  VU_free_mem(base, got);
}

}  // namespace
}  // namespace vr::test
