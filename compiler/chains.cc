// Clause chaining and first-argument index blocks: static clauses in the
// code segment (chain headers, switch blocks, the switch-block ring) and
// dynamic clauses in the data segment (DynClause headers, DynIndex blocks,
// the index-block ring), with walkers and first-argument key readers.
//
// Static links are distances between element starts; dynamic links are
// distances between clause pointers (element start + 8). 0 means none.
#include <cstring>

#include "compiler/backend.h"
#include "compiler/unit.h"
#include "vr/instructions.h"
#include "vr/vof.h"

namespace vr::vrc {

using namespace vr::tool;

namespace {

// Each instruction row owns two consecutive virtual opcodes, the even one returned here and the
// odd one after it, which is the variant emit_opcode picks by alignment. Row 5 gives 10, and 11 is
// its other form.
constexpr uint16_t vop(unsigned row) { return static_cast<uint16_t>(2 * row); }

// Chain instructions by arity class (0 to 4, 5 for larger arities).
constexpr unsigned kTryRows[6] = {I_try_arity0, I_try_arity1, I_try_arity2,
                                  I_try_arity3, I_try_arity4, I_try_arityn};
constexpr unsigned kRetryRows[6] = {I_retry_arity0, I_retry_arity1, I_retry_arity2,
                                    I_retry_arity3, I_retry_arity4, I_retry_arityn};
constexpr unsigned kTrustRows[6] = {I_trust_arity0, I_trust_arity1, I_trust_arity2,
                                    I_trust_arity3, I_trust_arity4, I_trust_arityn};

// Arities from 5 up share one instruction, so 3 selects entry 3 and both 5 and 9 select entry 5.
unsigned arity_class(uint32_t arity) { return arity < 5 ? arity : 5; }
uint16_t try_of(uint32_t arity) { return vop(kTryRows[arity_class(arity)]); }
uint16_t retry_of(uint32_t arity) { return vop(kRetryRows[arity_class(arity)]); }
uint16_t trust_of(uint32_t arity) { return vop(kTrustRows[arity_class(arity)]); }

// Static element offsets (VofClauseHead, VofSwitchBlock).
constexpr uint32_t kLink = 4;
constexpr uint32_t kReenter = 8;
constexpr uint32_t kBlockArity = 10;
constexpr uint32_t kFirstClause = 20;
constexpr uint32_t kLastClause = 24;
constexpr uint32_t kSwitchRing = 28;
constexpr uint32_t kSwitchBlockBytes = 36;
static_assert(offsetof(VofSwitchBlock, first_offset) == kFirstClause);
static_assert(offsetof(VofSwitchBlock, end_offset) == kLastClause);
static_assert(offsetof(VofSwitchBlock, ring) == kSwitchRing);
static_assert(sizeof(VofSwitchBlock) == kSwitchBlockBytes);

// Dynamic fields relative to a clause pointer (element start + 8).
constexpr uint32_t kPrevious = 4;  // at pointer - 4
constexpr uint32_t kKind = 2;      // pointer + 2
constexpr uint32_t kNext = 12;     // pointer + 12
constexpr uint32_t kIndexFirst = 24;
constexpr uint32_t kIndexRing = 28;
constexpr uint32_t kDynHeaderBytes = 24;
constexpr uint32_t kDynIndexBytes = 44;
static_assert(sizeof(VofDynClause) == kDynHeaderBytes);
static_assert(sizeof(VofDynIndex) == kDynIndexBytes);
static_assert(offsetof(VofDynIndex, first_clause) == 8 + kIndexFirst);
static_assert(offsetof(VofDynIndex, ring) == 8 + kIndexRing);

// A plain clause has its own first instruction 8 bytes in, where a block has switch_reenter, so
// that opcode alone tells them apart.
bool is_switch_block(uint32_t element) {
  return read16(element + kReenter) == vop(I_switch_reenter);
}
bool is_index_block(uint32_t pointer) { return read16(pointer + kKind) == vop(I_dynamic_switch); }

// Links a new block into a ring whose head is the first block: the head
// holds the distance to the newest block, every other the distance back to
// the one made before it. Returns the new block's ring word.
uint32_t ring_link(uint32_t* head, uint32_t block, uint32_t ring_field) {
  if (*head == 0) {
    *head = block;
    return 0;
  }
  // With blocks at 100, 200 and 300 the words end as 200, -100 and -100, so a walk goes 100, 300,
  // 200, 100. Distances back wrap as unsigned and come out right when added.
  uint32_t h = *head;
  uint32_t w = read32(h + ring_field);
  write32(h + ring_field, block - h);
  return (h + w) - block;
}

// The link stays 0, marking the end of the chain, until a later clause is linked and patches it.
void append_clause_head(uint16_t opcode) {
  append16(opcode);
  append16(0);
  append32(0);
}

// The append order is the block's layout and must match the offsets asserted above. The header of
// the block's first clause follows at once, so the first and last distances both start as 36.
void append_switch_block(uint16_t opcode, uint32_t arity, uint32_t ring) {
  append16(opcode);
  append16(kSwitchBlockBytes);
  append32(0);
  append16(vop(I_switch_reenter));
  append16(static_cast<uint16_t>(arity));
  append32(0);
  append32(0);
  append32(kSwitchBlockBytes);
  append32(kSwitchBlockBytes);
  append32(ring);
  append32(0);
  append_clause_head(vop(I_skip_header));
}

void append_dyn_header(int32_t previous, uint16_t opcode, uint16_t kind) {
  append32(0);
  append32(static_cast<uint32_t>(previous));
  append16(opcode);
  append16(kind);
  append32(0);
  append32(VOF_DEATH_LIVE);
  append32(0);
}

// Appends the block and the header of its first inner clause. Both pointers lie 8 bytes into their
// elements, so the distance between them is the block size, 44.
void append_index_block(int32_t previous, uint16_t opcode, uint32_t ring) {
  append32(kDynIndexBytes);
  append32(static_cast<uint32_t>(previous));
  append16(opcode);
  append16(vop(I_dynamic_switch));
  append32(0);
  append32(VOF_DEATH_LIVE);
  append32(0);
  append32(0);
  append32(0);
  append32(kDynIndexBytes);
  append32(ring);
  append32(0);
  append_dyn_header(0, vop(I_dynamic_test), vop(I_dynamic_clause));
}

// Links the element at pointer p behind the last outer element of a dynamic
// chain whose first element is f; returns that last element.
uint32_t link_dynamic_behind(uint32_t f, uint32_t p) {
  // The first element has no predecessor, so its previous word holds the distance to the last
  // element instead (0 when it is alone). It must be read before it is overwritten below: with f =
  // 108, last = 208 and p = 308 it goes from 100 to 200.
  uint32_t last = f + read32(f - kPrevious);
  write16(last, vop(I_dynamic_retry));
  write32(f - kPrevious, p - f);
  write32(last + kNext, p - last);
  return last;
}

// Enters an existing place that holds a symbol's handle into its use chain.
void enter_placeholder(uint32_t place, Handle symbol) {
  if (uint32_t word = bound_word(symbol)) {
    write32(place, word);
    return;
  }
  // The link replaces the handle in the place, so callers must take the handle out first, and a
  // second key read of the same clause would find a link. The chain is that of the current
  // segment.
  chain_place(chain_field(symbol), place, false);
}

// Returns 1 for a float, passed through float_key when that is not null, and 0 for other boxes,
// whose key is the first word after the tag.
int32_t box_key(uint32_t box, uint32_t* key, double* float_key) {
  if (read32(box) != VOF_BOX_FLOAT) {
    *key = read32(box + 4);
    return 0;
  }
  // The low word comes first, as append_double writes it.
  uint64_t bits = read32(box + 4) | (static_cast<uint64_t>(read32(box + 8)) << 32);
  double d;
  std::memcpy(&d, &bits, 8);
  if (float_key) *float_key = d;
  *key = 0;
  return 1;
}

}  // namespace

// Returns the bytes placed ahead of the clause's own header: 36 when a switch block was opened for
// it, otherwise 0. Offset 0 in p->last means no clauses yet. While p->last is a switch block, that
// block is open and takes further indexed clauses; a clause that is not indexed closes it.
int32_t link_static_clause(Handle procedure, uint32_t arity, int32_t indexed) {
  ProcRec* p = procedure_of(procedure);
  select_code();
  uint32_t c = cursor_offset();
  if (!indexed) {
    if (p->last == 0) {
      p->first = p->last = c;
      append_clause_head(vop(I_skip_header));
      return 0;
    }
    uint32_t last = p->last;
    // The former last element now has a successor, so it can no longer be a trust: it becomes a
    // try if it heads the chain, otherwise a retry.
    write16(last, last == p->first ? try_of(arity) : retry_of(arity));
    write32(last + kLink, c - last);
    if (is_switch_block(last)) {
      // The block's inner chain joins the outer chain.
      uint32_t f = last + read32(last + kFirstClause);
      uint32_t l = last + read32(last + kLastClause);
      write16(f, vop(I_set_alternative));
      if (l != f) write16(l, retry_of(arity));
      write32(l + kLink, c - l);
      // From here on the block's end names the first element outside it, no longer its own last
      // clause. next_block_clause depends on this change.
      write32(last + kLastClause, c - last);
    }
    p->last = c;
    append_clause_head(trust_of(arity));
    return 0;
  }
  if (p->last == 0) {
    p->first = p->last = c;
    append_switch_block(vop(I_switch_on_first_arg), arity,
                        ring_link(&unit.switch_ring, c, kSwitchRing));
    return kSwitchBlockBytes;
  }
  uint32_t last = p->last;
  if (!is_switch_block(last)) {
    write16(last, last == p->first ? try_of(arity) : retry_of(arity));
    write32(last + kLink, c - last);
    p->last = c;
    append_switch_block(trust_of(arity), arity, ring_link(&unit.switch_ring, c, kSwitchRing));
    return kSwitchBlockBytes;
  }
  // The clause joins the open block, and p->last stays on the block. For a block at 100 with one
  // clause at 136 and a new one at 200, the clause at 136 becomes a try with link 64 and the
  // block's last distance goes from 36 to 100.
  uint32_t l = last + read32(last + kLastClause);
  write16(l, l == last + read32(last + kFirstClause) ? try_of(arity) : retry_of(arity));
  write32(l + kLink, c - l);
  write32(last + kLastClause, c - last);
  append_clause_head(trust_of(arity));
  return 0;
}

// Returns the element start of the clause itself, past the 44-byte block when one was made. Unlike
// the static case, p->last keeps the pointer of the first outer element, and the tail is found
// through that element's previous word.
uint32_t link_dynamic_clause(Handle procedure, int32_t indexed) {
  ProcRec* p = procedure_of(procedure);
  select_data();
  uint32_t c = cursor_offset();
  uint32_t ptr = c + 8;
  if (!indexed) {
    if (p->last == 0) {
      p->first = 0;
      p->last = ptr;
      append_dyn_header(0, vop(I_dynamic_enter), vop(I_dynamic_clause));
      return c;
    }
    uint32_t last = link_dynamic_behind(p->last, ptr);
    // The new element lies after its predecessor, so this distance is negative.
    append_dyn_header(static_cast<int32_t>(last - ptr), vop(I_dynamic_retry),
                      vop(I_dynamic_clause));
    return c;
  }
  if (p->last == 0) {
    p->first = 0;
    p->last = ptr;
    append_index_block(0, vop(I_dynamic_switch_enter),
                       ring_link(&unit.index_ring, ptr, kIndexRing));
    return c + kDynIndexBytes;
  }
  uint32_t f = p->last;
  uint32_t last = f + read32(f - kPrevious);
  if (!is_index_block(last)) {
    link_dynamic_behind(f, ptr);
    append_index_block(static_cast<int32_t>(last - ptr), vop(I_dynamic_retry),
                       ring_link(&unit.index_ring, ptr, kIndexRing));
    return c + kDynIndexBytes;
  }
  // The inner chain works like the outer one: the previous word of its first clause s leads to its
  // last clause l. The outer chain is left untouched.
  uint32_t s = last + read32(last + kIndexFirst);
  uint32_t l = s + read32(s - kPrevious);
  write16(l, vop(I_dynamic_retry_2));
  write32(s - kPrevious, ptr - s);
  write32(l + kNext, ptr - l);
  append_dyn_header(static_cast<int32_t>(l - ptr), vop(I_dynamic_retry_2), vop(I_dynamic_clause));
  return c;
}

// ---- walkers -------------------------------------------------------------------------------

uint32_t first_switch_block() { return unit.switch_ring; }

// The ring leads back to its head, which ends the walk with 0. A single block has ring word 0 and
// so ends at once.
uint32_t next_switch_block(uint32_t block) {
  uint32_t n = block + read32(block + kSwitchRing);
  return n == unit.switch_ring ? 0 : n;
}

uint32_t first_block_clause(uint32_t block) { return block + read32(block + kFirstClause); }

uint32_t next_block_clause(uint32_t block, uint32_t clause) {
  uint32_t n = clause + read32(clause + kLink);
  // A link of 0 leads back to the clause itself: the end of an open block.
  if (n == clause) return 0;
  uint32_t end = block + read32(block + kLastClause);
  if (n != end) return n;
  // The block was spliced into the outer chain: its end is the next element.
  uint32_t arity = read16(block + kBlockArity);
  // A block whose own opcode is try or retry has a successor and is therefore closed, so n lies
  // outside it. Otherwise n is the last clause of the open block and is still returned.
  uint16_t opcode = read16(block);
  return opcode == try_of(arity) || opcode == retry_of(arity) ? 0 : n;
}

uint32_t first_index_block() { return unit.index_ring; }

uint32_t next_index_block(uint32_t block) {
  uint32_t n = block + read32(block + kIndexRing);
  return n == unit.index_ring ? 0 : n;
}

uint32_t first_index_clause(uint32_t block) { return block + read32(block + kIndexFirst); }

// Serves outer and inner chains alike, since the last inner clause keeps a next distance of 0 even
// when outer elements follow the block.
uint32_t next_dynamic_clause(uint32_t clause) {
  uint32_t link = read32(clause + kNext);
  return link == 0 ? 0 : clause + link;
}

// ---- first-argument keys --------------------------------------------------------------------

int32_t static_clause_key(uint32_t clause, uint32_t* key, double* float_key) {
  // The first instruction follows the 8-byte header. At a 4-byte aligned offset its padded form is
  // used, hence the + 1 in the tests below and the operand at + 12. The result is 0 for a key held
  // as a number, 1 for a float and 2 for a list, atom or functor.
  uint16_t opcode = read16(clause + 8);
  uint32_t operand = clause + 12;
  uint32_t w = read32(operand);
  if (opcode == vop(I_get_list_a1)) {
    *key = 0;
    return 2;
  }
  if (opcode == vop(I_get_constant_a1) + 1) {
    // Small integers are stored as n * 8 + 3, so 5 is 43 and 43 >> 3 gives 5 back. An even word is
    // a symbol's handle.
    if (w & 1) {
      *key = w >> 3;
      return 0;
    }
    *key = w;
    enter_placeholder(operand, w);
    return 2;
  }
  if (opcode == vop(I_get_structure_a1) + 1) {
    *key = w;
    enter_placeholder(operand, w);
    return 2;
  }
  // The operand holds the distance to the box plus 1, as the put box functions write it: 21 means
  // the box is 20 bytes past the operand.
  return box_key(operand + (w - 1), key, float_key);
}

int32_t dynamic_clause_key(uint32_t clause, uint32_t* key, double* float_key) {
  uint32_t cell = clause + 24;
  uint32_t w = read32(cell);
  // This test must precede the one for odd words, which would take the list mark 1 for the integer
  // 0.
  if (w == 1) {
    *key = 0;
    return 2;
  }
  // The box follows its cell directly, so its place is fixed and the cell's remaining bits are not
  // needed.
  if ((w & 0x80000003u) == 0x80000000u) return box_key(clause + 28, key, float_key);
  if (w & 1) {
    *key = w >> 3;
    return 0;
  }
  *key = w;
  enter_placeholder(cell, w);
  return 2;
}

// For an index block's pointer, + 16 and + 20 are the two zero words before its first-clause
// distance. In a switch block only + 16 is such a word; + 20 is the first-clause distance itself.
void store_at_16(uint32_t offset, uint32_t value) { write32(offset + 16, value); }
void store_at_20(uint32_t offset, uint32_t value) { write32(offset + 20, value); }

}  // namespace vr::vrc
