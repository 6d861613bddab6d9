// The i386 COFF object that carries an image: one `.text`, one `.data`, an
// empty `.bss`, 32-bit direct relocations (type 6) sorted by offset, and a
// symbol table whose first eight records are the file and section records.
// More than 65534 `.data` relocations take the PE/COFF overflow form that
// binutils and LLVM read: the count field holds 0xFFFF, the characteristics
// carry 0x01000000, and a first relocation record whose offset is the true
// count plus one stands before the relocations. The 16-bit `.text` count
// has no such form here: more than 65535 `.text` relocations are refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converter.h"

namespace vr::vof2obj {

constexpr uint16_t COFF_MACHINE_I386 = 0x014C;
constexpr uint16_t COFF_REL_I386_DIR32 = 6;
constexpr uint32_t COFF_FILE_HEADER_BYTES = 20;
constexpr uint32_t COFF_SECTION_HEADER_BYTES = 40;
constexpr uint32_t COFF_RELOCATION_BYTES = 10;
constexpr uint32_t COFF_SYMBOL_BYTES = 18;
constexpr uint32_t COFF_DATA_RELOCATIONS_MAX = 65534;  // more take the extended form
constexpr uint32_t COFF_TEXT_RELOCATIONS_MAX = 65535;

struct CoffContents {
  std::vector<uint8_t> text, data;
  std::vector<Relocation> text_relocations, data_relocations;  // any order
  std::vector<Symbol> symbols;                                 // from index 8 on
};

// What the converter built, for the writer.
CoffContents coff_contents(const Converter& image);

// The object file's bytes; the `.file` record holds the object's name
// without its folders, cut to 14 bytes. Empty with the reason in *error when the `.text`
// relocations do not fit their count field.
std::vector<uint8_t> write_coff(const CoffContents& contents, const std::string& object_name,
                                uint32_t time_stamp, std::string* error);

}  // namespace vr::vof2obj
