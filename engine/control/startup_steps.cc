// The table of start-up steps: which function of which part of the engine
// runs at each step of _VR_initialize (see startup.h). A part that is not
// built yet leaves its steps null.
//
// The steps of the memory and table part adopt the linked image: its PSEUDO
// record, its data bounds, its SymbolTable and its Dbrefs table.
#include <cstring>

#include "control/errors.h"
#include "control/host_services.h"
#include "control/options.h"
#include "control/report.h"
#include "control/startup.h"
#include "control/toplevel.h"
#include "memory/alloc.h"
#include "memory/atoms.h"
#include "memory/clause_chains.h"
#include "memory/dbrefs.h"
#include "memory/heap_services.h"
#include "memory/pseudo_cells.h"
#include "memory/heap_gc.h"
#include "memory/stack_area.h"
#include "memory/stack_machine.h"
#include "memory/stack_planner.h"
#include "control/engine_cells.h"
#include "vr/image.h"
#include "vof/image_bound_goals.h"

namespace vr {
namespace {

// The image's data counts as memory in use; the image's SymbolTable becomes
// the atom and procedure tables.
void adopt_image_atoms() {
  set_image_data_bounds(V9LODATA_ptr, V9HIDATA_ptr);
  init_atoms();
}

// The image's procedure records are used in place; the clause chains take
// their sentinel codes (a procedure without code, a dynamic procedure
// without clauses) from the image's PSEUDO words, so that they tell an
// empty procedure from a chain the way the image laid them.
void adopt_chain_sentinels() {
  chain_sentinels.undefined_code = pseudo_word(PSEUDO_UNDEFINED_CODE);
  chain_sentinels.no_clauses_code = pseudo_word(PSEUDO_NO_CLAUSES_CODE);
  bind_image_goals();
}

// The stack areas, sized from the minimums: linked to the engine cell that
// names the newest register block, and serving overflows and the allocator's
// stack retries.
void build_stack_area() {
  init_stack_area();
  StackMachineLinks links = stack_machine();
  links.register_block_ptr = engine_cell_page_address() + offsetof(EngineCellPage, register_block_ptr);
  set_stack_machine_links(links);
  install_stack_services();
  // Running out of code space from now on is a resource error (interface
  // error 6 and -2 at the innermost C boundary), not the end of the process.
  set_resource_error_raiser(raise_resource_error);
}

// Until the stack areas exist, the first register block needs one global and
// one local block of 64 KB from the code space (block number 0, no ring).
void stand_in_stack_blocks(Addr* global_block, Addr* local_block) {
  static Addr global = 0, local = 0;
  if (!global) {
    global = raw_align_space(ARENA_GRANULE, ARENA_GRANULE);
    local = raw_align_space(ARENA_GRANULE, ARENA_GRANULE);
    std::memset(ptr<unsigned char>(global), 0, ARENA_GRANULE);
    std::memset(ptr<unsigned char>(local), 0, ARENA_GRANULE);
  }
  *global_block = global;
  *local_block = local;
}

// The first blocks of the stack regions take the first register block.
void first_stack_blocks(Addr* global_block, Addr* local_block) {
  if (StackArea* s = stack_area()) {
    *global_block = s->first_global;
    *local_block = s->first_local;
    return;
  }
  stand_in_stack_blocks(global_block, local_block);
}

}  // namespace
}  // namespace vr

vr::StartupSteps vr::startup_steps = {
    .read_stack_minimums = read_stack_minimums,
    .alloc_initial_stacks = alloc_initial_stacks,
    .init_stack_area = build_stack_area,
    .init_atoms = adopt_image_atoms,
    .init_dbrefs = init_dbrefs,
    .init_procs = adopt_chain_sentinels,
    .attach_fixed_atoms = attach_fixed_atoms,
    .reset_memplan = reset_memplan,
    .init_well_known_atoms = init_well_known_atoms,
    .create_term_stack = init_term_stack,
    .build_opcode_hash = nullptr,
    .parse_options = parse_plus_options,
    .init_gc_settings = init_gc_settings,
    .run_command = run_shell_command,
    .first_stack_blocks = first_stack_blocks,
    .run_top_level = run_top_level,
};
