// ChoicePointRefs as the debugger uses them: a ref that names nothing (stale,
// forged, or a word outside its choice point's block) is refused, and the
// questions about a choice point: the procedure it resumes.
#include "debug/choice_point_queries.h"
#include "machine/choice_point_access.h"
#include "support/machine_fixture.h"

namespace vr::test {
namespace {

class ChoicePoints : public MachineTest {
 protected:
  void TearDown() override {
    engine_cells().register_block_ptr = 0;
    MachineTest::TearDown();
  }
};

TEST_F(ChoicePoints, RefsThatNameNothingAreRefused) {
  Addr b = reg(frame::B);
  engine_cells().register_block_ptr = b;
  uint32_t ref = choice_point_ref(b);
  uint32_t words_in_block = ((b & 0xFFFF) - block::LOCAL_DATA) / 4;
  struct Case {
    const char* title;
    uint32_t ref;
    int32_t i;
  };
  const Case cases[] = {
      {"word 0 lies past the choice point", ref, 0},
      {"a negative word", ref, -3},
      {"a word below the block's frames", ref, int32_t(words_in_block + 1)},
      {"a block number not on the local stack", (ref & ~0x1FFFu) | ((ref + 77) & 0x1FFF), 1},
      {"an offset that is not word-aligned", ref + (2u << 13), 1},
      {"an offset below the smallest frame", (ref & 0x1FFF) | (8u << 13), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(choice_point_word_address(c.ref, c.i), 0u);
    EXPECT_EQ(V9002649(c.ref, c.i), 0u);
    uint32_t before = word(b - cp::H);
    V9002714(c.ref, c.i, 5);
    V9002713(c.ref, c.i, 2.0);
    EXPECT_EQ(word(b - cp::H), before);
  }
  // The lowest word of the block is still in reach, and word 1 of course.
  EXPECT_EQ(choice_point_word_address(ref, int32_t(words_in_block)), block_base(b) + block::LOCAL_DATA);
  EXPECT_EQ(V9002649(ref, 1), word(b - cp::H));
  // A double needs words i and i - 1: at word 1 it would reach past B.
  uint32_t h = word(b - cp::H);
  V9002713(ref, 1, 3.0);
  EXPECT_EQ(word(b - cp::H), h);
}

TEST_F(ChoicePoints, ARefThroughASmallIntegerKeepsNamingTheChoicePoint) {
  // A B high in its block: bit 28 of the ref is set; as a small integer it
  // comes back with bits 29-31 set, which readers ignore.
  Addr b = block_base(reg(frame::B)) + 0x9000;
  engine_cells().register_block_ptr = b;
  uint32_t ref = choice_point_ref(b);
  ASSERT_NE(ref & (1u << 28), 0u);
  uint32_t back = uint32_t(int32_t(ref << 3) >> 3);  // the 29-bit small integer's value
  EXPECT_NE(back, ref);
  EXPECT_EQ(choice_point_of(back), b);
  EXPECT_EQ(choice_point_word_address(back, 3), b - cp::ALT);
}

TEST_F(ChoicePoints, TheProcedureAChoicePointResumes) {
  Label fact_b = a.label();
  Addr p = chain(1, {[&] {
                       a.op("get_constant_a1", {C(atom("a"))});
                       a.op("proceed");
                     },
                     [&] {
                       a.bind(fact_b);
                       a.op("get_constant_a1", {C(atom("b"))});
                       a.op("proceed");
                     }});
  Label q = a.label();
  a.bind(q);
  a.op("put_variable_x", {X(9)});
  a.op("put_value_x_a1", {X(9)});
  a.op("execute", {Proc(p)});
  finish();
  ASSERT_EQ(run(q), 0);  // the first clause's answer: its choice point stays
  Addr b = reg(frame::B);
  engine_cells().register_block_ptr = b;
  EXPECT_EQ(choice_point_proc(choice_point_ref(b)), p);
  // The bottom choice point returns to C: no procedure.
  engine_cells().register_block_ptr = bottom_b;
  EXPECT_EQ(choice_point_proc(choice_point_ref(bottom_b)), 0u);
  EXPECT_EQ(choice_point_proc(choice_point_ref(bottom_b) + (2u << 13)), 0u);
}

}  // namespace
}  // namespace vr::test
