// The back end's segments and emitter: the reserved word, padded variants
// chosen by alignment, boxes, use chains and the page split rule.
#include <cstring>

#include "compiler/back_end_fixture.h"
#include "vr/vof.h"

namespace vr::test {
namespace {

using namespace vr::vrc;

TEST_F(BackEndTest, FreshUnitHasBothCursorsPastTheReservedWord) {
  EXPECT_EQ(current_offset(), 4u);
  select_data_segment();
  EXPECT_EQ(current_offset(), 4u);
  EXPECT_EQ(word_at(0), 0u);
  select_code_segment();
  EXPECT_EQ(current_offset(), 4u);
  start_unit();
  EXPECT_TRUE(code_is_current());
}

struct OpcodeCase {
  const char* title;
  unsigned row;
  uint32_t at;                     // cursor offset before the opcode
  std::vector<uint16_t> expected;  // half-words written, relative to the row's virtual opcode
  uint32_t after;
};

// The half-words are given as offsets from 2 * row (0 or 1), or as the
// filler 0xF000 (written as 0).
constexpr uint16_t FILL = 0xF000;

TEST_F(BackEndTest, OpcodesTakeTheirPaddedFormByAlignment) {
  const unsigned class21 = 152;  // put_value_y_a1_call_counted: a 16-bit operand comes first
  ASSERT_EQ(operand_class(vop(class21)), 21u);
  unsigned class35 = 0;
  for (unsigned r = 0; r < kInstructionCount && !class35; ++r)
    if (operand_class(vop(r)) == 35) class35 = r;
  ASSERT_NE(class35, 0u);
  const OpcodeCase cases[] = {
      {"class 1 aligned", I_get_constant_a1, 4, {1, FILL}, 8},
      {"class 1 at 2 mod 4", I_get_constant_a1, 10, {0}, 12},
      {"class 21 at 2 mod 4", class21, 10, {1, FILL}, 14},
      {"class 21 aligned", class21, 12, {0}, 14},
      {"class 35 at 2 mod 4", class35, 14, {1}, 16},
      {"class 35 aligned", class35, 16, {0}, 18},
      {"class 47 aligned", I_box_block, 16, {0, FILL}, 20},
      {"class 47 at 2 mod 4", I_box_block, 18, {0}, 20},
      {"class 37", I_proceed, 6, {0}, 8},
  };
  for (const OpcodeCase& c : cases) {
    SCOPED_TRACE(c.title);
    start_unit();
    pad_to(c.at);
    emit_opcode(vop(c.row));
    EXPECT_EQ(current_offset(), c.after);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      uint16_t want = c.expected[i] == FILL ? 0 : static_cast<uint16_t>(vop(c.row) + c.expected[i]);
      EXPECT_EQ(half_at(c.at + 2 * static_cast<uint32_t>(i)), want) << "half-word " << i;
    }
  }
  // The virtual opcodes files carry for two fixed rows: get_constant_a1 466, box_block 2022.
  EXPECT_EQ(vop(I_get_constant_a1), 466u);
  EXPECT_EQ(vop(I_box_block), 2022u);
}

TEST_F(BackEndTest, PaddedOrUnknownVirtualOpcodeAborts) {
  EXPECT_DEATH(emit_opcode(vop(I_get_constant_a1) + 1), "unknown OperandInfo\\[467\\] = 2");
  EXPECT_DEATH(emit_opcode(0xFFFF), "unknown OperandInfo");
}

TEST_F(BackEndTest, WordsSmallIntegersAndBoxes) {
  emit16(0xBEEF);          // 4
  emit32(0x12345678);      // 6: not aligned, written as two halves
  emit_small_integer(-1);  // 10
  emit_integer_box(-5);    // 14
  emit_float_box(1.5);     // 22
  emit_dbref_box(7, 9);    // 34
  EXPECT_EQ(current_offset(), 46u);
  EXPECT_EQ(half_at(4), 0xBEEF);
  EXPECT_EQ(word_at(6), 0x12345678u);
  EXPECT_EQ(word_at(10), 0xFFFFFFFBu);  // -1 * 8 + 3
  EXPECT_EQ(word_at(14), VOF_BOX_INTEGER);
  EXPECT_EQ(word_at(18), static_cast<uint32_t>(-5));
  EXPECT_EQ(word_at(22), VOF_BOX_FLOAT);
  uint64_t bits = word_at(26) | (uint64_t{word_at(30)} << 32);
  double d;
  std::memcpy(&d, &bits, 8);
  EXPECT_EQ(d, 1.5);
  EXPECT_EQ(word_at(34), VOF_BOX_DBREF);
  EXPECT_EQ(word_at(38), 7u);
  EXPECT_EQ(word_at(42), 9u);
}

TEST_F(BackEndTest, BoxesAtADistanceLeaveTheCursorBeforeThem) {
  pad_to(8);
  put_integer_box(12, 42);  // box at 20, reference 13 at 8
  EXPECT_EQ(current_offset(), 12u);
  EXPECT_EQ(word_at(8), 13u);
  EXPECT_EQ(word_at(20), VOF_BOX_INTEGER);
  EXPECT_EQ(word_at(24), 42u);
  put_float_box(20, -2.0);  // box at 32
  EXPECT_EQ(word_at(12), 21u);
  EXPECT_EQ(word_at(32), VOF_BOX_FLOAT);
  EXPECT_EQ(word_at(40), 0xC0000000u);  // the double's high word
  put_dbref_box(30, 1, 2);              // box at 46
  EXPECT_EQ(word_at(16), 31u);
  EXPECT_EQ(word_at(46), VOF_BOX_DBREF);
  EXPECT_EQ(word_at(54), 2u);
}

TEST_F(BackEndTest, UsesOfASymbolFormARing) {
  Handle a = new_atom("foo");
  uint32_t places[] = {16, 36, 56};
  for (uint32_t p : places) {
    pad_to(p);
    emit_use(a);
  }
  EXPECT_EQ(atom_of(a)->code_chain, 16u);
  EXPECT_EQ(word_at(16), 40u);
  EXPECT_EQ(static_cast<int32_t>(word_at(36)), -20);
  EXPECT_EQ(static_cast<int32_t>(word_at(56)), -20);
  // Uses in the data segment go into the atom's data chain.
  select_data_segment();
  emit_use(a);
  EXPECT_EQ(atom_of(a)->data_chain, 4u);
  EXPECT_EQ(word_at(4), 0u);
}

TEST_F(BackEndTest, WordsAcrossAPageEndAreSplitHighHalfFirst) {
  pad_to(8190);
  emit32(0xAABBCCDD);
  EXPECT_EQ(current_offset(), 8194u);
  EXPECT_EQ(half_at(8190), 0xAABB);
  EXPECT_EQ(half_at(8192), 0xCCDD);
  EXPECT_EQ(word_at(8190), 0xAABBCCDDu);
  patch32(8190, 0x11223344);
  EXPECT_EQ(half_at(8190), 0x1122);
  EXPECT_EQ(half_at(8192), 0x3344);
  patch16(8192, 0x5566);
  EXPECT_EQ(word_at(8190), 0x11225566u);
}

TEST_F(BackEndTest, AlignAndMoveCursor) {
  emit16(1);
  EXPECT_EQ(align_current(), 8u);
  EXPECT_EQ(align_current(), 8u);
  move_cursor(4);
  emit32(9);  // overwrites
  EXPECT_EQ(word_at(4), 9u);
  EXPECT_EQ(current_offset(), 8u);
}

TEST_F(BackEndTest, EndOfUnitPadsBothSegmentsAndStoresNoSwitchBlock) {
  emit16(1);
  select_data_segment();
  emit16(2);
  end_unit();
  EXPECT_TRUE(code_is_current());
  EXPECT_EQ(current_offset(), 8u);
  EXPECT_EQ(word_at(0), 0u);
  select_data_segment();
  EXPECT_EQ(current_offset(), 8u);
}

}  // namespace
}  // namespace vr::test
