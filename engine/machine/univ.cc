// The services behind =../2 and length/2: a term taken apart into its list,
// a term built from a list, and a list of fresh variables, each made in one
// service call. Each makes its cells first (which may run a collection) and
// only then reads its input again through a term reference, so nothing it
// holds can move while it fills them. A list the build does not take is
// left to the kernel, which gives =../2's error.
#include "control/term_stack.h"
#include "machine/term_walk.h"
#include "vr/vr.h"

using namespace vr;

namespace {

// Whether `w` (dereferenced) is a number: a small integer or a boxed
// integer or float.
bool is_number_cell(TermCell w) {
  if (is_small_int(w)) return true;
  if (!is_struct_ptr(w)) return false;
  TermCell h = word(struct_address(w));
  return h == BOX_INTEGER || h == BOX_FLOAT;
}

// Whether `w` (dereferenced) is an atom: functor words and box headers are
// never the value of a cell.
bool is_atom_cell(TermCell w) { return has_tag_111(w); }

}  // namespace

void VR_univ_list(uint32_t term, VR_term out) {
  TermCell t = deref(term);
  uint32_t arity = 0;
  if (is_list_ptr(t)) {
    arity = 2;
  } else if (is_struct_ptr(t) && !is_box_header(word(struct_address(t)))) {
    arity = functor_arity(word(struct_address(t)));
  }
  VR_term in = VR_new_term_ref();
  word(in) = t;
  // At most 256 cells of 8 bytes: one block of the heap's margin.
  Addr cells = c_heap_alloc(8 * (arity + 1));
  t = deref(word(in));
  for (uint32_t i = 0; i <= arity; ++i) word(cells + 8 * i + 4) = make_list_ptr(cells + 8 * (i + 1));
  word(cells + 8 * arity + 4) = ATOM_NIL;
  if (arity == 0) {
    word(cells) = t;
  } else if (is_list_ptr(t)) {
    word(cells) = ATOM_DOT;
    word(cells + 8) = word(list_address(t));
    word(cells + 16) = word(list_address(t) + 4);
  } else {
    Addr s = struct_address(t);
    word(cells) = functor_name(word(s));
    for (uint32_t i = 1; i <= arity; ++i) word(cells + 8 * i) = word(s + 4 * i);
  }
  word(out) = make_list_ptr(cells);
}

int32_t VR_univ_term(uint32_t list, VR_term out) {
  uint32_t n = 0;
  if (list_shape(list, &n) != ListShape::proper || n == 0) return 1;
  TermCell l = deref(list);
  TermCell name = deref(word(list_address(l)));
  uint32_t arity = n - 1;
  if (arity == 0) {
    if (!is_atom_cell(name) && !is_number_cell(name)) return 1;
    word(out) = name;
    return 0;
  }
  if (!is_atom_cell(name) || arity > ARITY_MAX) return 1;
  VR_term in = VR_new_term_ref();
  word(in) = l;
  bool dot = name == ATOM_DOT && arity == 2;
  Addr s = c_heap_alloc(dot ? 8 : 4 + 4 * arity);
  Addr args = dot ? s : s + 4;
  if (!dot) word(s) = functor_word(name, arity);
  // The elements' values: a variable among them is older than the new
  // structure, so its cells point down the heap.
  l = deref(word(list_address(deref(word(in))) + 4));
  for (uint32_t i = 0; i < arity; ++i, l = deref(word(list_address(l) + 4)))
    word(args + 4 * i) = deref(word(list_address(l)));
  word(out) = dot ? make_list_ptr(s) : make_struct_ptr(s);
  return 0;
}

int32_t VR_fresh_list(int32_t n, VR_term out) {
  if (n < 0) return 1;
  c_fresh_list(uint32_t(n), out);
  return 0;
}
