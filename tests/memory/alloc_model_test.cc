// Model-based randomized test of the code-space allocator: long random runs
// of allocations (the sizes and alignments the engine uses), frees, congeals,
// trims and exhaustion, checked after every step against a reference model:
// live blocks are aligned, never overlap each other, the free blocks or the
// heap's own records, all lie inside the chunks held, and the free and total
// byte counts are exact.
#include <algorithm>
#include <random>

#include "control/regions.h"
#include "support/heap_fixture.h"

namespace vr::test {
namespace {

struct Block {
  Addr addr;
  uint32_t size;      // as asked
  uint32_t rounded;   // as carved
};

struct Span {
  uint64_t lo, hi;
  char kind;  // 'L' live, 'F' free, 'R' heap record
};

class MemoryAllocModel : public HeapFixture {
 protected:
  std::vector<Block> live;
  int successes = 0, failures = 0;

  void check_step(int step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(check_heap_consistency(), 1);
    ASSERT_GE(check_memtree(h().memtree), 0);
    ASSERT_EQ(critical_regions.depth[1], 0);
    std::vector<Span> spans;
    uint64_t live_bytes = 0;
    for (const Block& b : live) {
      spans.push_back({b.addr, uint64_t(b.addr) + b.rounded, 'L'});
      live_bytes += b.rounded;
    }
    for_each_free_block(
        [](void* ctx, Addr a, uint32_t size) {
          static_cast<std::vector<Span>*>(ctx)->push_back({a, uint64_t(a) + size, 'F'});
        },
        &spans);
    // The heap's own records: the header in the initial chunk, every later
    // chunk's BMNODE and the spare record.
    uint64_t record_bytes = 0;
    for (Addr k = h().bmnodes; k != HEAP_END; k = bmnode(k).next) {
      bool initial = heap_state_address == k + BMNODE_BYTES;
      uint32_t n = initial ? HEAP_HEADER_BYTES : BMNODE_BYTES;
      spans.push_back({k, uint64_t(k) + n, 'R'});
      record_bytes += n;
    }
    spans.push_back({h().spare_bmnode, uint64_t(h().spare_bmnode) + BMNODE_BYTES, 'R'});
    record_bytes += BMNODE_BYTES;
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.lo < b.lo; });
    for (size_t i = 1; i < spans.size(); ++i)
      ASSERT_LE(spans[i - 1].hi, spans[i].lo)
          << spans[i - 1].kind << " " << spans[i - 1].lo << " overlaps " << spans[i].kind << " " << spans[i].lo;
    // Adjacent chunks form one region: congealing joins free blocks across them.
    std::vector<std::pair<uint64_t, uint64_t>> regions;
    for (auto [base, size] : recorder().chunks) {
      if (!regions.empty() && regions.back().second == base)
        regions.back().second += size;
      else
        regions.push_back({base, uint64_t(base) + size});
    }
    for (const Span& s : spans) {
      bool inside = false;
      for (auto [lo, hi] : regions) inside |= s.lo >= lo && s.hi <= hi;
      ASSERT_TRUE(inside) << s.kind << " span at " << s.lo << "+" << (s.hi - s.lo) << " outside every chunk";
    }
    ASSERT_EQ(recorder().chunks.size(), chunk_count());
    uint64_t chunk_bytes = 0;
    for (auto [base, size] : recorder().chunks) chunk_bytes += size & ~3u;
    ASSERT_EQ(h().arena_total, chunk_bytes);
    ASSERT_EQ(uint64_t(h().free_estimate) + live_bytes + record_bytes, h().arena_total);
  }

  void allocate(std::mt19937& rng) {
    static const uint32_t aligns[] = {4, 4, 4, 8, 16, 64};
    uint32_t size, align = aligns[rng() % 6];
    switch (rng() % 10) {
      case 0: size = 0xFFFC; align = 0x10000; break;                   // stack block
      case 1: size = 0x10000 + rng() % 0x30000; align = 4; break;      // large
      case 2: case 3: size = 129 + rng() % 9000; break;                // power
      default: size = rng() % 133; break;                              // small
    }
    Addr hint = size == 0xFFFC && rng() % 2 ? Addr(rng() % 0x400000) : 0;
    Addr a = get_memory(size, align, hint, 1);
    if (a == HEAP_END) {  // exhausted within the budget: fine, nothing changed
      ++failures;
      return;
    }
    ++successes;
    uint32_t rounded = size < 4 ? 4 : (size + 3) & ~3u;
    ASSERT_EQ(a % align, 0u) << "size " << size << " align " << align;
    live.push_back({a, size, rounded});
  }

  void run(unsigned seed, int steps) {
    std::mt19937 rng(seed);
    recorder().budget = 0x10000 * (4 + seed % 8);
    for (int step = 0; step < steps; ++step) {
      unsigned op = rng() % 100;
      if (op < 55 || live.empty()) {
        allocate(rng);
      } else if (op < 97) {
        size_t i = rng() % live.size();
        Block b = live[i];
        live[i] = live.back();
        live.pop_back();
        free_memory(b.addr, rng() % 2 ? b.size : b.rounded);
      } else if (op < 99) {
        congeal();
      } else {
        trim_heap();
      }
      check_step(step);
      if (HasFatalFailure()) return;
    }
    while (!live.empty()) {
      free_memory(live.back().addr, live.back().size);
      live.pop_back();
    }
    // A trim walks the chunks once, from the highest down: a chunk that held
    // a lower chunk's record becomes wholly free only during the walk, so a
    // second trim takes it.
    trim_heap();
    trim_heap();
    check_step(steps);
    // Everything is free again: a chunk other than the initial one remains
    // only while it holds the spare record.
    for (Addr k = h().bmnodes; k != HEAP_END; k = bmnode(k).next) {
      if (heap_state_address == k + BMNODE_BYTES) continue;
      Addr spare = h().spare_bmnode;
      EXPECT_TRUE(spare >= bmnode(k).base && spare < bmnode(k).base + bmnode(k).size)
          << "chunk at " << bmnode(k).base << " is wholly free after a trim";
    }
  }
};

TEST_F(MemoryAllocModel, RandomRunsKeepBlocksDisjointAndCountsExact) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    live.clear();
    TearDown();
    SetUp();
    run(seed, 3000);
    if (HasFatalFailure()) return;
    // The run went through expansions, exhaustion and released chunks.
    EXPECT_GT(recorder().asked_sizes.size(), 1u);
    EXPECT_GT(failures, 0);
    EXPECT_GT(recorder().frees, 0);
  }
}

TEST_F(MemoryAllocModel, SmallBlockChurnKeepsCountsExact) {
  std::mt19937 rng(99);
  for (int step = 0; step < 3000; ++step) {
    if (live.empty() || rng() % 3) {
      uint32_t size = 1 + rng() % 140;
      Addr a = get_memory(size, 4, 0, 1);
      ASSERT_NE(a, HEAP_END);
      live.push_back({a, size, (size + 3) & ~3u});
    } else {
      size_t i = rng() % live.size();
      free_memory(live[i].addr, live[i].size);
      live[i] = live.back();
      live.pop_back();
    }
    if (step % 10 == 0) {
      check_step(step);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace vr::test
