// Whether a term is cyclic: a depth-first walk that colours each compound
// term grey while its arguments are walked and black afterwards; meeting a
// grey compound again is a cycle. The walk keeps its path on a work list.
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

}  // namespace vr
