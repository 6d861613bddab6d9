// A heap collection in a service call while a dynamic call waits at its
// choice point: the choice point keeps the call's database generation as a
// raw word, which the collector must never take for a heap pointer. A
// generation equal to the address of a live cell that the compaction moves
// down would shrink with the heap, and the call would stop seeing the
// clauses born between the two values.
#include <gtest/gtest.h>

#include "control/services.h"
#include "machine/hook_entry.h"
#include "machine/hook_frame.h"
#include "machine/instruction_set.h"
#include "memory/heap_gc.h"
#include "memory/stack_area.h"
#include "support/dynamic_fixture.h"

namespace vr::test {
namespace {

using K = DynKey;

// The overflow handler of these tests: a collection in the service call's
// context.
int collections = 0;
void collect_in_service_call() {
  heap_gc(machine_cells().overflow_reason);
  ++collections;
}

// The test places the goal term and the generation itself: no collection
// may move them before the one it makes (the torture setting is off here).
class HeapGcDynamicCall : public DynamicFixture {
 protected:
  bool torture = false;
  void SetUp() override {
    torture = gc_torture_requested();
    set_gc_torture(false);
    DynamicFixture::SetUp();
  }
  void TearDown() override {
    engine_services.overflow_handler = nullptr;
    DynamicFixture::TearDown();
    set_gc_torture(torture);
  }
};

TEST_F(HeapGcDynamicCall, TheWaitingCallsGenerationStaysWhatItWas) {
  constexpr uint32_t DEAD_BYTES = 4096;
  Addr p = dynamic_procedure("p", 2);
  // Dead cells first, so that the live goal term above them moves down.
  ASSERT_LT(machine.H + DEAD_BYTES + 1024, reg(frame::TR));
  for (uint32_t i = 0; i < DEAD_BYTES; i += 4) word(machine.H + i) = make_small_int(int32_t(i));
  machine.H += DEAD_BYTES;
  // The call's generation will be the address of the goal's first cell
  // (its unbound key); the clauses are born just below it, above the
  // address that cell moves to.
  Addr key_cell = machine.H;
  generation() = key_cell - 16;
  for (int i = 1; i <= 3; ++i) assert_clause(p, 1, {K::VAR}, i);
  ASSERT_LT(generation(), key_cell);
  generation() = key_cell;
  ASSERT_EQ(call(p, {K::VAR}, 10), 0);
  auto head = [&] { return struct_address(deref(word(struct_address(deref(A(10))) + 4))); };
  ASSERT_EQ(head(), key_cell + 4) << "the goal's head p(Key, Id) follows its key cell";
  EXPECT_EQ(solution_id(10), 1);
  // The local stack above the newest choice point holds whatever earlier
  // frames left there: the service call's register block goes right above
  // it, with no 0 word between them.
  word(reg(frame::B)) = make_small_int(5);
  collections = 0;
  engine_services.overflow_handler = collect_in_service_call;
  service_call_now();
  ASSERT_EQ(collections, 1);
  ASSERT_LT(head(), key_cell) << "the goal term moved down";
  ASSERT_EQ(next(), 0) << "the clauses born before the call stay visible to it";
  EXPECT_EQ(solution_id(10), 2);
  ASSERT_EQ(next(), 0);
  EXPECT_EQ(solution_id(10), 3);
  EXPECT_EQ(next(), -1);
}

// A dynamic instruction that enters a hook keeps its raw generation in the
// hook frame's A4 word, among the saved registers that are roots.
TEST_F(HeapGcDynamicCall, AHookFrameOfADynamicInstructionKeepsItsGeneration) {
  constexpr uint32_t DEAD_BYTES = 4096;
  ASSERT_LT(machine.H + DEAD_BYTES + 1024, reg(frame::TR));
  for (uint32_t i = 0; i < DEAD_BYTES; i += 4) word(machine.H + i) = make_small_int(int32_t(i));
  machine.H += DEAD_BYTES;
  Addr cell = machine.H;  // an unbound variable, live through A1
  word(cell) = cell;
  machine.H += 4;
  reg(frame::A1) = cell;
  reg(frame::A2) = make_small_int(2);  // the procedure, as a small integer
  reg(frame::A3) = make_small_int(3);
  reg(frame::A4) = cell;  // the generation, equal to the cell's address
  Addr resumed = a.op("fail");
  half(resumed) = opcode_of(I_dynamic_enter_hooked);
  push_hook_frame(machine, resumed, HOOK_RERUN, make_small_int(0));
  Addr f = reg(frame::B) - hookframe::SIZE;
  ASSERT_EQ(dyn_choice_generation_slot(reg(frame::B)), f + hookframe::A4);
  collections = 0;
  engine_services.overflow_handler = collect_in_service_call;
  service_call_now();
  ASSERT_EQ(collections, 1);
  EXPECT_LT(word(f + hookframe::A1), cell) << "the live cell moved down";
  EXPECT_EQ(word(f + hookframe::A1), deref(reg(frame::A1)));
  EXPECT_EQ(word(f + hookframe::A4), cell) << "the generation stays";
}

}  // namespace
}  // namespace vr::test
