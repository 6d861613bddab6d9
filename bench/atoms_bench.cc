// Atom interning and lookup rates at one million atoms: one million new
// atoms are interned into a table that starts like an image's (2048
// buckets), then every one is looked up again by its text, in a scattered
// order. Prints atoms per second for both and the table's final shape.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "memory/alloc.h"
#include "memory/atoms.h"
#include "memory/dbrefs.h"
#include "memory/pseudo_cells.h"

namespace {

constexpr int kAtoms = 1000000;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  if (vr::init_memory(0x100000, 0x10000) != 1) {
    std::fprintf(stderr, "atoms_bench: no initial chunk\n");
    return 1;
  }
  vr::make_standalone_pseudo();
  vr::build_symbol_table(2048);
  vr::init_atoms();
  vr::attach_fixed_atoms();
  vr::init_well_known_atoms();

  std::vector<std::string> names;
  names.reserve(kAtoms);
  for (int i = 0; i < kAtoms; ++i) names.push_back("atom_" + std::to_string(i * 2654435761u % 1000000007u));

  auto t0 = std::chrono::steady_clock::now();
  for (const std::string& n : names) vr::atom_from_segment(n.data(), uint32_t(n.size()));
  double intern_s = seconds_since(t0);

  std::mt19937 rng(7);
  std::shuffle(names.begin(), names.end(), rng);
  uint32_t count_before = vr::symbol_table().atom_index_count;
  t0 = std::chrono::steady_clock::now();
  uint64_t found = 0;
  for (const std::string& n : names) found += vr::atom_from_segment(n.data(), uint32_t(n.size())) != 0;
  double lookup_s = seconds_since(t0);
  if (vr::symbol_table().atom_index_count != count_before || found != names.size()) {
    std::fprintf(stderr, "atoms_bench: lookups added atoms\n");
    return 1;
  }

  const vr::SymbolTable& t = vr::symbol_table();
  // The chain length a lookup of a present atom walks, on average (each
  // chain of n atoms is walked n times, (n + 1) / 2 atoms deep), and the
  // number of distinct hash values among the names: the hash's spread.
  double walked = 0, atoms_seen = 0;
  uint32_t longest = 0;
  for (uint32_t b = 0; b < t.atom_hash.bucket_count; ++b) {
    uint32_t n = 0;
    for (uint32_t i = vr::word(t.atom_bucket_pages[b / vr::BUCKETS_PER_PAGE] + (b % vr::BUCKETS_PER_PAGE) * 4) >> 9;
         i != vr::ATOM_LINK_END; i = vr::atom_record(i).link >> 9)
      ++n;
    walked += double(n) * (n + 1) / 2;
    atoms_seen += n;
    if (n > longest) longest = n;
  }
  std::printf("atom table, %d atoms\n", kAtoms);
  std::printf("  interning new atoms: %12.0f atoms/s\n", kAtoms / intern_s);
  std::printf("  looking atoms up:    %12.0f atoms/s\n", kAtoms / lookup_s);
  std::printf("  buckets %u for %u indexes, %u bytes of text\n", t.atom_hash.bucket_count, t.atom_index_count,
              t.text_bytes & ~vr::TEXT_BYTES_GC_FLAG);
  std::printf("  a lookup walks %.1f atoms of its chain on average; longest chain %u\n", walked / atoms_seen,
              longest);
  return 0;
}
