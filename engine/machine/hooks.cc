// The counted call forms' out-of-line work: the call-site counter in the
// callee's profile block and the diversion of a call to the call hook.
#include <cstddef>

#include "debug/profile_counters.h"
#include "machine/layout.h"
#include "machine/machine.h"
#include "vr/symbol_table.h"

namespace vr {
namespace {

// Offsets from a pred_ref (the address of the record's entry word).
constexpr int32_t FUNCTOR = int32_t(offsetof(ProcRecord, key)) - int32_t(PRED_REF_OFFSET);
constexpr uint32_t PROFILE_BLOCK = offsetof(ProcRecord, profile_block) - PRED_REF_OFFSET;
// ProfileBlock: six header words, then entries of eight words.
constexpr uint32_t PROFILE_MASK = 20;
constexpr uint32_t PROFILE_ENTRIES = 24;
constexpr uint32_t ENTRY_BYTES = 32;
constexpr uint32_t ENTRY_TICKS = 4;
constexpr uint32_t ENTRY_CALLS = 8;

TermCell integer_term(EmulatorRun& run, uint32_t v) {
  if (v <= uint32_t(SMALL_INT_MAX)) return make_small_int(int32_t(v));
  Addr box = run.H;
  word(box) = BOX_INTEGER;
  word(box + 4) = v;
  run.H += 8;
  return make_struct_ptr(box);
}

}  // namespace

void count_call_site(Addr pred_ref, Addr site) {
  engine_cells().call_site = site;
  Addr block = word(pred_ref + PROFILE_BLOCK);
  if (block == 0) return;
  uint32_t mask = word(block + PROFILE_MASK);
  uint32_t i = site & mask;
  for (uint32_t probes = 0; probes <= mask; ++probes, i = (i + 1) & mask) {
    Addr entry = block + PROFILE_ENTRIES + ENTRY_BYTES * i;
    if (word(entry) == site) {
      ++word(entry + ENTRY_CALLS);
      word(entry + ENTRY_TICKS) += take_profile_ticks();
      return;
    }
  }
}

void enter_call_hook(EmulatorRun& run) {
  EngineCellPage& c = engine_cells();
  Addr pred = run.acc;
  FunctorWord f = word(pred + FUNCTOR);
  unsigned arity = functor_arity(f);
  TermCell goal;
  if (arity == 0) {
    goal = functor_name(f);
  } else {
    Addr s = run.H;
    run.H += 4 * (arity + 1);
    word(s) = f;
    for (unsigned i = 1; i <= arity; ++i) {
      TermCell v = deref(frame_word(run, arg_slot(i)));
      if (is_ref(v) && v > run.H) {
        // An unbound local variable moves to the heap (a heap cell never refers to the local stack).
        Addr cell = s + 4 * i;
        word(cell) = cell;
        word(v) = cell;
        if (v < frame_word(run, frame::B)) {
          Addr tr = frame_word(run, frame::TR) - 4;
          word(tr) = v;
          frame_word(run, frame::TR) = tr;
        }
        continue;
      }
      word(s + 4 * i) = v;
    }
    goal = make_struct_ptr(s);
  }
  frame_word(run, frame::A1) = goal;
  frame_word(run, frame::A2) = integer_term(run, pred);
  frame_word(run, frame::A3) = integer_term(run, c.call_site - 2);
  frame_word(run, frame::B0) = frame_word(run, frame::B);
  if (run.H + margin::HEAP > frame_word(run, frame::TR)) heap_overflow(run, 1);
  run.acc = c.call_hook;
  run.P = word(c.call_hook);
}

}  // namespace vr
