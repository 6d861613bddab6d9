// Result unifiers: a value that an instruction has just computed (an integer,
// a float, a constant or a box) unified with a term. Used by the arithmetic
// result forms, the foreign-result and query-export instructions. Bindings
// follow the machine's rule: a heap cell is trailed below HB, a local cell
// (above H) below B.
#include "machine/machine.h"

namespace vr {
namespace {

void bind_result(EmulatorRun& run, Addr cell, TermCell value) {
  word(cell) = value;
  bool trailed = cell <= run.H ? cell < frame_word(run, frame::HB) : cell < frame_word(run, frame::B);
  if (!trailed) return;
  Addr tr = frame_word(run, frame::TR) - 4;
  word(tr) = cell;
  frame_word(run, frame::TR) = tr;
}

bool boxes_equal(Addr x, Addr y) {
  uint32_t header = word(x);
  if (word(y) != header) return false;
  for (uint32_t off = 4; off < box_bytes(header); off += 4)
    if (word(x + off) != word(y + off)) return false;
  return true;
}

}  // namespace

bool unify_constant_result(EmulatorRun& run, TermCell constant, TermCell target) {
  TermCell t = deref(target);
  if (is_ref(t)) {
    bind_result(run, t, constant);
    return true;
  }
  return t == constant;  // a list or another word fails
}

bool unify_integer_result(EmulatorRun& run, int32_t value, TermCell target) {
  if (fits_small_int(value)) return unify_constant_result(run, make_small_int(value), target);
  TermCell t = deref(target);
  if (is_ref(t)) {
    Addr box = run.H;
    word(box) = BOX_INTEGER;
    word(box + 4) = uint32_t(value);
    run.H += 8;
    bind_result(run, t, make_struct_ptr(box));
    return true;
  }
  return is_struct_ptr(t) && word(struct_address(t)) == BOX_INTEGER &&
         word(struct_address(t) + 4) == uint32_t(value);
}

bool unify_float_result(EmulatorRun& run, double value, TermCell target) {
  TermCell t = deref(target);
  if (is_ref(t)) {
    Addr box = run.H;
    word(box) = BOX_FLOAT;
    store_double(box + 4, value);
    run.H += 12;
    bind_result(run, t, make_struct_ptr(box));
    return true;
  }
  // Compared by value: 0.0 equals -0.0, a NaN equals nothing.
  return is_struct_ptr(t) && word(struct_address(t)) == BOX_FLOAT && load_double(struct_address(t) + 4) == value;
}

bool unify_box_result(EmulatorRun& run, TermCell box, TermCell target) {
  TermCell t = deref(target);
  if (is_ref(t)) {
    bind_result(run, t, box);
    return true;
  }
  return is_struct_ptr(t) && boxes_equal(struct_address(box), struct_address(t));
}

bool unify_box_copy_result(EmulatorRun& run, TermCell box, TermCell target) {
  TermCell t = deref(target);
  if (is_ref(t)) {
    // The trailing decision is taken against H before the copy.
    Addr at = run.H;
    bind_result(run, t, make_struct_ptr(at));
    uint32_t bytes = box_bytes(word(struct_address(box)));
    for (uint32_t off = 0; off < bytes; off += 4) word(at + off) = word(struct_address(box) + off);
    run.H = at + bytes;
    return true;
  }
  return is_struct_ptr(t) && boxes_equal(struct_address(box), struct_address(t));
}

bool unify_atomic_result(EmulatorRun& run, TermCell value, TermCell target) {
  if (is_struct_ptr(value)) return unify_box_result(run, value, target);
  return unify_constant_result(run, value, target);
}

}  // namespace vr
