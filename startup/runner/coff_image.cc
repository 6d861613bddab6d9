// Reading and relocating an image's COFF object (see coff_image.h).
#include "coff_image.h"

#include <cstring>

namespace vr::runner {
namespace {

constexpr uint16_t MACHINE_I386 = 0x014C;
constexpr uint16_t REL_I386_DIR32 = 6;
constexpr uint32_t RELOCATION_OVERFLOW = 0x01000000;

// A read past the end yields 0 and clears ok, which is never set again. parse_coff can thus read
// several fields in a row and test ok once at its end.
struct Reader {
  const uint8_t* p;
  size_t size;
  bool ok = true;
  uint32_t u32(size_t at) {
    if (at + 4 > size) return ok = false, 0;
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
  }
  uint16_t u16(size_t at) {
    if (at + 2 > size) return ok = false, 0;
    uint16_t v;
    std::memcpy(&v, p + at, 2);
    return v;
  }
  // With 64-bit operands, a 32-bit offset plus a 32-bit length cannot wrap round and pass. A
  // failed test leaves ok alone, so the caller must act on the result.
  bool range(uint64_t at, uint64_t bytes) const { return at + bytes <= size; }
};

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// A name that fills all eight bytes has no terminating zero, hence the bound on the scan.
std::string section_name(const uint8_t* field) {
  size_t n = 0;
  while (n < 8 && field[n]) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

}  // namespace

bool parse_coff(const uint8_t* bytes, size_t size, CoffObject* o, std::string* error) {
  *o = CoffObject{};
  Reader r{bytes, size};
  if (size < 20 || r.u16(0) != MACHINE_I386) return fail(error, "not an i386 COFF object");
  const uint16_t sections = r.u16(2);
  const uint32_t symbols_at = r.u32(8), symbol_count = r.u32(12);
  const uint16_t optional = r.u16(16);
  const uint64_t headers_at = 20 + uint64_t(optional);
  if (!r.range(headers_at, 40ull * sections)) return fail(error, "COFF section headers cut short");
  // The string table starts right behind the last 18-byte symbol record; the second test covers
  // its leading length word, read next.
  if (!r.range(symbols_at, 18ull * symbol_count) || !r.range(symbols_at + 18ull * symbol_count, 4))
    return fail(error, "COFF symbol table outside the object");
  const uint64_t strings_at = symbols_at + 18ull * symbol_count;
  const uint32_t string_bytes = r.u32(strings_at);
  // The length counts its own four bytes, so a table without strings has length 4 and anything
  // less is damaged.
  if (string_bytes < 4 || !r.range(strings_at, string_bytes))
    return fail(error, "COFF string table outside the object");

  for (uint16_t s = 0; s < sections; ++s) {
    const size_t h = headers_at + 40 * s;
    const std::string name = section_name(bytes + h);
    const uint32_t raw_size = r.u32(h + 16), raw_at = r.u32(h + 20), reloc_at = r.u32(h + 24);
    uint32_t reloc_count = r.u16(h + 32);
    const uint32_t characteristics = r.u32(h + 36);
    // Section numbers start at 1, as in the symbol records, which leaves 0 in text_section or
    // data_section to mean that the section was not found.
    const int16_t number = int16_t(s + 1);
    if (name != ".text" && name != ".data") continue;
    uint32_t first_reloc = reloc_at;
    // The 16-bit count field is too small here. A first record holding 70001 means 70000
    // relocations, starting 10 bytes later, behind that record.
    if (reloc_count == 0xFFFF && (characteristics & RELOCATION_OVERFLOW)) {
      // The first record's offset is the true count plus one.
      const uint32_t records = r.u32(reloc_at);
      // A read outside the object also yields 0 and ends here, before the subtraction could wrap.
      if (records == 0) return fail(error, "COFF relocation overflow count missing");
      reloc_count = records - 1;
      first_reloc = reloc_at + 10;
    }
    if (!r.range(raw_at, raw_size)) return fail(error, "COFF section outside the object");
    // Tested before the vector is sized, so a damaged count cannot ask for more records than the
    // object has bytes for.
    if (!r.range(first_reloc, 10ull * reloc_count))
      return fail(error, "COFF relocations outside the object");
    std::vector<CoffRelocation> relocs(reloc_count);
    for (uint32_t k = 0; k < reloc_count; ++k) {
      const size_t at = first_reloc + 10ull * k;
      relocs[k] = {r.u32(at), r.u32(at + 4), r.u16(at + 8)};
      if (relocs[k].symbol >= symbol_count) return fail(error, "COFF relocation names no symbol");
      // The whole 32-bit place must fit: in a section of 16 bytes, offset 12 passes and 13 fails.
      // relocate_coff patches without testing again.
      if (uint64_t(relocs[k].offset) + 4 > raw_size)
        return fail(error, "COFF relocation outside its section");
    }
    if (name == ".text") {
      // The section pointers refer to the caller's bytes, which must stay valid as long as the
      // CoffObject is used.
      o->text = bytes + raw_at, o->text_bytes = raw_size, o->text_section = number;
      o->text_relocations = std::move(relocs);
    } else {
      o->data = bytes + raw_at, o->data_bytes = raw_size, o->data_section = number;
      o->data_relocations = std::move(relocs);
    }
  }
  if (!o->text_section || !o->data_section) return fail(error, "COFF object without .text or .data");

  o->symbols.resize(symbol_count);
  for (uint32_t k = 0; k < symbol_count; ++k) {
    const size_t at = symbols_at + 18ull * k;
    CoffSymbol& s = o->symbols[k];
    // Four zero bytes mark a long name, whose offset into the string table follows. Offsets count
    // from the table's length word, so those below 4 are refused; strnlen stops at the table's end
    // if no zero byte comes first.
    if (r.u32(at) == 0) {
      const uint32_t offset = r.u32(at + 4);
      if (offset < 4 || offset >= string_bytes) return fail(error, "COFF symbol name outside the string table");
      const char* name = reinterpret_cast<const char*>(bytes + strings_at + offset);
      s.name.assign(name, strnlen(name, string_bytes - offset));
    } else {
      s.name = section_name(bytes + at);
    }
    s.value = r.u32(at + 8);
    s.section = int16_t(r.u16(at + 12));
    s.storage_class = bytes[at + 16];
    const uint8_t aux = bytes[at + 17];
    // Together with the loop's own step this passes over the auxiliary records: a symbol at index
    // 5 with one of them is followed by index 7, and entry 6 stays empty.
    k += aux;  // auxiliary records stay empty entries
  }
  if (!r.ok) return fail(error, "COFF object cut short");
  return true;
}

// Expects an object that parse_coff accepted and fresh copies of both sections. Addresses are
// added in place, so a second run on the same copies would add them twice, and a failure leaves
// the earlier places already changed.
bool relocate_coff(const CoffObject& o, uint8_t* text, uint8_t* data, uint32_t text_base,
                   uint32_t data_base, const ExternalResolver& resolve, std::string* error) {
  // The 64-bit result keeps -1 apart from every 32-bit base.
  auto base_of = [&](int16_t section) -> int64_t {
    if (section == o.text_section) return text_base;
    if (section == o.data_section) return data_base;
    return -1;
  };
  for (int which = 0; which < 2; ++which) {
    uint8_t* area = which == 0 ? text : data;
    for (const CoffRelocation& r : which == 0 ? o.text_relocations : o.data_relocations) {
      if (r.type != REL_I386_DIR32) return fail(error, "COFF relocation of another type than DIR32");
      const CoffSymbol& s = o.symbols[r.symbol];
      uint32_t address;
      if (s.section == 0) {
        if (!resolve || !resolve(s.name, &address)) return fail(error, "unresolved external " + s.name);
      } else {
        int64_t base = base_of(s.section);
        if (base < 0) return fail(error, "COFF relocation against a section without contents");
        address = uint32_t(base) + s.value;
      }
      uint32_t w;
      std::memcpy(&w, area + r.offset, 4);
      // The place already holds an offset from the symbol, so the address is added, not stored: a
      // word of 8 against a symbol at 0x40 in data based at 0x110000 becomes 0x110048. The memcpy
      // calls allow for unaligned places.
      w += address;
      std::memcpy(area + r.offset, &w, 4);
    }
  }
  return true;
}

bool coff_symbol_address(const CoffObject& o, const std::string& name, uint32_t text_base,
                         uint32_t data_base, uint32_t* address) {
  for (const CoffSymbol& s : o.symbols) {
    // Undefined symbols and those with special negative section numbers are passed over. The first
    // match in .text or .data wins, and *address is left untouched when there is none.
    if (s.name != name || s.section <= 0) continue;
    if (s.section == o.text_section) return *address = text_base + s.value, true;
    if (s.section == o.data_section) return *address = data_base + s.value, true;
  }
  return false;
}

}  // namespace vr::runner
