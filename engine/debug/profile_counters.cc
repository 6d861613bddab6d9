// The call-count profiler's reset, freeing and report (profile_counters.h).
#include "debug/profile_counters.h"

#include "control/regions.h"
#include "memory/alloc.h"
#include "memory/procs.h"
#include "vr/symbol_table.h"
#include "vr/term.h"
#include "vr/vr.h"

namespace vr {
namespace {

// The system's own modules: their procedures are reported only when they
// are built-in predicates.
constexpr AtomWord FIRST_SYSTEM_MODULE = atom_word(ATOM_INDEX_SYSTEM_MODULE);
constexpr AtomWord LAST_SYSTEM_MODULE = 126;

Addr new_block(uint32_t capacity) {
  uint32_t bytes = profile_block_bytes(capacity);
  Addr block = raw_get_space(bytes);
  for (uint32_t off = 0; off < bytes; off += 4) word(block + off) = 0;
  return block;
}

void free_block(Addr block) { raw_free_space(profile_block_bytes(profile_capacity(block)), block); }

void clear_counts(Addr block) {
  ProfileBlockHeader& h = profile_header(block);
  h.base_calls = h.tries = h.retries = h.other_calls = 0;
  for (uint32_t i = 0; i < profile_capacity(block); ++i) {
    call_site_entry(block, i).other_count = 0;
    call_site_entry(block, i).calls = 0;
  }
}

// Whether the report shows the procedure: always for user modules; for the
// system's own modules only when _built_in_predicate(Name, Arity) succeeds.
bool reported(VR_pred_ref built_in, const ProcRecord& p) {
  if (p.module < FIRST_SYSTEM_MODULE || p.module > LAST_SYSTEM_MODULE) return true;
  if (built_in == 0 || int32_t(built_in) < 0) return false;
  return VR_query(built_in, functor_name(p.key), int(functor_arity(p.key))) == 0;
}

bool kept_by_type(int32_t type, const ProfileBlockHeader& h, uint32_t calls, uint32_t others) {
  switch (type) {
    case 1: return calls != 0;
    case 2: return others != 0;
    case 3: return h.tries != 0;
    case 4: return h.retries != 0;
    default: return true;
  }
}

}  // namespace

Addr profile_block_of(Addr record) { return proc_record(record).profile_block; }

void reset_profile_counters() {
  for (Addr r = first_proc_record(); r != PROC_CHAIN_END && r != 0; r = next_proc_record(r)) {
    if (Addr block = profile_block_of(r)) {
      CriticalRegion region;
      clear_counts(block);
    } else {
      Addr fresh = new_block(1);
      CriticalRegion region;
      proc_record(r).profile_block = fresh;
    }
  }
}

void free_profile_counters() {
  for (Addr r = first_proc_record(); r != PROC_CHAIN_END && r != 0; r = next_proc_record(r)) {
    Addr block = profile_block_of(r);
    if (block == 0) continue;
    CriticalRegion region;
    proc_record(r).profile_block = 0;
    free_block(block);
  }
}

int profile_report(int32_t type, uint32_t out) {
  VR_term list = VR_new_term_ref(), tail = VR_new_term_ref(), proc = VR_new_term_ref();
  VR_term callers = VR_new_term_ref(), entry = VR_new_term_ref();
  VR_term n[5];
  for (VR_term& t : n) t = VR_new_term_ref();
  VR_pred_ref built_in =
      VR_pred(VR_atom_from_string("_built_in_predicate"), 2, FIRST_SYSTEM_MODULE);
  VR_atom calledby = VR_atom_from_string("calledby");
  VR_atom proc_name = VR_atom_from_string("proc");
  VR_put_nil(list);
  for (Addr r = first_proc_record(); r != PROC_CHAIN_END && r != 0; r = next_proc_record(r)) {
    const ProcRecord& p = proc_record(r);
    Addr block = p.profile_block;
    if (block == 0) continue;
    const ProfileBlockHeader& h = profile_header(block);
    uint32_t calls = h.base_calls, others = h.other_calls;
    for (uint32_t i = 0; i < profile_capacity(block); ++i) {
      const CallSiteEntry& e = call_site_entry(block, i);
      if (e.calls == 0) continue;
      calls += e.calls;
      others += e.other_count;
    }
    if (!kept_by_type(type, h, calls, others) || !reported(built_in, p)) continue;
    VR_put_nil(callers);
    for (uint32_t i = 0; i < profile_capacity(block); ++i) {
      const CallSiteEntry& e = call_site_entry(block, i);
      if (e.calls == 0 || (type != 1 && e.other_count == 0)) continue;
      VR_put_integer(n[0], long(e.other_count));
      VR_put_integer(n[1], long(e.calls));
      VR_put_integer(n[2], long(e.caller));
      VR_put_integer(n[3], long(e.clause_number));
      VR_put_integer(n[4], long(e.call_number));
      VR_cons_functor(entry, calledby, 5, n[0], n[1], n[2], n[3], n[4]);
      VR_put_term(tail, callers);
      VR_cons_list(callers, entry, tail);
    }
    VR_put_integer(n[0], long(pred_ref_of(r)));
    VR_put_integer(n[1], long(calls));
    VR_put_integer(n[2], long(h.tries));
    VR_put_integer(n[3], long(h.retries));
    VR_put_integer(n[4], long(others));
    VR_cons_functor(proc, proc_name, 6, n[0], n[1], n[2], n[3], n[4], callers);
    VR_put_term(tail, list);
    VR_cons_list(list, proc, tail);
  }
  VR_put_term(out, list);
  return 0;
}

}  // namespace vr

extern "C" {
void V9002534(void) { vr::reset_profile_counters(); }
void V9002448(void) { vr::free_profile_counters(); }
int32_t V9002487(int32_t type, uint32_t out) { return vr::profile_report(type, out); }
// The profiling timer: this engine samples nothing, so the entries that
// would start and stop it do nothing and every time count stays 0.
void V9002974(int32_t, int32_t) {}
void V9002983(void) {}
}
