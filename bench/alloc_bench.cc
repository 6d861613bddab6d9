// Small-block allocation rate of the code-space allocator against the C
// library's malloc, measured in the same run on the same request pattern:
// batches of small blocks (4 to 128 bytes, the clause and record sizes the
// engine allocates most) allocated, half of them freed in a scattered order,
// and allocated again. Prints allocations per second for both and the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "memory/alloc.h"
#include "memory/heap_state.h"

namespace {

constexpr int kBatch = 20000;
constexpr int kRounds = 200;

struct Pattern {
  std::vector<uint32_t> sizes;
  std::vector<int> free_order;
};

Pattern make_pattern() {
  std::mt19937 rng(42);
  Pattern p;
  for (int i = 0; i < kBatch; ++i) p.sizes.push_back(4 + 4 * (rng() % 32));
  for (int i = 0; i < kBatch; i += 2) p.free_order.push_back(i);
  std::shuffle(p.free_order.begin(), p.free_order.end(), rng);
  return p;
}

template <class Alloc, class Free>
double allocations_per_second(const Pattern& p, Alloc alloc, Free release) {
  std::vector<uintptr_t> blocks(kBatch);
  long count = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = alloc(p.sizes[i]), ++count;
    for (int i : p.free_order) release(blocks[i], p.sizes[i]);
    for (int i : p.free_order) blocks[i] = alloc(p.sizes[i]), ++count;
    for (int i = 0; i < kBatch; ++i) release(blocks[i], p.sizes[i]);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return count / seconds;
}

}  // namespace

int main() {
  if (vr::init_memory(0x100000, 0x10000) != 1) {
    std::fprintf(stderr, "alloc_bench: no initial chunk\n");
    return 1;
  }
  Pattern p = make_pattern();
  double heap_rate = allocations_per_second(
      p, [](uint32_t n) -> uintptr_t { return vr::raw_get_space(n); },
      [](uintptr_t b, uint32_t n) { vr::raw_free_space(n, vr::Addr(b)); });
  double malloc_rate = allocations_per_second(
      p, [](uint32_t n) { return reinterpret_cast<uintptr_t>(std::malloc(n)); },
      [](uintptr_t b, uint32_t) { std::free(reinterpret_cast<void*>(b)); });
  std::printf("small-block allocation (4-128 bytes, %d blocks a batch)\n", kBatch);
  std::printf("  code-space allocator: %12.0f allocations/s\n", heap_rate);
  std::printf("  C library malloc:     %12.0f allocations/s\n", malloc_rate);
  std::printf("  ratio (allocator / malloc): %.2f\n", heap_rate / malloc_rate);
  return 0;
}
