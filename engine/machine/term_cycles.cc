// Whether a term is cyclic: a depth-first walk that colours each compound
// term grey while its arguments are walked and black afterwards; meeting a
// grey compound again is a cycle. The walk keeps its path on a work list.
// Also the services behind the kernel's cycle-safe list and term tests: the
// shape of a list (Brent's cycle finding along its tails) and a cycle test
// that first walks the term plainly, so that ordinary terms pay no table.
#include <unordered_map>
#include <vector>

#include "machine/term_walk.h"

namespace vr {

bool term_is_cyclic(TermCell t) {
  struct Frame {
    Addr self, args;
    uint32_t next, count;
  };
  std::unordered_map<Addr, bool> grey;  // present: met; true: still on the path
  std::vector<Frame> path;
  auto enter = [&](TermCell w) {
    w = deref(w);
    Addr self, args;
    uint32_t n;
    if (is_list_ptr(w)) {
      self = args = list_address(w);
      n = 2;
    } else if (is_struct_ptr(w)) {
      self = struct_address(w);
      FunctorWord f = word(self);
      if (is_box_header(f)) return false;
      args = self + 4;
      n = functor_arity(f);
    } else {
      return false;
    }
    auto [it, fresh] = grey.try_emplace(self, true);
    if (!fresh) return it->second;
    path.push_back({self, args, 0, n});
    return false;
  };
  if (enter(t)) return true;
  while (!path.empty()) {
    Frame& f = path.back();
    if (f.next == f.count) {
      grey[f.self] = false;
      path.pop_back();
      continue;
    }
    TermCell w = word(f.args + 4 * f.next++);
    if (enter(w)) return true;
  }
  return false;
}

namespace {

// The compound cells of w (its arguments and their count); false for any
// other term, a box included.
bool compound_args(TermCell w, Addr* args, uint32_t* count) {
  if (is_list_ptr(w)) {
    *args = list_address(w);
    *count = 2;
    return true;
  }
  if (!is_struct_ptr(w)) return false;
  Addr self = struct_address(w);
  FunctorWord f = word(self);
  if (is_box_header(f)) return false;
  *args = self + 4;
  *count = functor_arity(f);
  return true;
}

}  // namespace

ListShape list_shape(TermCell list, uint32_t* length) {
  // Brent: the tail saved at each power of two is compared, cell by cell,
  // with the tails walked since; a cyclic list meets it again within twice
  // the length of its cycle after entering it.
  TermCell t = deref(list);
  TermCell saved = 0;
  uint32_t n = 0, power = 1, steps = 0;
  while (is_list_ptr(t)) {
    if (t == saved) return ListShape::cyclic;
    if (++steps == power) {
      saved = t;
      power *= 2;
      steps = 0;
    }
    ++n;
    t = deref(word(list_address(t) + 4));
  }
  *length = n;
  if (is_ref(t)) return ListShape::partial;
  return t == ATOM_NIL ? ListShape::proper : ListShape::improper;
}

bool term_has_cycle(TermCell t) {
  // A plain walk ends on every acyclic term; past WALK_CYCLE_CHECK_AFTER
  // compounds (a cycle, or a large or much shared term) the exact test
  // decides. The arguments still to walk wait on the list.
  std::vector<TermCell> work{t};
  uint32_t compounds = 0;
  while (!work.empty()) {
    TermCell w = deref(work.back());
    work.pop_back();
    Addr args;
    uint32_t count;
    // The last argument is walked in the loop itself, so a long list or a
    // right-nested operator term keeps the work list short.
    while (compound_args(w, &args, &count)) {
      if (++compounds > WALK_CYCLE_CHECK_AFTER) return term_is_cyclic(t);
      for (uint32_t i = 0; i + 1 < count; ++i) work.push_back(word(args + 4 * i));
      w = deref(word(args + 4 * (count - 1)));
    }
  }
  return false;
}

}  // namespace vr

int32_t VR_list_shape(uint32_t list, int32_t* length) {
  uint32_t n = 0;
  vr::ListShape shape = vr::list_shape(list, &n);
  *length = int32_t(n);
  return int32_t(shape);
}

int32_t VR_term_has_cycle(uint32_t term) { return vr::term_has_cycle(term) ? 1 : 0; }
