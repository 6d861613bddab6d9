// Questions about a choice point named by a ChoicePointRef that the
// debugger asks: the procedure it will resume, and the nearest older choice
// point of the same clause whose environment encloses its own.
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

// The pred_ref of the procedure the choice point resumes, or 0 (a return
// to C, or a ref that names nothing).
Addr choice_point_proc(uint32_t ref);
// The nearest older choice point (its B) whose alternative equals b's, or 0.
Addr older_same_alternative(Addr b);
// e's previous environment, or 0 for the base environment.
Addr parent_environment(Addr e);
// The ChoicePointRef of the nearest older choice point of the same clause
// whose environment is the choice point's own or an ancestor of it, above
// the innermost top level's; 0 when there is none.
uint32_t ancestor_cp(uint32_t ref);

}  // namespace vr

extern "C" {
uint32_t V9002651(int32_t ref);  // p_choice_point_proc
int32_t V9002203(int32_t ref);   // ancestor_cp
}
