// Heap collector: (1) a build-and-drop program: many rounds of building a
// large list from C (the heap margin renewed the way built-ins do, so that
// the planner collects or expands) and dropping it; prints the peak of the
// stack regions and the collector's statistics; (2) collection time per
// megabyte of live data: a live list of a given size with as much garbage
// interleaved, collected explicitly. Run: build/bin/heap_gc_bench [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "machine/machine.h"
#include "memory/heap_gc.h"
#include "memory/stack_area.h"
#include "support/test_machine.h"

using namespace vr;
using namespace vr::test;

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// A list of n small integers in X10 (built from its last cell so that the
// list is whole at every margin renewal); with `garbage`, a dead cell pair
// follows every live one.
void build_list(TestMachine& m, int64_t n, bool garbage) {
  m.A(10) = ATOM_NIL;
  for (int64_t i = n; i >= 1; --i) {
    if (m.machine.H + 2072 > m.reg(frame::TR)) heap_overflow(m.machine, 2);
    Addr pair = m.machine.H;
    word(pair) = make_small_int(int32_t(i & 0xFFFFF));
    word(pair + 4) = m.A(10);
    m.machine.H += 8;
    m.A(10) = pair + TAG_LIST;
    if (garbage) {
      word(pair + 8) = make_small_int(0);
      word(pair + 12) = ATOM_NIL;
      m.machine.H += 8;
    }
  }
}

int64_t region_bytes() {
  StackArea& s = *stack_area();
  return int64_t(s.global_count + s.local_count) * stack_block::SLOT;
}

// One explicit collection from C (a register block as a call out of Prolog makes).
double timed_collection(TestMachine& m) {
  Addr e = m.reg(frame::E), b = m.reg(frame::B);
  Addr blk = (b > e ? b : e + 1032) + 4;
  push_register_block(m.machine, blk);
  auto t0 = std::chrono::steady_clock::now();
  heap_gc(0);
  double ms = ms_since(t0);
  pop_register_block(m.machine);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  TestMachine m;
  m.start_on_stack_areas();
  install_heap_collector();
  m.finish();

  // (1) Build and drop.
  int64_t peak = region_bytes();
  auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    build_list(m, 200000, false);  // 1.6 MB a round
    m.A(10) = ATOM_NIL;
    if (region_bytes() > peak) peak = region_bytes();
  }
  double total = ms_since(t0);
  const GcStatistics& s = gc_statistics();
  std::printf("build and drop: %d rounds of 1.6 MB lists in %.0f ms; peak stack regions %.1f MB\n", rounds,
              total, double(peak) / (1 << 20));
  std::printf("collector: %lld collections, %.1f MB collected, %lld ms\n", (long long)s.collections,
              double(s.collected_cells) * 4 / (1 << 20), (long long)s.milliseconds);
  // (2) Time per live megabyte.
  for (int64_t cells : {1 << 18, 1 << 20}) {
    build_list(m, cells, true);
    double live_mb = double(cells) * 8 / (1 << 20);
    double ms = timed_collection(m);
    std::printf("collection of %.1f MB live (and as much garbage): %.1f ms, %.1f ms per live MB\n",
                live_mb, ms, ms / live_mb);
    m.A(10) = ATOM_NIL;
    timed_collection(m);
  }

  m.stop();
  return 0;
}
