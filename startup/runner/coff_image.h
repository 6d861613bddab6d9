// Reading an image's i386 COFF object and relocating its sections for the
// addresses they are placed at: the runner's replacement for the platform
// linker. Every field is checked against the object's bytes, so a damaged
// object gives an error, never a read outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vr::runner {

struct CoffRelocation {
  uint32_t offset;  // of the place within its section
  uint32_t symbol;  // symbol index
  uint16_t type;
};

struct CoffSymbol {
  std::string name;
  uint32_t value;
  int16_t section;  // 1-based; 0 undefined
  uint8_t storage_class;
};

struct CoffObject {
  const uint8_t* text = nullptr;
  uint32_t text_bytes = 0;
  const uint8_t* data = nullptr;
  uint32_t data_bytes = 0;
  std::vector<CoffRelocation> text_relocations, data_relocations;
  // One entry per symbol record, auxiliary records included (as empty
  // records), so that relocation indexes select directly.
  std::vector<CoffSymbol> symbols;
  int16_t text_section = 0, data_section = 0;  // section numbers of .text and .data
};

// Parses the object. False with the reason in *error.
bool parse_coff(const uint8_t* bytes, size_t size, CoffObject* object, std::string* error);

// The value of an undefined external, or false when it has none.
using ExternalResolver = std::function<bool(const std::string& name, uint32_t* value)>;

// Adds to each 32-bit place of the two sections (copies in text and data)
// the address of its relocation's symbol: a section symbol's section base,
// a defined symbol's section base plus value, an undefined external's
// resolved value. Only 32-bit direct relocations are accepted.
bool relocate_coff(const CoffObject& object, uint8_t* text, uint8_t* data, uint32_t text_base,
                   uint32_t data_base, const ExternalResolver& resolve, std::string* error);

// The address of a defined symbol for the given section bases; false when
// the object has no such defined symbol.
bool coff_symbol_address(const CoffObject& object, const std::string& name, uint32_t text_base,
                         uint32_t data_base, uint32_t* address);

}  // namespace vr::runner
