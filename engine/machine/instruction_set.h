// The instruction facts the emulator and the test assembler read, by row:
// a thin layer over the generated instruction tables (vr/instructions.h) that
// answers by instruction name and number.
#pragma once

#include <cstdint>

#include "vr/instructions.h"

namespace vr {

constexpr unsigned INSTRUCTION_COUNT = kInstructionCount;
constexpr unsigned OPCODE_SPAN = 0x10000;  // opcodes are 16 bits

struct InstructionInfo {
  const char* name;
  uint8_t operand_class;  // class of the unpadded variant (virtual opcode 2n)
  AlternateEntry alt;
  uint16_t alternate_row;  // for AlternateEntry::other_row
  SecondAlternateEntry alt2;
};

InstructionInfo instruction_info(unsigned number);
// Number of the instruction with this name, or -1.
int instruction_by_name(const char* name);
// Whether the instruction has a padded variant with an opcode of its own.
bool has_padded_variant(unsigned number);
// Opcode of an instruction variant, read from the opcode table.
inline uint16_t opcode_of(unsigned number, bool padded = false) {
  return opcode_of_virtual(2 * number + (padded ? 1 : 0));
}
// Instruction number of an opcode (first row wins), or -1; *padded tells the variant.
int instruction_of_opcode(uint16_t opcode, bool* padded = nullptr);

}  // namespace vr
