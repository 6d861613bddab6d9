// The out-of-line work behind errors met by instructions: the error cells that
// an argument-error raiser fills before the goal goes to the error procedure,
// and the goal terms that the report forms of arithmetic build for the
// fallback procedure.
//
// The emulator calls these from its cold paths with its registers at hand
// (H and TR as arena addresses, passed by reference where a helper pushes
// cells or trail entries); they touch no other machine state.
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

// Codes that instructions leave in error_code (InlineErrorCode 1-5).
enum InlineErrorCode : int32_t {
  INLINE_INTEGER_EXPECTED = 1,  // integer and address conversions
  INLINE_NUMBER_EXPECTED = 2,   // single and double conversions
  INLINE_ATOM_EXPECTED = 3,     // atom and string conversions
  INLINE_BAD_ATOM_RESULT = 4,   // a foreign function returned an invalid atom
  INLINE_FOREIGN_RETURN = 5,    // the foreign call's register block was not the newest
};

// Argument register An lies at this byte offset minus 4n in the emulator
// frame; register operands of instructions are such offsets.
constexpr int32_t FRAME_ARGUMENT_BASE = 2052;

// The culprit of an argument error: the term in the accumulator, or when it
// is 0 the number n of the argument register that the instruction's
// register operand names, as a small integer.
TermCell argument_culprit(TermCell accumulator, int16_t register_operand);

// error_code := code and error_culprit := the culprit, as the argument-error
// raisers leave them for the error procedure.
void record_argument_error(int32_t code, TermCell accumulator, int16_t register_operand);

// ---- report goals of inline arithmetic ---------------------------------------

// The goal's functor: the atom with index 2, arity 3.
constexpr FunctorWord REPORT_GOAL_FUNCTOR = functor_word(atom_word(2), 3);
static_assert(REPORT_GOAL_FUNCTOR == 0x3000017);
constexpr uint32_t REPORT_GOAL_BYTES = 16;

// Operation codes of the goals' third argument.
constexpr int32_t REPORT_OPERATION_ARITHMETIC = 30;  // result, unify, discard, equality
constexpr int32_t REPORT_OPERATION_ATOM = 37;        // their atom forms

// Stores the goal (functor, first argument, rebuilt expression, operation
// code) at h, advances h by 16 bytes and returns a structure pointer to it.
TermCell build_report_goal(Addr& h, TermCell first, TermCell expression, int32_t operation);

// An integer operand as a term: a small integer when it fits in 29 bits,
// else an integer box pushed at h.
TermCell report_integer(Addr& h, int32_t value);

// A copy at h of the float box at `box` (header and both words of the double).
TermCell report_float_copy(Addr& h, Addr box);

// A new unbound cell pushed at h.
TermCell push_unbound(Addr& h);

// Globalising a word: dereference it; an unbound variable above h (on the
// local stack) is bound to a new unbound cell pushed at h and its address is
// pushed on the trail (tr grows downward), and the new cell is used;
// otherwise the dereferenced word is used.
TermCell globalise(TermCell w, Addr& h, Addr& tr);

}  // namespace vr
