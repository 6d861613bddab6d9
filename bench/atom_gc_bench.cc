// Atom collection figures: the time of one collection with one million live
// atoms (held by registration), and the rate at which atoms are made and
// dropped when a collection runs every time the margin's worth of atoms has
// been made (as the safe point would), over five million atoms. Prints the
// atoms in use and the text bytes at the end, which stay bounded.
#include <chrono>
#include <cstdio>
#include <string>

#include "memory/alloc.h"
#include "memory/atom_gc.h"
#include "memory/atom_table_exports.h"
#include "memory/atoms.h"
#include "memory/pseudo_cells.h"

namespace {

constexpr int kLive = 1000000;
constexpr int kMade = 5000000;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  if (vr::init_memory(0x100000, 0x10000) != 1) {
    std::fprintf(stderr, "atom_gc_bench: no initial chunk\n");
    return 1;
  }
  vr::make_standalone_pseudo();
  vr::build_symbol_table(2048);
  vr::init_atoms();
  vr::attach_fixed_atoms();
  vr::init_well_known_atoms();
  vr::set_atom_gc_margin(0);  // the bench collects by itself

  char text[32];
  for (int i = 0; i < kLive; ++i) {
    int n = std::snprintf(text, sizeof text, "live_%d", i);
    vr::register_atom(vr::atom_from_segment(text, uint32_t(n)));
  }
  auto t0 = std::chrono::steady_clock::now();
  vr::garbage_collect_atoms();
  double live_s = seconds_since(t0);
  std::printf("collection with %d live atoms: %.1f ms (%.1f ms per million live atoms)\n", kLive,
              live_s * 1e3, live_s * 1e3 * 1e6 / kLive);

  int32_t in_use_start = 0, used = 0, free = 0;
  vr::atom_statistic(&in_use_start, &used, &free);
  const uint32_t margin = vr::ATOM_GC_DEFAULT_MARGIN;
  uint32_t peak = 0;
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kMade; ++i) {
    int n = std::snprintf(text, sizeof text, "dropped_%d", i);
    vr::atom_from_segment(text, uint32_t(n));
    if ((i + 1) % margin == 0) {
      int32_t now = 0;
      uint32_t in_use = uint32_t(vr::atom_statistic(&now, &used, &free));
      if (in_use > peak) peak = in_use;
      vr::garbage_collect_atoms();
    }
  }
  double made_s = seconds_since(t0);
  int32_t in_use = 0;
  vr::atom_statistic(&in_use, &used, &free);
  const vr::AtomGcStatistics& s = vr::atom_gc_statistics();
  std::printf("%d atoms made and dropped: %.0f atoms a second, collections included\n", kMade, kMade / made_s);
  std::printf("atoms in use: %d at the start, at most %u, %d at the end; index count %u\n", in_use_start, peak,
              in_use, vr::symbol_table().atom_index_count);
  std::printf("collections %lld, text bytes freed %lld, %lld ms\n", (long long)s.runs, (long long)s.bytes_freed,
              (long long)s.milliseconds);
  return 0;
}
