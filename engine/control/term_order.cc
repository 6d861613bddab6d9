// The standard order of terms, for VR_compare: variables by age (address),
// then numbers by value (a float before an equal integer), then atoms by
// their text, then compound terms by arity, name and arguments left to right.
#include <cstring>
#include <utility>
#include <vector>

#include "machine/query_cells.h"
#include "memory/atoms.h"

namespace vr {
namespace {

enum Rank { RANK_VAR, RANK_NUMBER, RANK_DBREF, RANK_ATOM, RANK_COMPOUND };

Rank rank(TermCell w) {
  switch (tag_of(w)) {
    case TAG_REF:
      return RANK_VAR;
    case TAG_INT:
      return RANK_NUMBER;
    case TAG_ATOM:
      return RANK_ATOM;
    case TAG_LIST:
      return RANK_COMPOUND;
    default: {
      uint32_t h = word(struct_address(w));
      if (h == BOX_INTEGER || h == BOX_FLOAT) return RANK_NUMBER;
      return is_box_header(h) ? RANK_DBREF : RANK_COMPOUND;
    }
  }
}

double number_value(TermCell w, bool& is_float) {
  is_float = false;
  if (is_small_int(w)) return small_int_value(w);
  Addr b = struct_address(w);
  if (word(b) == BOX_INTEGER) return int32_t(word(b + 4));
  is_float = true;
  return load_double(b + 4);
}

int sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

}  // namespace

// The pairs still to compare live on a work list (arguments pushed last
// first, so the first argument is compared first): deeply nested terms do
// not recurse on the machine stack.
int compare_terms(TermCell a0, TermCell b0) {
  std::vector<std::pair<TermCell, TermCell>> pending{{a0, b0}};
  while (!pending.empty()) {
    TermCell a = deref(pending.back().first), b = deref(pending.back().second);
    pending.pop_back();
    if (a == b) continue;
    Rank ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
      case RANK_VAR:
        return a < b ? -1 : 1;
      case RANK_NUMBER: {
        bool fa, fb;
        double x = number_value(a, fa), y = number_value(b, fb);
        if (x != y) return x < y ? -1 : 1;
        if (fa != fb) return fa ? -1 : 1;
        break;
      }
      case RANK_DBREF: {
        Addr x = struct_address(a), y = struct_address(b);
        for (uint32_t off = 4; off < 12; off += 4)
          if (word(x + off) != word(y + off)) return word(x + off) < word(y + off) ? -1 : 1;
        break;
      }
      case RANK_ATOM:
        if (int c = sign(std::strcmp(atom_cstring(a), atom_cstring(b)))) return c;
        break;
      case RANK_COMPOUND: {
        FunctorWord fa = is_list_ptr(a) ? FUNCTOR_DOT_2 : word(struct_address(a));
        FunctorWord fb = is_list_ptr(b) ? FUNCTOR_DOT_2 : word(struct_address(b));
        if (functor_arity(fa) != functor_arity(fb))
          return functor_arity(fa) < functor_arity(fb) ? -1 : 1;
        if (functor_name(fa) != functor_name(fb))
          return sign(std::strcmp(atom_cstring(functor_name(fa)), atom_cstring(functor_name(fb))));
        Addr xa = is_list_ptr(a) ? list_address(a) : struct_address(a) + 4;
        Addr xb = is_list_ptr(b) ? list_address(b) : struct_address(b) + 4;
        for (uint32_t i = functor_arity(fa); i-- > 0;) pending.emplace_back(word(xa + 4 * i), word(xb + 4 * i));
        break;
      }
    }
  }
  return 0;
}

}  // namespace vr
