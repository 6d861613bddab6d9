// The term hash: stable across runs and atom-table layouts, since it sums
// only the term's structure, integers and the bytes of names. Pre-order,
// left to right; every atomic value and every compound (not a list cell)
// adds its part to h and then folds in the step key k, which grows by 7
// per step. The result is h's low 29 bits, as a small integer.
#include <vector>

#include "machine/term_walk.h"
#include "memory/atoms.h"

namespace vr {
namespace {

uint32_t name_sum(AtomWord a) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(atom_cstring(a));
  uint32_t n = atom_length(a), sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += s[i];
  return sum;
}

}  // namespace

WalkOutcome hash_term_value(TermCell t, int32_t* result) {
  struct Cells {
    Addr next;
    uint32_t left;
  };
  std::vector<Cells> work;
  uint32_t h = 0, k = 0, compounds = 0;
  TermCell w = t;
  for (;;) {
    w = deref(w);
    Addr args = 0;
    uint32_t n = 0;
    switch (tag_of(w)) {
      case TAG_REF:
        return WalkOutcome::unbound;
      case TAG_INT:
        h += uint32_t(small_int_value(w));
        k += 7;
        h ^= k;
        break;
      case TAG_ATOM:
        // Variable markers of numbered terms are no atoms: their word stands in.
        h += w >= 0x40000007u ? w : name_sum(w);
        k += 7;
        h ^= k;
        break;
      case TAG_LIST:
        args = list_address(w);
        n = 2;
        break;
      default: {
        Addr s = struct_address(w);
        FunctorWord f = word(s);
        if (is_box_header(f)) {
          for (uint32_t off = 4; off < box_bytes(f); off += 4) h += word(s + off);
        } else {
          h += name_sum(functor_name(f)) + 4 * functor_arity(f);
          args = s + 4;
          n = functor_arity(f);
        }
        k += 7;
        h ^= k;
        break;
      }
    }
    if (n > 0) {
      if (++compounds == WALK_CYCLE_CHECK_AFTER && term_is_cyclic(t)) return WalkOutcome::cyclic;
      if (n > 1) work.push_back({args + 4, n - 1});
      w = word(args);
      continue;
    }
    if (work.empty()) break;
    Cells& c = work.back();
    w = word(c.next);
    c.next += 4;
    if (--c.left == 0) work.pop_back();
  }
  *result = small_int_value(make_small_int(int32_t(h)));
  return WalkOutcome::done;
}

}  // namespace vr
