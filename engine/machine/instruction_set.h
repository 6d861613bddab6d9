// The instruction facts the emulator and the test assembler need: instruction
// numbers by name, operand classes and lengths, alternate-entry kinds and the
// opcode of every instruction variant.
//
// Interim source: until the generated instruction table (one checked-in table
// and its build-time generator) is merged, this file carries the rows of the
// instructions the emulator implements, with a dense opcode numbering that
// keeps the fixed points 5, 6 and 7. Clients use only the functions below, so
// the generated tables can take its place without touching them.
#pragma once

#include <cstdint>

namespace vr {

constexpr unsigned INSTRUCTION_COUNT = 1087;
constexpr unsigned OPCODE_SPAN = 0x10000;  // opcodes are 16 bits

// Instruction numbers: the contract between the engine and compiled code.
// Matrix families are named by their first row; the others follow by the
// matrix rule of their family (number = first + 5 x row + column).
enum Instr : uint16_t {
  I_illegal = 0,
  I_proceed = 1,
  I_deallocate_proceed = 2,
  I_allocate = 3,
  I_deallocate = 4,
  I_execute_counted = 5,
  I_call_counted = 11,
  I_execute = 12,
  I_deallocate_execute = 13,
  I_deallocate_execute_args1 = 14,  // to _args4 = 17
  I_call = 18,
  I_cut_proceed = 19,
  I_cut_neck = 20,
  I_cut = 21,
  I_cut_deallocate_proceed = 22,
  I_cut_to_value = 23,
  I_skip_header = 24,
  I_push_choice = 26,
  I_retry_me_else = 27,
  I_trust_me = 28,
  I_jump = 29,
  I_get_choice_value = 30,
  I_switch_reenter = 31,
  I_set_alternative = 32,
  I_fail = 34,
  I_fail_to_hook = 35,
  I_illegal_alternative = 36,
  I_noop = 37,
  I_init_y1 = 38,                 // y1..y4, y: 38-42
  I_put_variable_a1 = 43,         // a1..a4, x: 43-47
  I_put_variable_y1_a1 = 48,      // 48 + 5 dest + var
  I_put_value_a1_a1 = 73,         // 73 + 5 dest + src
  I_put_value_y1_a1 = 98,         // 98 + 5 dest + var
  I_put_unsafe_value_y1_a1 = 123, // 123 + 5 dest + var
  I_put_value_y1_a1_call_counted = 148,
  I_put_value_y1_a1_call = 153,   // y1..y4, y: 153-157
  I_put_constant_a1 = 158,
  I_put_nil_a1 = 163,
  I_put_list_a1 = 168,
  I_put_structure_a1 = 173,
  I_get_variable_y1_a1 = 178,     // 178 + 5 reg + var
  I_get_value_a1_a1 = 203,        // 203 + 5 arg + var
  I_get_value_y_a1 = 228,         // a1..a4, x: 228-232
  I_get_constant_a1 = 233,
  I_get_constants_proceed_a2 = 238,  // a2, a3, a4: 238-240
  I_get_nil_a1 = 241,
  I_get_structure_a1 = 246,
  I_get_list_a1 = 251,
  I_unify_void_1 = 256,           // 1..4, n: 256-260
  I_unify_variable_a1 = 261,      // a1..a4, x: 261-265
  I_unify_variable_y1 = 266,      // y1..y4, y: 266-270
  I_unify_value_a1 = 271,         // a1..a4, x, y1..y4, y: 271-280
  I_unify_local_value_a1 = 281,   // 281-290
  I_unify_constant = 291,
  I_unify_nil = 292,
  I_allocate_get_variable_y1_a1 = 299,  // y1..y4, y: 299-303
  I_allocate_unify_variable_y1 = 304,   // y1..y4, y: 304-308
  I_switch_on_first_arg = 311,
  I_unify_variable_a1_a1 = 313,   // 313 + 5 first + second
  I_put_unsafe_value_y1_a1_call_counted = 338,
  I_put_unsafe_value_y1_a1_call = 343,
  I_put_constant_a1_call_counted = 348,
  I_put_constant_a1_call = 349,
  I_unify_structure = 351,
  I_unify_list = 352,
  I_apply = 356,
  I_debug_apply = 357,
  I_check_heap = 358,
  I_apply_interpreted = 375,
  I_check_heap_proceed = 377,
  I_check_heap_deallocate_proceed = 378,
  I_commit_if_then = 457,
  I_pop_choice_fail = 458,
  I_fail_to_c_boundary = 459,
  I_put_constant_a1_execute_counted = 460,
  I_put_constant_a1_deallocate_execute_counted = 461,
  I_put_constant_a1_execute = 462,
  I_put_constant_a1_deallocate_execute = 463,
  I_get_boxed_a1 = 464,
  I_put_boxed_a1 = 469,
  I_unify_boxed = 474,
  I_try_arity0 = 754,             // 0..4, n: 754-759
  I_retry_arity0 = 766,
  I_trust_arity0 = 778,
  I_try_label_arity1 = 790,       // 1..4, n: 790-794
  I_retry_label_arity1 = 800,
  I_trust_label_arity1 = 810,
  I_prev_choice_value = 823,
  I_c_export_done = 972,
  I_return_to_c_pop = 977,        // 977-984
  I_return_to_c_6 = 984,
  I_box_block = 1011,
  I_clause_end = 1012,
  I_ensure_heap = 1019,
  I_unify_boxed_last = 1021,
  I_proceed_debug = 1022,
  I_deallocate_proceed_debug = 1023,
  I_allocate_debug = 1024,
  I_deallocate_debug = 1025,
  I_get_constants_proceed_a2_debug = 1026,
  I_check_heap_proceed_debug = 1029,
  I_check_heap_deallocate_proceed_debug = 1030,
  I_allocate_get_variable_y1_a1_debug = 1035,
  I_allocate_unify_variable_y1_debug = 1040,
  I_push_choice_debug = 1045,
  I_retry_me_else_debug = 1046,
  I_trust_me_debug = 1047,
  I_cut_proceed_debug = 1048,
  I_cut_deallocate_proceed_debug = 1049,
};

// What the word in front of a handler gives when the instruction is
// dispatched through its alternate entry.
enum class AltEntry : uint8_t {
  none,        // no header word: such a dispatch is a fatal error
  self,        // the handler itself
  write_twin,  // the write-mode twin
  plain_body,  // hooked or profiled twins: the plain body
  backtrack,   // fail
  trap,        // must never run in write mode
};

struct InstructionInfo {
  const char* name;  // null: not a row of this table
  uint8_t operand_class;  // class of the unpadded variant (virtual opcode 2n)
  AltEntry alt;
  bool has_alt2;  // a second alternate entry
};

const InstructionInfo& instruction_info(unsigned number);
// Number of the instruction with this name, or -1.
int instruction_by_name(const char* name);
// Whether the instruction has a padded variant (odd class below 35).
bool has_padded_variant(unsigned number);
// Opcode of an instruction variant, read from the opcode table.
uint16_t opcode_of(unsigned number, bool padded = false);
// Instruction number of an opcode (first row wins), or -1; *padded tells the variant.
int instruction_of_opcode(uint16_t opcode, bool* padded = nullptr);
// Byte length of an operand class, opcode and pad included (0 for variable).
int instruction_length(unsigned operand_class);
// The largest opcode in use.
uint16_t max_opcode();

}  // namespace vr
