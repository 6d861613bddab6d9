// The ground test and variable numbering. Both walk the term in pre-order
// with the arguments still to visit on a work list; past
// WALK_CYCLE_CHECK_AFTER compound terms each compound is entered once only,
// which gives both their exact answer on cyclic terms too.
#include <unordered_set>
#include <vector>

#include "machine/term_walk.h"

namespace vr {
namespace {

// The argument cells of a compound term (none for an atomic one).
inline uint32_t arguments_of(TermCell w, Addr* args) {
  if (is_list_ptr(w)) {
    *args = list_address(w);
    return 2;
  }
  if (is_struct_ptr(w)) {
    FunctorWord f = word(struct_address(w));
    if (is_box_header(f)) return 0;
    *args = struct_address(w) + 4;
    return functor_arity(f);
  }
  return 0;
}

struct Cells {
  Addr next;
  uint32_t left;
};

// Pre-order walk: visit(cell_address_or_0, dereferenced word) returns false
// to stop the walk. Returns whether the walk went to the end.
template <class Visit>
bool walk_term(TermCell root, Visit visit) {
  std::vector<Cells> work;
  std::unordered_set<Addr> entered;
  uint32_t compounds = 0;
  TermCell w = root;
  for (;;) {
    w = deref(w);
    if (!visit(w)) return false;
    Addr args = 0;
    uint32_t n = arguments_of(w, &args);
    if (n > 0 && ++compounds > WALK_CYCLE_CHECK_AFTER && !entered.insert(args).second) n = 0;
    if (n > 0) {
      if (n > 1) work.push_back({args + 4, n - 1});
      w = word(args);
      continue;
    }
    if (work.empty()) return true;
    Cells& c = work.back();
    w = word(c.next);
    c.next += 4;
    if (--c.left == 0) work.pop_back();
  }
}

}  // namespace

bool term_is_ground(TermCell t) {
  return walk_term(t, [](TermCell w) { return !is_ref(w); });
}

void number_variables(EmulatorRun& run) {
  // A full trail renews the heap margin, which may move the stacks: the walk
  // then starts again from A1 (moved with the frame); the variables already
  // numbered are markers now and are passed over.
  for (;;) {
    bool margin_needed = false;
    walk_term(frame_word(run, frame::A1), [&](TermCell w) {
      if (!is_ref(w)) return true;
      int32_t n = small_int_value(frame_word(run, frame::A2));
      word(w) = variable_marker(uint32_t(n));
      Addr tr = frame_word(run, frame::TR) - 4;
      word(tr) = w;
      frame_word(run, frame::TR) = tr;
      frame_word(run, frame::A2) = make_small_int(n + 1);
      if (run.H + margin::HEAP > tr) {
        margin_needed = true;
        return false;
      }
      return true;
    });
    if (!margin_needed) return;
    heap_overflow(run, 18);
  }
}

}  // namespace vr
