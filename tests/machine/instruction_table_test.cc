// Tests of the generated instruction tables (vr/instructions.h): the opcode
// table, operand classes and lengths, the plain and instrumented maps, the
// opcode lookup, the header-word tables and the clause compiler's facts.
// They read the generated tables only, never instructions.tbl.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vr/instructions.h"

// C-linkage form of the opcode lookup. It takes a full word but uses just the low 16 bits, and it
// answers 0xFFFF for an opcode that belongs to no row.
extern "C" uint32_t V9002557(uint32_t opcode);

namespace vr {
namespace {

// A row with a single form holds the same opcode in both slots, so comparing the slots tells the
// two kinds of row apart. Only for a two-form row can an opcode lookup give back an odd virtual
// opcode.
bool two_forms(int row) { return V9000061.rows[row].unpadded != V9000061.rows[row].padded; }

// Inverts the table. A one-form row is entered once rather than twice, so a list longer than one
// means that different rows share an opcode. Rows are visited upwards, which leaves each list
// ascending; the comparison with the shared trap's two rows depends on that order.
std::map<uint32_t, std::vector<int>> rows_by_opcode() {
  std::map<uint32_t, std::vector<int>> m;
  for (int r = 0; r < kInstructionCount; ++r) {
    m[V9000061.rows[r].unpadded].push_back(r);
    if (two_forms(r)) m[V9000061.rows[r].padded].push_back(r);
  }
  return m;
}

// The strict `> 7` keeps the subtraction from wrapping on a shorter name and also refuses a name
// that is nothing but the suffix.
bool is_hook_b(int row) {
  std::string n = instruction_names[row];
  return n.size() > 7 && n.compare(n.size() - 7, 7, "_hook_b") == 0;
}

// ---------------------------------------------------------------- opcodes

TEST(MachineOpcodeTable, RowsAndTerminator) {
  // 0 marks the end of the table, so no row may use it as an opcode.
  EXPECT_EQ(V9000061.terminator, 0u);
  for (int r = 0; r < kInstructionCount; ++r) {
    for (uint32_t op : {V9000061.rows[r].unpadded, V9000061.rows[r].padded}) {
      EXPECT_NE(op, kReturnOpcode) << instruction_names[r];
      EXPECT_LT(op, static_cast<uint32_t>(kOpcodeLimit)) << instruction_names[r];
      // The entries are 32-bit words while the lookups hand opcodes around as uint16_t; a set bit
      // in the upper half would be lost in that narrowing.
      EXPECT_EQ(op >> 16, 0u);
    }
  }
  // Read as words, the first 0 ends the table right after the last row.
  const uint32_t* words = reinterpret_cast<const uint32_t*>(&V9000061);
  // Each row gives two words, so the count must come to the number of virtual opcodes. A 0 inside
  // a row would stop it short, and padding between rows would upset it as well.
  int n = 0;
  while (words[n] != 0) ++n;
  EXPECT_EQ(n, kVirtualOpcodeCount);
}

TEST(MachineOpcodeTable, TwoFormRowsAndTheOneSharedOpcode) {
  int two = 0;
  // Adds a bool per row, so `two` is the number of rows whose padded opcode differs from the
  // unpadded one.
  for (int r = 0; r < kInstructionCount; ++r) two += two_forms(r);
  EXPECT_EQ(two, 109);

  auto by_opcode = rows_by_opcode();
  // Each row enters one opcode and a two-form row a second one; the two trap rows fall together on
  // one. The distinct count is therefore rows + 109 - 1, and 1195 goes with 1087 rows. Adding a
  // one-form row moves this number by 1, a two-form row by 2 and also the 109 above.
  EXPECT_EQ(by_opcode.size(), 1195u);
  for (auto& [op, rows] : by_opcode) {
    if (op == kTrapOpcode) {
      // The padded c_query_enter carries the trap flag too, but has an opcode of its own; if it
      // used kTrapOpcode, its row would turn up in this list.
      EXPECT_EQ(rows, (std::vector<int>{I_illegal, I_illegal_alternative}));
    } else {
      EXPECT_EQ(rows.size(), 1u) << "opcode of " << instruction_names[rows[0]];
    }
  }
}

TEST(MachineOpcodeTable, FixedPoints) {
  EXPECT_EQ(opcode_of_row(I_illegal), kTrapOpcode);
  EXPECT_EQ(opcode_of_row(I_illegal_alternative), kTrapOpcode);
  EXPECT_EQ(opcode_of_row(I_box_block), kBoxBlockOpcode);
  EXPECT_EQ(opcode_of_row(I_clause_end), kClauseEndOpcode);
  // Makes kTrapOpcode the lowest opcode of the table. The lookup test builds on this when it takes
  // the numbers between kReturnOpcode and kTrapOpcode as belonging to no row.
  for (int v = 0; v < kVirtualOpcodeCount; ++v)
    EXPECT_GE(opcode_of_virtual(v), kTrapOpcode) << "virtual opcode " << v;
  for (uint16_t op : {kTrapOpcode, kBoxBlockOpcode, kClauseEndOpcode})
    EXPECT_TRUE(opcode_info[op].flags & kOpcodeTrap);
}

TEST(MachineOpcodeTable, HandlerAreaEndIsHighest) {
  const uint16_t last = opcode_of_row(I_handler_area_end);
  EXPECT_EQ(last, kOpcodeLimit - 1);
  // Dividing by 2 turns a virtual opcode into its row, so both slots of the end row are left out
  // and all other rows must lie strictly below it. The unlisted handlers have no virtual opcode
  // and need the separate loop that follows.
  for (int v = 0; v < kVirtualOpcodeCount; ++v)
    if (v / 2 != I_handler_area_end) {
      EXPECT_LT(opcode_of_virtual(v), last);
    }
  for (int i = 0; i < kUnlistedHandlerCount; ++i) EXPECT_LT(unlisted_opcodes[i], last);
}

// Among the rows of the table, a range comparison with the first and last opcode picks out just
// these nine: they ascend in the listed order and no other row falls between them. The row numbers
// themselves need not be adjacent.
TEST(MachineOpcodeTable, CReturnOpcodesAreOneRunInOrder) {
  const int run[] = {I_pop_choice_fail, I_return_to_c_pop, I_return_to_c_pop_2,
                     I_return_to_c_1,   I_return_to_c_2,   I_return_to_c_3,
                     I_return_to_c_4,   I_return_to_c_5,   I_return_to_c_6};
  const uint16_t first = opcode_of_row(run[0]), last = opcode_of_row(run[8]);
  for (int i = 1; i < 9; ++i) EXPECT_LT(opcode_of_row(run[i - 1]), opcode_of_row(run[i]));
  std::set<int> members(std::begin(run), std::end(run));
  for (int v = 0; v < kVirtualOpcodeCount; ++v) {
    uint16_t op = opcode_of_virtual(v);
    // Membership goes by row, so the padded and unpadded slots of a member are both exempt.
    if (!members.count(v / 2)) {
      EXPECT_FALSE(op >= first && op <= last) << instruction_names[v / 2] << " inside the run";
    }
  }
  // The error exits of the run have no rows and lie above return_to_c_6.
  for (Unlisted u : {Unlisted::return_to_c_pop_error, Unlisted::return_to_c_6_error}) {
    EXPECT_GT(unlisted_opcode(u), last);
    EXPECT_TRUE(opcode_info[unlisted_opcode(u)].flags & kOpcodeUnlisted);
  }
}

TEST(MachineOpcodeTable, PaddedQueryEnterIsATrap) {
  ASSERT_TRUE(two_forms(I_c_query_enter));
  EXPECT_TRUE(opcode_info[V9000061.rows[I_c_query_enter].padded].flags & kOpcodeTrap);
  EXPECT_FALSE(opcode_info[V9000061.rows[I_c_query_enter].unpadded].flags & kOpcodeTrap);
}

// ---------------------------------------------------------- operand classes

TEST(MachineOperandInfo, ClassesComeInPaddedPairs) {
  // Classes up to 36 come as pairs, an odd one for the unpadded form and the next even one for the
  // padded form; one-form rows use a class from 37 up in both slots. get_constant_a1, for example,
  // has class 1 with 6 bytes and class 2 with 8.
  for (int r = 0; r < kInstructionCount; ++r) {
    unsigned even = OperandInfo[2 * r], odd = OperandInfo[2 * r + 1];
    // Fatal, because the class is used as an index into InstrLength further down.
    ASSERT_TRUE(operand_class_is_valid(even)) << instruction_names[r];
    if (two_forms(r)) {
      EXPECT_TRUE(even % 2 == 1 && even <= 35) << instruction_names[r];
      EXPECT_EQ(odd, even + 1) << instruction_names[r];
      // Padding adds two bytes, so that an operand behind the two-byte opcode can be aligned to 4.
      // Class 35 is the exception: append_step is 2 bytes long in both forms.
      EXPECT_EQ(InstrLength[odd], InstrLength[even] + (even == 35 ? 0 : 2));
    } else {
      EXPECT_GE(even, 37u) << instruction_names[r];
      EXPECT_EQ(odd, even) << instruction_names[r];
    }
  }
}

// `cls` is the class of the unpadded slot, and the two lengths are asked for by virtual opcode, 2
// * row and 2 * row + 1. One-form rows must give the same length twice. box_block has length 0, so
// a walk that steps by this length alone would not get past it.
TEST(MachineOperandInfo, DocumentedLayouts) {
  struct Case {
    int row;
    unsigned cls;
    int unpadded_bytes, padded_bytes;
  } cases[] = {
      {I_get_constant_a1, 1, 6, 8},
      {I_get_constant_x, 3, 8, 10},
      {I_put_structure_a1, 13, 6, 8},
      {I_call, 19, 8, 10},
      {I_put_value_y_a1_call, 21, 10, 12},
      {I_foreign_call, 23, 8, 10},
      {I_append_step, 35, 2, 2},
      {I_noop, 37, 2, 2},
      {I_put_value_x_x, 39, 6, 6},
      {I_switch_reenter, 40, 2, 2},
      {I_try_arity2, 41, 8, 8},
      {I_return_to_c_3, 41, 8, 8},
      {I_dynamic_switch, 43, 2, 2},
      {I_arith_load_small, 45, 4, 4},
      {I_box_block, 47, 0, 0},
      {I_clause_end, 49, 4, 4},
      {I_reserve_term_refs, 51, 12, 12},
      {I_c_query_try_arityn, 53, 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(instruction_names[c.row]);
    EXPECT_EQ(OperandInfo[2 * c.row], c.cls);
    EXPECT_EQ(instruction_length(2 * c.row), c.unpadded_bytes);
    EXPECT_EQ(instruction_length(2 * c.row + 1), c.padded_bytes);
  }
}

// --------------------------------------------------------------------- maps

// The twins as documented: plain rows first..first+count-1 have the twins
// twin..twin+count-1.
struct TwinRun {
  // The fields are row numbers, not opcodes. {12, 5, 7} pairs rows 12 to 18 with rows 5 to 11, so
  // a twin may lie before its plain row. Inserting a row into the table shifts the later numbers,
  // and these lists must follow.
  int plain, twin, count;
};
// Pairs that hold in both directions: the instrumented map leads from plain to twin, the plain map
// back. A plain row may have a further twin in kPlainOnly, as 391 has 413 here and 435 there.
const TwinRun kTwins[] = {
    {1, 1022, 4},    {12, 5, 7},      {19, 1048, 1},   {22, 1049, 1},   {24, 25, 1},
    {26, 1045, 3},   {32, 33, 1},     {153, 148, 5},   {238, 1026, 3},  {293, 294, 1},
    {296, 297, 1},   {299, 1035, 10}, {311, 312, 1},   {343, 338, 5},   {349, 348, 1},
    {353, 354, 1},   {359, 360, 1},   {361, 362, 1},   {364, 365, 1},   {366, 367, 1},
    {368, 369, 1},   {370, 371, 1},   {372, 373, 1},   {377, 1029, 2},  {379, 380, 1},
    {391, 413, 22},  {462, 460, 2},   {475, 488, 13},  {754, 760, 6},   {766, 772, 6},
    {778, 784, 6},   {790, 795, 5},   {800, 805, 5},   {810, 815, 5},   {820, 821, 1},
    {824, 825, 1},   {973, 1031, 4},  {985, 986, 1},   {988, 989, 1},   {992, 993, 1},
    {995, 996, 1},   {998, 999, 1},   {1001, 1002, 1}, {1004, 1005, 1}, {1007, 1008, 1},
    {1013, 1014, 1},
};
// Rows that only the plain map rewrites: the _hook_b twins and debug_apply.
const TwinRun kPlainOnly[] = {
    {293, 295, 1},   {296, 298, 1},  {353, 355, 1},   {391, 435, 22},  {475, 501, 13},
    {820, 822, 1},   {824, 826, 1},  {985, 987, 1},   {988, 990, 1},   {992, 994, 1},
    {995, 997, 1},   {998, 1000, 1}, {1001, 1003, 1}, {1004, 1006, 1}, {1007, 1009, 1},
    {1013, 1015, 1}, {356, 357, 1},
};

TEST(MachineInstructionMaps, EqualTheListedPairs) {
  std::vector<int> instrumented(kInstructionCount), plain(kInstructionCount);
  // Both maps start as the identity, so a row in neither list must map to itself.
  for (int r = 0; r < kInstructionCount; ++r) instrumented[r] = plain[r] = r;
  int pairs = 0;
  for (const TwinRun& t : kTwins)
    for (int i = 0; i < t.count; ++i, ++pairs) {
      instrumented[t.plain + i] = t.twin + i;
      plain[t.twin + i] = t.plain + i;
    }
  EXPECT_EQ(pairs, 141);
  // `instrumented` is left alone here: a plain row leads to one twin at most, the one from kTwins,
  // while several twins may lead back to it.
  for (const TwinRun& t : kPlainOnly)
    for (int i = 0; i < t.count; ++i) plain[t.twin + i] = t.plain + i;

  for (int v = 0; v < kVirtualOpcodeCount; ++v) {
    int row = v / 2, pad = v & 1;
    // The pad bit is carried over, so a padded instruction must map to the padded opcode of its
    // twin. The expected value is an opcode, since the maps are indexed by virtual opcode but hold
    // opcodes.
    EXPECT_EQ(instrumented_map[v], opcode_of_virtual(2 * instrumented[row] + pad))
        << instruction_names[row];
    EXPECT_EQ(plain_map[v], opcode_of_virtual(2 * plain[row] + pad)) << instruction_names[row];
  }
  // Each map has one entry beyond the virtual opcodes, a closing 0.
  EXPECT_EQ(plain_map[kVirtualOpcodeCount], 0u);
  EXPECT_EQ(instrumented_map[kVirtualOpcodeCount], 0u);
}

// Mapping a second time must change nothing, so code that is already rewritten can be rewritten
// again. The class must stay the same because it fixes the instruction's length: an opcode
// replaced in place would otherwise move the start of the next instruction.
TEST(MachineInstructionMaps, IdempotentAndClassPreserving) {
  for (const uint32_t* map : {plain_map, instrumented_map}) {
    for (int v = 0; v < kVirtualOpcodeCount; ++v) {
      uint32_t once = map[v];
      uint16_t w = virtual_opcode_of(once);
      // Fatal, because w is the index for the two reads that follow.
      ASSERT_NE(w, kNoVirtualOpcode);
      EXPECT_EQ(map[w], once) << instruction_names[v / 2];
      EXPECT_EQ(OperandInfo[w], OperandInfo[v]) << instruction_names[v / 2];
    }
  }
}

TEST(MachineInstructionMaps, RewritingThereAndBackRestoresThePlainOpcode) {
  for (int v = 0; v < kVirtualOpcodeCount; ++v) {
    uint16_t op = opcode_of_virtual(v);
    if (plain_map[v] != op) continue;  // v is itself a twin
    uint32_t twin = instrumented_map[v];
    EXPECT_EQ(plain_map[virtual_opcode_of(twin)], op) << instruction_names[v / 2];
    // Padded stays padded.
    if (two_forms(v / 2)) {
      // Checked for two-form rows alone: with a single form the lookup answers the even number
      // even when v is odd.
      EXPECT_EQ(virtual_opcode_of(twin) & 1, static_cast<unsigned>(v & 1));
    }
  }
}

TEST(MachineInstructionMaps, HookBTwinsOnlyThroughThePlainMap) {
  int hook_b = 0;
  for (int v = 0; v < kVirtualOpcodeCount; ++v) {
    // The _hook_b rows are skipped here because the instrumented map leaves them as they are; the
    // rule is that no other row leads to one.
    if (!is_hook_b(v / 2)) {
      EXPECT_FALSE(is_hook_b(virtual_opcode_of(instrumented_map[v]) / 2)) << v;
    }
    if (is_hook_b(v / 2)) {
      ++hook_b;
      EXPECT_FALSE(is_hook_b(virtual_opcode_of(plain_map[v]) / 2));
      EXPECT_NE(plain_map[v], opcode_of_virtual(v));
    }
  }
  // The 49 rows are the kPlainOnly entries without debug_apply: 22 + 13 + 14 single ones. Each is
  // counted for both of its slots, one-form rows included.
  EXPECT_EQ(hook_b, 2 * 49);
}

// ------------------------------------------------------------------- lookup

TEST(MachineOpcodeLookup, RoundTripsEveryVirtualOpcode) {
  for (int v = 0; v < kVirtualOpcodeCount; ++v) {
    uint16_t op = opcode_of_virtual(v);
    // Normally the lookup gives back the number it started from. Where several virtual opcodes
    // share an opcode, it gives the lowest: 0 for the trap, and 2r for both 2r and 2r + 1 of a
    // one-form row r.
    int expected = v;
    if (op == opcode_of_virtual(0))
      expected = 0;  // the shared trap
    else if ((v & 1) && !two_forms(v / 2))
      expected = v - 1;  // one form: the even one
    EXPECT_EQ(virtual_opcode_of(op), expected) << "virtual opcode " << v;
    EXPECT_EQ(V9002557(op), static_cast<uint32_t>(expected));
    EXPECT_EQ(opcode_info[op].virtual_opcode, expected);
  }
}

TEST(MachineOpcodeLookup, OpcodesOutsideTheTable) {
  std::vector<uint32_t> outside = {kReturnOpcode, static_cast<uint32_t>(kOpcodeLimit), 0xFFFF};
  // Starts one above kReturnOpcode, which is already in the list, and stops before the trap, the
  // first opcode that has a row.
  for (uint32_t op = kReturnOpcode + 1; op < kTrapOpcode; ++op) outside.push_back(op);
  for (int i = 0; i < kUnlistedHandlerCount; ++i) outside.push_back(unlisted_opcodes[i]);
  for (uint32_t op : outside) {
    EXPECT_EQ(virtual_opcode_of(op), kNoVirtualOpcode) << op;
    EXPECT_EQ(V9002557(op), 0xFFFFu) << op;
  }
  // Only the low 16 bits of the argument count.
  const uint16_t call = opcode_of_row(I_call);
  // The upper half 0xABCD must be ignored; the answer is even because opcode_of_row gave the
  // unpadded form.
  EXPECT_EQ(V9002557(0xABCD0000u | call), 2u * I_call);
}

// ------------------------------------------------------------- header words

TEST(MachineHeaderWords, OperationCodes) {
  // A code names an operation, not a row: both hook twins of get0 share 8, and load_atom and
  // store_atom share 48. -1 stands for no code, as for plain get0, whose twins do have one. The
  // goals expected by the hook wrapper test carry the same numbers, such as (2,3,10) for a sum and
  // 8 for get0.
  const std::pair<int, int> cases[] = {
      {I_put, 7},
      {I_get0_hook_a, 8},
      {I_get0_hook_b, 8},
      {I_peek_char_hook_a, 9},
      {I_peek_char_hook_b, 9},
      {I_float, 1},
      {I_arith_abs, 6},
      {I_arith_not, 5},
      {I_arith_add, 10},
      {I_arith_sub_small, 11},
      {I_arith_shr_small, 18},
      {I_arith_shl, 19},
      {I_arith_eq, 31},
      {I_arith_le_zero_else, 36},
      {I_load_byte_at, 40},
      {I_store_signed_short, 45},
      {I_load_double, 47},
      {I_store_atom, 48},
      {I_load_atom, 48},
      {I_arith_swap, -1},
      {I_get0, -1},
  };
  for (auto [row, code] : cases)
    EXPECT_EQ(opcode_info[opcode_of_row(row)].operation_code, code) << instruction_names[row];
}

TEST(MachineHeaderWords, EntryKinds) {
  struct Case {
    int row;
    AlternateEntry alt;
    SecondAlternateEntry alt2;
  } cases[] = {
      {I_proceed, AlternateEntry::self, SecondAlternateEntry::none},
      {I_unify_void_1, AlternateEntry::write_twin, SecondAlternateEntry::none},
      {I_allocate, AlternateEntry::write_twin, SecondAlternateEntry::none},
      {I_check_heap, AlternateEntry::write_twin, SecondAlternateEntry::margin_check},
      {I_arith_add, AlternateEntry::float_twin, SecondAlternateEntry::report},
      {I_arith_mod, AlternateEntry::not_integer_exit, SecondAlternateEntry::report},
      {I_store_double_at_address, AlternateEntry::float_twin, SecondAlternateEntry::report},
      {I_put, AlternateEntry::not_integer_exit, SecondAlternateEntry::report},
      {I_arith_result_new_y, AlternateEntry::float_twin, SecondAlternateEntry::report_with_results},
      {I_try_arity0_profiled, AlternateEntry::plain_body, SecondAlternateEntry::none},
      {I_dynamic_retry, AlternateEntry::first_call, SecondAlternateEntry::none},
      {I_dynamic_test_hooked, AlternateEntry::self, SecondAlternateEntry::hook_form},
      {I_c_query_call_arity2, AlternateEntry::once_query, SecondAlternateEntry::none},
      {I_test_var, AlternateEntry::trap, SecondAlternateEntry::none},
      {I_foreign_arg_atom_x, AlternateEntry::trap, SecondAlternateEntry::c_frame},
      {I_fail, AlternateEntry::backtrack, SecondAlternateEntry::none},
      {I_compare_hook_b, AlternateEntry::self, SecondAlternateEntry::plain_handler},
      {I_switch_on_first_arg, AlternateEntry::none, SecondAlternateEntry::none},
      {I_clause_end, AlternateEntry::none, SecondAlternateEntry::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(instruction_names[c.row]);
    // Both forms must agree on their entries; for a one-form row the same opcode is simply checked
    // twice.
    for (uint32_t op : {V9000061.rows[c.row].unpadded, V9000061.rows[c.row].padded}) {
      EXPECT_EQ(opcode_info[op].alternate, c.alt);
      EXPECT_EQ(opcode_info[op].second_alternate, c.alt2);
    }
  }
  // With other_row the kind alone is not enough, and alternate_row has to name the row: the
  // branching form points to the one without a branch.
  const OpcodeInfo& else_form = opcode_info[opcode_of_row(I_at_end_of_file_else)];
  EXPECT_EQ(else_form.alternate, AlternateEntry::other_row);
  EXPECT_EQ(else_form.alternate_row, I_at_end_of_file);
}

// ----------------------------------------------- the clause compiler's facts

std::vector<std::string> read_lines(const char* path) {
  // A file that cannot be opened is reported but does not stop the test; the caller gets an empty
  // list, which then fails its size checks.
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(MachineInstructionFacts, OpcodeFactsAreTheCompilersList) {
  std::vector<std::pair<std::string, int>> generated, listed;
  std::set<std::string> single, dbl;
  std::string fingerprint;
  // Sorts the generated facts by their shape; other lines are passed over. The width 127 leaves
  // room for the closing null in `name`.
  for (const std::string& l : read_lines(VR_INSTRUCTIONS_PL)) {
    char name[128];
    int v;
    if (std::sscanf(l.c_str(), "opcode(%127[a-z0-9_], %d).", name, &v) == 2)
      generated.emplace_back(name, v);
    else if (std::sscanf(l.c_str(), "single_register_instruction(%127[a-z0-9_]).", name) == 1)
      single.insert(name);
    else if (std::sscanf(l.c_str(), "double_register_instruction(%127[a-z0-9_]).", name) == 1)
      dbl.insert(name);
    else if (l.rfind("instruction_table_fingerprint(", 0) == 0)
      fingerprint = l;
  }
  for (const std::string& l : read_lines(VR_COMPILER_OPCODES)) {
    if (l.empty() || l[0] == '#') continue;
    std::istringstream f(l);
    std::string name;
    int v;
    ASSERT_TRUE(static_cast<bool>(f >> name >> v)) << l;
    listed.emplace_back(name, v);
  }
  EXPECT_EQ(listed.size(), 527u);
  // Compares the pairs in sequence, so the order of the facts counts as well as their names and
  // numbers.
  EXPECT_EQ(generated, listed);

  // A register family's forms are the rows just before its general row.
  EXPECT_EQ(single.size(), 93u);
  EXPECT_EQ(dbl.size(), 8u);
  std::map<std::string, int> vop;
  for (auto& [n, v] : generated) vop[n] = v;
  // The facts hold virtual opcodes, and dividing by 2 gives the row.
  EXPECT_EQ(vop.at("put_x_value_xn_xm") / 2, I_put_value_x_x);
  // The 24 rows before the general row are the special forms, so general - 24 is the first of them
  // and + 1 the second. The next two checks work alike: offset 5 * 4 + 1 = 21 for
  // get_variable_y2_x, and offset 2 of the 4 unify_void forms for unify_void_3.
  EXPECT_EQ(vop.at("put_x_value_xn_xm") / 2 - 24 + 1, I_put_value_a2_a1);
  EXPECT_EQ(vop.at("get_y_variable_yn_xn") / 2 - 24 + 5 * 4 + 1, I_get_variable_y2_x);
  EXPECT_EQ(vop.at("unify_void_n") / 2 - 4 + 2, I_unify_void_3);

  char expected[64];
  std::snprintf(expected, sizeof expected, "instruction_table_fingerprint(%u).",
                kInstructionTableFingerprint);
  EXPECT_EQ(fingerprint, expected);
}

// 32-bit FNV-1a: xor in a byte, then multiply, with the overflow wrapping modulo 2^32. The running
// hash is a parameter, so several tables can be chained into one value.
uint32_t fnv(uint32_t h, const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 16777619u;
  return h;
}

TEST(MachineInstructionFacts, FingerprintCoversTheGeneratedTables) {
  // Starts from the FNV offset basis. Each step feeds on the one before, so the order of the
  // tables is part of the fingerprint, and whoever computes it elsewhere must keep to it. The raw
  // bytes are hashed, which brings in element width, byte order and the closing zeros of the
  // tables.
  uint32_t h = 2166136261u;
  h = fnv(h, &V9000061, sizeof V9000061);
  h = fnv(h, unlisted_opcodes, sizeof unlisted_opcodes);
  h = fnv(h, V9002143, sizeof V9002143);
  h = fnv(h, InstrLength, sizeof InstrLength);
  h = fnv(h, plain_map, sizeof plain_map);
  h = fnv(h, instrumented_map, sizeof instrumented_map);
  EXPECT_EQ(h, kInstructionTableFingerprint);
}

}  // namespace
}  // namespace vr
