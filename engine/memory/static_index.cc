// The static first-argument index: SwitchBlocks, their hash tables of key
// entries, bucket cells, key cells and label cells, and the list entry.
//
// A slot holds 0, an entry address (even: the key word, then the code to run
// 4 bytes on) or a bucket list + 1 (odd). An entry is either the operand of a
// clause's padded first get instruction (one clause for the key) or a key
// cell heading a try/retry/trust label list (several clauses).
#include <cstdio>

#include "control/report.h"
#include "machine/instruction_set.h"
#include "machine/layout.h"
#include "memory/clause_chains.h"

namespace vr {
namespace {

// Arities 1 to 4 map to 0 to 3 and larger ones share 4, so arity 7 gives 4. The arity must be at
// least 1, because 0 would wrap around.
unsigned label_class(unsigned arity) { return (arity > 4 ? 5 : arity) - 1; }
uint16_t try_label_op(unsigned arity) { return opcode_of(I_try_label_arity1 + label_class(arity)); }
uint16_t retry_label_op(unsigned arity) { return opcode_of(I_retry_label_arity1 + label_class(arity)); }
uint16_t trust_label_op(unsigned arity) { return opcode_of(I_trust_label_arity1 + label_class(arity)); }

Addr alloc_code(uint32_t size) { return code_space_alloc(size); }
void free_code(uint32_t size, Addr block) { code_space_free(size, block); }

// Label opcodes come in two groups of five rows, and both have to be recognised, or free_entry
// would take a key cell for a place inside a clause and leave it allocated.
bool is_try_label(uint16_t op) {
  for (unsigned k = 0; k < 5; ++k)
    if (op == opcode_of(I_try_label_arity1 + k) || op == opcode_of(I_try_label_arity1 + 5 + k)) return true;
  return false;
}
bool is_trust_label(uint16_t op) {
  for (unsigned k = 0; k < 5; ++k)
    if (op == opcode_of(I_trust_label_arity1 + k) || op == opcode_of(I_trust_label_arity1 + 5 + k)) return true;
  return false;
}

// A boxed key word refers to its box: box = address of the word + word - 1.
Addr key_box(Addr entry) { return entry + word(entry) - 1; }
// Entry and box are word-aligned, so a box reference, being their distance plus 1, ends in the
// bits 01. Bit 1 is therefore clear for a box and set for a constant.
bool is_box_key(Addr entry) { return (word(entry) & 2) == 0; }

// A box reference depends on where the entry lies, so equal boxes can have different key words.
// Hashing the first payload word sends them to the same slot; boxes that differ only later collide
// there and same_key separates them.
uint32_t hash_word(Addr entry) { return is_box_key(entry) ? word(key_box(entry) + 4) : word(entry); }
// The mask is the table's size in bytes less 4, so the result is already a word-aligned byte
// offset. Hash 0x57 with mask 12 gives 0x2B & 12 = 8.
uint32_t slot_offset(uint32_t hash, uint32_t mask) { return uint32_t(int32_t(hash) >> 1) & mask; }

bool boxes_equal(Addr x, Addr y) {
  uint32_t header = word(x);
  if (word(y) != header) return false;
  for (uint32_t off = 4; off < box_bytes(header); off += 4)
    if (word(x + off) != word(y + off)) return false;
  return true;
}

bool same_key(Addr a, Addr b) {
  if (is_box_key(a) != is_box_key(b)) return false;
  if (!is_box_key(a)) return word(a) == word(b);
  return boxes_equal(key_box(a), key_box(b));
}

// Only a try cell gets an argument offset; the others hold 0 there. In a trust cell the callers
// pass the switch block as alt, not another label cell, so a walk along ALT has to stop at the
// trust opcode.
Addr make_label(uint16_t op, uint32_t arg_offset, Addr alt, Addr code, bool write_offset) {
  Addr cell = alloc_code(label_cell::BYTES);
  half(cell + label_cell::OPCODE) = op;
  if (write_offset) half(cell + label_cell::ARG_OFFSET) = uint16_t(arg_offset);
  else half(cell + label_cell::ARG_OFFSET) = 0;
  word(cell + label_cell::ALT) = alt;
  word(cell + label_cell::CODE) = code;
  return cell;
}

// Rule "extend": the list's trust cell becomes a retry cell leading to t.
void extend_list(Addr first, unsigned arity, Addr t) {
  // The list must end in a trust cell for this same arity, as the loop has no other end. Appending
  // at the tail keeps the clauses in the order they were added.
  uint16_t trust = trust_label_op(arity);
  Addr cell = word(first + label_cell::ALT);
  while (half(cell + label_cell::OPCODE) != trust) cell = word(cell + label_cell::ALT);
  half(cell + label_cell::OPCODE) = retry_label_op(arity);
  word(cell + label_cell::ALT) = t;
}

// Rule "add to a key": the slot or bucket word at `holder` holds entry k.
void add_to_key(Addr holder, Addr block, unsigned arity, Addr clause_code) {
  Addr k = word(holder);
  Addr t = make_label(trust_label_op(arity), 0, block, clause_code, false);
  // Four bytes into an entry lies either a clause's own code or the try cell of a key cell, so
  // this opcode tells one clause from several.
  if (half(k + 4) == try_label_op(arity)) {
    extend_list(k + 4, arity, t);
    return;
  }
  Addr n = alloc_code(label_cell::KEY_CELL_BYTES);
  // A box reference is relative to its own address and must be rebased when copied. With k at
  // 0x1000 holding 0x41 the box is at 0x1040; for n at 0xF00 the word becomes 0x141, which leads
  // to the same box.
  word(n) = is_box_key(k) ? word(k) + k - n : word(k);
  half(n + 4 + label_cell::OPCODE) = try_label_op(arity);
  half(n + 4 + label_cell::ARG_OFFSET) = uint16_t(argument_offset(arity));
  word(n + 4 + label_cell::ALT) = t;
  word(n + 4 + label_cell::CODE) = k + 4;
  word(holder) = n;
}

// Finds the word (slot or bucket cell word) holding an entry with the key of
// `entry`, or 0.
Addr find_key(Addr slot, Addr entry) {
  // The result is the address of the word holding the entry, not the entry, so that add_to_key can
  // replace it in place. A bucket cell starts with that word, so the cell's address serves.
  uint32_t s = word(slot);
  if (s == 0) return 0;
  if ((s & 1) == 0) return same_key(s, entry) ? slot : 0;
  for (Addr cell = s - 1; cell; cell = word(cell + 4))
    if (same_key(word(cell), entry)) return cell;
  return 0;
}

void free_label_list(Addr first) {
  Addr cell = first;
  for (;;) {
    // The link and the opcode are read before the cell is freed. The trust cell's link is the
    // switch block, which must not be freed here.
    Addr next = word(cell + label_cell::ALT);
    bool last = is_trust_label(half(cell + label_cell::OPCODE));
    free_code(label_cell::BYTES, cell);
    if (last) return;
    cell = next;
  }
}

void free_entry(Addr entry) {
  if (!is_try_label(half(entry + 4))) return;  // points into a clause
  // The try cell is part of the key cell and goes with it, so the separate label cells start at
  // its ALT.
  Addr first = word(entry + 4 + label_cell::ALT);
  free_code(label_cell::KEY_CELL_BYTES, entry);
  free_label_list(first);
}

}  // namespace

// The caller has made sure that the key is not in the slot yet. A new entry goes to the front of
// the bucket list, and a slot with a single entry first gets a cell for that one.
void insert_into_slot(Addr slot, Addr entry) {
  uint32_t s = word(slot);
  if (s == 0) {
    word(slot) = entry;
    return;
  }
  Addr cell = alloc_code(label_cell::BUCKET_CELL_BYTES);
  word(cell) = entry;
  if (s & 1) {
    word(cell + 4) = s - 1;
  } else {
    Addr older = alloc_code(label_cell::BUCKET_CELL_BYTES);
    word(older) = s;
    word(older + 4) = 0;
    word(cell + 4) = older;
  }
  word(slot) = cell + 1;
}

Addr new_switch_block(Addr pred_ref, Addr clause, KeyKind kind, unsigned arity) {
  Addr b = alloc_code(switch_block::BYTES);
  half(b + switch_block::SIZE) = switch_block::BYTES;
  half(b + switch_block::REENTER) = opcode_of(I_switch_reenter);
  half(b + switch_block::ARITY) = uint16_t(arity);
  word(b + switch_block::MASK) = 0;
  word(b + switch_block::KEY_COUNT) = 0;
  word(b + switch_block::LIST_ENTRY) = chain_sentinels.no_clauses_code;
  Addr table = alloc_code(4);
  word(table) = 0;
  word(b + switch_block::TABLE) = table;
  word(b + switch_block::FIRST_CLAUSE) = clause;
  word(b + switch_block::LAST_CLAUSE) = clause;
  half(clause + clause::OPCODE) = opcode_of(I_skip_header);
  word(clause + clause::NEXT) = pred_ref + 1;
  // Indexing reads the mask, table, key count and list entry, so they are set before this call.
  index_clause_in_block(kind, b, arity, clause);
  return b;
}

void index_clause_in_block(KeyKind kind, Addr block, unsigned arity, Addr c) {
  if (kind == KEY_LIST) {
    Addr list = word(block + switch_block::LIST_ENTRY);
    if (list == chain_sentinels.no_clauses_code) {
      word(block + switch_block::LIST_ENTRY) = c + clause::LIST_CODE;
      return;
    }
    Addr t = make_label(trust_label_op(arity), 0, block, c + clause::LIST_CODE, false);
    // The list entry is either the code of a single clause or a try cell. The second clause turns
    // it into a try and trust pair, and later ones extend that list.
    if (half(list) == try_label_op(arity)) {
      extend_list(list, arity, t);
    } else {
      word(block + switch_block::LIST_ENTRY) =
          make_label(try_label_op(arity), argument_offset(arity), t, list, true);
    }
    return;
  }
  if (kind != KEY_WORD && kind != KEY_BOX) {
    std::printf("indexing: unknown type = %d\n", int(kind));
    return;
  }
  Addr entry = c + clause::KEY_WORD;
  uint32_t mask = word(block + switch_block::MASK);
  Addr slot = word(block + switch_block::TABLE) + slot_offset(hash_word(entry), mask);
  if (Addr holder = find_key(slot, entry)) {
    add_to_key(holder, block, arity, c + clause::KEY_CODE);
    return;
  }
  uint32_t keys = ++word(block + switch_block::KEY_COUNT);
  // The table doubles once there are more distinct keys than slots: with mask 0 there is one slot,
  // and the second key makes it two. The slot is then computed again because table and mask have
  // changed.
  if (keys > mask / 4 + 1) {
    double_switch_table(block);
    mask = word(block + switch_block::MASK);
    slot = word(block + switch_block::TABLE) + slot_offset(hash_word(entry), mask);
  }
  insert_into_slot(slot, entry);
}

// z is the old size in bytes and also the one new bit of the mask. An entry thus stays at its
// offset or moves up by z: with z = 8, offset 4 splits into 4 and 12.
void double_switch_table(Addr block) {
  uint32_t z = word(block + switch_block::MASK) + 4;
  Addr old = word(block + switch_block::TABLE);
  Addr table = alloc_code(2 * z);
  for (uint32_t off = 0; off < 2 * z; off += 4) word(table + off) = 0;
  word(block + switch_block::MASK) = 2 * z - 4;
  for (uint32_t off = 0; off < z; off += 4) {
    uint32_t s = word(old + off);
    if (s == 0) continue;
    if ((s & 1) == 0) {
      word(table + off + ((uint32_t(int32_t(hash_word(s)) >> 1) & z) ? z : 0)) = s;
      continue;
    }
    // Split the bucket list in two, keeping the order of each part.
    Addr heads[2] = {0, 0}, tails[2] = {0, 0};
    uint32_t counts[2] = {0, 0};
    for (Addr cell = s - 1; cell;) {
      Addr next = word(cell + 4);
      int half_index = (uint32_t(int32_t(hash_word(word(cell))) >> 1) & z) ? 1 : 0;
      word(cell + 4) = 0;
      if (tails[half_index]) word(tails[half_index] + 4) = cell;
      else heads[half_index] = cell;
      tails[half_index] = cell;
      ++counts[half_index];
      cell = next;
    }
    for (int h = 0; h < 2; ++h) {
      Addr slot = table + off + (h ? z : 0);
      if (counts[h] == 0) continue;
      // A list cut down to one cell becomes a plain entry again, the form insert_into_slot gives a
      // single key.
      if (counts[h] == 1) {
        word(slot) = word(heads[h]);
        free_code(label_cell::BUCKET_CELL_BYTES, heads[h]);
      } else {
        word(slot) = heads[h] + 1;
      }
    }
  }
  word(block + switch_block::TABLE) = table;
  // The mask already describes the new table, so the old one is freed by its saved size z.
  free_code(z, old);
}

// Frees the table, bucket cells, key cells, label lists and the block itself. The clauses stay,
// since entries and labels merely point into them.
void free_switch_block(Addr block) {
  uint32_t mask = word(block + switch_block::MASK);
  Addr table = word(block + switch_block::TABLE);
  for (uint32_t off = 0; off <= mask; off += 4) {
    uint32_t s = word(table + off);
    if (s == 0) continue;
    if (s & 1) {
      for (Addr cell = s - 1; cell;) {
        Addr next = word(cell + 4);
        free_entry(word(cell));
        free_code(label_cell::BUCKET_CELL_BYTES, cell);
        cell = next;
      }
    } else {
      free_entry(s);
    }
  }
  free_code(mask + 4, table);
  Addr list = word(block + switch_block::LIST_ENTRY);
  if (list != chain_sentinels.no_clauses_code && is_try_label(half(list))) free_label_list(list);
  free_code(half(block + switch_block::SIZE), block);
}

}  // namespace vr

extern "C" void V9002553(uint32_t slot, uint32_t entry) { vr::insert_into_slot(slot, entry); }
