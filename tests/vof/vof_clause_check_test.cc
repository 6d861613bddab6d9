// The loader's check of clause code: one sound clause that uses each kind of
// operand the check reads, then one damage per case. A damaged clause is
// refused by the link phase with a message naming what is wrong, and
// nothing of it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/instruction_set.h"
#include "machine/layout.h"
#include "memory/heap_gc.h"
#include "support/vof_builder.h"
#include "support/vof_load_fixture.h"
#include "vof/vof_loader.h"
#include "vr/term.h"

namespace vr::test {
namespace {

uint16_t vop(unsigned row, bool padded = false) { return virtual_opcode_of(opcode_of(row, padded)); }

// Code-area offsets of the sound clause p(X) (one block at 4):
//   12 get_constant_a1 (padded) []      20 test_atom_else -> 32
//   24 get_boxed_a1 (padded) box at 48  32 execute (padded) q/0
//   40 proceed                          42 clause_end -> 12
//   46 box_block                        48 an integer box
struct Clause {
  static constexpr uint32_t kBlock = 4;
  std::vector<uint8_t> build(const std::vector<std::pair<uint32_t, std::vector<uint16_t>>>& patches) const {
    VofBuilder b;
    b.code.add16(VOF_VOP_SKIP_HEADER);
    b.code.add16(52);  // size: 4 .. 56
    b.code.add32(0);   // the last block
    b.code.add16(vop(I_get_constant_a1, true)), b.code.add16(0), b.code.add32(ATOM_NIL);
    b.code.add16(vop(I_test_atom_else)), b.code.add16(10);
    b.code.add16(vop(I_get_boxed_a1, true)), b.code.add16(0), b.code.add32(48 - 28 + 1);
    b.code.add16(vop(I_execute, true)), b.code.add16(0);
    VofChain q_text;
    q_text.add_use(b.code);
    b.code.add16(vop(I_proceed));
    b.code.add16(vop(I_clause_end)), b.code.add16(uint16_t(12 - 44));
    b.code.add16(VOF_VOP_BOX_BLOCK);
    b.code.align4();
    b.code.add32(VOF_BOX_INTEGER), b.code.add32(1u << 30);

    tool::VofProcedure p{};
    p.functor = (1u << 24) | 87, p.module = 0x3F;
    p.has_details = true, p.first = kBlock, p.last = kBlock, p.flags = PROC_KIND_STATIC;
    tool::VofProcedure q{};
    q.functor = 95, q.module = 0x3F;
    q.has_text = true, q.text_head = q_text.head;
    b.procedures = {p, q};

    std::vector<uint8_t> bytes = b.build();
    // The code area follows the 128-byte header (no module table).
    for (const auto& [offset, halves] : patches)
      for (size_t i = 0; i < halves.size(); ++i) std::memcpy(&bytes[128 + offset + 2 * i], &halves[i], 2);
    return bytes;
  }
};

struct Damage {
  const char* title;
  std::vector<std::pair<uint32_t, std::vector<uint16_t>>> patches;
  const char* message;  // nullptr: the clause loads
};

std::vector<uint16_t> word32(uint32_t w) { return {uint16_t(w & 0xFFFF), uint16_t(w >> 16)}; }

class VofClauseCheck : public VofLoadFixture {
 protected:
  void run(const std::vector<Damage>& cases);
};

TEST_F(VofClauseCheck, DamagedClauseCodeIsRefusedBeforeItRuns) {
  const uint32_t no_atom = atom_word(ATOM_INDEX_MAX);
  const std::vector<Damage> cases = {
      {"sound: loads", {}, nullptr},
      {"a register operand inside the frame: loads",
       {{12, {vop(I_get_constant_x), uint16_t(frame::A4)}}}, nullptr},
      {"an opcode beyond the table", {{20, {0xFFF0}}}, "Illegal opcode"},
      {"a chain header in the body", {{20, {VOF_VOP_SKIP_HEADER}}}, "Instruction out of place"},
      {"the trap instruction", {{20, {vop(I_illegal)}}}, "Instruction out of place"},
      {"a switch re-entry in the body", {{20, {vop(I_switch_reenter)}}}, "Instruction out of place"},
      {"a constant naming no atom", {{16, word32(no_atom)}}, "Illegal constant operand"},
      {"a constant that is a reference", {{16, word32(0x1000)}}, "Illegal constant operand"},
      {"a functor naming no atom",
       {{12, {vop(I_put_structure_a1, true)}}, {16, word32((2u << 24) | no_atom)}},
       "Illegal functor operand"},
      {"a procedure operand naming no procedure", {{12, {vop(I_execute, true)}}}, "Illegal procedure operand"},
      {"a C function operand without a foreign reference", {{12, {vop(I_foreign_call, true)}}},
       "Illegal C function operand"},
      {"a register operand outside the frame", {{12, {vop(I_get_constant_x), 0x7FF0}}},
       "Illegal register operand"},
      {"a register operand off a word boundary", {{12, {vop(I_get_constant_x), 2078}}},
       "Illegal register operand"},
      {"a register operand naming the continuation cell", {{12, {vop(I_get_constant_x), 2064}}},
       "Illegal register operand"},
      {"a register operand naming the choice point cell", {{12, {vop(I_get_constant_x), 2068}}},
       "Illegal register operand"},
      {"registers of a register-family row inside the frame: loads",
       {{12, {vop(I_put_value_x_x), uint16_t(frame::A2), uint16_t(frame::A1), vop(I_noop)}}}, nullptr},
      {"a register of a register-family row outside the frame",
       {{12, {vop(I_put_value_x_x), 0x7FF0, uint16_t(frame::A1), vop(I_noop)}}}, "Illegal register operand"},
      {"a permanent variable of a register-family row below the environment",
       {{12, {vop(I_get_value_y_a1), uint16_t(-25588), vop(I_noop), vop(I_noop)}}},
       "Illegal permanent variable operand"},
      {"a 32-bit operand off a word boundary", {{12, {vop(I_get_constant_a1)}}}, "Misaligned operand"},
      {"a label into an instruction's operands", {{22, {12}}}, "Label outside the code"},
      {"a label past the clause", {{22, {100}}}, "Label outside the code"},
      {"a label before the clause", {{22, {uint16_t(-40)}}}, "Label outside the code"},
      {"a label onto the end mark", {{22, {20}}}, "Label outside the code"},
      {"a box operand naming a box's payload", {{28, word32(48 - 28 + 1 + 4)}}, "Illegal box operand"},
      {"a box operand outside the clause", {{28, word32(0x10000)}}, "Illegal box operand"},
      {"the end mark leading elsewhere", {{44, {uint16_t(14 - 44)}}}, "Illegal end of clause"},
      {"code that runs past its end", {{40, {vop(I_noop)}}}, "Code runs past its end"},
      {"boxes before the end mark", {{42, {VOF_VOP_BOX_BLOCK}}}, "Boxes before the end of the code"},
      {"code behind the end mark", {{46, {vop(I_proceed)}}}, "Code after the end of the clause"},
      {"a box of no known kind", {{48, word32(0x12345678)}}, "Illegal box"},
      // The order of the instructions.
      {"argument instructions after the get of a list: loads",
       {{12, {vop(I_get_list_a1), vop(I_unify_nil), vop(I_unify_void_1), vop(I_noop)}}}, nullptr},
      {"a heap check inside a run of argument instructions: loads",
       {{12, {vop(I_get_list_a1), vop(I_unify_nil), vop(I_check_heap), vop(I_unify_void_1)}}}, nullptr},
      {"an argument instruction after a heap check that ends no run",
       {{12, {vop(I_noop), vop(I_check_heap), vop(I_unify_nil), vop(I_noop)}}},
       "Argument instruction without its structure"},
      {"an argument instruction with no structure before it",
       {{12, {vop(I_unify_nil), vop(I_noop), vop(I_noop), vop(I_noop)}}},
       "Argument instruction without its structure"},
      {"an argument instruction after the run of its structure ended",
       {{12, {vop(I_get_list_a1), vop(I_noop), vop(I_unify_nil), vop(I_noop)}}},
       "Argument instruction without its structure"},
      {"an argument instruction reached by a label",
       {{12, {vop(I_get_list_a1), vop(I_unify_nil), vop(I_unify_nil), vop(I_noop)}}, {20, {vop(I_test_atom_else), uint16_t(-6)}}},
       "Argument instruction without its structure"},
      {"an append step between the get of a list and an execute: loads",
       {{24, {vop(I_noop), vop(I_noop), vop(I_get_list_a1), vop(I_append_step)}}}, nullptr},
      {"an append step with no list before it",
       {{24, {vop(I_noop), vop(I_noop), vop(I_noop), vop(I_append_step)}}}, "Append step out of place"},
      {"an append step that no execute follows",
       {{24, {vop(I_noop), vop(I_get_list_a1), vop(I_append_step), vop(I_noop)}}}, "Append step out of place"},
      // 12 push_choice -> 20, 18 proceed, 20 retry_me_else -> 26, 24 proceed,
      // 26 trust_me: each alternative reached only by backtracking, but the
      // choice point would stand above the caller's environment.
      {"a try, a retry and a trust outside an environment",
       {{12, {vop(I_push_choice), 0, 4, vop(I_proceed), vop(I_retry_me_else), 4, vop(I_proceed),
              vop(I_trust_me), 0, 0}}},
       "Call or choice point outside an environment"},
      {"a retry with no try before it", {{20, {vop(I_retry_me_else), 10}}}, "Retry or trust without its try"},
      {"a trust that the code before it falls into",
       {{12, {vop(I_push_choice), 0, 4, vop(I_proceed), vop(I_retry_me_else), 4, vop(I_noop),
              vop(I_trust_me), 0, 0}}},
       "Retry or trust without its try"},
      {"a retry that a jump reaches",
       {{12, {vop(I_push_choice), 0, 8, vop(I_jump), 4, vop(I_proceed), vop(I_retry_me_else), uint16_t(-2),
              vop(I_proceed), vop(I_proceed)}}},
       "Retry or trust without its try"},
      {"a trust that a call enters as the first instruction",
       {{12, {vop(I_trust_me, true), 0, 0, 0, vop(I_push_choice), 0, uint16_t(-12), vop(I_proceed),
              vop(I_proceed), vop(I_proceed)}}},
       "Retry or trust without its try"},
      {"a choice point whose alternative is no retry or trust",
       {{12, {vop(I_push_choice), 0, 2, vop(I_proceed), vop(I_retry_me_else), 4, vop(I_proceed),
              vop(I_trust_me), 0, 0}}},
       "Choice point alternative that is no retry or trust"},
      // Inline arithmetic: a run starts with a load of the first accumulator.
      {"a load, a second load, an operation and a result: loads",
       {{12, {vop(I_arith_load_a1), vop(I_arith_load2_a2), vop(I_arith_add), vop(I_arith_result_new_a1)}}},
       nullptr},
      {"a value kept in a register and loaded again as the second operand: loads",
       {{12, {vop(I_arith_load_a1), vop(I_arith_result_new_a2), vop(I_arith_load2_a2), vop(I_arith_swap),
              vop(I_arith_add), vop(I_arith_discard)}}},
       nullptr},
      {"a cut barrier kept and a compare result tested: loads",
       {{12, {vop(I_get_choice_value), vop(I_arith_result_new_a4), vop(I_compare), vop(I_arith_eq_zero)}}},
       nullptr},
      {"a test of a compare result after another instruction",
       {{12, {vop(I_compare), vop(I_noop), vop(I_arith_eq_zero), vop(I_noop)}}},
       "Arithmetic operation without its load"},
      {"an operation as the first instruction",
       {{12, {vop(I_arith_add), vop(I_noop), vop(I_noop), vop(I_noop)}}},
       "Arithmetic operation without its load"},
      {"a second load with no first load before it",
       {{12, {vop(I_noop), vop(I_arith_load2_a2), vop(I_arith_add), vop(I_arith_discard)}}},
       "Arithmetic operation without its load"},
      {"a memory read with no address loaded",
       {{12, {vop(I_noop), vop(I_load_byte), vop(I_arith_discard), vop(I_noop)}}},
       "Arithmetic operation without its load"},
      {"an operation after the run of its load ended",
       {{12, {vop(I_arith_load_a1), vop(I_noop), vop(I_arith_neg), vop(I_arith_discard)}}},
       "Arithmetic operation without its load"},
      {"an operation reached by a label",
       {{12, {vop(I_arith_load_a1), vop(I_arith_neg), vop(I_arith_discard), vop(I_noop)}},
        {20, {vop(I_test_atom_else), uint16_t(-8)}}},
       "Arithmetic operation without its load"},
  };
  run(cases);
}

// The permanent variables and the environment. Each case fills the code
// from 12 to 32 (noops after the halves given) and ends with the
// instruction at 32 (deallocate_execute unless told).
TEST_F(VofClauseCheck, PermanentVariablesAreSetBeforeTheyAreRead) {
  auto code = [](std::vector<uint16_t> halves, unsigned last = I_deallocate_execute) {
    halves.resize(10, vop(I_noop));
    return std::vector<std::pair<uint32_t, std::vector<uint16_t>>>{{12, halves}, {32, {vop(last, true)}}};
  };
  const uint16_t trust = vop(I_trust_me, true);
  const std::vector<Damage> cases = {
      {"a permanent variable set, then read: loads",
       code({vop(I_allocate), vop(I_get_variable_y1_a1), vop(I_put_value_y1_a2)}), nullptr},
      // A double-register row takes the register its name gives last first.
      {"get_variable_y_x: the register, then the permanent variable: loads",
       code({vop(I_allocate), vop(I_get_variable_y_x), uint16_t(frame::A2), 12, vop(I_put_value_y1_a1)}), nullptr},
      {"get_variable_y_x with its operands the other way round",
       code({vop(I_allocate), vop(I_get_variable_y_x), 12, uint16_t(frame::A2), vop(I_put_value_y1_a1)}),
       "Illegal permanent variable operand"},
      {"a permanent variable read before anything set it",
       code({vop(I_allocate), vop(I_get_variable_y1_a1), vop(I_put_value_y2_a1)}),
       "Permanent variable read before it is set"},
      {"a permanent variable of an operand read before anything set it",
       code({vop(I_allocate), vop(I_get_variable_y_a1), 16, vop(I_put_value_y_a1), 20}),
       "Permanent variable read before it is set"},
      // 14 test_atom_else -> 20 passes over the only set.
      {"a permanent variable set on one path only",
       code({vop(I_allocate), vop(I_test_atom_else), 4, vop(I_get_variable_y1_a1), vop(I_put_value_y1_a1)}),
       "Permanent variable read before it is set"},
      // 16 push_choice (size 16) -> 24, 22 deallocate_proceed, 24 trust_me,
      // 32 the last call reads Y1 into A1.
      {"a choice point made after the set: loads",
       code({vop(I_allocate), vop(I_get_variable_y1_a1), vop(I_push_choice), 16, 4, vop(I_deallocate_proceed),
             trust, 0, 0, 0},
            I_deallocate_execute_args1),
       nullptr},
      {"a choice point whose environment size leaves the variable out",
       code({vop(I_allocate), vop(I_get_variable_y1_a1), vop(I_push_choice), 12, 4, vop(I_deallocate_proceed),
             trust, 0, 0, 0},
            I_deallocate_execute_args1),
       "Permanent variable above the environment size"},
      // The choice point stands right above the environment's own words:
      // setting Y1 would overwrite it.
      {"a permanent variable set above the size of a choice point before it",
       code({vop(I_allocate), vop(I_push_choice), 12, 6, vop(I_get_variable_y1_a1), vop(I_deallocate_proceed),
             trust, 0, 0, 0}),
       "Permanent variable above the environment size"},
      {"an environment size beyond the largest environment",
       code({vop(I_allocate), vop(I_get_variable_y1_a1), vop(I_push_choice), 16664, 4, vop(I_deallocate_proceed),
             trust, 0, 0, 0},
            I_deallocate_execute_args1),
       "Illegal environment size"},
      {"an environment size below the environment's own words",
       code({vop(I_allocate), vop(I_get_variable_y1_a1), vop(I_push_choice), 8, 4, vop(I_deallocate_proceed),
             trust, 0, 0, 0},
            I_deallocate_execute_args1),
       "Illegal environment size"},
      // 14 push_choice -> 24: the alternative runs with the cells as they
      // stood at the choice point, not as the first branch left them.
      {"a permanent variable set only after the choice point, read in the alternative",
       code({vop(I_allocate), vop(I_push_choice), 16, 6, vop(I_get_variable_y1_a1), vop(I_deallocate_proceed),
             trust, 0, 0, 0},
            I_deallocate_execute_args1),
       "Permanent variable read before it is set"},
      // 14 push_choice -> 20 pop_choice_fail: an exception resumes at 22.
      {"a read behind an exception frame's alternative",
       code({vop(I_allocate), vop(I_push_choice), 16, 4, vop(I_deallocate_proceed), vop(I_pop_choice_fail),
             vop(I_put_value_y1_a1)}),
       "Permanent variable read before it is set"},
      {"a permanent variable outside an environment", code({vop(I_get_variable_y1_a1)}, I_execute),
       "Permanent variable outside an environment"},
      {"an environment inside an environment", code({vop(I_allocate), vop(I_allocate)}),
       "Environment allocated inside an environment"},
      {"a deallocate outside an environment", code({vop(I_deallocate)}, I_execute),
       "Deallocate outside an environment"},
      {"a tail call that keeps the environment", code({vop(I_allocate)}, I_execute), "Return inside an environment"},
      // A foreign stub: reserve_term_refs (units, slots, area, list, mode)
      // first in its procedure's only clause; p/1's argument offset is 2028.
      {"a foreign stub whose areas fit: loads",
       code({vop(I_reserve_term_refs), 0, 8, 2000, 12, 0, vop(I_foreign_slot_integer)}, I_execute), nullptr},
      {"a foreign stub whose areas do not fit the frame",
       code({vop(I_reserve_term_refs), 0, 8, 2001, 12, 0}, I_execute), "Foreign stub out of place"},
      {"a foreign stub's reserve after another instruction",
       code({vop(I_noop), vop(I_reserve_term_refs), 0, 8, 0, 0, 0}, I_execute), "Foreign stub out of place"},
      {"a foreign row in a clause that is no foreign stub",
       code({vop(I_foreign_slot_integer)}, I_execute), "Foreign stub out of place"},
      // C enters a query stub behind its fail; a call never reaches it.
      {"a C query stub behind a fail: loads",
       code({vop(I_fail), vop(I_c_query_enter_2), vop(I_c_export_done)}), nullptr},
      {"a C query row that a call reaches",
       code({vop(I_allocate), vop(I_get_variable_y4_a1), vop(I_c_export_integer_y4)}), "Instruction out of place"},
  };
  run(cases);
}

// A file of the fuzz corpus: the loader refuses it with the message.
TEST_F(VofClauseCheck, FuzzFindingsAreRefused) {
  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"permanent_variable_read_before_set.vof", "Permanent variable read before it is set"},
      // A call whose environment size puts the callee's frames far above
      // the stack block: its clause-chain choice point lands elsewhere.
      {"call_environment_size_beyond_the_stack.vof", "Illegal environment size"},
      // A clause of a procedure that is no foreign procedure starts with a
      // foreign stub's reserve whose areas (60000 bytes of slots) do not
      // fit the frame: the machine stopped with a fatal error.
      {"foreign_areas_beyond_the_frame.vof", "Foreign stub out of place"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    testing::internal::CaptureStderr();
    int32_t status = load(std::string(VR_FUZZ_CORPUS) + "/vof_run/" + c.file);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find(std::string("LoadVof: ") + c.message + " at offset"), std::string::npos) << err;
  }
}

// Every VOF file the build wrote (the system's own image and message file,
// its libraries, the test and benchmark programs, the transcripts'
// fixtures) passes the check of its clauses. The files other tests write
// into the build tree are read too; one that is not whole (being written
// while this test runs, or truncated on purpose) is no concern here.
TEST_F(VofClauseCheck, FilesTheSystemWritesPass) {
  // Loading the image needs heap room that a collection in this test
  // machine, which has no register block, cannot give (the other whole-
  // image loads stay out of collector torture runs too).
  if (gc_torture_requested()) GTEST_SKIP() << "the test machine cannot collect during a whole-image load";
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(VR_BUILD_DIR))
    if (e.is_regular_file() && e.path().extension() == ".vof") files.push_back(e.path().string());
  size_t checked = 0;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    testing::internal::CaptureStderr();
    V9002538();
    const bool read = V9002573(f.c_str()) == 0;
    const int32_t linked = read ? V9002209() : 0;
    V9002845();
    V9003014();
    std::string err = testing::internal::GetCapturedStderr();
    checked += read;
    EXPECT_EQ(linked, 0) << err;
  }
  EXPECT_GE(checked, 40u);
}

void VofClauseCheck::run(const std::vector<Damage>& cases) {
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.title);
    write_scratch(Clause().build(c.patches));
    testing::internal::CaptureStderr();
    int32_t status = load(scratch);
    std::string err = testing::internal::GetCapturedStderr();
    if (!c.message) {
      EXPECT_EQ(status, 0) << err;
      continue;
    }
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find(std::string("LoadVof: ") + c.message + " at offset"), std::string::npos) << err;
    EXPECT_NE(err.find("\n in clause 0 of proc: "), std::string::npos) << err;
  }
}

// A dynamic procedure q/0 with one clause record whose stored term is
// given word by word (data-area words after the 24-byte record head; a
// record holds at least four, the copier ignores what follows the term).
std::vector<uint8_t> record_file(std::vector<uint32_t> term) {
  term.resize(std::max<size_t>(term.size(), 4), 0);
  VofBuilder b;
  uint32_t record = b.data.add32(uint32_t(24 + 4 * term.size()));
  b.data.add32(0), b.data.add16(718), b.data.add16(VOF_VOP_DYNAMIC_CLAUSE);
  b.data.add32(0), b.data.add32(VOF_DEATH_LIVE), b.data.add32(0);
  for (uint32_t w : term) b.data.add32(w);
  tool::VofProcedure q{};
  q.functor = 95, q.module = 0x3F;
  q.has_details = true, q.first = 0, q.last = record + 8, q.flags = PROC_KIND_DYNAMIC;
  b.procedures = {q};
  return b.build();
}

// The stored term is copied to the heap at every call, word by word in
// prefix order, with later occurrences of a variable naming the copy's
// cells: a term that runs out of its record, names a cell not yet made or
// carries a box of the wrong size would make the copy read or write
// outside.
TEST_F(VofClauseCheck, DamagedStoredTermsAreRefused) {
  const uint32_t f2 = functor_word(ATOM_NIL, 2) - 2;  // '[]'(_, _) in its stored form
  const uint32_t f3 = functor_word(ATOM_NIL, 3) - 2;
  const uint32_t f200 = functor_word(ATOM_NIL, 200) - 2;
  const struct {
    const char* title;
    std::vector<uint32_t> term;
    int32_t status;
  } cases[] = {
      {"f(V, V): loads", {f2, 0, 4 + 2}, 0},
      {"a small integer: loads", {make_small_int(7)}, 0},
      {"a boxed integer: loads", {uint32_t(-8), VOF_BOX_INTEGER, 1u << 30}, 0},
      {"a later occurrence naming a cell not yet made", {f2, 0, 0x1000 + 2}, 1},
      {"a compound whose arguments run out of the record", {f200, 0, 0}, 1},
      {"a box longer than its kind", {uint32_t(-12), VOF_BOX_INTEGER, 1, 2}, 1},
      {"a box running out of the record", {f3, 0, 4 + 2, uint32_t(-8)}, 1},
      {"an atom beyond the atom table", {atom_word(ATOM_INDEX_MAX)}, 1},
      {"a bare variable", {0}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    write_scratch(record_file(c.term));
    testing::internal::CaptureStderr();
    int32_t status = load(scratch);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status) << err;
    if (c.status) EXPECT_NE(err.find("at dynamic offset"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace vr::test
