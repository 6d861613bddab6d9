// Argument-error cells and report goals (see instruction_errors.h).
#include "control/instruction_errors.h"

#include "control/errors.h"

namespace vr {

// Builds the cells and terms that describe a failed instruction, taking new arena space by
// advancing the caller's h. Each pointer returned refers to the old h, so the caller must carry on
// with the updated value.
TermCell argument_culprit(TermCell accumulator, int16_t register_operand) {
  if (accumulator != 0) return accumulator;
  // Operands fall by 4 as register numbers rise: 2048 gives (2052 - 2048) / 4 = 1, and 2044 gives
  // 2.
  return make_small_int((FRAME_ARGUMENT_BASE - register_operand) / 4);
}

void record_argument_error(int32_t code, TermCell accumulator, int16_t register_operand) {
  error_code = make_small_int(code);
  error_culprit = argument_culprit(accumulator, register_operand);
}

TermCell build_report_goal(Addr& h, TermCell first, TermCell expression, int32_t operation) {
  Addr goal = h;
  word(goal) = REPORT_GOAL_FUNCTOR;
  word(goal + 4) = first;
  word(goal + 8) = expression;
  word(goal + 12) = make_small_int(operation);
  h += REPORT_GOAL_BYTES;
  return make_struct_ptr(goal);
}

TermCell report_integer(Addr& h, int32_t value) {
  if (fits_small_int(value)) return make_small_int(value);
  Addr box = h;
  word(box) = BOX_INTEGER;
  word(box + 4) = static_cast<uint32_t>(value);
  h += box_bytes(BOX_INTEGER);
  return make_struct_ptr(box);
}

TermCell report_float_copy(Addr& h, Addr box) {
  Addr copy = h;
  for (uint32_t offset = 0; offset < box_bytes(BOX_FLOAT); offset += 4)
    word(copy + offset) = word(box + offset);
  h += box_bytes(BOX_FLOAT);
  return make_struct_ptr(copy);
}

TermCell push_unbound(Addr& h) {
  Addr cell = h;
  word(cell) = cell;
  h += 4;
  return cell;
}

TermCell globalise(TermCell w, Addr& h, Addr& tr) {
  TermCell d = deref(w);
  if (!is_ref(d) || d <= h) return d;
  TermCell cell = push_unbound(h);
  word(d) = cell;
  // The trail grows downward, so tr moves first and then points at the newest entry. That entry
  // holds the address of the bound variable, so that backtracking can make it unbound again.
  tr -= 4;
  word(tr) = d;
  return cell;
}

}  // namespace vr
