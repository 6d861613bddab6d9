// The first-argument index of a dynamic procedure: a DynIndex stands in the
// chain like a clause and holds its own clause list, a hash table of key
// entries and the chain of cells of the clauses with a list first argument.
//
// A slot holds 0, a key entry (even) or a collision list + 1 (odd) of
// 8-byte bucket cells {entry, next}. A key entry is {key, opcode, target,
// further, last}: the target is the first clause's birth-stamp address (code
// address + 4) and the further clauses of the key follow in 12-byte cells
// {opcode, target, next}, the last of which the entry names so that a
// clause added at the back of a key of many clauses costs one step. A word key is the first argument's word with bit
// 1 set; a boxed key is the address of the key word in its first clause's
// stored term (bit 1 clear), the box following 4 bytes on. The table has
// the smallest power of two of slots not below the key count: it doubles
// when a key joins and halves when twice the key count falls to the slots.
#include <cstdint>

#include "control/engine_cells.h"
#include "machine/instruction_set.h"
#include "memory/dynamic_clauses.h"
#include "vr/term.h"

namespace vr {
namespace {

uint16_t op(unsigned row) { return opcode_of(row); }
Addr alloc(uint32_t size) { return code_space_alloc(size); }
void release(uint32_t size, Addr block) { code_space_free(size, block); }

// The hooked twins count as the plain opcodes.
bool is_goto(uint16_t o) { return o == op(I_dynamic_goto) || o == op(I_dynamic_goto_hooked); }

Addr target_of(Addr clause) { return clause + dyn::BIRTH; }

Addr new_cell(unsigned row, Addr target, Addr next) {
  Addr c = alloc(dyn_cell::BYTES);
  half(c + dyn_cell::OPCODE) = op(row);
  half(c + 2) = 0;
  word(c + dyn_cell::TARGET) = target;
  word(c + dyn_cell::NEXT) = next;
  return c;
}

// The key of a clause as an entry holds it, and the hash word it goes by.
bool is_box_key(uint32_t key) { return (key & 2) == 0; }
uint32_t clause_key(Addr clause, KeyKind kind) {
  return kind == KEY_BOX ? clause + dyn::KEY_WORD : (word(clause + dyn::KEY_WORD) | 2);
}
uint32_t key_hash(uint32_t key) { return is_box_key(key) ? word(key + 8) : key; }
uint32_t slot_offset(uint32_t hash, uint32_t mask) { return uint32_t(int32_t(hash) >> 1) & mask; }
bool same_key(uint32_t a, uint32_t b) {
  if (is_box_key(a) != is_box_key(b)) return false;
  if (!is_box_key(a)) return a == b;
  uint32_t header = word(a + 4);
  return word(b + 4) == header && dyn_box_data_equal(int32_t(box_bytes(header)) - 4, a + 4, b + 4);
}

uint32_t slots_of(Addr index) { return word(index + dyn::MASK) / 4 + 1; }
Addr slot_for(Addr index, uint32_t key) {
  return word(index + dyn::TABLE) + slot_offset(key_hash(key), word(index + dyn::MASK));
}

// The entry with this key in a slot, or 0.
Addr find_entry(Addr slot, uint32_t key) {
  uint32_t s = word(slot);
  if (s == 0) return 0;
  if ((s & 1) == 0) return same_key(word(s), key) ? s : 0;
  for (Addr cell = s - 1; cell; cell = word(cell + 4))
    if (same_key(word(word(cell)), key)) return word(cell);
  return 0;
}

void insert_entry(Addr slot, Addr entry) { V9002553(slot, entry); }

void double_table(Addr index) {
  uint32_t z = word(index + dyn::MASK) + 4;  // old byte size
  Addr old = word(index + dyn::TABLE);
  Addr table = alloc(2 * z);
  for (uint32_t off = 0; off < 2 * z; off += 4) word(table + off) = 0;
  word(index + dyn::MASK) = 2 * z - 4;
  auto upper = [&](Addr entry) { return (slot_offset(key_hash(word(entry)), 2 * z - 4) & z) != 0; };
  for (uint32_t off = 0; off < z; off += 4) {
    uint32_t s = word(old + off);
    if (s == 0) continue;
    if ((s & 1) == 0) {
      word(table + off + (upper(s) ? z : 0)) = s;
      continue;
    }
    // Split the collision list in two, each part keeping its order.
    Addr heads[2] = {0, 0}, tails[2] = {0, 0};
    uint32_t counts[2] = {0, 0};
    for (Addr cell = s - 1; cell;) {
      Addr next = word(cell + 4);
      int h = upper(word(cell)) ? 1 : 0;
      word(cell + 4) = 0;
      if (tails[h]) word(tails[h] + 4) = cell;
      else heads[h] = cell;
      tails[h] = cell;
      ++counts[h];
      cell = next;
    }
    for (int h = 0; h < 2; ++h) {
      Addr slot = table + off + (h ? z : 0);
      if (counts[h] == 1) {
        word(slot) = word(heads[h]);
        release(dyn_cell::BUCKET_BYTES, heads[h]);
      } else if (counts[h] > 1) {
        word(slot) = heads[h] + 1;
      }
    }
  }
  word(index + dyn::TABLE) = table;
  release(z, old);
}

void halve_table(Addr index) {
  uint32_t z = word(index + dyn::MASK) + 4;
  uint32_t size = z / 2;
  Addr old = word(index + dyn::TABLE);
  Addr table = alloc(size);
  for (uint32_t off = 0; off < size; off += 4) word(table + off) = 0;
  uint32_t mask = size - 4;
  word(index + dyn::MASK) = mask;
  for (uint32_t off = z; off > 0;) {
    off -= 4;
    uint32_t s = word(old + off);
    if (s == 0) continue;
    if ((s & 1) == 0) {
      insert_entry(table + slot_offset(key_hash(word(s)), mask), s);
      continue;
    }
    // A collision list moves whole to the slot of its first entry's key.
    Addr slot = table + slot_offset(key_hash(word(word(s - 1))), mask);
    uint32_t there = word(slot);
    if (there == 0) {
      word(slot) = s;
    } else if (there & 1) {
      Addr last = there - 1;
      while (word(last + 4)) last = word(last + 4);
      word(last + 4) = s - 1;
    } else {
      Addr cell = alloc(dyn_cell::BUCKET_BYTES);
      word(cell) = there;
      word(cell + 4) = s - 1;
      word(slot) = cell + 1;
    }
  }
  word(index + dyn::TABLE) = table;
  release(z, old);
}

// Takes the clause out of key entry k; true when k is gone (freed).
bool take_from_entry(Addr k, Addr clause) {
  Addr target = target_of(clause);
  if (word(k + dyn_key::TARGET) == target) {
    Addr n = word(k + dyn_key::FURTHER);
    if (n == 0) {
      release(dyn_key::BYTES, k);
      return true;
    }
    if (is_box_key(word(k + dyn_key::KEY))) word(k + dyn_key::KEY) = word(n + dyn_cell::TARGET) - dyn::BIRTH + dyn::KEY_WORD;
    word(k + dyn_key::TARGET) = word(n + dyn_cell::TARGET);
    word(k + dyn_key::FURTHER) = word(n + dyn_cell::NEXT);
    if (word(k + dyn_key::LAST) == n) word(k + dyn_key::LAST) = 0;
    release(dyn_cell::BYTES, n);
  } else {
    Addr holder = k + dyn_key::FURTHER;
    while (word(holder) && word(word(holder) + dyn_cell::TARGET) != target) holder = word(holder) + dyn_cell::NEXT;
    Addr n = word(holder);
    if (n) {
      word(holder) = word(n + dyn_cell::NEXT);
      if (word(k + dyn_key::LAST) == n)
        word(k + dyn_key::LAST) = holder == k + dyn_key::FURTHER ? 0 : holder - dyn_cell::NEXT;
      release(dyn_cell::BYTES, n);
    }
  }
  if (word(k + dyn_key::FURTHER) == 0) half(k + dyn_key::OPCODE) = op(I_dynamic_goto);
  return false;
}

}  // namespace

bool dyn_box_data_equal(int32_t n, Addr a, Addr b) {
  for (; n > 0; n -= 4)
    if (word(a + uint32_t(n)) != word(b + uint32_t(n))) return false;
  return true;
}

Addr new_dyn_index(KeyKind kind, Addr clause) {
  if (kind == KEY_NONE) return clause;
  EngineCellPage& cells = engine_cells();
  Addr x = alloc(dyn::INDEX_BYTES) + dyn::HEAD_BYTES;
  word(x + dyn::SIZE) = dyn::INDEX_BYTES;
  half(x + dyn::OPCODE) = op(I_dynamic_retry);
  half(x + dyn::BODY_OPCODE) = op(I_dynamic_switch);
  word(x + dyn::BIRTH) = cells.db_generation - 1;
  word(x + dyn::DEATH) = cells.live_death_stamp;
  word(x + dyn::PREV) = x;
  word(x + dyn::NEXT) = x + 1;
  word(x + dyn::MASK) = 0;
  word(x + dyn::KEY_COUNT) = 0;
  word(x + dyn::LIST_ENTRY) = chain_sentinels.no_clauses_code;
  Addr table = alloc(4);
  word(table) = 0;
  word(x + dyn::TABLE) = table;
  word(clause + dyn::PREV) = clause;
  word(clause + dyn::NEXT) = x + 1;
  half(clause + dyn::OPCODE) = op(I_dynamic_test);
  word(x + dyn::FIRST_CLAUSE) = clause;
  dyn_index_enter_key(kind, 1, x, clause);
  return x;
}

void dyn_index_link_clause(int32_t end, Addr index, Addr x) {
  Addr f = word(index + dyn::FIRST_CLAUSE);
  if (f == index + 1) {
    // An index whose clauses have all gone takes a clause again.
    word(x + dyn::PREV) = x;
    word(x + dyn::NEXT) = index + 1;
    half(x + dyn::OPCODE) = op(I_dynamic_retry_2);
    word(index + dyn::FIRST_CLAUSE) = x;
    return;
  }
  Addr l = word(f + dyn::PREV);
  if (end == 0) {
    half(f + dyn::OPCODE) = op(I_dynamic_retry_2);
    word(f + dyn::PREV) = x;
    word(x + dyn::PREV) = l;
    word(x + dyn::NEXT) = f;
    half(x + dyn::OPCODE) = op(I_dynamic_retry_2);
    word(index + dyn::FIRST_CLAUSE) = x;
  } else {
    word(x + dyn::NEXT) = word(l + dyn::NEXT);
    word(x + dyn::PREV) = l;
    half(x + dyn::OPCODE) = op(I_dynamic_retry_2);
    half(l + dyn::OPCODE) = op(I_dynamic_retry_2);
    word(l + dyn::NEXT) = x;
    word(f + dyn::PREV) = x;
  }
}

void dyn_index_enter_key(KeyKind kind, int32_t end, Addr index, Addr c) {
  Addr target = target_of(c);
  if (kind == KEY_LIST) {
    Addr first = word(index + dyn::LIST_ENTRY);
    if (first == chain_sentinels.no_clauses_code) {
      word(index + dyn::LIST_ENTRY) = new_cell(I_dynamic_goto, target, 0);
      return;
    }
    Addr n = new_cell(I_dynamic_retry_bucket, target, 0);
    if (end == 0) {
      half(first + dyn_cell::OPCODE) = op(I_dynamic_retry_bucket);
      word(n + dyn_cell::NEXT) = first;
      word(index + dyn::LIST_ENTRY) = n;
    } else {
      Addr last = first;
      while (word(last + dyn_cell::NEXT)) last = word(last + dyn_cell::NEXT);
      half(last + dyn_cell::OPCODE) = op(I_dynamic_retry_bucket);
      word(last + dyn_cell::NEXT) = n;
    }
    return;
  }
  uint32_t key = clause_key(c, kind);
  Addr slot = slot_for(index, key);
  if (Addr k = find_entry(slot, key)) {
    if (end != 0) {
      Addr n = new_cell(I_dynamic_retry_bucket, target, 0);
      if (is_goto(half(k + dyn_key::OPCODE))) {
        half(k + dyn_key::OPCODE) = op(I_dynamic_retry_bucket);
        word(k + dyn_key::FURTHER) = n;
      } else {
        word(word(k + dyn_key::LAST) + dyn_cell::NEXT) = n;
      }
      word(k + dyn_key::LAST) = n;
    } else {
      word(k + dyn_key::FURTHER) =
          new_cell(I_dynamic_retry_bucket, word(k + dyn_key::TARGET), word(k + dyn_key::FURTHER));
      if (word(k + dyn_key::LAST) == 0) word(k + dyn_key::LAST) = word(k + dyn_key::FURTHER);
      word(k + dyn_key::TARGET) = target;
      half(k + dyn_key::OPCODE) = op(I_dynamic_retry_bucket);
      if (kind == KEY_BOX) word(k + dyn_key::KEY) = key;
    }
    return;
  }
  uint32_t count = ++word(index + dyn::KEY_COUNT);
  Addr k = alloc(dyn_key::BYTES);
  word(k + dyn_key::KEY) = key;
  half(k + dyn_key::OPCODE) = op(I_dynamic_goto);
  half(k + dyn_key::OPCODE + 2) = 0;
  word(k + dyn_key::TARGET) = target;
  word(k + dyn_key::FURTHER) = 0;
  word(k + dyn_key::LAST) = 0;
  if (count > slots_of(index)) {
    double_table(index);
    slot = slot_for(index, key);
  }
  insert_entry(slot, k);
}

bool dyn_index_holds(Addr index, Addr c) {
  Addr target = target_of(c);
  KeyKind kind = dyn_key_kind(c, 1);
  if (kind == KEY_NONE) return false;
  if (kind == KEY_LIST) {
    Addr cell = word(index + dyn::LIST_ENTRY);
    if (cell == chain_sentinels.no_clauses_code) return false;
    for (; cell != 0; cell = word(cell + dyn_cell::NEXT))
      if (word(cell + dyn_cell::TARGET) == target) return true;
    return false;
  }
  Addr k = find_entry(slot_for(index, clause_key(c, kind)), clause_key(c, kind));
  if (k == 0) return false;
  if (word(k + dyn_key::TARGET) == target) return true;
  for (Addr n = word(k + dyn_key::FURTHER); n != 0; n = word(n + dyn_cell::NEXT))
    if (word(n + dyn_cell::TARGET) == target) return true;
  return false;
}

void dyn_index_take_key(Addr index, Addr c) {
  Addr target = target_of(c);
  KeyKind kind = dyn_key_kind(c, 1);
  if (kind == KEY_LIST) {
    Addr holder = index + dyn::LIST_ENTRY;
    while (word(word(holder) + dyn_cell::TARGET) != target) holder = word(holder) + dyn_cell::NEXT;
    Addr n = word(holder);
    word(holder) = word(n + dyn_cell::NEXT);
    release(dyn_cell::BYTES, n);
    Addr first = word(index + dyn::LIST_ENTRY);
    if (first == 0) word(index + dyn::LIST_ENTRY) = chain_sentinels.no_clauses_code;
    else if (word(first + dyn_cell::NEXT) == 0) half(first + dyn_cell::OPCODE) = op(I_dynamic_goto);
    return;
  }
  if (kind == KEY_NONE) return;  // never entered
  uint32_t key = clause_key(c, kind);
  Addr slot = slot_for(index, key);
  uint32_t s = word(slot);
  if ((s & 1) == 0) {
    if (take_from_entry(s, c)) {
      word(slot) = 0;
      word(index + dyn::KEY_COUNT) -= 1;
    }
  } else {
    Addr holder = slot;  // the word that names the bucket cell (slot: + 1)
    Addr cell = s - 1;
    while (!same_key(word(word(cell)), key)) {
      holder = cell + 4;
      cell = word(cell + 4);
    }
    if (take_from_entry(word(cell), c)) {
      word(index + dyn::KEY_COUNT) -= 1;
      uint32_t rest = word(cell + 4);
      word(holder) = holder == slot ? rest + 1 : rest;
      release(dyn_cell::BUCKET_BYTES, cell);
    }
    // A collision list of one cell becomes a plain entry.
    Addr head = word(slot) - 1;
    if (word(head + 4) == 0) {
      word(slot) = word(head);
      release(dyn_cell::BUCKET_BYTES, head);
    }
  }
  if (2 * word(index + dyn::KEY_COUNT) == slots_of(index)) halve_table(index);
}

void dyn_index_unlink_clause(Addr r, Addr index) {
  Addr p = word(r + dyn::PREV);
  uint32_t rn = word(r + dyn::NEXT);
  if (p == r) {
    word(index + dyn::FIRST_CLAUSE) = index + 1;
  } else {
    if (word(p + dyn::NEXT) & 1) {
      word(index + dyn::FIRST_CLAUSE) = rn;
      word(rn + dyn::PREV) = p;
    } else {
      word(p + dyn::NEXT) = rn;
      if (rn & 1) word(word(index + dyn::FIRST_CLAUSE) + dyn::PREV) = p;
      else word(rn + dyn::PREV) = p;
    }
    if (word(p + dyn::PREV) == p) half(p + dyn::OPCODE) = op(I_dynamic_retry_2);
  }
  release(dyn_size(r), dyn_record(r));
}

void free_dyn_index(Addr x) {
  auto free_entry = [](Addr k) {
    for (Addr n = word(k + dyn_key::FURTHER); n;) {
      Addr next = word(n + dyn_cell::NEXT);
      release(dyn_cell::BYTES, n);
      n = next;
    }
    release(dyn_key::BYTES, k);
  };
  uint32_t z = word(x + dyn::MASK) + 4;
  Addr table = word(x + dyn::TABLE);
  for (uint32_t off = 0; off < z; off += 4) {
    uint32_t s = word(table + off);
    if (s == 0) continue;
    if ((s & 1) == 0) {
      free_entry(s);
      continue;
    }
    for (Addr cell = s - 1; cell;) {
      Addr next = word(cell + 4);
      free_entry(word(cell));
      release(dyn_cell::BUCKET_BYTES, cell);
      cell = next;
    }
  }
  release(z, table);
  Addr list = word(x + dyn::LIST_ENTRY);
  if (list != chain_sentinels.no_clauses_code) {
    while (list) {
      Addr next = word(list + dyn_cell::NEXT);
      release(dyn_cell::BYTES, list);
      list = next;
    }
  }
  release(dyn::INDEX_BYTES, dyn_record(x));
}

}  // namespace vr

extern "C" int32_t V9002269(int32_t n, uint32_t a, uint32_t b) { return vr::dyn_box_data_equal(n, a, b) ? 1 : 0; }
