// Overflow dispatch and the stack planner: a service call (or a C routine)
// that runs out of global stack, trail, local stack, push-down list or term
// stack leaves an OverflowReason and calls handle_overflow(), which collects
// or expands the global region, expands the local region or grows the term
// stack. Expansions are sized by a timing model so that moving the stacks
// stays near planner_percentage percent of the computing time; when the heap
// has no blocks, blocks are taken from the other region (repartitioning), and
// when nothing helps the resource error "out of space" is raised.
#pragma once

#include <cstdint>

#include "memory/stack_area.h"

namespace vr {

// OverflowReason codes (0: an explicit collection, never handled here).
enum OverflowReasonCode : uint32_t {
  OVERFLOW_EXECUTE = 1,
  OVERFLOW_CHECK_HEAP = 2,
  OVERFLOW_FUNCTOR = 3,
  OVERFLOW_GET_SKELETON = 4,
  OVERFLOW_ERROR = 5,
  OVERFLOW_LOCAL = 6,
  OVERFLOW_PDL_UNIFY = 7,
  OVERFLOW_PDL_GET_SKELETON = 8,
  OVERFLOW_PDL_NUMBERVARS = 14,
  OVERFLOW_TRAIL_OUTER_UNIFY = 15,
  OVERFLOW_TRAIL_NUMBERVARS = 18,
  OVERFLOW_FOR_CODE = 19,
  OVERFLOW_TERM_CREATION = 20,
  OVERFLOW_TERM_STACK = 21,
  OVERFLOW_ENSURE_HEAP = 22,
  OVERFLOW_APPEND = 23,
  OVERFLOW_REASON_LAST = 23,
};

struct PlannerState {
  int32_t local_free;  // bytes free in the local region when last handled
  int32_t global_free;
  int32_t global_shifts;
  int32_t local_shifts;
  int32_t local_time;  // computing ms since the local region was last handled
  int32_t global_time;
  int32_t last_overflow_end;
  float shift_speed;  // bytes per ms; NOT_MEASURED until a shift moved memory
};
extern PlannerState planner;
constexpr float SPEED_NOT_MEASURED = 1e21f;

void handle_overflow();
void gc_or_expand_global(uint32_t reason, uint32_t need);
void expand_local(uint32_t reason);
void reset_memplan();
// Adds the new blocks of the last placement to the region of `kind`, shifts
// the stacks with `code` (a ShiftCode), measures the shifter and relinks.
void perform_shift(uint32_t reason, int32_t kind, int32_t code);
[[noreturn]] void out_of_space();
void stack_shifts(int32_t* global, int32_t* local);

// The measures of the saved tops: global in use (G), local in use (L).
int64_t global_in_use();
int64_t local_in_use();

// The PSEUDO settings the planner reads (defaults when no PSEUDO exists).
int32_t gc_off();
int32_t gc_margin();
int32_t planner_percentage();  // values below 1 read as 10

// Connects the stack areas to the rest of the engine: the overflow handler of
// event 9 and the allocator front end's stack services.
void install_stack_services();

}  // namespace vr

extern "C" {
void V9002972(int32_t* global, int32_t* local);  // stack_shifts
}
