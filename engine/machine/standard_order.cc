// The standard order of terms: one comparison for the compare instruction
// and for VR_compare. Pairs of arguments still to compare wait on a work
// list (the first argument pair is compared first, the last pair of a
// compound without a frame), so deep terms do not grow the machine stack.
//
// Rational trees: past WALK_CYCLE_CHECK_AFTER compound pairs, each pair of
// argument vectors entered is remembered and a pair met again is taken as
// equal (it is being compared already, or has been); the walk then ends,
// and the order stays antisymmetric because both directions walk the same
// positions.
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "machine/term_walk.h"
#include "memory/atoms.h"

namespace vr {
namespace {

enum Rank { RANK_VAR, RANK_DBREF, RANK_NUMBER, RANK_ATOM, RANK_COMPOUND };

Rank rank(TermCell w) {
  switch (tag_of(w)) {
    case TAG_REF: return RANK_VAR;
    case TAG_INT: return RANK_NUMBER;
    case TAG_ATOM: return RANK_ATOM;
    case TAG_LIST: return RANK_COMPOUND;
    default: {
      uint32_t h = word(struct_address(w));
      if (!is_box_header(h)) return RANK_COMPOUND;
      return h == BOX_INTEGER || h == BOX_FLOAT ? RANK_NUMBER : RANK_DBREF;
    }
  }
}

int compare_numbers(TermCell a, TermCell b) {
  auto value = [](TermCell w, bool& is_float, int32_t& i) -> double {
    is_float = false;
    if (is_small_int(w)) return i = small_int_value(w);
    Addr box = struct_address(w);
    if (word(box) == BOX_INTEGER) return i = int32_t(word(box + 4));
    is_float = true;
    return load_double(box + 4);
  };
  bool fa, fb;
  int32_t ia = 0, ib = 0;
  double x = value(a, fa, ia), y = value(b, fb, ib);
  if (!fa && !fb) return ia < ib ? -1 : ia > ib ? 1 : 0;
  bool na = fa && std::isnan(x), nb = fb && std::isnan(y);
  if (na || nb) return na && nb ? 0 : na ? -1 : 1;
  if (x != y) return x < y ? -1 : 1;
  if (fa == fb) return 0;
  return fa ? 1 : -1;  // an integer before an equal float
}

// Names byte by byte, unsigned; the end of a name counts as a 0 byte, and
// of two names equal so far the shorter comes first.
int compare_names(AtomWord a, AtomWord b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(atom_cstring(a));
  const unsigned char* y = reinterpret_cast<const unsigned char*>(atom_cstring(b));
  uint32_t lx = atom_length(a), ly = atom_length(b);
  uint32_t n = lx > ly ? lx : ly;
  for (uint32_t i = 0; i < n; ++i) {
    int cx = i < lx ? x[i] : 0, cy = i < ly ? y[i] : 0;
    if (cx != cy) return cx - cy;
  }
  return lx == ly ? 0 : lx < ly ? -1 : 1;
}

struct Pending {
  Addr xa, xb;
  uint32_t left;
};

struct PairHash {
  size_t operator()(uint64_t k) const { return size_t((k * 0x9E3779B97F4A7C15ull) >> 17); }
};

}  // namespace

int compare_terms(TermCell a0, TermCell b0) {
  std::vector<Pending> pending;
  std::unordered_set<uint64_t, PairHash> met;
  uint32_t compound_pairs = 0;
  TermCell a = a0, b = b0;
  for (;;) {
    a = deref(a);
    b = deref(b);
    if (a != b) {
      Rank ra = rank(a), rb = rank(b);
      if (ra != rb) return ra < rb ? -1 : 1;
      switch (ra) {
        case RANK_VAR:
          return a < b ? -1 : 1;
        case RANK_DBREF: {
          Addr x = struct_address(a), y = struct_address(b);
          for (uint32_t off : {8u, 4u}) {
            int32_t u = int32_t(word(x + off)), v = int32_t(word(y + off));
            if (u != v) return u < v ? -1 : 1;
          }
          break;
        }
        case RANK_NUMBER:
          if (int c = compare_numbers(a, b)) return c;
          break;
        case RANK_ATOM:
          if (int c = compare_names(a, b)) return c;
          break;
        case RANK_COMPOUND: {
          FunctorWord fa = is_list_ptr(a) ? FUNCTOR_DOT_2 : word(struct_address(a));
          FunctorWord fb = is_list_ptr(b) ? FUNCTOR_DOT_2 : word(struct_address(b));
          if (fa != fb) {
            int d = int(functor_arity(fa)) - int(functor_arity(fb));
            if (d) return d;
            return compare_names(functor_name(fa), functor_name(fb));
          }
          Addr xa = is_list_ptr(a) ? list_address(a) : struct_address(a) + 4;
          Addr xb = is_list_ptr(b) ? list_address(b) : struct_address(b) + 4;
          uint32_t n = functor_arity(fa);
          bool enter = true;
          if (++compound_pairs > WALK_CYCLE_CHECK_AFTER) [[unlikely]]
            enter = met.insert(uint64_t(xa) << 32 | xb).second;
          if (enter && n > 0) {
            if (n > 1) pending.push_back({xa + 4, xb + 4, n - 1});
            a = word(xa);
            b = word(xb);
            continue;
          }
          break;
        }
      }
    }
    // The pair is equal: the next pair waiting, if any.
    if (pending.empty()) return 0;
    Pending& p = pending.back();
    a = word(p.xa);
    b = word(p.xb);
    p.xa += 4;
    p.xb += 4;
    if (--p.left == 0) pending.pop_back();
  }
}

}  // namespace vr
