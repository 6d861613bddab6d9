// A fresh code-space heap for each test, on a big-memory layer that counts
// the chunks it hands out, can refuse requests beyond a budget or refuse to
// take chunks back, and returns every chunk to libvr when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

#include "memory/alloc.h"
#include "memory/heap_services.h"
#include "memory/heap_state.h"

namespace vr::test {

struct OutOfSpace : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The recording layer behind BigMemoryLayer; one per process, reset by each fixture.
struct BigMemoryRecorder {
  std::map<uint32_t, uint32_t> chunks;  // base -> size as reported
  std::vector<uint32_t> asked_sizes;    // every alloc request's size
  uint64_t budget = UINT64_MAX;         // bytes that may still be handed out
  bool refuse_free = false;
  int frees = 0;
};
BigMemoryRecorder& recorder();

// The test machines run without a collector, and their built-ins may take a
// fresh stack block at each margin test: their stacks grow as far as the
// arena lets them, not to the limits vrwin reads from the environment.
// Called after the stack settings are read.
void lift_stack_limits();

class HeapFixture : public ::testing::Test {
 protected:
  // The initial chunk's size; the default is one 64 KB piece.
  explicit HeapFixture(uint32_t initial = 0x10000) : initial_(initial) {}
  void SetUp() override;
  void TearDown() override;

  HeapState& h() { return heap(); }
  int32_t free_bytes() { return heap().free_estimate; }
  // Sum of free blocks found by walking every free structure.
  int64_t walked_free_bytes();
  uint32_t chunk_count();

  uint32_t initial_;
};

// Verifies the AVL tree: keys ordered, balances equal height differences in -1..1.
// Returns the height, or -1 after recording a failure.
int check_memtree(Addr node, Addr lo = 0, Addr hi = 0xFFFFFFFF);

}  // namespace vr::test
