// A fresh code-space heap per test (see heap_fixture.h).
#include "support/heap_fixture.h"

#include "memory/stack_area.h"

#include "control/report.h"
#include "vr/libvr.h"

namespace vr::test {

// Puts a recording layer between the code-space heap and the VU_ memory calls. SetUp resets the
// shared recorder, installs the layer and then calls init_memory, so the heap's first chunk is
// already counted. The two callbacks keep the chunk map and the budget in step, and TearDown
// empties that map and puts the global settings back. The walkers below it inspect the free
// structures and the balance of the memtree.
BigMemoryRecorder& recorder() {
  static BigMemoryRecorder r;
  return r;
}

namespace {

// The budget test uses the size rounded up to 64 KB, so 0x10001 bytes need 0x20000 left; the
// charge is the size reported in got. Refused requests still appear in asked_sizes.
uint32_t recorded_alloc(uint32_t size, uint32_t alignment, uint32_t* got) {
  BigMemoryRecorder& r = recorder();
  r.asked_sizes.push_back(size);
  uint64_t rounded = (uint64_t(size) + 0xFFFF) & ~uint64_t(0xFFFF);
  if (rounded > r.budget) return 0;
  uint32_t base = VU_alloc_mem(size, alignment, got);
  if (base) {
    r.chunks[base] = *got;
    r.budget -= *got;
  }
  return base;
}

// A refusal leaves the chunk in the map, so TearDown still returns it.
int recorded_free(uint32_t base, uint32_t size) {
  BigMemoryRecorder& r = recorder();
  if (r.refuse_free) return 0;
  int ok = VU_free_mem(base, size);
  if (ok) {
    r.chunks.erase(base);
    r.budget += size;
    ++r.frees;
  }
  return ok;
}

const BigMemoryLayer recording_layer = {recorded_alloc, recorded_alloc, recorded_free};

void throw_out_of_space(const char* text) { throw OutOfSpace(text); }

}  // namespace

void lift_stack_limits() {
  global_maximum_bytes = local_maximum_bytes = 0x7FFF0000;
}

void HeapFixture::SetUp() {
  recorder() = BigMemoryRecorder{};
  set_big_memory_layer(&recording_layer);
  set_resource_error_raiser(throw_out_of_space);
  lift_stack_limits();
  ASSERT_EQ(init_memory(initial_, 0x10000), 1);
}

void HeapFixture::TearDown() {
  BigMemoryRecorder& r = recorder();
  // Calls VU_free_mem directly, so a test's refuse_free has no effect here.
  for (auto [base, size] : r.chunks) VU_free_mem(base, size);
  r.chunks.clear();
  heap_state_address = 0;
  set_big_memory_layer(nullptr);
  set_resource_error_raiser(nullptr);
  set_stack_services(nullptr);
  trace_flags = 0;
  global_maximum_bytes = DEFAULT_GLOBAL_MAXIMUM;
  local_maximum_bytes = DEFAULT_LOCAL_MAXIMUM;
}

int64_t HeapFixture::walked_free_bytes() {
  int64_t sum = 0;
  for_each_free_block([](void* ctx, Addr, uint32_t size) { *static_cast<int64_t*>(ctx) += size; }, &sum);
  return sum;
}

uint32_t HeapFixture::chunk_count() {
  uint32_t n = 0;
  for (Addr k = heap().bmnodes; k != HEAP_END; k = bmnode(k).next) ++n;
  return n;
}

// Bounds narrow on the way down, so a key is checked against every ancestor. Heights 2 (lower) and
// 1 (higher) need balance -1 and give 3.
int check_memtree(Addr node, Addr lo, Addr hi) {
  if (node == HEAP_END) return 0;
  EXPECT_TRUE(node >= lo && node <= hi) << "memtree keys out of order at " << node;
  int l = check_memtree(node_lower(node), lo, node - 1);
  int r = check_memtree(node_higher(node), node + 1, hi);
  if (l < 0 || r < 0) return -1;
  if (node_balance(node) != r - l || r - l < -1 || r - l > 1) {
    ADD_FAILURE() << "memtree balance wrong at " << node << ": " << node_balance(node) << " for heights "
                  << l << "/" << r;
    return -1;
  }
  return 1 + (l > r ? l : r);
}

}  // namespace vr::test
