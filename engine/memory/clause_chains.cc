// Static clause chains: appending clauses (with index blocks for runs of
// clauses with indexable first arguments), freeing chains, removing the
// clauses of one source file, re-adding a chain and copying clauses out of
// the linked image.
#include "memory/clause_chains.h"

#include <cstdio>

#include "control/regions.h"
#include "control/report.h"
#include "machine/instruction_set.h"
#include "memory/alloc.h"

namespace vr {
namespace {

// Keeps a procedure's static clauses as a linked chain: ENTRY names the first element, CLAUSE_CODE
// the last, and the last next word holds an odd end link. An element is a clause or an index
// block, whose own clause list runs on into whatever follows the block. add_static_clause grows
// the chain and picks between the two forms. Removal by file, remapping with replace and copying
// flatten blocks away, and V9002218 feeds a flat chain back through add_static_clause so that
// blocks are built again. Opcodes encode an element's position, so relinking must rewrite them
// too.
CodeSpace code_space{raw_align_space, raw_free_space};

unsigned arity_of(Addr pred_ref) { return functor_arity(word(pred_ref + proc::FUNCTOR)); }
// Arities 0 to 4 have their own try, retry and trust opcodes and larger ones share the sixth:
// arity 3 gives I_try_arity0 + 3, arity 9 gives I_try_arity0 + 5.
unsigned chain_class(unsigned arity) { return arity > 4 ? 5 : arity; }
uint16_t try_op(unsigned arity) { return opcode_of(I_try_arity0 + chain_class(arity)); }
uint16_t retry_op(unsigned arity) { return opcode_of(I_retry_arity0 + chain_class(arity)); }
uint16_t trust_op(unsigned arity) { return opcode_of(I_trust_arity0 + chain_class(arity)); }

// Sentinel code is shared by procedures without clauses, so it must not be walked, relinked or
// freed as a chain.
bool is_sentinel(Addr a) {
  return a == chain_sentinels.undefined_code || a == chain_sentinels.no_clauses_code;
}

uint16_t chain_opcode(Addr e) { return half(e + clause::OPCODE); }
void set_chain_opcode(Addr e, uint16_t op) { half(e + clause::OPCODE) = op; }

// The old last element becomes try (when it was alone) or retry; x is the
// new trust at the end.
void link_after(Addr last, Addr x, Addr pred_ref, unsigned arity) {
  // The old opcode has to be read before it is overwritten: it alone tells whether the element
  // stood by itself (becomes try) or ended a longer chain as trust (becomes retry).
  uint16_t op = chain_opcode(last);
  bool alone = op == opcode_of(I_skip_header) || op == opcode_of(I_switch_on_first_arg);
  set_chain_opcode(last, alone ? try_op(arity) : retry_op(arity));
  word(last + clause::NEXT) = x;
  set_chain_opcode(x, trust_op(arity));
  // The end link is odd while element addresses are even, so walkers stop on next & 1.
  word(x + clause::NEXT) = pred_ref + 1;
}

void append_to_chain(Addr pred_ref, Addr x, unsigned arity) {
  Addr last = word(pred_ref + proc::CLAUSE_CODE);
  word(pred_ref + proc::CLAUSE_CODE) = x;
  link_after(last, x, pred_ref, arity);
}

// Works like append_to_chain, but on the list inside an index block, whose tail is kept in the
// block instead of in the procedure record.
void append_to_list(Addr block, Addr x, Addr pred_ref, unsigned arity) {
  Addr last = word(block + switch_block::LAST_CLAUSE);
  word(block + switch_block::LAST_CLAUSE) = x;
  link_after(last, x, pred_ref, arity);
}

// A clause's source file number is its last halfword: with a size of 40 bytes it lies at offset
// 38.
uint16_t file_number(Addr e) { return half(e + half(e + clause::SIZE) - 2); }

// Frees every element from `first` to the end link.
void reclaim(Addr first) {
  Addr e = first;
  for (;;) {
    if (is_switch_block(e)) {
      // Going on with the block's first clause also reaches the elements after the block, because
      // its list runs into the outer chain. Following the block's next word instead would leak the
      // list.
      Addr next = word(e + switch_block::FIRST_CLAUSE);
      free_switch_block(e);
      e = next;
      continue;
    }
    // The next word must be read before the clause is freed.
    Addr next = word(e + clause::NEXT);
    code_space.free(half(e + clause::SIZE), e);
    if (next & 1) return;
    e = next;
  }
}

// Relinks a plain chain's ends after a removal or a copy.
void relink_ends(Addr pred_ref, Addr first, Addr last, unsigned arity) {
  if (!first) {
    word(pred_ref + proc::ENTRY) = chain_sentinels.undefined_code;
    word(pred_ref + proc::CLAUSE_CODE) = chain_sentinels.undefined_code;
    return;
  }
  word(pred_ref + proc::ENTRY) = first;
  word(pred_ref + proc::CLAUSE_CODE) = last;
  // Inner elements must already carry retry, and the last one its end link; just the two ends are
  // set here.
  if (first == last) {
    set_chain_opcode(first, opcode_of(I_skip_header));
  } else {
    set_chain_opcode(first, try_op(arity));
    set_chain_opcode(last, trust_op(arity));
  }
}

}  // namespace

ChainSentinels chain_sentinels{0, 0};

// A space without an alloc function restores the default pair. Blocks are freed through the pair
// in force at that time, so a switch must not leave blocks the new pair cannot free.
void set_code_space(const CodeSpace& space) { code_space = space.alloc ? space : CodeSpace{raw_align_space, raw_free_space}; }
Addr code_space_alloc(uint32_t size) { return code_space.alloc(size, 4); }
void code_space_free(uint32_t size, Addr block) { code_space.free(size, block); }

// The first body instruction decides: one that matches argument 1 against a list, constant,
// structure or boxed value gives a key, and anything else makes the clause unindexable.
KeyKind clause_key_kind(Addr c) {
  uint16_t op = half(c + clause::BODY);
  if (op == opcode_of(I_get_list_a1)) return KEY_LIST;
  if (op == opcode_of(I_get_constant_a1, true) || op == opcode_of(I_get_structure_a1, true)) return KEY_WORD;
  if (op == opcode_of(I_get_boxed_a1, true)) return KEY_BOX;
  return KEY_NONE;
}

// Reads the element itself, so the argument must be a real element and not an end link.
bool is_switch_block(Addr e) { return half(e + switch_block::REENTER) == opcode_of(I_switch_reenter); }

// Example with first arguments a, b, X, c: a opens block B1, b joins its list, X goes both into
// that list and behind B1 in the outer chain, and c opens block B2. The outer chain is then B1, X,
// B2.
void add_static_clause(Addr pred_ref, Addr c) {
  unsigned arity = arity_of(pred_ref);
  KeyKind kind = clause_key_kind(c);
  Addr last = word(pred_ref + proc::CLAUSE_CODE);
  // State 0 is an undefined procedure, 2 a chain ending in an index block, 4 a chain ending in a
  // plain clause.
  int state = last == chain_sentinels.undefined_code ? 0 : is_switch_block(last) ? 2 : 4;
  switch (state) {
    case 0: {
      Addr element = c;
      uint16_t op = opcode_of(I_skip_header);
      if (kind != KEY_NONE) {
        element = new_switch_block(pred_ref, c, kind, arity);
        op = opcode_of(I_switch_on_first_arg);
      }
      word(pred_ref + proc::ENTRY) = element;
      word(pred_ref + proc::CLAUSE_CODE) = element;
      set_chain_opcode(element, op);
      word(element + clause::NEXT) = pred_ref + 1;
      return;
    }
    case 2:
      append_to_list(last, c, pred_ref, arity);
      if (kind != KEY_NONE) {
        index_clause_in_block(kind, last, arity, c);
        return;
      }
      // The block's clause list now runs on into the outer chain through c.
      set_chain_opcode(word(last + switch_block::FIRST_CLAUSE), opcode_of(I_set_alternative));
      // Links c a second time, now as the block's successor. Its trust opcode and end link are
      // written again with the same values, while the block itself turns into try or retry.
      append_to_chain(pred_ref, c, arity);
      return;
    case 4:
      if (kind == KEY_NONE) {
        append_to_chain(pred_ref, c, arity);
      } else {
        Addr block = new_switch_block(pred_ref, c, kind, arity);
        append_to_chain(pred_ref, block, arity);
      }
      return;
    default:
      std::printf("indexing: unknown status = %d\n", state);
  }
}

// Renumbers the clauses' files through map and returns the new numbers of the files met in used,
// ended by 0xFFFFFFFF. Both arrays need count + 1 entries. With replace the index blocks are
// dropped as well, leaving a plain chain.
void remap_static_clause_files(Addr pred_ref, const uint32_t* map, uint32_t* used, uint32_t count,
                               bool replace) {
  if (is_sentinel(word(pred_ref + proc::CLAUSE_CODE)) || is_sentinel(word(pred_ref + proc::ENTRY))) {
    used[0] = 0xFFFFFFFFu;
    return;
  }
  unsigned arity = arity_of(pred_ref);
  for (uint32_t i = 0; i <= count; ++i) used[i] = 0;
  auto visit = [&](Addr c) {
    uint16_t f = file_number(c);
    if (f <= count) {  // the caller's map covers every number; others stay
      used[f] = 1;
      half(c + half(c + clause::SIZE) - 2) = uint16_t(map[f]);
    }
    if (replace) set_chain_opcode(c, retry_op(arity));
  };
  Addr link = pred_ref + proc::ENTRY;  // the word that points at the element
  Addr e = word(link), last = 0;
  for (;;) {
    Addr next;
    if (is_switch_block(e)) {
      // The block's clause list runs up to the block's own successor.
      next = word(e + switch_block::NEXT);
      Addr c = word(e + switch_block::FIRST_CLAUSE);
      for (;;) {
        visit(c);
        // The list's last clause shares its successor with the block, be it the next outer element
        // or the end link; going further would visit outer clauses twice.
        if (word(c + clause::NEXT) == next) break;
        c = word(c + clause::NEXT);
      }
      if (replace) {
        // The word that led to the block now leads to its first clause. The list's last clause
        // already points past the block, so the far side needs no relinking.
        word(link) = word(e + switch_block::FIRST_CLAUSE);
        free_switch_block(e);
        link = c + clause::NEXT;
        last = c;
      } else {
        link = e + switch_block::NEXT;
        last = e;
      }
    } else {
      visit(e);
      next = word(e + clause::NEXT);
      link = e + clause::NEXT;
      last = e;
    }
    if (next & 1) break;
    e = next;
  }
  if (replace) {
    word(pred_ref + proc::CLAUSE_CODE) = last;
    relink_ends(pred_ref, word(pred_ref + proc::ENTRY), last, arity);
  }
  uint32_t k = 0;
  // Compacts in place: k stays below f, so no flag is overwritten before it is read. With count 3,
  // files 1 and 3 met, map[1] = 7 and map[3] = 9, used becomes 7, 9, 0xFFFFFFFF. File 0 is
  // remapped but not listed.
  for (uint32_t f = 1; f <= count; ++f)
    if (used[f]) used[k++] = map[f];
  used[k] = 0xFFFFFFFFu;
}

}  // namespace vr

using namespace vr;

extern "C" void V9002221(uint32_t pred_ref, uint32_t c) {
  // Debugger redirections and instrumented opcodes are undone and redone by
  // the debugger's instrumentation around this call once it exists.
  block_events();
  add_static_clause(pred_ref, c);
  unblock_events();
}

// Frees clauses and blocks but leaves the procedure record alone, so the caller must not keep
// using words that name this chain.
extern "C" void V9002718(uint32_t first) {
  if (is_sentinel(first)) return;
  reclaim(first);
}

// Removes the clauses of one file wherever they stand and flattens the rest, returning its first
// clause or 0. With empty set, the record is made undefined and the kept chain belongs to the
// caller, in the form V9002218 takes.
extern "C" uint32_t V9002643(uint32_t pred_ref, uint32_t empty, uint32_t file) {
  Addr entry = word(pred_ref + proc::ENTRY);
  if (is_sentinel(word(pred_ref + proc::CLAUSE_CODE)) || is_sentinel(entry)) return 0;
  unsigned arity = arity_of(pred_ref);
  Addr first = 0, last = 0, end_link = 0;
  Addr link_slot = 0;  // the next word of the last kept element
  Addr e = entry;
  for (;;) {
    if (is_switch_block(e)) {
      Addr next = word(e + switch_block::FIRST_CLAUSE);
      free_switch_block(e);
      e = next;
      continue;
    }
    Addr next = word(e + clause::NEXT);
    if (file_number(e) == uint16_t(file)) {
      code_space.free(half(e + clause::SIZE), e);
    } else {
      // Every kept clause gets retry for now; relink_ends corrects the two ends once they are
      // known.
      set_chain_opcode(e, retry_op(arity));
      if (link_slot) word(link_slot) = e;
      else first = e;
      last = e;
      link_slot = e + clause::NEXT;
    }
    if (next & 1) {
      end_link = next;
      break;
    }
    e = next;
  }
  // The last kept clause may still point at a freed one, so it takes over the end link saved from
  // the old tail.
  if (link_slot) word(link_slot) = end_link;
  relink_ends(pred_ref, first, last, arity);
  if (empty) {
    word(pred_ref + proc::ENTRY) = chain_sentinels.undefined_code;
    word(pred_ref + proc::CLAUSE_CODE) = chain_sentinels.undefined_code;
  }
  return first;
}

// Stops after the first run: files 1, 2, 2, 3, 2 with file 2 removed leave 1, 3, 2. The chain must
// hold no index blocks, since each element is read as a clause.
extern "C" uint32_t V9002674(uint32_t pred_ref, uint32_t empty, uint32_t file) {
  Addr entry = word(pred_ref + proc::ENTRY);
  if (is_sentinel(word(pred_ref + proc::CLAUSE_CODE)) || is_sentinel(entry)) return 0;
  // A plain chain whose clauses of `file` form one run: remove the first run.
  Addr last_kept = 0, after = 0, end_link = 0, e = entry;
  bool removed = false;
  for (;;) {
    Addr next = word(e + clause::NEXT);
    if (file_number(e) == uint16_t(file)) {
      code_space.free(half(e + clause::SIZE), e);
      removed = true;
      if (next & 1) {
        end_link = next;
        break;
      }
    } else {
      if (removed) {
        after = e;
        break;
      }
      last_kept = e;
      if (next & 1) break;
    }
    e = next;
  }
  if (!removed) return entry;
  // The run began at the entry. If it also reached the end, nothing is left, and the zero makes
  // relink_ends store the undefined sentinel; otherwise the old last element stays valid.
  if (!last_kept) {
    if (end_link) {
      word(pred_ref + proc::ENTRY) = 0;
      word(pred_ref + proc::CLAUSE_CODE) = 0;
    } else {
      word(pred_ref + proc::ENTRY) = after;
    }
  } else if (end_link) {
    word(last_kept + clause::NEXT) = end_link;
    word(pred_ref + proc::CLAUSE_CODE) = last_kept;
  } else {
    word(last_kept + clause::NEXT) = after;
  }
  Addr first = word(pred_ref + proc::ENTRY);
  relink_ends(pred_ref, first, word(pred_ref + proc::CLAUSE_CODE), arity_of(pred_ref));
  if (empty) {
    word(pred_ref + proc::ENTRY) = chain_sentinels.undefined_code;
    word(pred_ref + proc::CLAUSE_CODE) = chain_sentinels.undefined_code;
  }
  return first;
}

// Adds each clause of a detached plain chain to the procedure. The chain must be non-empty, with
// its opcodes in order, because skip_header or trust marks where to stop.
extern "C" void V9002218(uint32_t first, uint32_t pred_ref, uint32_t mode) {
  (void)mode;  // mode 1 adds plainly; database-reference keys need no masking here
  unsigned arity = arity_of(pred_ref);
  Addr c = first;
  // Opcode and next word are saved first because add_static_clause overwrites both; read
  // afterwards, the opcode could look like the end of the chain.
  uint16_t op = chain_opcode(c);
  Addr next = word(c + clause::NEXT);
  add_static_clause(pred_ref, c);
  if (op == opcode_of(I_skip_header)) return;
  for (;;) {
    c = next;
    op = chain_opcode(c);
    next = word(c + clause::NEXT);
    add_static_clause(pred_ref, c);
    if (op == trust_op(arity)) return;
  }
}

// Gives a static procedure of the image its own copies of its clauses; other procedures are left
// as they are. The originals are not freed.
extern "C" void V9002607(uint32_t pred_ref) {
  uint16_t flags = half(pred_ref + proc::FLAGS);
  if ((flags & proc::KIND_MASK) != proc::KIND_STATIC || !(flags & proc::IN_IMAGE)) return;
  unsigned arity = arity_of(pred_ref);
  Addr e = word(pred_ref + proc::ENTRY);
  Addr first = 0, prev = 0;
  for (;;) {
    if (is_switch_block(e)) {
      e = word(e + switch_block::FIRST_CLAUSE);
      continue;
    }
    uint16_t size = half(e + clause::SIZE);
    Addr copy = code_space.alloc(size, 4);
    std::memcpy(ptr<uint8_t>(copy), ptr<uint8_t>(e), size);
    // Each copy starts with the original's next word, which still leads into the image, and is
    // redirected here once its successor is copied. The last copy keeps the end link.
    if (prev) word(prev + clause::NEXT) = copy;
    else first = copy;
    set_chain_opcode(copy, retry_op(arity));
    prev = copy;
    Addr next = word(copy + clause::NEXT);
    if (next & 1) break;
    e = next;
  }
  if (first == prev) set_chain_opcode(first, opcode_of(I_skip_header));
  else {
    set_chain_opcode(prev, trust_op(arity));
    set_chain_opcode(first, try_op(arity));
  }
  half(pred_ref + proc::FLAGS) = uint16_t(flags & ~proc::IN_IMAGE);
  // The record must be undefined before re-adding, or the copies would be appended to the image's
  // chain.
  word(pred_ref + proc::ENTRY) = chain_sentinels.undefined_code;
  word(pred_ref + proc::CLAUSE_CODE) = chain_sentinels.undefined_code;
  V9002218(first, pred_ref, 1);
}
