// The description nodes of the report replay of inline arithmetic (see arith.h).
#include <initializer_list>

#include "control/report.h"
#include "machine/arith.h"

namespace vr {
namespace {

// The functor of description nodes: the atom with index 2.
constexpr AtomWord REPORT_NODE_NAME = atom_word(2);

TermCell push_node(Addr& h, std::initializer_list<TermCell> args) {
  Addr s = h;
  word(s) = functor_word(REPORT_NODE_NAME, uint32_t(args.size()));
  uint32_t off = 4;
  for (TermCell a : args) {
    word(s + off) = a;
    off += 4;
  }
  h += off;
  return make_struct_ptr(s);
}

}  // namespace

TermCell report_mark(Addr& h, TermCell t) { return push_node(h, {t}); }

TermCell report_unary(Addr& h, TermCell t, int32_t operation) {
  return push_node(h, {t, make_small_int(operation)});
}

TermCell report_binary(Addr& h, TermCell t1, TermCell t2, int32_t operation) {
  return push_node(h, {t1, t2, make_small_int(operation)});
}

TermCell report_character_input(Addr& h, int32_t operation) {
  return push_node(h, {make_small_int(operation), ATOM_NIL, ATOM_NIL, ATOM_NIL});
}

}  // namespace vr
