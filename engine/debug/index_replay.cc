// Index selection replay (see index_replay.h).
#include "debug/index_replay.h"

#include "debug/clause_inspection.h"
#include "machine/choice_point_access.h"
#include "machine/dynamic_select.h"
#include "machine/machine.h"
#include "memory/clause_chains.h"
#include "memory/code_walk.h"
#include "memory/dynamic_clauses.h"
#include "vr/instructions.h"
#include "vr/symbol_table.h"
#include "vr/term.h"

namespace vr {
namespace {

// Repeats the lookup of a first-argument index from the argument word saved in a call's choice
// point. static_switch_select dereferences that word, takes a route by its tag, and turns the code
// address it lands on into a clause number through selected or nothing_selected.
// dynamic_index_select keys one level deeper, on the first argument of a goal, and hands back a
// clause address instead of a number. Both answer 0 when the choice point has no such word.
constexpr uint32_t SAVED_A1 = 7;

// Whether the code at `at` begins with a try label of the procedure's arity
// class, plain or profiled (a cell that stands for several clauses).
bool is_arity_try_label(Addr at, Addr pred_ref) {
  // The functor's top byte is the arity. Arities 1 to 4 have a row each and all others share the
  // fifth: arity 3 gives k = 2, arity 7 gives k = 4.
  unsigned arity = word(pred_ref + proc::FUNCTOR) >> 24;
  unsigned k = arity >= 1 && arity <= 4 ? arity - 1 : 4;
  uint16_t op = half(at);
  return op == opcode_of_row(I_try_label_arity1 + k) || op == opcode_of_row(I_try_label_arity1_profiled + k);
}

// Follows references to the first cell that is no reference, or to a cell that refers to itself,
// an unbound variable. Without the self-reference test the loop would never end on one.
TermCell deref_cell(TermCell t) {
  while ((t & 3) == TAG_REF) {
    TermCell next = word(t);
    if (next == t) break;
    t = next;
  }
  return t;
}

// The number of the clause a selected code address stands for.
int32_t selected(Addr code, Addr pred_ref, int32_t mode) {
  if (is_arity_try_label(code, pred_ref)) {
    if (mode == 1) return SWITCH_NOT_SINGLE;
    return clause_number(pred_ref, word(code + label_cell::CODE));
  }
  Addr clause = find_clause_start(code);
  return clause == NO_CODE_ADDRESS ? 0 : clause_number(pred_ref, clause);
}

int32_t nothing_selected(Addr block, Addr pred_ref, int32_t mode) {
  if (mode == 1) return SWITCH_NOT_SINGLE;
  Addr next = word(block + switch_block::NEXT);
  // An odd next word ends the chain, so there is no later element to number. The answer then
  // differs from 0, which means not found.
  if (next & 1) return SWITCH_NOTHING_LAST;
  return clause_number(pred_ref, next);
}

}  // namespace

int32_t static_switch_select(Addr block, Addr pred_ref, uint32_t ref, int32_t mode) {
  if (block == 0 || pred_ref == 0 || choice_point_word_address(ref, SAVED_A1) == 0) return 0;
  TermCell v = deref_cell(choice_point_word(ref, SAVED_A1));
  Addr table = word(block + switch_block::TABLE);
  uint32_t mask = word(block + switch_block::MASK);
  uint32_t key;
  switch (v & 3) {
    case TAG_REF:
      if (mode == 1) return SWITCH_NOT_SINGLE;
      return clause_number(pred_ref, word(block + switch_block::FIRST_CLAUSE));
    case TAG_LIST: {
      Addr list = word(block + switch_block::LIST_ENTRY);
      // The sentinel means no clause takes a list. It is tested first because selected would look
      // for a clause around it.
      if (list == chain_sentinels.no_clauses_code) return nothing_selected(block, pred_ref, mode);
      return selected(list, pred_ref, mode);
    }
    case TAG_STRUCT: {
      Addr s = v - TAG_STRUCT;
      key = word(s);
      if ((key >> 24) == 0) {  // a box: integer, float or database reference
        Addr code = switch_box_lookup(table, mask, s);
        return code ? selected(code, pred_ref, mode) : nothing_selected(block, pred_ref, mode);
      }
      break;
    }
    default:
      key = v;
      break;
  }
  // The key is halved and masked to a byte offset of a 4-byte slot. With mask 0x1C (8 slots), key
  // 0x2A gives 0x15, masked to 0x14, which is slot 5.
  Addr slot = word(table + (uint32_t(int32_t(key) >> 1) & mask));
  if (slot == 0) return nothing_selected(block, pred_ref, mode);
  if ((slot & 1) == 0) {
    // Different keys can share a slot, so the entry's own key word decides. Its code follows at
    // offset 4.
    if (word(slot) != key) return nothing_selected(block, pred_ref, mode);
    return selected(slot + 4, pred_ref, mode);
  }
  // An odd slot is a bucket: less the low bit it is the first cell, and each cell holds an entry
  // and the next cell, with 0 at the end.
  for (Addr cell = slot - 1; cell; cell = word(cell + 4))
    if (word(word(cell)) == key) return selected(word(cell) + 4, pred_ref, mode);
  return nothing_selected(block, pred_ref, mode);
}

int32_t dynamic_index_select(Addr index, uint32_t ref, uint32_t* out) {
  *out = 0;
  if (index == 0 || choice_point_word_address(ref, SAVED_A1) == 0) return 0;
  uint32_t next = word(index + dyn::NEXT);
  // The key: the first argument of the goal that is A1's first argument.
  TermCell k = 0;
  TermCell v = deref_cell(choice_point_word(ref, SAVED_A1));
  if ((v & 3) == TAG_STRUCT) {
    TermCell goal = deref_cell(word(v - TAG_STRUCT + 4));
    if ((goal & 3) == TAG_STRUCT) k = deref_cell(word(goal - TAG_STRUCT + 4));
  }
  Addr entry = 0;
  switch (k & 3) {
    case TAG_REF:
      *out = word(index + dyn::FIRST_CLAUSE);
      return 2;
    case TAG_LIST: {
      Addr list = word(index + dyn::LIST_ENTRY);
      if (list == chain_sentinels.no_clauses_code) {
        *out = next;
        return 1;
      }
      *out = word(list + dyn_cell::TARGET) - dyn::BIRTH;
      return 2;
    }
    case TAG_STRUCT:
      if ((word(k - TAG_STRUCT) >> 24) == 0) {
        entry = dynamic_boxed_key_lookup(index, k - TAG_STRUCT);
        break;
      }
      // A compound key is replaced by its functor word and then hashed like an atomic one.
      k = word(k - TAG_STRUCT);
      [[fallthrough]];
    default: {
      Addr slot = word(word(index + dyn::TABLE) + (uint32_t(int32_t(k) >> 1) & word(index + dyn::MASK)));
      if (slot & 1) entry = dynamic_bucket_walk(slot - 1, k);
      else if (slot != 0 && word(slot + dyn_key::KEY) == k) entry = slot;
      break;
    }
  }
  if (entry == 0) {
    *out = next;
    return 1;
  }
  *out = word(entry + dyn_key::TARGET) - dyn::BIRTH;
  return 2;
}

}  // namespace vr

extern "C" {
int32_t V9002325(uint32_t block, uint32_t pred_ref, int32_t ref, int32_t mode) {
  return vr::static_switch_select(block, pred_ref, uint32_t(ref), mode);
}
int32_t V9002324(uint32_t index, int32_t ref, uint32_t* out) {
  return vr::dynamic_index_select(index, uint32_t(ref), out);
}
}
