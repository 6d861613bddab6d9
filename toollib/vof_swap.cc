// Byte-order conversion of VOF sections (see vof_swap.h).
#include "toollib/vof_swap.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace vr::tool {

namespace {

void swap_half_at(uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  v = swap16(v);
  std::memcpy(p, &v, 2);
}

uint32_t swap_word_at(uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  v = swap32(v);
  std::memcpy(p, &v, 4);
  return v;
}

uint32_t word_at(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint16_t half_at(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

constexpr uint32_t round4(uint32_t n) { return (n + 3) & ~3u; }

// Operand classes whose walk the instruction table's layouts do not give:
// switch_reenter (its operands are the switch block's: the arity, then six
// words), classes that occur only in dynamic code, and box_block, behind
// which the box area follows.
constexpr int kClassSwitchReenter = 40;
constexpr const char* kSwitchReenterLayout = "HWWWWWW";
constexpr bool only_in_dynamic_code(int cls) { return cls == 43 || cls == 44; }
// Classes that belong to no instruction.
constexpr bool no_instruction_class(int cls) {
  return cls < 1 || cls > 53 || cls == 25 || cls == 26 || cls == 42 || cls == 46 || cls == 48;
}

// The width in bytes of one operand letter of the instruction table's layouts.
constexpr uint32_t operand_width(char letter) {
  switch (letter) {
    case 'C': case 'F': case 'P': case 'B': case 'A': case 'R': case 'I': case 'L': case 'W':
      return 4;
    default:
      return 2;
  }
}

// The operands after the opcode word of a class in static code, or null for a
// class that cannot occur there.
const char* static_layout(int cls, const VofCodeShapes& shapes) {
  if (cls == kClassSwitchReenter) return kSwitchReenterLayout;
  if (no_instruction_class(cls) || only_in_dynamic_code(cls)) return nullptr;
  if (!shapes.operand_layouts || uint32_t(cls) >= shapes.operand_classes) return nullptr;
  return shapes.operand_layouts[cls];
}

constexpr int kClassChainHeader = 41;
constexpr int kClassBoxBlock = 47;

int32_t bad_static_code(const char* format, int value) {
  std::fflush(stdout);
  std::fprintf(stderr, format, value);
  return VOF_BAD_FILE;
}

// The payload of a box whose header (already native) stands at p; returns its
// length including the header, or 0 for a header of no known kind.
uint32_t swap_box_payload(uint8_t* p, uint32_t header, uint32_t room) {
  switch (header) {
    case VOF_BOX_INTEGER:
    case VOF_BOX_DBREF:
      if (room < 8) return 0;
      swap_word_at(p + 4);
      if (header == VOF_BOX_DBREF && room >= 12) {
        swap_word_at(p + 8);
        return 12;
      }
      return 8;
    case VOF_BOX_FLOAT: {
      if (room < 12) return 0;
      // The eight bytes of the double are reversed as a whole.
      uint32_t a = swap32(word_at(p + 4)), b = swap32(word_at(p + 8));
      std::memcpy(p + 4, &b, 4);
      std::memcpy(p + 8, &a, 4);
      return 12;
    }
    default:
      return 0;
  }
}

}  // namespace

int32_t vof_swap_static_code(uint8_t* area, uint32_t start, uint32_t end, const VofCodeShapes& shapes) {
  uint32_t pos = start;
  uint32_t block_start = 0, block_end = 0;  // the clause block being walked, when known
  while (pos + 2 <= end) {
    swap_half_at(area + pos);
    uint16_t opcode = half_at(area + pos);
    if (opcode & 0x8000) {  // no opcode: a half-word of its own
      pos += 2;
      continue;
    }
    int cls = opcode < shapes.virtual_opcodes ? shapes.operand_info[opcode] : 0;
    const char* layout = static_layout(cls, shapes);
    if (!layout) return bad_static_code("Instrtype %d in static code\n", cls);
    uint32_t at = pos + 2;
    for (const char* l = layout; *l; ++l) {
      uint32_t width = operand_width(*l);
      if (at + width > end) return bad_static_code("Instrtype %d in static code\n", cls);
      if (width == 4) swap_word_at(area + at);
      else if (*l != 'p') swap_half_at(area + at);  // the pad half-word is 0 either way
      at += width;
    }
    if (cls == kClassChainHeader) {
      block_start = pos;
      block_end = pos + half_at(area + pos + 2);
      if (block_end > end || block_end < pos + 8) block_end = 0;  // the walk goes on by instructions
    }
    if (opcode == VOF_VOP_CLAUSE_END && block_end > at) {
      // The rest of the clause block: the box area behind box_block, then the
      // source-file half-word of a multifile clause.
      uint32_t q = at;
      if (q + 2 <= block_end) {
        swap_half_at(area + q);
        uint16_t next = half_at(area + q);
        int next_class = next < shapes.virtual_opcodes ? shapes.operand_info[next] : 0;
        if (next == VOF_VOP_BOX_BLOCK || next_class == kClassBoxBlock) {
          q += 2;
          if ((q - block_start) % 4) q += 2;  // the pad half-word before the boxes (zero)
          while (q + 4 <= block_end) {
            uint32_t header = swap_word_at(area + q);
            if (header == 0) {
              q += 4;
              continue;
            }
            uint32_t n = swap_box_payload(area + q, header, block_end - q);
            if (!n) return bad_static_code("Unknown box type %d in static code\n", static_cast<int>(header));
            q += n;
          }
        } else {
          q += 2;
        }
        while (q + 2 <= block_end) swap_half_at(area + q), q += 2;
      }
      pos = block_start + round4(block_end - block_start);
      block_end = 0;
      continue;
    }
    pos = at;
  }
  return VOF_OK;
}

int32_t vof_swap_static_area(uint8_t* area, uint32_t length, uint32_t first_filler,
                             const VofCodeShapes& shapes) {
  if (length < 4) return VOF_OK;
  swap_word_at(area);
  uint32_t pos = 4;
  uint32_t filler = first_filler;
  while (pos < length) {
    // length >= 4 here, so `length - 4` cannot wrap as `filler + 4` could.
    if (filler != 0 && (filler < pos || filler > length - 4 || filler % 2)) return VOF_BAD_FILE;
    uint32_t stretch_end = filler ? filler : length;
    if (stretch_end > pos) {
      int32_t status = vof_swap_static_code(area, pos, stretch_end, shapes);
      if (status != VOF_OK) return status;
    }
    if (!filler) break;
    int32_t distance = static_cast<int32_t>(swap_word_at(area + filler));
    pos = filler + 4;
    if (distance == 0) filler = 0;
    else if (distance < 4) return VOF_BAD_FILE;  // the chain only runs forward
    else filler += static_cast<uint32_t>(distance);
  }
  return VOF_OK;
}

int32_t vof_swap_dynamic_area(uint8_t* area, uint32_t length, uint32_t first_filler) {
  if (length < 4) return VOF_OK;
  swap_word_at(area);
  uint32_t pos = 4;
  uint32_t filler = first_filler;
  while (pos + 4 <= length) {
    if (filler != 0 && filler == pos) {
      int32_t distance = static_cast<int32_t>(swap_word_at(area + pos));
      if (distance != 0 && distance < 4) return VOF_BAD_FILE;
      filler = distance ? pos + static_cast<uint32_t>(distance) : 0;
      pos += 4;
      continue;
    }
    if (word_at(area + pos) == 0) {  // zero fill to the end of a 64-byte block
      pos = (pos + VOF_BLOCK) & ~(VOF_BLOCK - 1);
      continue;
    }
    uint32_t size = swap_word_at(area + pos);
    if (size < sizeof(VofDynClause) || size > length - pos) return VOF_BAD_FILE;
    swap_word_at(area + pos + 4);
    swap_half_at(area + pos + 8);
    swap_half_at(area + pos + 10);
    uint32_t end = pos + size;
    uint32_t words_end = (size % 4) ? end - 2 : end;
    uint32_t at = pos + 12;
    while (at + 4 <= words_end) {
      uint32_t w = swap_word_at(area + at);
      uint32_t n = 4;
      if (w == VOF_BOX_FLOAT || w == VOF_BOX_INTEGER) {
        n = swap_box_payload(area + at, w, words_end - at);
        if (!n) n = 4;
      }
      at += n;
    }
    if (size % 4) swap_half_at(area + end - 2);
    pos = round4(end);
  }
  return VOF_OK;
}

void vof_swap_atom_strings(uint8_t* strings, uint32_t length) {
  uint32_t pos = 0;
  while (pos + 2 <= length) {
    swap_half_at(strings + pos);
    uint32_t len = half_at(strings + pos);
    pos += (len / 2) * 2 + 4;
  }
}

void vof_swap_words(uint8_t* block, uint32_t length) {
  for (uint32_t pos = 0; pos + 4 <= length; pos += 4) swap_word_at(block + pos);
}

int32_t vof_swap_module_table(uint8_t* table, uint32_t length, uint32_t module_count) {
  if (length < 4) return module_count ? VOF_BAD_FILE : VOF_OK;
  uint32_t total = swap_word_at(table);
  if (total > length || total < 4) return VOF_BAD_FILE;
  uint32_t pos = 4;
  for (uint32_t m = 0; m < module_count; ++m) {
    pos = round4(pos);
    if (pos > total || total - pos < sizeof(VofModuleRecordHead)) return VOF_BAD_FILE;
    uint32_t record = swap_word_at(table + pos);
    swap_word_at(table + pos + 4);
    swap_word_at(table + pos + 8);
    if (record < sizeof(VofModuleRecordHead) || record > total - pos) return VOF_BAD_FILE;
    pos += record;
  }
  return VOF_OK;
}

void vof_swap_sub_header(VofSubHeader* sub) {
  auto* words = reinterpret_cast<uint8_t*>(sub);
  for (int n = 0; n <= 6; ++n) swap_word_at(words + 4 * n);
}

int32_t vof_swap_procedure_area(uint8_t* area, uint32_t length, const uint8_t* bitmap,
                                uint32_t bitmap_bytes, const VofHeader& header) {
  uint32_t pos = 0;
  const uint32_t procedure_count = header.procedure_count;
  // File records, then foreign references: word pairs, each list followed by
  // a 0 word. The counts come from the header, because a pair may itself
  // begin with 0 (the first use of a name atom in its chain).
  for (uint32_t count : {header.file_count, header.foreign_ref_count}) {
    if (count > length / 8 || static_cast<uint64_t>(count) * 8 + 4 > length - pos) return VOF_BAD_FILE;
    vof_swap_words(area + pos, count * 8 + 4);
    pos += count * 8 + 4;
  }
  for (uint32_t i = 0; i < procedure_count; ++i) {
    if ((i / 8) * 4 + 3 >= bitmap_bytes) return VOF_BAD_FILE;
    bool details = vof_plane_bit(bitmap, i, PROC_PLANE_DETAILS);
    uint32_t heads = vof_plane_bit(bitmap, i, PROC_PLANE_TEXT) + vof_plane_bit(bitmap, i, PROC_PLANE_DATA) +
                     vof_plane_bit(bitmap, i, PROC_PLANE_DBREF);
    uint32_t need = 8 + (details ? 12 : 0) + 4 * heads;
    if (need > length - pos) return VOF_BAD_FILE;
    swap_word_at(area + pos), swap_word_at(area + pos + 4);
    pos += 8;
    if (details) {
      swap_word_at(area + pos), swap_word_at(area + pos + 4);
      swap_half_at(area + pos + 8), swap_half_at(area + pos + 10);
      pos += 12;
    }
    for (uint32_t h = 0; h < heads; ++h, pos += 4) swap_word_at(area + pos);
  }
  return VOF_OK;
}

int32_t vof_swap_atom_block(uint8_t* block, uint32_t length, const VofSubHeader& sub) {
  uint64_t heads_at = static_cast<uint64_t>(sub.atom_flag_bytes) + sub.arity_bytes;
  if (heads_at + sub.chain_head_bytes > length) return VOF_BAD_FILE;
  uint32_t head = static_cast<uint32_t>(heads_at);
  uint32_t heads_end = head + sub.chain_head_bytes;
  int ends = 0;
  for (uint32_t e = 0; ends < 2; ++e) {
    if ((e / 8) * 4 + 3 >= sub.atom_flag_bytes) return VOF_BAD_FILE;
    if (vof_plane_bit(block, e, ATOM_PLANE_END)) {
      ++ends;
      continue;
    }
    for (int plane : {ATOM_PLANE_TEXT, ATOM_PLANE_DATA}) {
      if (!vof_plane_bit(block, e, plane)) continue;
      if (head + 4 > heads_end) return VOF_BAD_FILE;
      swap_word_at(block + head);
      head += 4;
    }
  }
  return VOF_OK;
}

}  // namespace vr::tool
