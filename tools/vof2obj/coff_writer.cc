// The COFF object writer (see coff_writer.h).
#include "coff_writer.h"

#include <algorithm>
#include <cstring>

namespace vr::vof2obj {
namespace {

constexpr uint32_t TEXT_CHARACTERISTICS = 0x00000020;
constexpr uint32_t DATA_CHARACTERISTICS = 0x00000040;
constexpr uint32_t BSS_CHARACTERISTICS = 0x00000080;
// The relocation-count overflow flag: the count field holds 0xFFFF and the
// first relocation record's offset holds the true count plus one.
constexpr uint32_t RELOCATION_OVERFLOW = 0x01000000;
// These are the PE/COFF storage classes: externals get 2, the three section records 3 and the
// `.file` record 103.
constexpr uint8_t CLASS_EXTERNAL = 2;
constexpr uint8_t CLASS_STATIC = 3;
constexpr uint8_t CLASS_FILE = 103;
// A name of exactly 8 bytes still fits in the record's name field, which needs no terminating NUL;
// from 9 bytes on it goes to the string table.
constexpr uint32_t SHORT_NAME = 8;
constexpr uint32_t FILE_AUX_NAME = 14;

struct Out {
  std::vector<uint8_t> bytes;
  void u8(uint8_t v) { bytes.push_back(v); }
  // Emits the low byte first, so 0x014C becomes 4C 01. The u32 form builds on this, giving
  // little-endian fields.
  void u16(uint16_t v) { u8(uint8_t(v)), u8(uint8_t(v >> 8)); }
  void u32(uint32_t v) { u16(uint16_t(v)), u16(uint16_t(v >> 16)); }
  // Writes exactly n bytes: a shorter string is filled up with zeros, a longer one is cut, and one
  // of n bytes gets no NUL.
  void name(const std::string& s, size_t n) {
    for (size_t i = 0; i < n; ++i) u8(i < s.size() ? uint8_t(s[i]) : 0);
  }
  void append(const std::vector<uint8_t>& v) { bytes.insert(bytes.end(), v.begin(), v.end()); }
};

struct SectionHeader {
  const char* name;
  uint32_t virtual_size, raw_size, raw_offset, reloc_offset;
  uint16_t reloc_count;
  uint32_t characteristics;
};

void section_header(Out& o, const SectionHeader& h) {
  o.name(h.name, 8);
  o.u32(h.virtual_size);
  o.u32(0);  // virtual address
  o.u32(h.raw_size);
  o.u32(h.raw_offset);
  o.u32(h.reloc_offset);
  o.u32(0);  // line numbers
  o.u16(h.reloc_count);
  o.u16(0);
  o.u32(h.characteristics);
}

// Writes one 18-byte symbol record (8 + 4 + 2 + 2 + 1 + 1). The aux argument only announces how
// many auxiliary records follow; the caller must write them itself. A negative section such as -2
// is stored as 0xFFFE.
void symbol(Out& o, const std::string& name_field, uint32_t value, int16_t section, uint8_t cls,
            uint8_t aux) {
  o.name(name_field, 8);
  o.u32(value);
  o.u16(uint16_t(section));
  o.u16(0);
  o.u8(cls);
  o.u8(aux);
}

// Fills 4 + 2 + 12 = 18 bytes, the size of a symbol record, because an auxiliary record takes up a
// whole index in the symbol table.
void section_aux(Out& o, uint32_t length, uint16_t relocations) {
  o.u32(length);
  o.u16(relocations);
  for (int i = 0; i < 12; ++i) o.u8(0);
}

// Takes its list by value, so the caller's order is left alone. The stable sort keeps relocations
// with equal offsets in the order they were added, which makes the output repeatable.
std::vector<Relocation> sorted(std::vector<Relocation> r) {
  std::stable_sort(r.begin(), r.end(),
                   [](const Relocation& a, const Relocation& b) { return a.offset < b.offset; });
  return r;
}

}  // namespace

// Computes every file offset first and then emits the parts in that same order: headers, text,
// data, text relocations, data relocations, symbols, strings. Moving or resizing a part means
// changing both the arithmetic and the emission.
std::vector<uint8_t> write_coff(const CoffContents& c, const std::string& object_name,
                                uint32_t time_stamp, std::string* error) {
  const uint32_t text_count = uint32_t(c.text_relocations.size());
  const uint32_t data_count = uint32_t(c.data_relocations.size());
  if (text_count > COFF_TEXT_RELOCATIONS_MAX) {
    if (error) *error = "more .text relocations than an object file can count";
    return {};
  }
  // A count of 65535 must already take the extended form, since 0xFFFF in the field is the marker
  // itself. With 70000 relocations there are 70001 records, and the first one holds 70001.
  const bool extended = data_count > COFF_DATA_RELOCATIONS_MAX;
  const uint32_t sections = 3;
  const uint32_t data_records = data_count + (extended ? 1 : 0);
  // Comes to 20 + 40 * 3 = 140, as no optional header is written.
  const uint32_t text_at = COFF_FILE_HEADER_BYTES + COFF_SECTION_HEADER_BYTES * sections;
  const uint32_t text_size = uint32_t(c.text.size()), data_size = uint32_t(c.data.size());
  const uint32_t relocs_at = text_at + text_size + data_size;
  const uint16_t data_count_field = extended ? 0xFFFF : uint16_t(data_count);
  // With 100 bytes of text, 40 of data, 3 text and 2 data relocations, relocs_at is 140 + 140 =
  // 280 and the symbols start at 280 + 50 = 330.
  const uint32_t symbols_at = relocs_at + COFF_RELOCATION_BYTES * (text_count + data_records);
  // Auxiliary records count as symbols here, so the four leading records with one auxiliary each
  // make up the 8.
  const uint32_t symbol_count = FIRST_EXTERNAL_SYMBOL + uint32_t(c.symbols.size());

  Out o;
  o.u16(COFF_MACHINE_I386);
  o.u16(uint16_t(sections));
  o.u32(time_stamp);
  o.u32(symbols_at);
  o.u32(symbol_count);
  o.u16(0);
  o.u16(0);
  // A section without relocations gets a zero relocation offset instead of a pointer to where the
  // list would have been.
  section_header(o, {".text", 0, text_size, text_at, text_count ? relocs_at : 0,
                     uint16_t(text_count), TEXT_CHARACTERISTICS});
  section_header(o, {".data", 0, data_size, text_at + text_size,
                     data_count_field ? relocs_at + COFF_RELOCATION_BYTES * text_count : 0,
                     data_count_field,
                     DATA_CHARACTERISTICS | (extended ? RELOCATION_OVERFLOW : 0)});
  section_header(o, {".bss", 0, 0, 0, 0, 0, BSS_CHARACTERISTICS});
  o.append(c.text);
  o.append(c.data);
  for (const auto* list : {&c.text_relocations, &c.data_relocations}) {
    if (list == &c.data_relocations && extended) {
      // data_records already includes this record, so it is the true count plus one.
      o.u32(data_records);  // the count record
      o.u32(0);
      o.u16(0);
    }
    for (const Relocation& r : sorted(*list)) {
      o.u32(r.offset);
      o.u32(r.symbol);
      o.u16(COFF_REL_I386_DIR32);
    }
  }

  // The file and section records, then the externals; long names go to the
  // string table in symbol order.
  // The .file record names the object without its folders: the build
  // folder (or a temporary one) must not change the object's bytes.
  symbol(o, ".file", 0, -2, CLASS_FILE, 1);
  const size_t slash = object_name.find_last_of('/');
  const std::string base = slash == std::string::npos ? object_name : object_name.substr(slash + 1);
  // The name is cut to 14 bytes but the field is zero-filled to 18, a full auxiliary record.
  o.name(base.substr(0, FILE_AUX_NAME), COFF_SYMBOL_BYTES);
  // With one auxiliary record each, `.file`, `.text`, `.data` and `.bss` land on indexes 0, 2, 4
  // and 6. Relocations refer to `.text` as 2 and `.data` as 4, so this order and the auxiliary
  // records must stay.
  symbol(o, ".text", 0, 1, CLASS_STATIC, 1);
  section_aux(o, text_size, uint16_t(text_count));
  symbol(o, ".data", 0, 2, CLASS_STATIC, 1);
  section_aux(o, data_size, data_count_field);
  symbol(o, ".bss", 0, 3, CLASS_STATIC, 1);
  section_aux(o, 0, 0);
  Out strings;
  // Holds the place of the table's size, which is known only at the end. Name offsets count from
  // here, so the first long name is at 4.
  strings.u32(0);
  for (const Symbol& s : c.symbols) {
    if (s.name.size() <= SHORT_NAME) {
      symbol(o, s.name, s.value, s.section, CLASS_EXTERNAL, 0);
    } else {
      // Four zero bytes mark the name as a string-table offset, which is taken before the name is
      // appended. If the first long name has 11 characters, it sits at 4 and the next at 4 + 11 +
      // 1 = 16.
      Out field;
      field.u32(0);
      field.u32(uint32_t(strings.bytes.size()));
      o.append(field.bytes);
      o.u32(s.value);
      o.u16(uint16_t(s.section));
      o.u16(0);
      o.u8(CLASS_EXTERNAL);
      o.u8(0);
      strings.bytes.insert(strings.bytes.end(), s.name.begin(), s.name.end());
      strings.u8(0);
    }
  }
  const uint32_t string_bytes = uint32_t(strings.bytes.size());
  // The size counts its own four bytes, so a table without long names holds 4.
  std::memcpy(strings.bytes.data(), &string_bytes, 4);
  o.append(strings.bytes);
  return o.bytes;
}

// The sections, relocations and symbols are copied, so the result stays valid after the converter
// is gone.
CoffContents coff_contents(const Converter& image) {
  return CoffContents{image.text_section(), image.data_section(), image.text_relocations(),
                      image.data_relocations(), image.symbols()};
}

}  // namespace vr::vof2obj
