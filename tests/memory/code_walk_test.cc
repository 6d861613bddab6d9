// Code walking: the stepping rule, opcode emission by alignment group, the
// stores of boxed constants, from a code address to its clause block and
// procedure, and the owners of dynamic clauses.
#include <gtest/gtest.h>

#include <cstring>

#include "memory/clause_chains.h"
#include "memory/code_walk.h"
#include "memory/dynamic_clauses.h"
#include "support/heap_fixture.h"
#include "vr/instructions.h"

extern "C" uint32_t V9002557(uint32_t opcode);

namespace vr::test {
namespace {

class CodeWalk : public HeapFixture {
 protected:
  Addr area = 0;
  void SetUp() override {
    HeapFixture::SetUp();
    area = raw_get_space(256);
    std::memset(ptr<uint8_t>(area), 0xEE, 256);
  }
  // An opcode that is in no row.
  uint16_t unknown_opcode() {
    for (uint32_t op = 1; op < 0x10000; ++op)
      if (virtual_opcode_of(op) == kNoVirtualOpcode) return uint16_t(op);
    return 0;
  }
};

TEST_F(CodeWalk, OpcodeLookupOfSharedAndUnknownOpcodes) {
  EXPECT_EQ(V9002557(opcode_of_row(I_illegal)), 0u);
  EXPECT_EQ(V9002557(opcode_of_row(I_illegal_alternative)), 0u);
  EXPECT_EQ(V9002557(opcode_of_virtual(2 * I_clause_end + 1)), 2u * I_clause_end);
  EXPECT_EQ(V9002557(unknown_opcode()), 0xFFFFu);
  half(area) = unknown_opcode();
  EXPECT_FALSE(code_step(area).known);
  EXPECT_EQ(code_step(area).length, 0);
  EXPECT_EQ(V9002696(area), 0xFFFFu);
}

struct EmitCase {
  const char* name;
  unsigned row;
  uint32_t misalign;  // 0 or 2
  uint32_t advance;   // bytes before the operands
  bool padded;        // the padded opcode is stored
  bool pad_word;      // a 0 pad word follows
};

TEST_F(CodeWalk, EmittedVariantFollowsTheAddress) {
  const EmitCase cases[] = {
      {"group A at 0 mod 4", I_put_constant_a1, 0, 4, true, true},
      {"group A at 2 mod 4", I_put_constant_a1, 2, 2, false, false},
      {"group B at 0 mod 4", I_put_constant_x, 0, 2, false, false},
      {"group B at 2 mod 4", I_put_constant_x, 2, 4, true, true},
      {"group C at 0 mod 4", I_append_step, 0, 2, false, false},
      {"group C at 2 mod 4", I_append_step, 2, 2, true, false},
      {"box_block at 0 mod 4", I_box_block, 0, 4, false, true},
      {"box_block at 2 mod 4", I_box_block, 2, 2, false, false},
      {"lone opcode", I_clause_end, 2, 2, false, false},
  };
  for (const EmitCase& c : cases) {
    Addr out = area + 8 + c.misalign;
    std::memset(ptr<uint8_t>(area), 0xEE, 64);
    EXPECT_EQ(store_opcode(false, 2 * c.row, out), out + c.advance) << c.name;
    EXPECT_EQ(half(out), 0xEEEE) << c.name << ": stored with write off";
    EXPECT_EQ(V9002985(1, 2 * c.row, out), out + c.advance) << c.name;
    EXPECT_EQ(half(out), opcode_of_virtual(2 * c.row + (c.padded ? 1 : 0))) << c.name;
    if (c.pad_word) EXPECT_EQ(half(out + 2), 0) << c.name;
    else if (c.advance == 2) EXPECT_EQ(half(out + 2), 0xEEEE) << c.name;
  }
}

TEST_F(CodeWalk, AnUnemittableVirtualOpcodeStoresNothing) {
  const uint32_t bad[] = {2 * I_put_constant_a1 + 1, 0xFFFF, uint32_t(kVirtualOpcodeCount)};
  for (uint32_t vop : bad) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(store_opcode(true, vop, area + 8), area + 8);
    EXPECT_EQ(store_opcode_checked(true, vop, area + 8), NO_CODE_ADDRESS);
    // Outside a run there is nobody to raise to: the address comes back.
    EXPECT_EQ(V9002985(1, vop, area + 8), area + 8);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("! Internal Error: unknown OperandInfo["), std::string::npos) << vop;
    EXPECT_EQ(half(area + 8), 0xEEEE);
  }
}

TEST_F(CodeWalk, StoresADoubleLowWordFirst) {
  const double values[] = {1.5, -0.0, 1e300};
  for (double v : values) {
    V9001822(area + 4, v);
    double back;
    uint32_t w[2] = {word(area + 4), word(area + 8)};
    std::memcpy(&back, w, sizeof back);
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << v;
  }
}

// A clause block: header, two instructions, end mark; returns the block.
Addr lay_clause(Addr block, Addr next) {
  Addr x = store_opcode(true, 2 * I_put_constant_a1, block + clause::BODY);
  word(x) = make_small_int(1);
  Addr second = x + 4;
  Addr end = store_opcode(true, 2 * I_put_constant_a2, second);
  word(end) = make_small_int(2);
  end += 4;
  half(end) = opcode_of_row(I_clause_end);
  half(end + 2) = uint16_t(int16_t(int32_t(block + clause::BODY) - int32_t(end + 2)));
  half(block + clause::SIZE) = uint16_t(end + 4 - block);
  word(block + clause::NEXT) = next;
  return end;
}

TEST_F(CodeWalk, FromAnyInstructionToItsClauseAndProcedure) {
  Addr pred_ref = 0x12340;
  Addr first = area, second = area + 64;
  Addr end1 = lay_clause(first, second);
  lay_clause(second, pred_ref + 1);
  const Addr starts[] = {first + clause::BODY, first + clause::BODY + 8, end1};
  for (Addr at : starts) {
    EXPECT_EQ(V9002408(at), first) << std::hex << at;
    EXPECT_EQ(proc_of_code(at), pred_ref) << std::hex << at;
  }
  EXPECT_EQ(V9002912(second), pred_ref);
  // A switch block is found from its switch_reenter word.
  Addr sw = area + 128;
  half(sw + switch_block::REENTER) = opcode_of_row(I_switch_reenter);
  EXPECT_EQ(find_clause_start(sw + switch_block::REENTER), sw);
  // An opcode nobody knows before the end mark: no clause.
  half(first + clause::BODY + 8) = unknown_opcode();
  EXPECT_EQ(V9002408(first + clause::BODY), NO_CODE_ADDRESS);
}

TEST_F(CodeWalk, ATrustLabelLeadsToItsSwitchBlocksProcedure) {
  Addr pred_ref = 0x56780;
  Addr sw = area, label = area + 64, clause_block = area + 128;
  word(sw + switch_block::NEXT) = pred_ref + 1;
  half(label) = opcode_of_row(I_trust_label_arity2);
  word(label + 4) = sw + 1;  // bit 0 set, as images lay it
  EXPECT_EQ(V9002912(label), pred_ref);
  word(clause_block + clause::NEXT) = pred_ref + 1;
  EXPECT_EQ(scan_compiled_for_proc(clause_block), pred_ref);
}

TEST_F(CodeWalk, DynamicClauseOwners) {
  // Two clause records and an index, by their code addresses.
  Addr c1 = area + 8, c2 = area + 72, index = area + 136;
  Addr pred_ref = 0x9990;
  half(c1) = opcode_of_row(I_dynamic_test);
  half(c2) = opcode_of_row(I_dynamic_retry_2);
  word(c1 + dyn::NEXT) = c2;
  word(c2 + dyn::NEXT) = pred_ref + 1;
  EXPECT_EQ(V9002919(c1, 0), pred_ref);
  EXPECT_EQ(dynamic_clause_owner(c1), pred_ref);
  EXPECT_EQ(dynamic_clause_owner(c2), pred_ref);
  EXPECT_EQ(dynamic_clause_owner(area + 200), 0u) << "not a dynamic clause";
  // A clause of an index's list: its end link names the index, whose own
  // chain ends at the procedure.
  word(c2 + dyn::NEXT) = index + 1;
  word(index + dyn::NEXT) = pred_ref + 1;
  EXPECT_EQ(dynamic_clause_owner(c1), index);
  EXPECT_EQ(V9002919(c1, 1), pred_ref);
  // A chain that belongs to no procedure ends in a link with both low bits set.
  word(c2 + dyn::NEXT) = 3;
  EXPECT_EQ(V9002919(c1, 0), 0u);
}

}  // namespace
}  // namespace vr::test
