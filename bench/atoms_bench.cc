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
  uint64_t check = 0;
  for (const std::string& n : names) check += vr::atom_from_segment(n.data(), uint32_t(n.size()));
  double lookup_s = seconds_since(t0);
  if (vr::symbol_table().atom_index_count != count_before) {
    std::fprintf(stderr, "atoms_bench: lookups added atoms\n");
    return 1;
  }

  const vr::SymbolTable& t = vr::symbol_table();
  std::printf("atom table, %d atoms (checksum %llu)\n", kAtoms, (unsigned long long)(check % 1000));
  std::printf("  interning new atoms: %12.0f atoms/s\n", kAtoms / intern_s);
  std::printf("  looking atoms up:    %12.0f atoms/s\n", kAtoms / lookup_s);
  std::printf("  buckets %u for %u indexes, %u bytes of text\n", t.atom_hash.bucket_count, t.atom_index_count,
              t.text_bytes & ~vr::TEXT_BYTES_GC_FLAG);
  return 0;
}
