// Converting the sections of a VOF file written in the other byte order, in
// place, every 16-bit field as a half-word and every 32-bit field as a word.
//
// Static code is walked instruction by instruction: the operand class of each
// virtual opcode (from the instruction table, handed in as VofCodeShapes)
// gives the layout of its operands. Every walk stays inside its section; a
// record or instruction that does not fit, an instruction class that cannot
// occur in static code and a box header of no known kind are reported on
// standard error and give 3 ("Bad VOF file").
#pragma once

#include <cstdint>

#include "vr/vof.h"

namespace vr::tool {

// The operand class (1 to 53) of each virtual opcode: the instruction
// table's OperandInfo; and the operands of each class, the instruction
// table's operand_layouts (one letter an operand: C F P B A R I L a word, X
// Y E S H a half-word, p the pad half-word of a padded variant).
struct VofCodeShapes {
  const uint8_t* operand_info;
  uint32_t virtual_opcodes;
  const char* const* operand_layouts;
  uint32_t operand_classes;
};

// The code area: word 0, then the instructions, skipping the filler chain
// that starts at first_filler (0 none). Returns 0 or 3.
int32_t vof_swap_static_area(uint8_t* area, uint32_t length, uint32_t first_filler,
                             const VofCodeShapes& shapes);
// One stretch of instructions [start, end) of an area. Returns 0 or 3.
int32_t vof_swap_static_code(uint8_t* area, uint32_t start, uint32_t end, const VofCodeShapes& shapes);
// The data area: word 0, then record by record. Returns 0 or 3.
int32_t vof_swap_dynamic_area(uint8_t* area, uint32_t length, uint32_t first_filler);
// The 16-bit lengths of the atom strings.
void vof_swap_atom_strings(uint8_t* strings, uint32_t length);
// Every word of a block (the db-reference table).
void vof_swap_words(uint8_t* block, uint32_t length);
// The length words and counts of a module table. Returns 0 or 3.
int32_t vof_swap_module_table(uint8_t* table, uint32_t length, uint32_t module_count);
// The relocation sub-header's words 0 to 6.
void vof_swap_sub_header(VofSubHeader* sub);
// The procedure area (file records and foreign references by the header's
// counts, procedure entries
// by the bitmap). Returns 0 or 3.
int32_t vof_swap_procedure_area(uint8_t* area, uint32_t length, const uint8_t* bitmap,
                                uint32_t bitmap_bytes, const VofHeader& header);
// The chain heads of the atom block, walked through its bit-planes.
// Returns 0 or 3.
int32_t vof_swap_atom_block(uint8_t* block, uint32_t length, const VofSubHeader& sub);

}  // namespace vr::tool
