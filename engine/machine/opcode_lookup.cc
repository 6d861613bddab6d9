// The engine's numbered export for going from an opcode back to its
// instruction. The lookup itself is vr::virtual_opcode_of (vr/instructions.h),
// a table generated with the opcode table.
#include <cstdint>

#include "vr/instructions.h"

// V9002557: the virtual opcode of a 16-bit opcode (only the low 16 bits of
// the argument count); 0xFFFF when the opcode is in no row. Half the result
// is the instruction number; its low bit tells the padded variant.
extern "C" uint32_t V9002557(uint32_t opcode) { return vr::virtual_opcode_of(opcode); }
