// Big-memory functions: the arena's one reserved region, carved into chunks
// committed and released in 64 KB-aligned pieces.
//
// The whole 2 GB offset range is reserved at once without access rights;
// a chunk is committed (made readable and writable) when handed out and
// decommitted when taken back, so the process only pays for chunks in use.
// Chunks are placed first-fit at the lowest address that satisfies the
// alignment, which keeps code space and the image low.
#include <sys/mman.h>

#include <cstdint>
#include <map>

#include "vr/arena.h"
#include "vr/libvr.h"

unsigned char* vu_arena_base = nullptr;

namespace {

using vr::ARENA_END;
using vr::ARENA_FIRST;
using vr::ARENA_GRANULE;

// Free ranges by base (end exclusive, as 64-bit values) and chunks handed out.
std::map<uint64_t, uint64_t> free_ranges;
std::map<uint64_t, uint64_t> chunks;
uint64_t bytes_in_use = 0;

uint64_t round_up(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }

bool is_power_of_two(uint64_t v) { return v && !(v & (v - 1)); }

// Commits [base, base + want) out of the free range `it`, which holds it,
// and splits off what lies on either side.
uint32_t take(std::map<uint64_t, uint64_t>::iterator it, uint64_t base, uint64_t want, uint32_t* got) {
  uint64_t start = it->first, end = it->first + it->second;
  if (mprotect(vu_arena_base + base, want, PROT_READ | PROT_WRITE) != 0) return 0;
  free_ranges.erase(it);
  if (base > start) free_ranges[start] = base - start;
  if (base + want < end) free_ranges[base + want] = end - (base + want);
  chunks[base] = want;
  bytes_in_use += want;
  if (got) *got = static_cast<uint32_t>(want);
  return static_cast<uint32_t>(base);
}

uint32_t allocate(uint32_t size, uint32_t alignment, uint32_t* got) {
  if (!vu_arena_reserve() || size == 0) return 0;
  uint64_t align = alignment < ARENA_GRANULE ? ARENA_GRANULE : alignment;
  if (!is_power_of_two(align)) return 0;
  uint64_t want = round_up(size, ARENA_GRANULE);
  for (auto it = free_ranges.begin(); it != free_ranges.end(); ++it) {
    uint64_t start = it->first, end = it->first + it->second;
    uint64_t base = round_up(start, align);
    if (base + want > end) continue;
    return take(it, base, want, got);
  }
  return 0;
}

}  // namespace

extern "C" {

bool vu_arena_reserve(void) {
  if (vu_arena_base) return true;
  void* p = mmap(nullptr, ARENA_END, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  vu_arena_base = static_cast<unsigned char*>(p);
  free_ranges.clear();
  chunks.clear();
  free_ranges[ARENA_FIRST] = ARENA_END - ARENA_FIRST;
  return true;
}

bool vu_arena_committed(uint32_t addr, uint32_t bytes) {
  auto it = chunks.upper_bound(addr);
  if (it == chunks.begin()) return false;
  --it;
  return uint64_t(addr) + bytes <= it->first + it->second;
}

uint32_t VU_alloc_init_mem(uint32_t size, uint32_t alignment, uint32_t* got) {
  return allocate(size, alignment, got);
}

uint32_t VU_alloc_mem(uint32_t size, uint32_t alignment, uint32_t* got) {
  return allocate(size, alignment, got);
}

uint32_t VU_alloc_mem_at(uint32_t base, uint32_t size, uint32_t* got) {
  if (!vu_arena_reserve() || size == 0 || base % ARENA_GRANULE != 0) return 0;
  uint64_t want = round_up(size, ARENA_GRANULE);
  // The free range that holds `base`: the last one starting at or below it.
  auto it = free_ranges.upper_bound(base);
  if (it == free_ranges.begin()) return 0;
  --it;
  if (uint64_t(base) + want > it->first + it->second) return 0;
  return take(it, base, want, got);
}

int VU_free_mem(uint32_t base, uint32_t size) {
  auto it = chunks.find(base);
  if (it == chunks.end() || it->second != size) return 0;
  // Give the pages back to the system and remove access to them.
  mmap(vu_arena_base + base, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED,
       -1, 0);
  chunks.erase(it);
  bytes_in_use -= size;
  uint64_t start = base, end = uint64_t(base) + size;
  auto next = free_ranges.lower_bound(start);
  if (next != free_ranges.end() && next->first == end) {
    end += next->second;
    free_ranges.erase(next);
  }
  auto prev = free_ranges.lower_bound(start);
  if (prev != free_ranges.begin()) {
    --prev;
    if (prev->first + prev->second == start) {
      start = prev->first;
      free_ranges.erase(prev);
    }
  }
  free_ranges[start] = end - start;
  return 1;
}

uint64_t vu_arena_in_use(void) { return bytes_in_use; }
}
