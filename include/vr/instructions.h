// The instruction-set contract shared by the engine, the compiler back end
// and the object-file tools: the opcode table V9000061, the operand classes
// (OperandInfo, exported as V9002143) with their lengths (InstrLength), the
// plain and instrumented maps, the opcode lookup and the per-opcode
// header-word tables of the emulator.
//
// Compiled code is a sequence of 16-bit words. An instruction is an opcode
// word and its operands. Object files and the compilers carry virtual
// opcodes instead: 2 * row for the unpadded variant of an instruction,
// 2 * row + 1 for its padded variant (a 0 word after the opcode keeps the
// 32-bit operands 4-byte aligned). Loaders turn a virtual opcode v into word
// v of the opcode table; walkers go back through virtual_opcode_of().
//
// Every table here is generated at build time from instructions.tbl (see
// docs/instructions.md); no opcode value is written anywhere else. Opcodes
// other than the fixed points (kReturnOpcode, kTrapOpcode, kBoxBlockOpcode,
// kClauseEndOpcode) differ between tables: code carries the table's
// fingerprint (kInstructionTableFingerprint).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vr/instruction_numbers.h"  // generated: I_<name>, counts, fingerprint

namespace vr {

// One row of the opcode table: the opcode of the unpadded variant, then that
// of the padded variant (the same opcode twice when the instruction has one
// form). The upper 16 bits are 0.
struct OpcodePair {
  uint32_t unpadded;
  uint32_t padded;
};
static_assert(sizeof(OpcodePair) == 8);
static_assert(offsetof(OpcodePair, padded) == 4);

// V9000061: one row per instruction, then a 0 word that ends the table when
// it is read as 2174 words indexed by virtual opcode.
struct OpcodeTable {
  OpcodePair rows[kInstructionCount];
  uint32_t terminator;
};
static_assert(sizeof(OpcodeTable) == 8700);
static_assert(offsetof(OpcodeTable, terminator) == 8696);

// Where an instruction's alternate entry (the word before its handler)
// leads. Order fixed by the generator.
enum class AlternateEntry : uint8_t {
  none,              // no header words: never dispatched through them
  self,              // the handler itself
  write_twin,        // the write-mode twin
  float_twin,        // the float-mode twin
  not_integer_exit,  // the error exit of integer-only forms (InlineErrorCode 7)
  plain_body,        // the plain or profiled body of a hooked or profiled twin
  first_call,        // the first-call form of the dynamic clause family
  once_query,        // the form a once-query from C runs
  trap,              // the illegal-instruction trap
  backtrack,         // backtracking
  other_row,         // the handler of OpcodeInfo::alternate_row
};

// Where the second alternate entry (two words before the handler) leads.
enum class SecondAlternateEntry : uint8_t {
  none,
  report,               // the report form
  report_with_results,  // the report form; result entries at -12 and -16
  plain_handler,        // the plain handler of a hooked built-in twin
  hook_form,            // the hook form of a hooked dynamic twin
  c_frame,              // the form run on the C argument frame
  margin_check,         // heap-margin check, then report-mode dispatch
};

// Per-opcode facts for the emulator's dispatch and header-word tables.
struct OpcodeInfo {
  uint16_t virtual_opcode;  // kNoVirtualOpcode for an opcode without a row
  uint16_t alternate_row;   // row of AlternateEntry::other_row, else 0xFFFF
  AlternateEntry alternate;
  SecondAlternateEntry second_alternate;
  int8_t operation_code;  // word three before the handler; -1 when none
  uint8_t flags;          // kOpcode* bits
};
inline constexpr uint8_t kOpcodePadded = 1;    // the padded variant of its row
inline constexpr uint8_t kOpcodeTrap = 2;      // its handler halts the machine
inline constexpr uint8_t kOpcodeUnlisted = 4;  // a handler without a row

// Operand classes that belong to no instruction; code walkers reject them.
inline constexpr bool operand_class_is_valid(unsigned cls) {
  return cls >= 1 && cls <= 53 && cls != 25 && cls != 26 && cls != 42 && cls != 46 && cls != 48;
}

extern const int16_t InstrLength[kOperandClassCount];
// The operands after the opcode word of each class, one letter an operand:
// 32-bit C constant, F functor, P procedure, B box (self-relative), A C
// function address, R raw word, I raw integer, L code link; 16-bit X
// register (frame offset), Y permanent variable (environment offset), E
// environment size, S size, H another 16-bit operand; p the pad word.
extern const char* const operand_layouts[kOperandClassCount];
// 1 for a row whose last 16-bit operand is a code label: a signed byte
// distance counted from the label word itself.
extern const uint8_t label_operand[kInstructionCount];
// 1 for a row after which control never passes on to the next instruction
// (returns, tail calls, jumps, failure): straight-line code ends with one.
extern const uint8_t ends_straight_code[kInstructionCount];
// The order flags of each row (kOrder* bits): where the row may stand in
// clause code, as the loader's clause check reads them.
extern const uint16_t code_order[kInstructionCount];
// Per row of the register-family classes (38, 39): what each 16-bit
// operand names, 'X' an argument register, 'Y' a permanent variable; empty
// for other rows and for an operand that is a count.
extern const char* const register_operands[kInstructionCount];
inline constexpr uint16_t kOrderArgs = 1;        // S := a structure's arguments (or write mode)
inline constexpr uint16_t kOrderList = 2;        // S := a list's two cells (or write mode)
inline constexpr uint16_t kOrderArg = 4;         // reads or writes the next cell at S
inline constexpr uint16_t kOrderListStep = 8;    // reads the two cells of a list at S, then
                                                 // the procedure operand of the next instruction
inline constexpr uint16_t kOrderTry = 16;        // pushes a choice point; alternative: the label
inline constexpr uint16_t kOrderRetry = 32;      // sets the newest choice point's alternative
inline constexpr uint16_t kOrderTrust = 64;      // pops the newest choice point
inline constexpr uint16_t kOrderCommit = 128;    // names a choice point by its alternative label
inline constexpr uint16_t kOrderArithLoad = 256; // starts an inline expression: the first
                                                 // accumulator := an operand
inline constexpr uint16_t kOrderArithOp = 512;   // works on the first accumulator the run
                                                 // before it set
extern const uint32_t plain_map[kVirtualOpcodeCount + 1];
extern const uint32_t instrumented_map[kVirtualOpcodeCount + 1];
extern const uint16_t opcode_to_virtual[kOpcodeLimit];
extern const uint16_t unlisted_opcodes[kUnlistedHandlerCount];
extern const OpcodeInfo opcode_info[kOpcodeLimit];
extern const char* const instruction_names[kInstructionCount];
extern const char* const instruction_effects[kInstructionCount];

}  // namespace vr

extern "C" {
extern const vr::OpcodeTable V9000061;                   // the opcode table
extern const uint8_t V9002143[vr::kVirtualOpcodeCount];  // OperandInfo
}

namespace vr {

inline const uint8_t (&OperandInfo)[kVirtualOpcodeCount] = V9002143;

// Word v of the opcode table read as 2174 words: the opcode of virtual
// opcode v.
inline uint16_t opcode_of_virtual(unsigned v) {
  const OpcodePair& p = V9000061.rows[v >> 1];
  return static_cast<uint16_t>((v & 1) ? p.padded : p.unpadded);
}

inline uint16_t opcode_of_row(unsigned row) { return opcode_of_virtual(2 * row); }

// The virtual opcode of an opcode (only its low 16 bits count): of two
// virtual opcodes that share an opcode the first wins, so a single-form
// instruction gives its even virtual opcode and the trap gives 0.
// kNoVirtualOpcode for an opcode that is in no row.
inline uint16_t virtual_opcode_of(uint32_t opcode) {
  opcode &= 0xFFFF;
  return opcode < static_cast<uint32_t>(kOpcodeLimit) ? opcode_to_virtual[opcode]
                                                      : kNoVirtualOpcode;
}

// Operand class and byte length of the instruction at virtual opcode v.
inline unsigned operand_class(unsigned v) { return OperandInfo[v]; }
inline int instruction_length(unsigned v) { return InstrLength[OperandInfo[v]]; }

// The opcode of a handler that has no row.
inline uint16_t unlisted_opcode(Unlisted which) {
  return unlisted_opcodes[static_cast<unsigned>(which)];
}

}  // namespace vr
