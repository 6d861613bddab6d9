// What the stack areas, the planner and the shifter need of the abstract
// machine, engine control and the collector: the engine cells they read and
// rewrite (by arena address, since the cells live in the arena), and a few
// operations that other parts own. The machine and engine control fill these
// in when they start; a cell left 0 is absent (nothing to read or relocate),
// an operation left null does nothing.
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

struct StackMachineLinks {
  // Cells (arena addresses of 32-bit words).
  Addr register_block_ptr;  // just past the newest register block
  Addr overflow_reason;     // the OverflowReason of a service call
  Addr saved_base;          // service call: push-down-list top of routines that keep one
  Addr saved_hb;            // service call: HB
  Addr saved_acc;           // service call: the accumulator
  Addr saved_acc2;          // service call: the second accumulator
  Addr query_frame;         // the current query frame pointer
  Addr query_chain;         // head of the query-frame chain
  Addr open_query;          // innermost open query (records chain through word 2)
  Addr term_stack_first;    // names the first 1 KB term-stack block
  Addr term_stack_top;      // the next free term-stack cell (V9000043)

  // Operations.
  // The heap garbage collector; returns the bytes it collected.
  uint32_t (*heap_gc)(uint32_t reason);
  // Fills the dead part of a push-down list between `bottom` and `top` with
  // words the collector ignores (before a shift during get_skeleton).
  void (*gc_fill_dead_pdl)(Addr top, Addr bottom);
  void (*term_stack_grow)();   // adds a 1 KB term-stack block (reason 21)
  void (*term_stack_reset)();  // frees term-stack blocks above the top (trimming)
  // CPU milliseconds of the process; the default reads the user CPU time.
  int32_t (*cpu_time_ms)();
};

// The current links; all absent until set.
const StackMachineLinks& stack_machine();
void set_stack_machine_links(const StackMachineLinks& links);

// The OverflowReason cell (a cell of the stack areas' own while the machine
// has not linked its cell).
uint32_t& overflow_reason();

// The register-block pointer (0 when the machine has not linked its cell).
Addr register_block_pointer();

int32_t cpu_time_ms();

// The instruction number of the opcode at a code address (-1 when none).
int instruction_at(Addr code);

}  // namespace vr
