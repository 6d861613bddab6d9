// The sorts of the standard order behind sort/2, msort/2 and keysort/2: one
// service call counts and checks the list, makes the result's list cells,
// sorts the elements on the host with a stable merge sort and fills the
// cells in order. sort/2 then drops each element identical to the one kept
// before it. A list the service does not take (partial, improper, cyclic,
// or for keysort/2 an element that is not a bound Key-Value pair) is left
// to the kernel, which raises the error the built-in gives.
#include <algorithm>
#include <vector>

#include "control/term_stack.h"
#include "machine/term_walk.h"
#include "vr/vr.h"

namespace vr {
namespace {

enum SortKind : int32_t { SORT_UNIQUE = 0, SORT_STABLE = 1, SORT_KEYS = 2 };

// The first element of a list cell, and the rest of the list.
inline TermCell head_of(TermCell list) { return deref(word(list_address(list))); }
inline TermCell tail_of(TermCell list) { return deref(word(list_address(list) + 4)); }

// Whether `e` is a pair (a structure -/2); its key in *key.
inline bool pair_key(TermCell e, FunctorWord minus2, TermCell* key) {
  if (!is_struct_ptr(e) || word(struct_address(e)) != minus2) return false;
  *key = deref(word(struct_address(e) + 4));
  return true;
}

struct Entry {
  TermCell key;    // what is compared: the element, or the pair's key
  TermCell value;  // the element
};

}  // namespace
}  // namespace vr

using namespace vr;

int32_t VR_sort_list(uint32_t list, int32_t kind, VR_term out) {
  uint32_t n = 0;
  if (list_shape(list, &n) != ListShape::proper) return 1;
  FunctorWord minus2 = 0;
  if (kind == SORT_KEYS) {
    minus2 = functor_word(VR_atom_from_string("-"), 2);
    TermCell key;
    for (TermCell l = deref(list); is_list_ptr(l); l = tail_of(l))
      if (!pair_key(head_of(l), minus2, &key)) return 1;
  }
  if (n <= 1) {
    word(out) = list;
    return 0;
  }
  // The result's cells first: making them may run a collection, which
  // moves the input list with its term reference.
  VR_term in = VR_new_term_ref();
  word(in) = list;
  c_fresh_list(n, out);

  // Scratch kept from call to call (no call runs Prolog in between), let go
  // after a long list.
  static std::vector<Entry> entries;
  entries.clear();
  entries.reserve(n);
  for (TermCell l = deref(word(in)); is_list_ptr(l); l = tail_of(l)) {
    TermCell e = head_of(l), key = e;
    if (kind == SORT_KEYS) pair_key(e, minus2, &key);
    entries.push_back({key, e});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return compare_terms(a.key, b.key) < 0; });

  // The cells are newer than every choice point: they are written without
  // trailing. sort/2 ends its list at the last element kept.
  TermCell cell = word(out);
  Addr last = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (kind == SORT_UNIQUE && last && compare_terms(word(last), entries[i].value) == 0) continue;
    last = list_address(cell);
    word(last) = entries[i].value;
    cell = word(last + 4);
  }
  word(last + 4) = ATOM_NIL;
  if (entries.capacity() > (1u << 20)) std::vector<Entry>().swap(entries);
  return 0;
}
