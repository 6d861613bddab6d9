// The chain of a dynamic procedure: the status of its ends, insertion with
// and without the first-argument index, physical removal, iteration by
// source file and the loader's renumbering of source files.
//
// The chain is doubly linked through the elements' prev and next words. The
// first element's prev names the last element; the last element's next is
// an end link: the procedure's pred_ref + 1, or, for a chain that belongs to
// no procedure, the first element's code address + 3. A procedure's
// clause-code word names the first element, or holds the no-clauses code.
#include <cstdint>

#include "control/engine_cells.h"
#include "control/errors.h"
#include "control/regions.h"
#include "machine/instruction_set.h"
#include "memory/dynamic_clauses.h"
#include "vr/term.h"

namespace vr {
namespace {

uint16_t op(unsigned row) { return opcode_of(row); }
void set_op(Addr e, unsigned row) { half(e + dyn::OPCODE) = op(row); }
bool is_sentinel(Addr a) {
  return a == chain_sentinels.undefined_code || a == chain_sentinels.no_clauses_code;
}
unsigned arity_of(Addr pred_ref) { return functor_arity(word(pred_ref + proc::FUNCTOR)); }
Addr& clause_code(Addr pred_ref) { return word(pred_ref + proc::CLAUSE_CODE); }
bool ends_chain(uint32_t link) { return (link & 1) != 0; }
bool ends_free_chain(uint32_t link) { return (link & 3) == 3; }

// Rule "install": x becomes the only element.
void install(Addr pred_ref, Addr x) {
  word(x + dyn::NEXT) = pred_ref + 1;
  word(x + dyn::PREV) = x;
  set_op(x, dyn_is_index(x) ? I_dynamic_switch_enter : I_dynamic_enter);
  clause_code(pred_ref) = x;
}

// Rule "link in front": x before the first element f.
void link_in_front(Addr pred_ref, Addr x) {
  Addr f = clause_code(pred_ref);
  clause_code(pred_ref) = x;
  word(x + dyn::PREV) = word(f + dyn::PREV);
  word(f + dyn::PREV) = x;
  set_op(f, I_dynamic_retry);
  set_op(x, I_dynamic_retry);
  word(x + dyn::NEXT) = f;
}

// Rule "link at the back": x after the last element.
void link_at_back(Addr pred_ref, Addr x) {
  Addr f = clause_code(pred_ref);
  Addr l = word(f + dyn::PREV);
  word(x + dyn::NEXT) = word(l + dyn::NEXT);
  word(l + dyn::NEXT) = x;
  word(x + dyn::PREV) = l;
  word(f + dyn::PREV) = x;
  set_op(l, I_dynamic_retry);
  set_op(x, I_dynamic_retry);
}

void link_element(int32_t end, Addr pred_ref, Addr x) {
  if (end == 0) link_in_front(pred_ref, x);
  else link_at_back(pred_ref, x);
}

// The iteration cursor: the current clause and the current index (0 while
// the current clause is an element of the chain itself).
struct IterationCursor {
  uint32_t clause;
  uint32_t index;
};
IterationCursor& cursor() {
  static Addr cells = 0;
  if (!cells) cells = engine_cell_block(sizeof(IterationCursor));
  return *ptr<IterationCursor>(cells);
}

void enter_element(IterationCursor& c, Addr e) {
  if (!dyn_is_index(e)) {
    c.clause = e;
    c.index = 0;
    return;
  }
  Addr first = word(e + dyn::FIRST_CLAUSE);
  if (first == e + 1) {  // an empty index is stepped over
    c.clause = e;
    c.index = 0;
  } else {
    c.clause = first;
    c.index = e;
  }
}

// Moves to the next clause; false at the end of the chain.
bool step(IterationCursor& c) {
  uint32_t next = word(c.clause + dyn::NEXT);
  if (!ends_chain(next)) {
    if (c.index) c.clause = next;
    else enter_element(c, next);
    return true;
  }
  if (c.index) {
    uint32_t after = word(c.index + dyn::NEXT);
    if (!ends_chain(after)) {
      enter_element(c, after);
      return true;
    }
  }
  return false;
}

}  // namespace

bool dyn_is_index(Addr element) { return half(element + dyn::BODY_OPCODE) == opcode_of(I_dynamic_switch); }

bool dyn_live(Addr element) {
  return word(element + dyn::DEATH) > engine_cells().db_generation;
}

KeyKind dyn_key_kind(Addr clause, unsigned arity) {
  if (arity == 0) return KEY_NONE;
  uint32_t k = word(clause + dyn::KEY_WORD);
  if (k == dyn::KEY_UNBOUND) return KEY_NONE;
  if (k == dyn::KEY_LIST) return KEY_LIST;
  return (k & 3) != 0 ? KEY_WORD : KEY_BOX;
}

Addr p_dyn_indexing_status(int32_t end, Addr pred_ref, int32_t* status) {
  if (end != 0 && end != 1) return 0;
  Addr first = clause_code(pred_ref);
  if (first == chain_sentinels.no_clauses_code) {
    *status = 0;
    return 0;
  }
  Addr e = end == 0 ? first : word(first + dyn::PREV);
  bool live_index = dyn_is_index(e) && dyn_live(e);
  *status = end == 0 ? (live_index ? 1 : 3) : (live_index ? 2 : 4);
  return e;
}

Addr p_dyn_attach_to_proc_while_critical(int32_t end, Addr pred_ref, Addr clause) {
  int32_t status = 0;
  if (end != 0 && end != 1) return 0;
  Addr e = p_dyn_indexing_status(end, pred_ref, &status);
  KeyKind kind = dyn_key_kind(clause, arity_of(pred_ref));
  switch (status) {
    case 0:
      if (kind == KEY_NONE) {
        install(pred_ref, clause);
        return 0;
      } else {
        Addr index = new_dyn_index(kind, clause);
        install(pred_ref, index);
        return index;
      }
    case 1:
    case 2:
      if (kind == KEY_NONE) {
        link_element(end, pred_ref, clause);
        return 0;
      }
      dyn_index_link_clause(end, e, clause);
      dyn_index_enter_key(kind, end, e, clause);
      return e;
    default:
      if (kind == KEY_NONE) {
        link_element(end, pred_ref, clause);
        return 0;
      } else {
        Addr index = new_dyn_index(kind, clause);
        link_element(end, pred_ref, index);
        return index;
      }
  }
}

Addr p_dyn_attach_to_procedure(int32_t end, Addr pred_ref, Addr clause) {
  if (end != 0 && end != 1) return 0;
  // A generation near its limit is renumbered before the clause joins the
  // chain; the clause's own stamps are renumbered with the others.
  uint32_t generation = engine_cells().db_generation;
  if (generation > GENERATION_LIMIT) raise_error(ERROR_CLASS_RESOURCE, 0, 0, 0, 0);
  if (generation >= GENERATION_RENUMBER_AT) renumber_generations(0, clause);
  block_events();
  Addr index = p_dyn_attach_to_proc_while_critical(end, pred_ref, clause);
  engine_cells().db_generation += 1;
  unblock_events();
  return index;
}

void p_dyn_attacha_to_proc_nonindexed(int32_t mode, Addr first, Addr pred_ref, Addr clause) {
  block_events();
  if (mode == 0) {
    install(pred_ref, clause);
  } else {
    // first must be the current first element; the link rule reads it there.
    (void)first;
    link_in_front(pred_ref, clause);
  }
  unblock_events();
}

void p_dyn_push_front(Addr pred_ref, Addr clause) {
  block_events();
  if (clause_code(pred_ref) == chain_sentinels.no_clauses_code) install(pred_ref, clause);
  else link_in_front(pred_ref, clause);
  unblock_events();
}

void p_dyn_pop_element(Addr element) {
  block_events();
  p_dyn_remove_clause(element, 0);
  unblock_events();
}

void p_dyn_remove_clause(Addr r, Addr index) {
  if (index != 0) {
    dyn_index_take_key(index, r);
    dyn_index_unlink_clause(r, index);
    return;
  }
  Addr p = word(r + dyn::PREV);
  uint32_t rn = word(r + dyn::NEXT);
  if (p == r) {
    if (!ends_free_chain(rn)) clause_code(rn - 1) = chain_sentinels.no_clauses_code;
  } else {
    if (ends_chain(word(p + dyn::NEXT))) {
      // r is the first element and p the last.
      uint32_t pn = word(p + dyn::NEXT);
      if (ends_free_chain(pn)) word(p + dyn::NEXT) = rn + 3;
      else clause_code(pn - 1) = rn;
      word(rn + dyn::PREV) = p;
    } else if (!ends_chain(rn)) {
      word(p + dyn::NEXT) = rn;
      word(rn + dyn::PREV) = p;
    } else {
      // r is the last element: p inherits the end link.
      Addr first = ends_free_chain(rn) ? rn - 3 : clause_code(rn - 1);
      word(p + dyn::NEXT) = rn;
      word(first + dyn::PREV) = p;
    }
    if (word(p + dyn::PREV) == p) set_op(p, dyn_is_index(p) ? I_dynamic_switch_enter : I_dynamic_retry);
  }
  if (dyn_is_index(r)) {
    code_space_free(word(r + dyn::MASK) + 4, word(r + dyn::TABLE));
    code_space_free(dyn::INDEX_BYTES, dyn_record(r));
  } else {
    code_space_free(dyn_size(r), dyn_record(r));
  }
}

void p_get_dynclause_byfile(int32_t first, Addr pred_ref, int32_t file, uint32_t* index,
                            uint32_t* clause) {
  IterationCursor& c = cursor();
  bool more = true;
  if (first) {
    Addr e = clause_code(pred_ref);
    if (is_sentinel(e)) {
      *index = *clause = 0;
      return;
    }
    enter_element(c, e);
  } else {
    if (c.clause == 0) {
      *index = *clause = 0;
      return;
    }
    more = step(c);
  }
  uint32_t generation = engine_cells().db_generation;
  for (; more; more = step(c)) {
    if (dyn_is_index(c.clause)) continue;  // an empty index is never delivered
    if (dyn_file_number(c.clause) == uint16_t(file) && word(c.clause + dyn::DEATH) > generation) {
      *clause = c.clause;
      *index = c.index;
      return;
    }
  }
  c.clause = c.index = 0;
  *index = *clause = 0;
}

void remap_dynamic_clause_files(Addr pred_ref, const uint32_t* map, uint32_t* used, uint32_t count,
                                bool replace) {
  Addr e = clause_code(pred_ref);
  if (is_sentinel(e)) {
    used[0] = 0xFFFFFFFFu;
    return;
  }
  for (uint32_t i = 0; i <= count; ++i) used[i] = 0;
  auto visit = [&](Addr c) {
    uint16_t f = dyn_file_number(c);
    if (f <= count) {  // the caller's map covers every number; others stay
      used[f] = 1;
      dyn_file_number(c) = uint16_t(map[f]);
    }
    if (replace) set_op(c, I_dynamic_retry);
  };
  Addr last = 0;  // with replace: the element now before the next one
  auto relink = [&](Addr x) {
    if (last == 0) {
      clause_code(pred_ref) = x;
    } else {
      word(last + dyn::NEXT) = x;
      word(x + dyn::PREV) = last;
    }
    last = x;
  };
  for (;;) {
    uint32_t next = word(e + dyn::NEXT);
    if (dyn_is_index(e)) {
      Addr c = word(e + dyn::FIRST_CLAUSE);
      if (c == e + 1) {
        // An empty index: nothing to renumber; dissolving drops it.
        if (replace) free_dyn_index(e);
        else last = e;
      } else {
        for (;;) {
          uint32_t cn = word(c + dyn::NEXT);
          visit(c);
          if (replace) relink(c);
          if (ends_chain(cn)) break;
          c = cn;
        }
        if (replace) free_dyn_index(e);
        else last = e;
      }
    } else {
      visit(e);
      if (replace) relink(e);
      else last = e;
    }
    if (ends_chain(next)) {
      if (replace) {
        if (last == 0) {
          clause_code(pred_ref) = chain_sentinels.no_clauses_code;
        } else {
          word(last + dyn::NEXT) = next;
          Addr f = clause_code(pred_ref);
          word(f + dyn::PREV) = last;
          if (f == last) set_op(f, I_dynamic_enter);
        }
      }
      break;
    }
    e = next;
  }
  uint32_t k = 0;
  for (uint32_t f = 1; f <= count; ++f)
    if (used[f]) used[k++] = map[f];
  used[k] = 0xFFFFFFFFu;
}

}  // namespace vr

using namespace vr;

extern "C" {
uint32_t V9002669(int32_t end, uint32_t pred_ref, int32_t* status) {
  return p_dyn_indexing_status(end, pred_ref, status);
}
uint32_t V9002666(int32_t end, uint32_t pred_ref, uint32_t clause) {
  return p_dyn_attach_to_proc_while_critical(end, pred_ref, clause);
}
uint32_t V9002667(int32_t end, uint32_t pred_ref, uint32_t clause) {
  return p_dyn_attach_to_procedure(end, pred_ref, clause);
}
void V9002668(int32_t mode, uint32_t first, uint32_t pred_ref, uint32_t clause) {
  p_dyn_attacha_to_proc_nonindexed(mode, first, pred_ref, clause);
}
void V9002670(uint32_t element, uint32_t index) { p_dyn_remove_clause(element, index); }
void V9003073(uint32_t pred_ref, uint32_t clause) { p_dyn_push_front(pred_ref, clause); }
void V9003074(uint32_t element) { p_dyn_pop_element(element); }
void V9002684(int32_t first, uint32_t pred_ref, int32_t file, uint32_t* index, uint32_t* clause) {
  p_get_dynclause_byfile(first, pred_ref, file, index, clause);
}
}
