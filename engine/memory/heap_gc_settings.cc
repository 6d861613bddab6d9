// The heap collector's settings, statistics and report: the PSEUDO defaults
// set at start-up, the cell count used by the report and the statistics, the
// report printed after marking, and the exported statistics entry.
#include <algorithm>
#include <climits>

#include "control/engine_state.h"
#include "control/report.h"
#include "memory/heap_gc.h"
#include "memory/atom_gc.h"
#include "memory/heap_gc_state.h"
#include "memory/pseudo_cells.h"
#include "memory/stack_area.h"
#include "memory/stack_machine.h"
#include "vr/pseudo.h"

namespace vr {
namespace {

using namespace stack_block;

// PSEUDO words that only the collector reads.
constexpr PseudoWord PSEUDO_GC_QUIET = PseudoWord(0x0dc);
constexpr PseudoWord PSEUDO_GC_NO_HEAP_PLUS = PseudoWord(0x0f8);
constexpr uint32_t SYSTEM_TYPE_DEVELOPMENT = 1;
constexpr uint32_t DEFAULT_GC_MARGIN = 0x100000;

GcStatistics statistics = {0, 0, 0};

uint32_t pseudo_or(PseudoWord w, uint32_t fallback) { return V9PSEUDO_ptr ? pseudo_word(w) : fallback; }

long bytes_of(int64_t cells) { return long(int32_t(uint32_t(uint64_t(cells) * 4))); }

// A percentage of two counts; a heap of no cells prints 0.0.
double percent(int64_t part, int64_t whole) { return whole > 0 ? double(part) / double(whole) * 100.0 : 0.0; }

}  // namespace

namespace gc {

bool gc_quiet() { return pseudo_or(PSEUDO_GC_QUIET, 1) != 0; }

void gc_report_after_marking() {
  if (gc_quiet()) return;
  int64_t heap = gc_cells_between(st.heap_bottom, st.h);
  int64_t g = st.garbage_cells;
  trace_printf("[ %8ld : Heap Size in Bytes ]\n", bytes_of(heap));
  trace_printf("[ %8ld : Accessible Heap in Bytes ]\n", bytes_of(heap - g));
  trace_printf("[ %8ld : Inaccessible Heap in Bytes ]\n", bytes_of(g));
  trace_printf("[ %7.1f%% : Percent Garbage ]\n", percent(g, heap));
  if (pseudo_or(PSEUDO_GC_NO_HEAP_PLUS, 0) != 0) return;
  if (pseudo_or(PSEUDO_SYSTEM_TYPE, SYSTEM_TYPE_DEVELOPMENT) == SYSTEM_TYPE_DEVELOPMENT) return;
  int64_t plus = gc_cells_between(st.L, st.h);
  trace_printf("\n");
  trace_printf("[ %8ld : Heap+ Size in Bytes ]\n", bytes_of(plus));
  trace_printf("[ %8ld : Accessible Heap+ in Bytes ]\n", bytes_of(plus - g));
  trace_printf("[ %8ld : Inaccessible Heap+ in Bytes ]\n", bytes_of(g));
  if (plus >= 1) trace_printf("[ %7.1f%% : Percent Garbage in Heap+ ]\n", percent(g, plus));
  trace_printf("[ %7.1f%% : Heap+ / Entire Heap ]\n", percent(plus, int64_t(st.h - st.heap_bottom) / 4));
  trace_printf("\n");
}

void gc_count_collection(int64_t cells, int32_t ms) {
  statistics.collections += 1;
  statistics.collected_cells += cells;
  statistics.milliseconds += ms;
}

}  // namespace gc

void init_gc_settings() {
  statistics = {0, 0, 0};
  if (V9PSEUDO_ptr) {
    pseudo_word(PSEUDO_GC_OFF) = 0;
    pseudo_word(PSEUDO_GC_NO_HEAP_PLUS) = 0;
    pseudo_word(PSEUDO_GC_QUIET) = 1;
    pseudo_word(PSEUDO_GC_MARGIN) = DEFAULT_GC_MARGIN;
  }
  install_heap_collector();
  install_atom_collector();
}

int32_t gc_cells_between(Addr a, Addr p) {
  Addr ab = stack_block_of(a), pb = stack_block_of(p);
  if (pb <= ab) return int32_t((p - a) / 4);
  int64_t n = int64_t(word(ab + SAVED_TOP) - a) / 4 + 1;
  for (Addr blk = stack_block_of(word(ab + RING)); blk < pb && blk > ab;) {
    n += int64_t(word(blk + SAVED_TOP) - (blk + GLOBAL_DATA)) / 4 + 1;
    Addr next = stack_block_of(word(blk + RING));
    if (next <= blk) break;
    blk = next;
  }
  n += int64_t(p - (pb + GLOBAL_DATA)) / 4;
  return int32_t(std::min<int64_t>(n, INT32_MAX));
}

const GcStatistics& gc_statistics() { return statistics; }

bool gc_torture_on = false;
void set_gc_torture(bool on) { gc_torture_on = on; }
bool gc_torture_requested() { return gc_torture_on; }
bool gc_torture_active() {
  return gc_torture_on && stack_area() && system_state == SYSTEM_REGISTERS_READY &&
         stack_machine().heap_gc == heap_gc;
}

}  // namespace vr

// The statistics for statistics/2: collections, bytes collected and
// milliseconds. The engine keeps 64-bit counters; a value beyond the int
// range is reported as INT_MAX rather than wrapping.
extern "C" void V9002457(int32_t* count, int32_t* bytes, int32_t* ms) {
  const vr::GcStatistics& s = vr::gc_statistics();
  auto clamp = [](int64_t v) { return int32_t(std::min<int64_t>(std::max<int64_t>(v, 0), INT32_MAX)); };
  *count = clamp(s.collections);
  *bytes = clamp(s.collected_cells * 4);
  *ms = clamp(s.milliseconds);
}
