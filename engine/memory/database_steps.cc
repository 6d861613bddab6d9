// The common cases of the kernel's database predicates in one engine call
// each (src/kernel/database.pl, records.pl): asserting a fact, finding the
// procedure a retract of a fact works on, killing a clause with the
// reclamation check, erasing by reference, recording a term, and a clause's
// registered reference (also of the clause a call has just taken). Each call answers 0 when its case does not apply
// (a rule, a qualifier that is not an atom, an import to follow, a
// procedure that is not yet dynamic, a stale reference ...); the kernel
// then takes its Prolog path, which does the same work step by step and
// raises the errors. A call that answers 0 has changed nothing the Prolog
// path would not change in the same way.
#include <cstdint>

#include "control/engine_cells.h"
#include "machine/dynamic_select.h"
#include "machine/term_walk.h"
#include "memory/alloc.h"
#include "memory/atoms.h"
#include "memory/dbrefs.h"
#include "memory/dynamic_clauses.h"
#include "memory/stack_area.h"
#include "memory/well_known_atoms.h"
#include "control/regions.h"
#include "memory/procs.h"
#include "memory/pseudo_cells.h"
#include "vr/symbol_table.h"
#include "vr/vr.h"

namespace vr {
namespace {

// The PSEUDO words of the kernel's reclamation (src/kernel/reclaim.pl).
constexpr PseudoWord KILLED_COUNT = PseudoWord(0x00c);
constexpr PseudoWord RECLAIM_FLAG = PseudoWord(0x014);
constexpr PseudoWord RECLAIM_SAVED_COUNT = PseudoWord(0x018);
// reclaim_if_due/0's step: a reclamation once this many kills wait.
constexpr uint32_t RECLAIM_STEP = 512;

// A clause term `Head :- true` (and a record's head 'Recorded'(G, T), G the
// most general term of the key's functor) laid in code space for the
// skeleton walks, which read any arena cell: nothing of it is on the
// Prolog stacks, so nothing here can move while a record is stored. G's
// arguments are unbound variables of the scratch area itself.
struct Scratch {
  Addr clause = 0;  // ':-'(Head, true)
  Addr record = 0;  // 'Recorded'(G, T)
  Addr key = 0;     // G: functor word and up to 255 variables
  AtomWord atom_true = 0;
  AtomWord atom_colon = 0;
  FunctorWord neck = 0;
  FunctorWord recorded = 0;
};

// The scratch terms, laid once for the process as the engine cell page is;
// the atoms are well-known ones, which no atom collection takes.
Scratch& scratch() {
  static Scratch s;
  if (s.clause == 0) {
    s.atom_true = well_known_atom(WellKnownAtom::TRUE_ATOM);
    s.atom_colon = well_known_atom(WellKnownAtom::COLON);
    s.neck = functor_word(well_known_atom(WellKnownAtom::NECK), 2);
    s.recorded = functor_word(well_known_atom(WellKnownAtom::RECORDED), 2);
    s.clause = raw_get_space(12);
    s.record = raw_get_space(12);
    s.key = raw_get_space(4 * (ARITY_MAX + 1));
  }
  return s;
}

// t without its module qualifiers; *module the innermost one (m when none).
// False for a qualifier that is not an atom.
bool strip_qualifiers(TermCell& t, AtomWord& module) {
  const Scratch& s = scratch();
  for (;;) {
    t = deref(t);
    if (!is_struct_ptr(t)) return true;
    Addr a = struct_address(t);
    if (word(a) != functor_word(s.atom_colon, 2)) return true;
    TermCell q = deref(word(a + 4));
    if (!has_tag_111(q) || is_functor_word(q) || is_box_header(q)) return false;
    module = q;
    t = word(a + 8);
  }
}

// The name and arity of a callable head, false for any other term.
bool head_key(TermCell h, AtomWord& name, uint32_t& arity) {
  if (is_list_ptr(h)) {
    name = ATOM_DOT;
    arity = 2;
    return true;
  }
  if (is_struct_ptr(h)) {
    FunctorWord f = word(struct_address(h));
    if (!is_functor_word(f)) return false;  // a box
    name = functor_name(f);
    arity = functor_arity(f);
    return true;
  }
  if (has_tag_111(h) && !is_box_header(h)) {
    name = h;
    arity = 0;
    return true;
  }
  return false;
}

// The fact's head and its procedure's pred_ref, when c (seen from module
// m) is a fact or `Head :- true` whose name resolves in its own module
// (resolve_import/4's quick answer) to a procedure that exists; 0 when any
// of that does not hold. With `create` the procedure is made when missing,
// as find_or_create_procedure/4 does. A head alone (`clause_form` false,
// retractall/1's argument) is never taken apart as Head :- Body.
Addr fact_procedure(TermCell c, AtomWord m, int create, TermCell* head, bool clause_form = true) {
  const Scratch& s = scratch();
  if (!strip_qualifiers(c, m)) return 0;
  TermCell h = c;
  if (clause_form && is_struct_ptr(c) && word(struct_address(c)) == s.neck) {
    if (deref(word(struct_address(c) + 8)) != s.atom_true) return 0;
    h = deref(word(struct_address(c) + 4));
    // A qualified head would qualify the body: the Prolog path stores that.
    if (is_struct_ptr(h) && word(struct_address(h)) == functor_word(s.atom_colon, 2)) return 0;
  }
  AtomWord name = 0;
  uint32_t arity = 0;
  if (!head_key(h, name, arity)) return 0;
  if (!import_tables_silent(name, m)) return 0;
  Addr record = find_proc(name, arity, m, create);
  if (record == 0) return 0;
  *head = h;
  return pred_ref_of(record);
}

// Stores `head :- true` as a new clause of the dynamic procedure at the
// front (end 0) or back (end 1); 0 when the term has no skeleton.
Addr store_fact(TermCell head, Addr pred_ref, int32_t end) {
  const Scratch& s = scratch();
  word(s.clause) = s.neck;
  word(s.clause + 4) = head;
  word(s.clause + 8) = s.atom_true;
  const uint16_t flags = proc_record(record_of(pred_ref)).flags;
  uint32_t bytes = 0;
  Addr clause = 0;
  TermCell t = make_struct_ptr(s.clause);
  if (skeleton_size(t, &bytes) == WalkOutcome::done) {
    Addr term_at = 0;
    clause = new_clause_record(bytes, (flags & PROC_MULTIFILE) ? 0 : -1, &term_at);
    store_sized_skeleton(t, term_at);
    V9002667(end, pred_ref, clause);
  }
  word(s.clause + 4) = s.atom_true;
  return clause;
}

// The procedure takes an asserted clause as it is: dynamic, and without
// the debugger's instrumentation to renew (prepare_for_assert/1).
bool ready_for_assert(Addr pred_ref) {
  const uint16_t flags = proc_record(record_of(pred_ref)).flags;
  return (flags & PROC_KIND_MASK) == PROC_KIND_DYNAMIC && !(flags & PROC_INSTRUMENTED);
}

// A registered reference of the clause, made at `out` (a term cell).
void reference_term(uint32_t out, Addr clause, Addr pred_ref) {
  uint32_t number = table_insert(clause, pred_ref, clause);
  V9002270(out, clause, number);
}

bool alive(Addr clause) {
  return int32_t(word(clause + dyn::DEATH)) > int32_t(engine_cells().db_generation);
}

}  // namespace

Addr assert_fact(uint32_t term_ref, AtomWord module, int32_t end, Addr* pred_ref) {
  TermCell head = 0;
  Addr p = fact_procedure(word(term_ref), module, 1, &head);
  if (p == 0 || !ready_for_assert(p)) return 0;
  *pred_ref = p;
  return store_fact(head, p, end);
}

Addr assert_fact_reference(uint32_t term_ref, AtomWord module, int32_t end, uint32_t out) {
  Addr p = 0;
  Addr clause = assert_fact(term_ref, module, end, &p);
  if (clause != 0) reference_term(out, clause, p);
  return clause;
}

Addr retract_fact_procedure(uint32_t term_ref, AtomWord module, uint32_t out, bool clause_form) {
  TermCell head = 0;
  Addr p = fact_procedure(word(term_ref), module, 0, &head, clause_form);
  if (p == 0 ||
      (proc_record(record_of(p)).flags & PROC_KIND_MASK) != PROC_KIND_DYNAMIC)
    return 0;
  word(out) = head;
  return p;
}

int32_t kill_clause_unchecked(Addr clause, Addr pred_ref) {
  return kill_dynamic_clause(clause, pred_ref, V9PSEUDO_ptr + KILLED_COUNT,
                             V9PSEUDO_ptr + PSEUDO_DEAD_DYNAMIC_CODE);
}

// reclaim_killed/0's walk and free in one call: the oldest generation each
// pending group's procedure is held at, then every killed clause no
// waiting call can see freed, the count lowered; the number freed.
uint32_t reclaim_pending_groups() {
  Addr count_word = V9PSEUDO_ptr + KILLED_COUNT;
  Addr groups_word = V9PSEUDO_ptr + PSEUDO_DEAD_DYNAMIC_CODE;
  if (word(groups_word) == 0) return 0;
  traverse_stack(word(groups_word));
  block_events();
  uint32_t groups = 0;
  uint32_t freed = reclaim_groups(groups_word, &groups);
  word(count_word) -= freed;
  unblock_events();
  return freed;
}

int32_t kill_clause_checked(Addr clause, Addr pred_ref) {
  Addr count_word = V9PSEUDO_ptr + KILLED_COUNT;
  Addr groups_word = V9PSEUDO_ptr + PSEUDO_DEAD_DYNAMIC_CODE;
  if (kill_and_reclaim_dynamic_clause(clause, pred_ref, count_word, groups_word) == 0) return 0;
  // reclaim_if_due/0 has work only when dead compiled code waits or the
  // killed clauses reached its step.
  if (pseudo_word(PSEUDO_DEAD_COMPILED_CODE) != 0) return 2;
  uint32_t due = RECLAIM_STEP;
  if (pseudo_word(RECLAIM_FLAG) != 0) due += pseudo_word(RECLAIM_SAVED_COUNT);
  return int32_t(word(count_word)) >= int32_t(due) ? 2 : 1;
}

int32_t erase_reference(uint32_t term_ref) {
  TermCell r = deref(word(term_ref));
  if (!is_struct_ptr(r) || word(struct_address(r)) != BOX_DBREF) return 0;
  Addr clause = word(struct_address(r) + 4);
  uint32_t number = word(struct_address(r) + 8);
  uint32_t owner = 0, value = 0;
  uint32_t n = table_lookup(clause, &owner, &value);
  if (n == 0 || n != number || !alive(clause)) return 0;
  return kill_clause_checked(clause, owner);
}

Addr record_term(uint32_t key_ref, uint32_t term_ref, int32_t end, uint32_t out) {
  const Scratch& s = scratch();
  TermCell k = deref(word(key_ref));
  TermCell g = k;
  if (is_ref(k) || is_list_ptr(k)) return 0;
  if (is_struct_ptr(k)) {
    FunctorWord f = word(struct_address(k));
    if (!is_functor_word(f)) return 0;  // a boxed number: the Prolog path
    const uint32_t n = functor_arity(f);
    word(s.key) = f;
    for (uint32_t i = 1; i <= n; ++i) word(s.key + 4 * i) = s.key + 4 * i;
    g = make_struct_ptr(s.key);
  }
  Addr p = pseudo_word(PSEUDO_RECORD_PROCEDURE);
  if (p == 0 || !ready_for_assert(p)) return 0;
  word(s.record) = s.recorded;
  word(s.record + 4) = g;
  word(s.record + 8) = deref(word(term_ref));
  Addr clause = store_fact(make_struct_ptr(s.record), p, end);
  word(s.record + 4) = s.atom_true;
  word(s.record + 8) = s.atom_true;
  if (clause != 0) reference_term(out, clause, p);
  return clause;
}

void clause_reference(Addr clause, Addr pred_ref, uint32_t out) {
  reference_term(out, clause, pred_ref);
}

// The clause whose stored term the dynamic-clause instruction copied last
// (running_clause/1).
Addr running_clause() { return engine_cells().db_running_clause - dyn::TERM; }

}  // namespace vr

extern "C" {
uint32_t V9003401(uint32_t term_ref, uint32_t module, int32_t end) {
  vr::Addr p = 0;
  return vr::assert_fact(term_ref, module, end, &p);
}
uint32_t V9003402(uint32_t term_ref, uint32_t module, int32_t end, uint32_t out) {
  return vr::assert_fact_reference(term_ref, module, end, out);
}
uint32_t V9003403(uint32_t term_ref, uint32_t module, uint32_t out) {
  return vr::retract_fact_procedure(term_ref, module, out, true);
}
int32_t V9003404(uint32_t clause, uint32_t pred_ref) { return vr::kill_clause_checked(clause, pred_ref); }
int32_t V9003405(uint32_t term_ref) { return vr::erase_reference(term_ref); }
uint32_t V9003406(uint32_t key_ref, uint32_t term_ref, int32_t end, uint32_t out) {
  return vr::record_term(key_ref, term_ref, end, out);
}
void V9003407(uint32_t clause, uint32_t pred_ref, uint32_t out) { vr::clause_reference(clause, pred_ref, out); }
int32_t V9003408(uint32_t pred_ref) { return vr::kill_clause_checked(vr::running_clause(), pred_ref); }
void V9003409(uint32_t pred_ref, uint32_t out) { vr::clause_reference(vr::running_clause(), pred_ref, out); }
uint32_t V9003410(uint32_t term_ref, uint32_t module, uint32_t out) {
  return vr::retract_fact_procedure(term_ref, module, out, false);
}
int32_t V9003411(uint32_t pred_ref) { return vr::kill_clause_unchecked(vr::running_clause(), pred_ref); }
uint32_t V9003412() { return vr::reclaim_pending_groups(); }
}
