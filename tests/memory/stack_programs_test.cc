// Programs that outgrow their stacks many times over: deep recursion and long
// heap lists run through repeated expansions and shifts, and a canonical dump
// of everything the machine can reach is the same before and after a shift.
#include <gtest/gtest.h>

#include "memory/alloc.h"
#include "memory/stack_planner.h"
#include "memory/stack_shifter.h"
#include "support/stack_fixture.h"

namespace vr::test {
namespace {

using namespace stack_block;

class StackPrograms : public StackFixture {};

TEST_F(StackPrograms, MillionNestedFramesKeepTheirVariables) {
  start_machine();
  constexpr int32_t N = 1000000;
  // Each frame's Y1 is bound to a heap cell holding the frame's depth; every
  // 100000th frame also leaves a choice point saving a heap pointer in A1.
  for (int32_t i = 0; i < N; ++i) {
    allocate(1);
    if (i % 500 == 0) heap_margin();
    Addr cell = push_heap(make_small_int(i));
    bind(Y(1), cell);
    if (i % 100000 == 0) {
      A(1) = cell;
      push_choice(1, retry_cell);
      A(1) = ATOM_NIL;
    }
  }
  EXPECT_GT(planner.local_shifts + planner.global_shifts, 0);
  EXPECT_GT(stack_area()->local_count, 200);
  // Unwind, checking every frame.
  int32_t bad = 0;
  for (int32_t i = N - 1; i >= 0; --i) {
    if (word(word(Y(1))) != make_small_int(i)) ++bad;
    deallocate();
  }
  EXPECT_EQ(bad, 0);
  int32_t choices = 0;
  for (Addr b = reg(slot::B); word(b - 12) == retry_cell; b = word(b - 16), ++choices) {
    Addr cell = word(b - 28);
    EXPECT_EQ(word(cell) % 8, 3u);
    EXPECT_EQ(int32_t(word(cell)) >> 3, (9 - choices) * 100000);
  }
  EXPECT_EQ(choices, 10);
}

TEST_F(StackPrograms, ListsOfMillionsOfCellsSurviveExpansions) {
  start_machine();
  uint32_t first = build_list(0, 1000000);
  A(1) = first;
  uint32_t second = build_list(1000000, 1500000);
  EXPECT_EQ(check_list(A(1), 0), 1000000);
  EXPECT_EQ(check_list(second, 1000000), 1500000);
  EXPECT_GT(stack_area()->global_count, 150);
  EXPECT_GT(planner.local_shifts, 0) << "global expansions above the local region move it";
  for (uint32_t r : reasons) EXPECT_EQ(r, 1u);
}

// A machine state with every kind of pointer the shifter rewrites.
class StackDump : public StackFixture {
 protected:
  void build_state() {
    build_list(0, 3000);
    A(1) = A(3);
    for (int32_t i = 0; i < 300; ++i) {
      allocate(3);
      heap_margin();
      Addr v = push_heap(0);
      word(v) = v;  // an unbound heap variable
      bind(Y(1), v);
      push_heap(make_small_int(int32_t(stack_area()->first_global + 0x2000) >> 3));
      // A float box whose payload looks like addresses of the stacks.
      Addr box = push_heap(BOX_FLOAT);
      push_heap(stack_area()->first_global + 0x1000);
      push_heap(stack_area()->first_local + 0x1000);
      word(Y(2)) = box + TAG_STRUCT;
      if (i % 50 == 0) {
        A(2) = v;
        push_choice(2, retry_cell);
        bind(v, make_small_int(i));     // trailed: below HB
        bind(Y(3), make_small_int(i));  // a local cell below B: trailed too
      }
      if (i % 60 == 0) push_term_ref(v);
    }
    acc = A(1);
    // A cleanup mark on the trail, and query cells naming local frames.
    reg(slot::TR) -= 4;
    word(reg(slot::TR)) = 0;
    cells().query_frame = reg(slot::B);
    cells().query_chain = reg(slot::E);
    Addr query = raw_get_space(12);
    word(query) = reg(slot::E);
    word(query + 8) = 0;
    cells().open_query = query;
    // A foreign call that runs a query of its own, with frames above it.
    enter_nested();
    A(1) = word(reg(slot::B) - 28);  // the list again, from the block's A1
    for (int32_t i = 0; i < 100; ++i) {
      allocate(1);
      heap_margin();
      bind(Y(1), push_heap(make_small_int(i)));
    }
    A(4) = word(Y(1));
  }
};

TEST_F(StackDump, ForcedShiftOfBothRegionsKeepsEverythingReachable) {
  start_machine(true);
  build_state();
  std::string before = dump();
  Addr old_first_global = stack_area()->first_global;
  force_global_shift();
  EXPECT_NE(stack_area()->first_global, old_first_global);
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(check_list(A(1), 0), 3000);
  EXPECT_EQ(planner.global_shifts, 1);
}

TEST_F(StackDump, AShiftThatMovesEveryBlockKeepsEverythingReachable) {
  start_machine(true);
  build_state();
  std::string before = dump();
  Addr rbp = cells().register_block_ptr;
  force_global_shift(true);
  EXPECT_NE(cells().register_block_ptr, rbp);
  EXPECT_EQ(stack_area()->local_count, 2);
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(check_list(A(1), 0), 3000);
}

TEST_F(StackDump, TrimmingMovesTheLocalRegionDownAndKeepsEverythingReachable) {
  start_machine(true);
  build_state();
  force_global_shift();  // leaves a spare global block above H's block
  // Use the spare block's room for a while, then give it back.
  std::string before = dump();
  Addr old_first_local = stack_area()->first_local;
  int32_t globals = stack_area()->global_count;
  call_from_machine(trimcore);
  EXPECT_LT(stack_area()->global_count, globals);
  EXPECT_NE(stack_area()->first_local, old_first_local);
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(check_list(A(1), 0), 3000);
}

TEST_F(StackDump, ExpansionsDuringAProgramKeepEverythingReachable) {
  start_machine();
  build_state();
  std::string before = dump();
  // Grow the local region, then the global region, whose new blocks land
  // above the local region and move it; then backtrack to the state above.
  uint32_t a2 = A(2), a3 = A(3);
  push_choice(0, retry_cell);
  for (int i = 0; i < 20000; ++i) allocate(1);
  build_list(0, 400000);
  EXPECT_GT(planner.local_shifts, 0);
  for (int i = 0; i < 20000; ++i) deallocate();
  H = word(reg(slot::B) - 4);
  reg(slot::TR) = word(reg(slot::B) - 8);
  pop_choice();
  A(2) = a2;  // build_list's registers; only the local region moved
  A(3) = a3;
  EXPECT_EQ(dump(), before);
}

TEST_F(StackDump, DynamicChoicePointGenerationIsNotRelocated) {
  start_machine(true);
  build_state();
  // The generation looks like an address inside the first global block.
  uint32_t generation = stack_area()->first_global + 0x100;
  A(3) = generation;
  push_choice(3, dynamic_cell);
  Addr b = reg(slot::B);
  Addr plain_slot = b - 28;  // A1 of the same choice point: relocated as usual
  A(3) = ATOM_NIL;
  uint32_t a1_word = word(plain_slot);
  std::string a1 = canonical(a1_word);
  force_global_shift();
  Addr nb = reg(slot::B);
  EXPECT_EQ(word(nb - 36), generation);
  EXPECT_EQ(canonical(word(nb - 28)), a1);
  EXPECT_NE(word(nb - 28), a1_word) << "the global region moved";
}

}  // namespace
}  // namespace vr::test
