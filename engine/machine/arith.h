// The out-of-line parts of inline arithmetic: the float accumulators, the
// conversion of operands that are not small integers, float-to-integer
// conversion, the float comparisons with their rule for unordered pairs,
// and the description nodes that the report replay builds.
//
// The emulator's arithmetic handlers (handlers_arith.inc) keep the
// small-integer cases inline and call these for everything else. None of
// them touches the machine's registers: they read terms in the arena and
// push cells at an H handed in by reference.
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

struct EmulatorRun;

// The two float accumulators, F1 and F2. A run is in float mode only through
// the entry its instructions are dispatched by; these hold the values
// meanwhile. Hook frames save and restore both.
struct FloatAccumulators {
  double f1;
  double f2;
};
extern FloatAccumulators float_acc;

// Error codes of inline arithmetic, left in error_code as small integers.
enum ArithErrorCode : int32_t {
  ARITH_NOT_A_NUMBER = 6,    // unbound, atom, list, or a new variable
  ARITH_NOT_AN_INTEGER = 7,  // an integer-only instruction in float mode
  ARITH_ZERO_DIVISOR = 8,
  ARITH_INTEGER_OVERFLOW = 9,
  ARITH_NOT_EVALUABLE = 11,  // a compound term or a database reference
};

// What an operand that is not a small integer turned out to be.
enum OperandKind : int32_t {
  OPERAND_INTEGER,  // `value` holds it
  OPERAND_FLOAT,    // the float accumulators hold it (see below)
  OPERAND_NOT_A_NUMBER,
  OPERAND_NOT_EVALUABLE,
};
struct ArithOperand {
  OperandKind kind;
  int32_t value;
};

// A first operand (term as loaded, undereferenced): an integer, or a float
// put in F1.
ArithOperand convert_first_operand(TermCell t);
// A second operand in integer mode: an integer, or a float put in F2 with
// the first operand `first` converted into F1.
ArithOperand convert_second_operand(TermCell t, int32_t first);
// A second operand in float mode: any number converted into F2.
ArithOperand convert_float_operand(TermCell t);

// A double truncated toward zero to a 32-bit integer; NaN and values whose
// truncation lies outside the 32-bit range give -2147483648.
int32_t float_to_int32(double d);

// Float comparisons. A pair is decided by two facts, "below" and "equal";
// an unordered pair (a NaN operand) counts as both.
inline bool float_below(double a, double b) { return a < b || __builtin_isunordered(a, b); }
inline bool float_equal(double a, double b) { return a == b || __builtin_isunordered(a, b); }

// ---- report replay ----------------------------------------------------------

// Description nodes: the atom with index 2 as functor, with one argument
// (the culprit mark), two (a unary operation and its code) or three (a
// binary operation, an operation with an immediate, a comparison). Each is
// pushed at h; `operation` goes in as a small integer.
TermCell report_mark(Addr& h, TermCell t);
TermCell report_unary(Addr& h, TermCell t, int32_t operation);
TermCell report_binary(Addr& h, TermCell t1, TermCell t2, int32_t operation);
// A character input (get0, peek_char) standing for the first operand:
// '$anon'(Op, [], [], []), four arguments so that it is no operation node.
TermCell report_character_input(Addr& h, int32_t operation);
// The goal codes of the final node of a store run: a store (assign/2) and
// store_atom/2.
constexpr int32_t kReportAssign = 50;
constexpr int32_t kReportStoreAtom = 51;

// Where a result, comparison or store instruction goes when a hook frame is
// being left (hook_frame_active set): the machine state saved in the newest
// hook frame comes back, the frame is dropped and run.P is set for the way
// the frame's status word asks the run to go on (a HookResume, hook_frame.h).
int resume_hook_frame(EmulatorRun& run);

}  // namespace vr
