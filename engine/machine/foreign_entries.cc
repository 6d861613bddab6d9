// Out-of-line work of the foreign-call instructions: the term-stack room of
// reserve_term_refs, the call of the C function with the check that it
// closed its queries, and atoms made from C text for the result
// instructions.
#include <cstring>

#include "control/engine_state.h"
#include "control/foreign_libraries.h"
#include "control/report.h"
#include "control/term_stack.h"
#include "control/toplevel.h"
#include "machine/foreign_cells.h"
#include "machine/instruction_set.h"
#include "memory/alloc.h"
#include "memory/atoms.h"
#include "vr/instructions.h"

namespace vr {
namespace {

constexpr uint32_t TERM_BLOCK = 1024;

ForeignCallCells cells;


// The newest register block is a foreign or service call's block (a
// query's start and solution blocks have exit cells of their own).
bool is_foreign_call_block(Addr register_block_ptr) {
  return word(register_block_ptr - regblock::SIZE + regblock::ALT) ==
         static_cell_address(STATIC_FIRST_EXIT);
}

void pop_service_block(EmulatorRun& run) {
  pop_register_block(run);
  engine_state() = ENGINE_RUNNING_CODE;
}

}  // namespace

ForeignCallCells& foreign_cells() { return cells; }

ForeignResult foreign_result_kind(uint16_t next_opcode) {
  int n = instruction_of_opcode(next_opcode);
  auto in = [n](unsigned first) { return n >= int(first) && n <= int(first) + 4; };
  if (in(I_foreign_return_single_a1)) return ForeignResult::single;
  if (in(I_foreign_return_double_a1)) return ForeignResult::dbl;
  if (in(I_foreign_return_string_a1)) return ForeignResult::pointer;
  return ForeignResult::int32;
}

void foreign_term_room(uint32_t units) {
  // The top never rests on a block's end (it names the next free cell), so
  // a block holds 254 TermRefs of one call after its first.
  if (units > 254 * 256) fatal_error("A foreign call asks for more than 254 term references");
  EngineCellPage& page = engine_cells();
  if (page.term_stack_top == 0) init_term_stack();
  Addr t = page.term_stack_top;
  Addr b = t & ~(TERM_BLOCK - 1);
  if ((t - b) * 64 + units <= 0xFFFF) return;
  // A new block goes at the end of the chain, where the term stack's own
  // growth links after it (and the stacks' relocation walks it).
  if (word(b) == 0) term_stack_grow();
  // The skipped cells at this block's end now lie below the top, where
  // every cell must hold a term word.
  for (Addr c = t; c < b + TERM_BLOCK; c += 4) word(c) = ATOM_NIL;
  page.term_stack_top = word(b) + 4;
}

void foreign_call_out(EmulatorRun& run, uint32_t handle, ForeignResult result, Addr site) {
  EngineCellPage& page = engine_cells();
  const Addr own = page.register_block_ptr;
  // The block holds the top from before the arguments were pushed; the
  // call returns to the top above them, which the proceed pops.
  const Addr top_before = word(own - regblock::SIZE + regblock::TERM_TOP);
  word(own - regblock::SIZE + regblock::TERM_TOP) = page.term_stack_top;
  // A handle that names no callable function (a library unloaded since,
  // an export the engine lacks) is a lost foreign function: its error is
  // raised in the name of the called procedure.
  if (!foreign_handle_valid(handle)) VI_lost_foreign_function();
  cells.result = foreign_invoke(handle, cells.arglist, result, site);
  if (page.register_block_ptr != own && !is_foreign_call_block(page.register_block_ptr)) {
    // The function returned with a query of its own still open. (Queries
    // it ran may have shifted the stacks and moved this call's own block:
    // a moved block is still the call's, known by its exit cell.)
    marshal_error_unwind(run, page.register_block_ptr, make_small_int(0), 0);
    return;
  }
  pop_register_block(run);
  cells.term_top_before = top_before;
  engine_state() = ENGINE_RUNNING_CODE;
  run.acc = uint32_t(cells.result.word);
}

TermCell foreign_text_atom(EmulatorRun& run, const char* text) {
  push_service_block(run);
  TermCell atom = VR_atom_from_string(text ? text : "");
  pop_service_block(run);
  return atom;
}

TermCell foreign_padded_atom(EmulatorRun& run, Addr closing, Addr text, Addr length) {
  push_service_block(run);
  VR_atom_from_padded_string(ptr<uint32_t>(closing), ptr<const char>(text), ptr<const int>(length));
  pop_service_block(run);
  return word(closing);
}

}  // namespace vr
