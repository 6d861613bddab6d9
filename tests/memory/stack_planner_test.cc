// Overflow dispatch and the stack planner: each OverflowReason's trace line
// and action, request sizes, collections versus expansions, repartitioning
// and running out of space.
#include "memory/stack_planner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "control/regions.h"
#include "control/report.h"
#include "memory/alloc.h"
#include "memory/pseudo_cells.h"
#include "memory/stack_shifter.h"
#include "support/stack_fixture.h"

namespace vr::test {
namespace {

using namespace stack_block;

int32_t fake_clock = 0;
int term_stack_grown = 0;
int collections = 0;
uint32_t collected_bytes = 0;     // what the stand-in collector reports
int64_t in_use_at_collection = 0;  // global and local bytes in use when it ran

class StackPlanner : public StackFixture {
 protected:
  void TearDown() override {
    V9PSEUDO_ptr = 0;
    unsetenv("PROLOGGLOBALMIN");
    StackFixture::TearDown();
  }
  // The machine with a clock that stands still (every overflow and shift
  // counts its 16 ms minimum) and counting stand-ins for the collector and
  // the term stack.
  void start(bool with_pseudo = false) {
    start_machine();
    StackMachineLinks links = stack_machine();
    links.cpu_time_ms = [] { return fake_clock; };
    links.term_stack_grow = [] { ++term_stack_grown; };
    links.heap_gc = [](uint32_t) -> uint32_t {
      ++collections;
      in_use_at_collection = global_in_use() + local_in_use();
      return collected_bytes;
    };
    set_stack_machine_links(links);
    fake_clock = term_stack_grown = collections = 0;
    collected_bytes = 0;
    if (with_pseudo) {
      make_standalone_pseudo();
      pseudo_word(PSEUDO_GC_MARGIN) = 1048576;
      pseudo_word(PSEUDO_PLANNER_PERCENTAGE) = 10;
    }
  }
  // A fresh machine (for tables of cases).
  void restart(bool with_pseudo = false) {
    if (stack_area()) {
      V9PSEUDO_ptr = 0;
      StackFixture::TearDown();
      StackFixture::SetUp();
    }
    start(with_pseudo);
  }
  std::string traced(uint32_t flags, uint32_t reason) {
    trace_flags = flags;
    testing::internal::CaptureStderr();
    service_call(reason);
    trace_flags = 0;
    return testing::internal::GetCapturedStderr();
  }
  // Uses every free 64 KB piece of the heap and forbids growing the arena.
  void exhaust_heap() {
    recorder().budget = 0;
    while (get_memory(0x8000, 4, 0, 0) != NO_BLOCK) {
    }
  }
  // The numbers of the last "... expand request. %d %d %d]" line.
  static std::vector<int> request_of(const std::string& err) {
    size_t at = err.rfind("expand request. ");
    std::vector<int> v(3, -1);
    if (at != std::string::npos)
      std::sscanf(err.c_str() + at, "expand request. %d %d %d]", &v[0], &v[1], &v[2]);
    return v;
  }
};

TEST_F(StackPlanner, EveryReasonTracesItsLineAndActs) {
  int total_collections = 0;
  struct Case {
    uint32_t reason;
    const char* line;
  } cases[] = {
      {0, ""},
      {1, "[ Overflow: global stack overflow in execute ]\n"},
      {2, "[ Overflow: global stack overflow in check_heap ]\n"},
      {3, "[ Overflow: global stack overflow in functor ]\n"},
      {4, "[ Overflow: global stack overflow in get_skeleton ]\n"},
      {5, "[ Overflow: global stack overflow in error ]\n"},
      {6, "[ Overflow: local stack overflow ]\n"},
      {7, "[ Overflow: PDL overflow in general unifier ]\n"},
      {8, "[ Overflow: PDL overflow in get_skeleton ]\n"},
      {9, "[ Overflow: PDL overflow in store_skeleton ]\n"},
      {10, "[ Overflow: PDL overflow in skeleton_size ]\n"},
      {11, "[ Overflow: PDL overflow in term comparison ]\n"},
      {12, "[ Overflow: PDL overflow in hash_term ]\n"},
      {13, "[ Overflow: PDL overflow in ground check ]\n"},
      {14, "[ Overflow: PDL overflow in vr_numbervars ]\n"},
      {15, "[ Overflow: trail overflow in outer unifier ]\n"},
      {16, "[ Overflow: trail overflow in inner unifier ]\n"},
      {17, "[ Overflow: trail overflow in store_skeleton ]\n"},
      {18, "[ Overflow: trail overflow in vr_numbervars ]\n"},
      {19, "[ Overflow: global stack overflow for code ]\n"},
      {20, "[ Overflow: global stack overflow for term creation ]\n"},
      {21, "[ Overflow: term stack overflow ]\n"},
      {22, "[ Overflow: global stack overflow in ensure_heap ]\n"},
      {23, "[ Overflow: global stack overflow in append ]\n"},
      {24, ""},
  };
  for (const Case& c : cases) {
    restart();
    int32_t globals = stack_area()->global_count, locals = stack_area()->local_count;
    int32_t local_time = planner.local_time;
    int grown = term_stack_grown;
    EXPECT_EQ(traced(TRACE_OVERFLOW, c.reason), c.line) << c.reason;
    bool global =
        (c.reason >= 1 && c.reason <= 5) || (c.reason >= 15 && c.reason <= 20) || c.reason >= 22;
    bool local = c.reason >= 6 && c.reason <= 14;
    if (c.reason == 24) global = false;
    EXPECT_EQ(stack_area()->global_count > globals, global) << c.reason;
    EXPECT_EQ(stack_area()->local_count > locals, local) << c.reason;
    EXPECT_EQ(term_stack_grown - grown, c.reason == 21 ? 1 : 0) << c.reason;
    if (c.reason == 0 || c.reason == 24) {
      EXPECT_EQ(planner.local_time, local_time + 16);
    }
    total_collections += collections;
  }
  EXPECT_EQ(total_collections, 0) << "stacks under the collection margin are expanded";
}

TEST_F(StackPlanner, AfterAResetARequestWantsItsMinimumAndASlowShiftIsReported) {
  start();
  std::string err = traced(TRACE_MEMPLAN, 1);
  // The new global block lands above the local region, which moves.
  int moved = 0, ms = 0;
  size_t slow = err.find("[Memplan: Slow shifter: ");
  ASSERT_NE(slow, std::string::npos) << err;
  std::sscanf(err.c_str() + slow, "[Memplan: Slow shifter: %d bytes shifted in %d ms]", &moved,
              &ms);
  EXPECT_EQ(err,
            "[ Memplan: trying to expand stack space ]\n"
            "[ Memplan: Global expand request. 1 1 1]\n"
            "[ Memplan: expanding stack space ]\n" +
                err.substr(slow));
  EXPECT_EQ(ms, 16);
  EXPECT_FLOAT_EQ(planner.shift_speed, float(moved / 16.0));
  EXPECT_EQ(planner.local_shifts, 1);
  EXPECT_EQ(planner.global_shifts, 0);
  int32_t g = 0, l = 0;
  V9002972(&g, &l);
  EXPECT_EQ(l, 1);
  reset_memplan();
  EXPECT_EQ(planner.shift_speed, SPEED_NOT_MEASURED);
}

TEST_F(StackPlanner, RequestsFollowThePercentageAndStayWithinThreeTimesTheGlobalRegion) {
  setenv("PROLOGGLOBALMIN", "400K", 1);  // 7 global blocks
  struct Case {
    uint32_t percentage;
    bool minimum_only;
  } cases[] = {{10, false}, {30, false}, {101, true}, {0, false}};
  std::vector<int> wanted;
  for (const Case& c : cases) {
    restart(true);
    for (int i = 0; i < 12000; ++i) allocate(1);  // about 190 KB of local stack
    pseudo_word(PSEUDO_PLANNER_PERCENTAGE) = c.percentage;
    // A measured shifter and a program that used its space quickly.
    planner.shift_speed = 100000.0f;
    planner.global_free = 2000000;
    planner.global_time = 0;
    std::vector<int> rq = request_of(traced(TRACE_MEMPLAN, 22));
    int limit = 3 * 7;
    EXPECT_EQ(rq[0], 1) << c.percentage;
    EXPECT_LE(rq[1], limit) << c.percentage;
    EXPECT_LE(rq[2], limit) << c.percentage;
    if (c.minimum_only) {
      EXPECT_EQ(rq, std::vector<int>({1, 1, 1}));
    }
    wanted.push_back(rq[1]);
  }
  EXPECT_GT(wanted[0], wanted[1]) << "a smaller share of time for shifting asks for more blocks";
  EXPECT_EQ(wanted[3], wanted[0]) << "a percentage of 0 reads as 10";
}

TEST_F(StackPlanner, CollectsOnlyAboveTheMarginAndNeverWhenCollectionIsOff) {
  start(true);
  pseudo_word(PSEUDO_GC_MARGIN) = 0;
  pseudo_word(PSEUDO_GC_OFF) = 1;
  std::string err = traced(TRACE_MEMPLAN, 1);
  EXPECT_EQ(collections, 0);
  EXPECT_EQ(err.rfind("[ Memplan: trying to expand stack space ]\n", 0), 0u) << err;
  EXPECT_EQ(stack_area()->global_count, 2);
  pseudo_word(PSEUDO_GC_OFF) = 0;
  err = traced(TRACE_MEMPLAN, 1);
  EXPECT_EQ(collections, 1);
  EXPECT_EQ(err.rfind("[ Memplan: garbage collecting global stack space ]\n", 0), 0u) << err;
  EXPECT_GE(stack_area()->global_count, 3) << "nothing collected: at least one block more";
}

// After a collection for space the heap gets room for at least gc_margin
// bytes, or half of the global and local bytes in use when that is more, so
// that a program whose live data keep growing collects ever less often.
TEST_F(StackPlanner, RoomAfterACollectionGrowsWithTheStacksInUse) {
  constexpr int32_t MB = 1048576;
  struct Case {
    const char* what;
    int32_t margin;
    int32_t list;    // elements of a live list on the heap
    int32_t frames;  // environments on the local stack
    uint32_t collected;
    bool expands;
  } cases[] = {
      {"small stacks: the margin", MB, 140000, 0, 0, true},
      {"small stacks, part collected", MB, 140000, 0, MB / 2, true},
      {"a large heap: half its size", MB, 600000, 0, 0, true},
      {"a large heap, part collected", MB, 600000, 0, MB, true},
      {"a deep local stack counts too", MB, 140000, 150000, 0, true},
      {"a margin above half the stacks", 3 * MB, 600000, 0, 0, true},
      {"enough collected: no expansion", MB, 600000, 0, 4 * MB, false},
  };
  for (const Case& c : cases) {
    restart(true);
    pseudo_word(PSEUDO_GC_OFF) = 1;  // the stacks grow by expansion alone
    for (int i = 0; i < c.frames; ++i) allocate(1);
    uint32_t list = build_list(0, c.list);
    A(3) = list;
    pseudo_word(PSEUDO_GC_OFF) = 0;
    pseudo_word(PSEUDO_GC_MARGIN) = uint32_t(c.margin);
    collected_bytes = c.collected;
    std::vector<int> rq = request_of(traced(TRACE_MEMPLAN, 1));
    ASSERT_EQ(collections, 1) << c.what;
    int64_t in_use = in_use_at_collection;
    ASSERT_GT(in_use, c.margin / 8) << c.what;
    int64_t room = std::max<int64_t>(c.margin, in_use / 2);
    int64_t blocks = (room - int64_t(c.collected) + BYTES - 1) / BYTES;
    if (c.expands) {
      EXPECT_EQ(rq[0], blocks) << c.what;
    } else {
      EXPECT_EQ(rq[0], -1) << c.what;
    }
    EXPECT_EQ(check_list(A(3), 0), c.list) << c.what;
  }
}

TEST_F(StackPlanner, RepartitioningTakesSpareLocalBlocksForTheGlobalRegion) {
  start();
  for (int i = 0; i < 20000; ++i) allocate(1);
  for (int i = 0; i < 20000; ++i) deallocate();
  ASSERT_EQ(stack_area()->local_count, 5);
  exhaust_heap();
  std::string before = dump();
  trace_flags = TRACE_MEMPLAN;
  testing::internal::CaptureStderr();
  push_choice(0, retry_cell);
  uint32_t list = build_list(0, 20000);  // needs more than the one global block
  std::string err = testing::internal::GetCapturedStderr();
  trace_flags = 0;
  EXPECT_NE(err.find("[ Memplan: repartitioning for 2 of 5 local blk(s) ]\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("[ Memplan: repartitioning got 2 local blk(s) ]\n"), std::string::npos) << err;
  EXPECT_EQ(check_list(list, 0), 20000);
  EXPECT_EQ(stack_area()->global_count, 3);
  EXPECT_EQ(stack_area()->local_count, 3);
  // Backtracking to the choice point gives the state from before.
  H = word(reg(slot::B) - 4);
  reg(slot::TR) = word(reg(slot::B) - 8);
  pop_choice();
  A(2) = ATOM_NIL;
  A(3) = ATOM_NIL;
  std::string after = dump();
  A(3) = ATOM_NIL;
  EXPECT_EQ(after.substr(after.find("env=")), before.substr(before.find("env=")));
}

TEST_F(StackPlanner, NoRoomAnywhereIsOutOfSpace) {
  start();
  exhaust_heap();
  EXPECT_THROW(build_list(0, 20000), OutOfSpace);
}

TEST_F(StackPlanner, OutOfSpaceInsideACriticalRegionIsFatal) {
  start();
  EXPECT_DEATH(
      {
        block_events();
        out_of_space();
      },
      "out of space in a critical region");
}

TEST_F(StackPlanner, TheLocalRegionNeedsTwoSpareGlobalBlocks) {
  for (int spare : {1, 2}) {
    start();
    // Grow the global region to 1 + spare blocks, then backtrack to block 0.
    push_choice(0, retry_cell);
    while (stack_area()->global_count < 1 + spare) {
      reset_memplan();  // every expansion asks for its minimum, one block
      build_list(0, 4000);
    }
    ASSERT_EQ(stack_area()->global_count, 1 + spare);
    H = word(reg(slot::B) - 4);
    reg(slot::TR) = word(reg(slot::B) - 8);
    pop_choice();
    A(2) = A(3) = ATOM_NIL;
    exhaust_heap();
    auto deep = [&] {
      for (int i = 0; i < 6000; ++i) allocate(0);  // more than one local block
    };
    if (spare == 1) {
      EXPECT_THROW(deep(), OutOfSpace);
    } else {
      trace_flags = TRACE_MEMPLAN;
      testing::internal::CaptureStderr();
      deep();
      std::string err = testing::internal::GetCapturedStderr();
      trace_flags = 0;
      EXPECT_NE(err.find("[ Memplan: repartitioning for 1 of 3 global blk(s) ]\n"),
                std::string::npos)
          << err;
      EXPECT_EQ(stack_area()->local_count, 2);
    }
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace vr::test
