// Row-level answers over the generated instruction tables (see instruction_set.h).
#include "machine/instruction_set.h"

#include <cstring>

namespace vr {

InstructionInfo instruction_info(unsigned n) {
  // An out-of-range row yields a null name, so callers must test it before using the string.
  if (n >= INSTRUCTION_COUNT) return InstructionInfo{nullptr, 0, AlternateEntry::none, 0xFFFF, SecondAlternateEntry::none};
  const OpcodeInfo& info = opcode_info[opcode_of(n)];
  return InstructionInfo{instruction_names[n], OperandInfo[2 * n], info.alternate, info.alternate_row,
                         info.second_alternate};
}

// Scans the rows in order with an exact string comparison, so the lowest matching row wins.
int instruction_by_name(const char* name) {
  for (unsigned n = 0; n < INSTRUCTION_COUNT; ++n)
    if (std::strcmp(instruction_names[n], name) == 0) return int(n);
  return -1;
}

bool has_padded_variant(unsigned n) { return opcode_of(n, true) != opcode_of(n, false); }

// On -1, *padded is left unwritten.
int instruction_of_opcode(uint16_t opcode, bool* padded) {
  uint16_t v = virtual_opcode_of(opcode);
  if (v == kNoVirtualOpcode) return -1;
  if (padded) *padded = (opcode_info[opcode].flags & kOpcodePadded) != 0;
  // Virtual opcodes pair up per row, 2n and 2n + 1: 7 gives row 3.
  return v >> 1;
}

}  // namespace vr
