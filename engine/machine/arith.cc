// Operand conversion of inline arithmetic: what a load does with a term that
// is not a small integer. Integer boxes give their 32-bit value, float boxes
// their double (into the float accumulators), and everything else one of the
// two error kinds: not a number (unbound, atom, list) or not evaluable
// inline (a compound term, a database reference).
#include "machine/arith.h"

namespace vr {

FloatAccumulators float_acc = {0.0, 0.0};

namespace {

// A number found behind a term, or the error kind. `d` receives a float.
ArithOperand classify(TermCell t, double& d) {
  t = deref(t);
  switch (t & 3) {
    case TAG_REF:
    case TAG_LIST:
      return {OPERAND_NOT_A_NUMBER, 0};
    case TAG_STRUCT: {
      Addr s = struct_address(t);
      uint32_t header = word(s);
      if (header == BOX_INTEGER) return {OPERAND_INTEGER, int32_t(word(s + 4))};
      if (header == BOX_FLOAT) {
        d = load_double(s + 4);
        return {OPERAND_FLOAT, 0};
      }
      return {OPERAND_NOT_EVALUABLE, 0};
    }
    default:
      if (is_small_int(t)) return {OPERAND_INTEGER, small_int_value(t)};
      return {OPERAND_NOT_A_NUMBER, 0};  // an atom
  }
}

}  // namespace

ArithOperand convert_first_operand(TermCell t) {
  double d = 0;
  ArithOperand o = classify(t, d);
  if (o.kind == OPERAND_FLOAT) float_acc.f1 = d;
  return o;
}

ArithOperand convert_second_operand(TermCell t, int32_t first) {
  double d = 0;
  ArithOperand o = classify(t, d);
  if (o.kind == OPERAND_FLOAT) {
    float_acc.f1 = double(first);
    float_acc.f2 = d;
  }
  return o;
}

ArithOperand convert_float_operand(TermCell t) {
  double d = 0;
  ArithOperand o = classify(t, d);
  if (o.kind == OPERAND_INTEGER) {
    float_acc.f2 = double(o.value);
    o.kind = OPERAND_FLOAT;
  } else if (o.kind == OPERAND_FLOAT) {
    float_acc.f2 = d;
  }
  return o;
}

}  // namespace vr
