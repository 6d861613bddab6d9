// Index selection replay: which clauses a first-argument index selected for
// a call, looked up again from the first argument saved in the call's
// choice point exactly as the switch instructions look it up. For the
// debugger's Head port and retry.
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

// Results of static_switch_select besides a clause number.
constexpr int32_t SWITCH_NOTHING_LAST = -1;  // nothing selected; the block ends the chain
constexpr int32_t SWITCH_NOT_SINGLE = -2;    // mode 1: the selection is not one clause

// `block` is a SwitchBlock of the static procedure pred_ref, `ref` the
// ChoicePointRef of the call's choice point: the number of the first clause
// the switch selects (try labels, plain or profiled, stand for several).
int32_t static_switch_select(Addr block, Addr pred_ref, uint32_t ref, int32_t mode);
// `index` the code address of a DynIndex: 2 with *out the first selected
// clause, or 1 with *out the index's next word when nothing is selected.
int32_t dynamic_index_select(Addr index, uint32_t ref, uint32_t* out);

}  // namespace vr

extern "C" {
int32_t V9002325(uint32_t block, uint32_t pred_ref, int32_t ref, int32_t mode);  // do_indexing
int32_t V9002324(uint32_t index, int32_t ref, uint32_t* out);                    // do_dynamic_indexing
}
