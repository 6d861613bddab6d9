// The call-count profiler's reset, freeing and report (profile_counters.h).
#include "debug/profile_counters.h"

#include <signal.h>
#include <sys/time.h>

#include <atomic>

#include "control/regions.h"
#include "memory/alloc.h"
#include "memory/procs.h"
#include "vr/symbol_table.h"
#include "vr/term.h"
#include "vr/vr.h"

namespace vr {
namespace {

// The profiling timer: its signal handler only counts; the counted call
// forms hand the ticks that arrived since the last call to the callee's
// entry for the calling site (count_call_site), so that a procedure's ticks
// are the timer periods that ended while it was being entered from a site.
std::atomic<uint32_t> pending_ticks{0};
// Total since the last reset. The signal handler touches pending_ticks instead, so this needs no
// atomic access.
uint32_t counted_ticks = 0;
struct ProfileTimer {
  int which;  // the setitimer timer
  int signal;
};
// The profile signal numbers: 1 with_sigalrm, 2 with_sigvtalrm, 3 with_sigprof.
constexpr ProfileTimer kProfileTimers[] = {
    {ITIMER_REAL, SIGALRM}, {ITIMER_VIRTUAL, SIGVTALRM}, {ITIMER_PROF, SIGPROF}};
// Null while no timer runs; previous_action holds a saved action to restore only while this is
// set.
const ProfileTimer* running_timer = nullptr;
struct sigaction previous_action;

void on_profile_tick(int) { pending_ticks.fetch_add(1, std::memory_order_relaxed); }

// Splits the period because tv_usec must stay below one million: 1500000 becomes 1 second and
// 500000 microseconds. The first tick comes after one full period, and 0 disarms the timer.
void set_interval(int which, long microseconds) {
  itimerval value{};
  value.it_interval.tv_sec = microseconds / 1000000;
  value.it_interval.tv_usec = microseconds % 1000000;
  value.it_value = value.it_interval;
  setitimer(which, &value, nullptr);
}

// The system's own modules: their procedures are reported only when they
// are built-in predicates.
constexpr AtomWord FIRST_SYSTEM_MODULE = atom_word(ATOM_INDEX_SYSTEM_MODULE);
constexpr AtomWord LAST_SYSTEM_MODULE = 126;

// The zeroed mask already describes capacity 1, which is what reset_profile_counters asks for; a
// larger capacity would also need its mask stored.
Addr new_block(uint32_t capacity) {
  uint32_t bytes = profile_block_bytes(capacity);
  Addr block = raw_get_space(bytes);
  for (uint32_t off = 0; off < bytes; off += 4) word(block + off) = 0;
  return block;
}

// The size comes from the mask inside the block, so it is worked out before the space is released.
void free_block(Addr block) { raw_free_space(profile_block_bytes(profile_capacity(block)), block); }

// Leaves site, used and mask alone, so probes still find their entries after a reset.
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
  // Without a usable predicate reference, system procedures are left out instead of being queried.
  if (built_in == 0 || int32_t(built_in) < 0) return false;
  return VR_query(built_in, functor_name(p.key), int(functor_arity(p.key))) == 0;
}

// Takes the summed calls and others from profile_report, since the header holds just part of them;
// tries and retries live in the header alone.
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

uint32_t take_profile_ticks() {
  // A plain load spares the costlier exchange when no tick is waiting. A tick arriving between the
  // two is still taken by the exchange, and a later one waits for the next call.
  if (pending_ticks.load(std::memory_order_relaxed) == 0) return 0;
  uint32_t ticks = pending_ticks.exchange(0, std::memory_order_relaxed);
  counted_ticks += ticks;
  return ticks;
}

void start_profile_timer(int32_t interval, int32_t signal_number) {
  // Stopping comes before the argument checks, so an invalid interval or signal number still ends
  // a running timer. It also restores the earlier action first, so previous_action never saves
  // this profiler's own handler.
  stop_profile_timer();
  if (interval <= 0 || signal_number < 1 || signal_number > 3) return;
  const ProfileTimer& timer = kProfileTimers[signal_number - 1];
  struct sigaction action = {};
  action.sa_handler = on_profile_tick;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets many interrupted system calls resume instead of failing with EINTR at a tick.
  action.sa_flags = SA_RESTART;
  // The handler goes in before the timer is armed, because the default action of these signals
  // ends the process.
  if (sigaction(timer.signal, &action, &previous_action) != 0) return;
  running_timer = &timer;
  pending_ticks.store(0, std::memory_order_relaxed);
  set_interval(timer.which, interval);
}

void stop_profile_timer() {
  if (!running_timer) return;
  // The timer is disarmed before the old action returns, so that it raises no further signals for
  // that action to receive.
  set_interval(running_timer->which, 0);
  sigaction(running_timer->signal, &previous_action, nullptr);
  running_timer = nullptr;
  // Ticks no counted call has taken yet belong to the run's total only,
  // not to whatever is called after it.
  counted_ticks += pending_ticks.exchange(0, std::memory_order_relaxed);
}

void reset_profile_counters() {
  pending_ticks.store(0, std::memory_order_relaxed);
  counted_ticks = 0;
  // Both the end marker and 0 finish the walk over the procedure records.
  for (Addr r = first_proc_record(); r != PROC_CHAIN_END && r != 0; r = next_proc_record(r)) {
    if (Addr block = profile_block_of(r)) {
      CriticalRegion region;
      clear_counts(block);
    } else {
      // The block is allocated and zeroed before the critical region opens, so the region covers
      // just the pointer store and the record never points at a half-made block.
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
    // The record lets go of the block before it is freed. Moving on to the next record uses the
    // record, not the block, so the walk can continue.
    proc_record(r).profile_block = 0;
    free_block(block);
  }
}

int profile_report(int32_t type, uint32_t out) {
  // The term references are made once and reused for every procedure, so their number does not
  // grow with the program.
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
    // Totals start from the header and add each called site: a base of 0 and sites with 3 and 4
    // calls give 7.
    uint32_t calls = h.base_calls, others = h.other_calls;
    for (uint32_t i = 0; i < profile_capacity(block); ++i) {
      const CallSiteEntry& e = call_site_entry(block, i);
      if (e.calls == 0) continue;
      calls += e.calls;
      others += e.other_count;
    }
    if (!kept_by_type(type, h, calls, others) || !reported(built_in, p)) continue;
    // Starts each procedure with an empty caller list; otherwise it would inherit the callers of
    // the one before.
    VR_put_nil(callers);
    for (uint32_t i = 0; i < profile_capacity(block); ++i) {
      const CallSiteEntry& e = call_site_entry(block, i);
      // For types other than 1, a site with calls but no ticks is left out of the caller list,
      // though its calls stay in the total. A site with 5 calls and 0 ticks adds 5 to Calls and no
      // calledby term.
      if (e.calls == 0 || (type != 1 && e.other_count == 0)) continue;
      VR_put_integer(n[0], long(e.other_count));
      VR_put_integer(n[1], long(e.calls));
      VR_put_integer(n[2], long(e.caller));
      VR_put_integer(n[3], long(e.clause_number));
      VR_put_integer(n[4], long(e.call_number));
      VR_cons_functor(entry, calledby, 5, n[0], n[1], n[2], n[3], n[4]);
      // The old list is kept in tail because callers is overwritten by the new cell. Adding at the
      // front puts the callers in reverse slot order.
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
    // Procedures are added at the front too, so the list runs opposite to the record chain.
    VR_cons_list(list, proc, tail);
  }
  VR_put_term(out, list);
  // Ticks still pending are not included; they join the total when a counted call takes them or
  // the timer stops.
  return int(counted_ticks);
}

}  // namespace vr

extern "C" {
// These C entry points pass their arguments on unchanged, leaving range checks to the functions
// they call.
void V9002534(void) { vr::reset_profile_counters(); }
void V9002448(void) { vr::free_profile_counters(); }
int32_t V9002487(int32_t type, uint32_t out) { return vr::profile_report(type, out); }
void V9002974(int32_t interval, int32_t signal) { vr::start_profile_timer(interval, signal); }
void V9002983(void) { vr::stop_profile_timer(); }
}
