// Marking: every cell of the collected segment reachable from a root gets
// its mark bit. Cells that must stay together when the heap slides down get
// a glue bit as well: the arguments of a structure (behind its functor
// word), the tail cell of a list pair and the payload of a box.
//
// The walk keeps its pending cells on an explicit work list and checks every
// pointer it follows: a pointer outside the segment, a reference to a functor
// word or box header, or a structure or pair that runs past its block's top
// or holds a functor word among its arguments is a leaf. Each cell's content
// is followed once, when the cell is first marked; a box's payload is never
// followed.
#include <vector>

#include "memory/heap_gc_state.h"

namespace vr::gc {
namespace {

struct Marker {
  std::vector<Addr> pending;  // marked cells whose content is still to be followed
  int64_t live = 0;

  void mark_cell(Addr a) {
    if (marked(a)) return;
    set_mark(a);
    ++live;
    pending.push_back(a);
  }

  // A run [first, first + 4n) in one block of the segment.
  static bool run_in_segment(Addr first, uint32_t n) {
    Addr last = first + 4 * (n - 1);
    return in_segment(first) && in_segment(last) && stack_block_of(first) == stack_block_of(last);
  }

  void follow(uint32_t w) {
    uint32_t t = w & 3;
    if (t == 3) return;
    Addr a = w & ~3u;
    if (!in_segment(a)) return;
    uint32_t c = word(a);
    if (t == TAG_REF) {
      if (functor_or_box(c)) return;
      mark_cell(a);
    } else if (t == TAG_LIST) {
      if (!run_in_segment(a, 2) || functor_or_box(c) || functor_or_box(word(a + 4))) return;
      set_glue(a + 4);
      mark_cell(a);
      mark_cell(a + 4);
    } else if (is_box_header(c)) {
      uint32_t n = box_words(c);
      if (n == 0 || !run_in_segment(a, n)) return;
      if (marked(a)) return;
      set_mark(a);
      live += n;
      for (uint32_t i = 1; i < n; ++i) {
        set_mark(a + 4 * i);
        set_glue(a + 4 * i);
      }
    } else if (is_functor_word(c)) {
      uint32_t n = functor_arity(c);
      if (!run_in_segment(a, n + 1)) return;
      for (uint32_t i = 1; i <= n; ++i)
        if (functor_or_box(word(a + 4 * i))) return;
      if (!marked(a)) {
        set_mark(a);
        ++live;
      }
      for (uint32_t i = 1; i <= n; ++i) {
        set_glue(a + 4 * i);
        mark_cell(a + 4 * i);
      }
    }
  }

  void drain() {
    while (!pending.empty()) {
      Addr a = pending.back();
      pending.pop_back();
      follow(word(a));
    }
  }
};

}  // namespace

int64_t mark_from_roots(const Roots& roots) {
  Marker m;
  for (Addr r : roots.words) {
    if (!root_fits(word(r))) continue;
    m.follow(word(r));
    m.drain();
  }
  for (Addr c : roots.unifier_cells) {
    m.follow(c);  // a reference to the cell
    m.drain();
  }
  return m.live;
}

}  // namespace vr::gc
