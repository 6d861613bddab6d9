// Reading and writing the words of a choice point or hook frame named by a
// ChoicePointRef, for the Prolog code that works through a hook frame (the
// fallback procedure of inline built-ins, the debugger). Word i of a choice
// point is the word at B - 4i: 1 H, 2 TR, 3 the alternative, 4 the previous
// B, 5 CP, 6 E, 7 A1 and on.
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

// The choice point (its B) that ref names among the local blocks from the
// newest register block's back to the first; 0 for a stale or forged ref.
Addr choice_point_of(uint32_t ref);
// The address of word i of the choice point that ref names, or 0 when ref
// names no choice point among the local blocks from the newest register
// block's back to the first, or when word i lies outside its block.
Addr choice_point_word_address(uint32_t ref, int32_t i);
uint32_t choice_point_word(uint32_t ref, int32_t i);
// A new term reference holding the raw word i (0 when ref names nothing).
uint32_t choice_point_word_as_term(uint32_t ref, int32_t i);
// The writers replace the word and check, trail and tag nothing; a ref that
// names no choice point changes nothing.
void set_choice_point_word(uint32_t ref, int32_t i, uint32_t value);
void set_choice_point_word_from_term(uint32_t ref, int32_t i, uint32_t term);
// Words i and i - 1 := the double, its low word at the lower address.
void set_choice_point_double(uint32_t ref, int32_t i, double value);

}  // namespace vr

extern "C" {
uint32_t V9002649(uint32_t ref, int32_t i);               // p_choice_point_content
uint32_t V9002650(uint32_t ref, int32_t i);               // p_choice_point_integer
uint32_t V9002652(uint32_t ref, int32_t i);               // p_choice_point_term: a term reference
void V9002712(uint32_t ref, int32_t i, uint32_t atom);    // p_put_choice_point_atom
void V9002713(uint32_t ref, int32_t i, double value);     // p_put_choice_point_float
void V9002714(uint32_t ref, int32_t i, int32_t value);    // p_put_choice_point_integer
void V9002715(uint32_t ref, int32_t i, uint32_t term);    // p_put_choice_point_term
}
