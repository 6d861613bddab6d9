// Stack areas: sizes from the environment, start-up, region headers, block
// placement, purging, trimming and the statistics.
#include <gtest/gtest.h>

#include <cstdlib>

#include "control/report.h"
#include "memory/alloc.h"
#include "memory/stack_planner.h"
#include "support/stack_fixture.h"

namespace vr::test {
namespace {

using namespace stack_block;

// Sets or clears an environment variable for one test.
struct EnvSetting {
  // Only the pointer is kept, and the destructor reads it, so the string must outlive this object;
  // the tests pass literals.
  const char* name;
  EnvSetting(const char* n, const char* value) : name(n) {
    if (value)
      setenv(n, value, 1);
    else
      unsetenv(n);
  }
  // The variable ends up unset, even if it had a value before the test.
  ~EnvSetting() { unsetenv(name); }
};

// Blanks and a plus sign may come first, a blank may precede the multiplier, and an unknown letter
// after the digits is ignored. Results must fit int32_t: 2047M is 0x7FF00000, while 2048M is 2^31
// and is refused with size 0.
TEST(StackSettings, ParseSizeReadsDigitsAndMultiplier) {
  struct Case {
    const char* text;
    int32_t size;
    bool ok;
  } cases[] = {
      {"2M", 2097152, true},    {"100K", 102400, true},
      {"100 k", 102400, true},  {"100", 100, true},
      {"  +5m", 5242880, true}, {"64x", 64, true},
      {"-0", 0, true},          {"-5", 0, false},
      {"abc", 0, false},        {"", 0, false},
      {"K", 0, false},          {"99999999999", 0, false},
      {"2048M", 0, false},      {"2047M", 0x7FF00000, true},
  };
  for (const Case& c : cases) {
    // Starting from the opposite of the expected answer shows that parse_size sets the flag in
    // both outcomes.
    bool ok = !c.ok;
    EXPECT_EQ(parse_size(c.text, &ok), c.size) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  // Null text counts as size 0, and the flag pointer may be left out.
  EXPECT_EQ(parse_size(nullptr), 0);
}

TEST(StackSettings, BadMinimumsAreReportedAndClamped) {
  struct Case {
    const char* text;
    // Values are held between 0xFFFC (65532) and 0x20000000 (536870912). A readable size below the
    // floor, such as 100, is raised silently; unreadable or excessive ones are reported as well.
    uint32_t bytes;
    const char* message;  // nullptr: no message
  } cases[] = {
      {nullptr, 0xFFFC, nullptr},
      {"2M", 2097152, nullptr},
      {"100", 0xFFFC, nullptr},
      {"-5", 0xFFFC,
       "[ Warning: PROLOGGLOBALMIN=\"-5\" is not a stack size (digits, then K or M); using 65532 "
       "]\n"},
      {"lots", 0xFFFC,
       "[ Warning: PROLOGGLOBALMIN=\"lots\" is not a stack size (digits, then K or M); using 65532 "
       "]\n"},
      {"99999999999", 0x20000000,
       "[ Warning: PROLOGGLOBALMIN=\"99999999999\" is larger than 536870912 bytes; using 536870912 "
       "]\n"},
      {"1024M", 0x20000000,
       "[ Warning: PROLOGGLOBALMIN=\"1024M\" is larger than 536870912 bytes; using 536870912 ]\n"},
  };
  for (const Case& c : cases) {
    // Its scope is one round of the loop, so the next case starts with the variable unset.
    EnvSetting g("PROLOGGLOBALMIN", c.text);
    testing::internal::CaptureStderr();
    read_stack_minimums();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(global_minimum_bytes, c.bytes) << (c.text ? c.text : "unset");
    EXPECT_EQ(local_minimum_bytes, 0xFFFCu);
    EXPECT_EQ(err, c.message ? c.message : "") << (c.text ? c.text : "unset");
  }
}

class StackArea_ : public StackFixture {};
using StackAreas = StackArea_;

TEST_F(StackAreas, StartUpWithDefaultsGivesOneBlockPerRegion) {
  start_machine();
  int32_t g = 0, l = 0;
  // Reads back the minimums the machine started with; one block is enough to cover the default of
  // 0xFFFC.
  V9002973(&g, &l);
  EXPECT_EQ(g, 0xFFFC);
  EXPECT_EQ(l, 0xFFFC);
  StackArea& s = *stack_area();
  EXPECT_LT(s.first_global, s.first_local);
  EXPECT_EQ(s.first_global % SLOT, 0u);
  // A lone block is its own ring successor. Ring links point at the data area of the next block,
  // not at its header.
  EXPECT_EQ(word(s.first_global + RING), s.first_global + GLOBAL_DATA);
  EXPECT_EQ(word(s.first_local + RING), s.first_local + LOCAL_DATA);
  EXPECT_EQ(word(s.first_global + TRAIL_BOTTOM), 0u);
  EXPECT_EQ(word(s.first_global + TRAIL_LINK), 0u);
}

TEST_F(StackAreas, StartUpSizesRegionsFromTheEnvironment) {
  EnvSetting g("PROLOGGLOBALMIN", "2M");
  EnvSetting l("PROLOGLOCALMIN", "200K");
  start_machine();
  StackArea& s = *stack_area();
  // At 65532 bytes a block, 32 blocks give 2097024, which is 128 short of 2M, so 33 are needed.
  // Likewise 200K is 204800 bytes, more than three blocks hold, which makes four.
  EXPECT_EQ(s.global_count, 33);
  EXPECT_EQ(s.local_count, 4);
  EXPECT_EQ(s.global_min, 33);
  // The regions' headers: numbers, previous blocks and ring links in address order.
  Addr b = s.all_blocks, prev = NO_BLOCK;
  // One list runs through both regions, global blocks first. Numbers start again at 0 with the
  // first local block.
  for (int32_t i = 0; i < s.global_count + s.local_count; ++i) {
    bool global = i < s.global_count;
    int32_t n = global ? i : i - s.global_count;
    EXPECT_EQ(word(b + NUMBER), uint32_t(n));
    // prev still holds the last global block when the local region begins, but the back link must
    // not cross from one region to the other.
    EXPECT_EQ(word(b + PREV), n == 0 ? NO_BLOCK : prev);
    EXPECT_EQ(word(b + FLAGS) & FLAG_LIVE, FLAG_LIVE);
    if (prev != NO_BLOCK) {
      EXPECT_GT(b, prev);
    }
    Addr next = word(b + NEXT_ALL);
    int32_t count = global ? s.global_count : s.local_count;
    Addr first = global ? s.first_global : s.first_local;
    // The last block of each region leads back to that region's first block, although NEXT_ALL
    // goes on to the local region or ends.
    Addr ring = n == count - 1 ? first : next;
    EXPECT_EQ(word(b + RING), ring + (global ? GLOBAL_DATA : LOCAL_DATA));
    prev = b;
    b = next;
  }
  EXPECT_EQ(b, NO_BLOCK);
  EXPECT_EQ(s.last_global + SLOT <= s.first_local, true);
}

TEST_F(StackAreas, SecondStartUpIsFatal) {
  start_machine();
  // The death test runs the call in a child process, so the area of this process stays as it was.
  EXPECT_DEATH(init_stack_area(), "Attempted to reinitialize the stack area");
}

TEST_F(StackAreas, PlacementReportsTheBestClassObtainedWhenTheHeapRunsOut) {
  start_machine();
  StackArea& s = *stack_area();
  // The budget is the number of bytes the heap may still obtain; at 0 no block can be had at all.
  recorder().budget = 0;
  EXPECT_EQ(
      obtain_stack_blocks(s, BlockRequest{s.last_global, s.first_local, REGION_GLOBAL, 1, 1, 1}),
      PLACED_NOTHING);
  EXPECT_EQ(s.new_blocks, NO_BLOCK);
  recorder().budget = 2 * SLOT;  // two more blocks and no more
  // Every block lands above `before`: each one moves the local region.
  PlacerResult r =
      obtain_stack_blocks(s, BlockRequest{s.last_global, 0x10000, REGION_GLOBAL, 3, 3, 3});
  EXPECT_EQ(r, PLACED_LOCAL_MOVES);
  EXPECT_EQ(s.new_count, 2);
  int n = 0;
  for (Addr b = s.new_blocks, prev = 0; b != NO_BLOCK; prev = b, b = word(b + NEXT_ALL), ++n)
    EXPECT_GT(b, prev);
  EXPECT_EQ(n, 2);
  // A request that finds its minimum places exactly that many and gives the rest back.
  recorder().budget = 3 * SLOT;
  // Bounds this wide let any block fit without moving a region. The minimum is 1, so one block is
  // kept even though the budget would pay for three.
  r = obtain_stack_blocks(s, BlockRequest{0, 0x7FFF0000, REGION_GLOBAL, 1, 2, 3});
  EXPECT_EQ(r, PLACED_FIT);
  EXPECT_EQ(s.new_count, 1);
}

TEST_F(StackAreas, SortAndMergeKeepAscendingOrder) {
  start_machine();
  Addr blocks[5];
  // The check below expects the sorted list in allocation order, so it relies on these blocks
  // coming at rising addresses.
  for (Addr& b : blocks) b = get_memory(BYTES, SLOT, 0, 1);
  // Link in the order 3 1 4 0 2.
  int order[] = {3, 1, 4, 0, 2};
  Addr list = NO_BLOCK;
  // Linking at the front from the last index down makes the list read 3, 1, 4, 0, 2.
  for (int i = 4; i >= 0; --i) {
    word(blocks[order[i]] + NEXT_ALL) = list;
    list = blocks[order[i]];
  }
  list = sort_block_list(list);
  for (Addr b : blocks) {
    EXPECT_EQ(list, b);
    list = word(list + NEXT_ALL);
  }
  EXPECT_EQ(list, NO_BLOCK);
  for (Addr b : blocks) free_memory(b, BYTES);
}

TEST_F(StackAreas, PurgingWithoutASpareGlobalBlockForcesOverflowNineteenFirst) {
  start_machine();
  trace_flags = TRACE_OVERFLOW | TRACE_MEMPLAN;
  testing::internal::CaptureStderr();
  // The machine has one global block, which cannot be given up until an overflow has added
  // another. That is why the overflow message must follow the purge message directly.
  call_from_machine([] { purge_global_block(*stack_area()); });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[ Memplan: trying to purge a global block ]\n[ Overflow: global stack "
                     "overflow for code ]\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[ Memplan: purged global block at "), std::string::npos) << err;
  // One block was added and one purged, so the count is back at 1.
  EXPECT_EQ(stack_area()->global_count, 1);
}

TEST_F(StackAreas, AllocatorBorrowsASpareGlobalBlockBeforeGivingUp) {
  EnvSetting g("PROLOGGLOBALMIN", "256K");
  start_machine();
  recorder().budget = 0;
  // Uses up what the heap still has in pieces of the size wanted below. With the budget at 0, only
  // a stack block can then satisfy the request.
  while (get_memory(0x8000, 4, 0, 0) != NO_BLOCK) {
  }
  // Static, because the lambda passed to the machine captures nothing.
  static Addr got = 0;
  call_from_machine([] { got = raw_get_space(0x8000); });
  EXPECT_NE(got, 0u);
  // 256K is 262144 bytes, 16 more than four blocks of 65532 hold, so the machine started with
  // five.
  EXPECT_EQ(stack_area()->global_count, 4) << "one of five global blocks went to the heap";
}

TEST_F(StackAreas, TrimmingKeepsBlocksInUseAndMinimums) {
  EnvSetting l("PROLOGLOCALMIN", "100K");
  start_machine();
  // H in the last global block of two: nothing to free there.
  build_list(0, 12000);
  ASSERT_EQ(stack_area()->global_count, 2);
  ASSERT_EQ(block_number(H), 1u);
  trace_flags = TRACE_TRIM;
  testing::internal::CaptureStderr();
  call_from_machine(trimcore);
  std::string err = testing::internal::GetCapturedStderr();
  // rfind with position 0 tests for a prefix: the output must begin with these lines. The two
  // local blocks stay because 100K makes two the minimum.
  EXPECT_EQ(err.rfind("[ Trim: trimming core ]\n"
                      "[ Trim: stack area manager freeing 0 of 2 global blocks ]\n"
                      "[ Trim: stack area manager freeing 0 of 2 local blocks ]\n",
                      0),
            0u)
      << err;
  EXPECT_EQ(stack_area()->global_count, 2);
  EXPECT_EQ(stack_area()->local_count, 2);
  EXPECT_EQ(check_list(A(3), 0), 12000);
}

TEST_F(StackAreas, StatisticsFollowTheMachine) {
  start_machine();
  int32_t used0 = 0, free0 = 0, used = 0, free = 0, trail = 0;
  // An empty call leaves a register block behind, from which the first figures are read.
  call_from_machine([] {});
  V9002499(&used0, &free0);
  V9003034(&trail);
  EXPECT_EQ(trail, 0);
  heap_margin();
  Addr v = push_heap(0);
  // A cell that points to itself is an unbound variable. It is made before the choice point, so
  // binding it later has to be trailed.
  word(v) = v;
  push_choice(0, retry_cell);
  for (int i = 0; i < 99; ++i) push_heap(ATOM_NIL);
  bind(v, ATOM_NIL);  // below HB: trailed
  // The statistics read the newest register block, which a call from the
  // machine leaves in place while it runs.
  static int32_t s[4];
  call_from_machine([] {
    V9002499(&s[0], &s[1]);
    V9003034(&s[2]);
  });
  used = s[0], free = s[1], trail = s[2];
  EXPECT_EQ(trail, 4);
  EXPECT_EQ(used - used0, 400);
  // The variable and 99 atoms make 100 words, or 400 bytes. Free space drops by 4 more because the
  // trail entry comes out of the same block.
  EXPECT_EQ(free0 - free, 400 + 4);
  static int32_t local_used = 0, local_free = 0;
  call_from_machine([] { V9002576(&local_used, &local_free); });
  EXPECT_GT(local_used, 0);
  // With a single local block, used and free together are that block without its header.
  EXPECT_EQ(local_used + local_free, int32_t(BYTES - LOCAL_DATA));
}

TEST_F(StackAreas, TraverseStackFindsTheOldestGenerationOfDynamicChoicePoints) {
  start_machine();
  // A procedure record whose spare word (12 bytes in) names a record X.
  Addr proc = raw_get_space(16), x = raw_get_space(20);
  word(proc + 12) = x;
  word(x + 16) = 0;
  // The choice point saves the argument registers, and the traversal gets from the saved A2 to the
  // procedure and from there to X.
  A(2) = make_small_int(int32_t(proc));
  A(3) = 7;  // the generation
  // Each choice point keeps its own copy of A3, so changing the register afterwards leaves
  // generation 7 in this one.
  push_choice(3, dynamic_cell);
  A(3) = 5;
  push_choice(3, dynamic_cell);
  A(3) = 9;
  push_choice(3, retry_cell);  // not a dynamic choice point: skipped
  static Addr records = 0;
  records = x;
  call_from_machine([] { V9003036(records); });
  // Of the dynamic generations 7 and 5 the smaller is the older, and it is stored 12 bytes into X.
  EXPECT_EQ(word(x + 12), 5u);
}

}  // namespace
}  // namespace vr::test
