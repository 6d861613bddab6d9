// The engine cell page (see engine_cells.h).
#include "control/engine_cells.h"

#include <cstring>

#include "control/report.h"
#include "vr/instructions.h"
#include "vr/libvr.h"

namespace vr {
namespace {

// Manages one arena page: a fixed record of cells at its start, then blocks handed out upwards
// from the rest. The accessors go through engine_cells(), so whichever needs the page first
// creates and fills it. Blocks are never taken back, and running out of memory or of page space is
// fatal, so callers get no error value to test.
constexpr uint32_t PAGE_BYTES = ARENA_GRANULE;
constexpr uint32_t FIRST_FREE_BYTE = (sizeof(EngineCellPage) + 7) & ~7u;

Addr page_at = 0;
uint32_t page_used = FIRST_FREE_BYTE;

struct ExportedCell {
  const char* name;
  uint32_t offset;
};
// Holds offsets because the page's address is known only at run time. A cell without an entry
// here, such as register_block_ptr, cannot be found by name.
constexpr ExportedCell exported_cells[] = {
    {"V9000039", offsetof(EngineCellPage, engine_state)},
    {"V9000045", offsetof(EngineCellPage, call_hook)},
    {"V9000005", offsetof(EngineCellPage, hook_5)},
    {"V9000004", offsetof(EngineCellPage, hook_4)},
    {"V9000021", offsetof(EngineCellPage, interrupt_debug)},
    {"V9000009", offsetof(EngineCellPage, db_generation)},
    {"V9000016", offsetof(EngineCellPage, live_death_stamp)},
    {"V9000024", offsetof(EngineCellPage, db_cursor)},
    {"V9000025", offsetof(EngineCellPage, db_running_clause)},
    {"V9000023", offsetof(EngineCellPage, call_site)},
    {"V9000043", offsetof(EngineCellPage, term_stack_top)},
};

void make_page() {
  uint32_t got = 0;
  Addr at = VU_alloc_mem(PAGE_BYTES, ARENA_GRANULE, &got);
  if (!at) fatal_error("Not enough memory to start up");
  page_at = at;
  EngineCellPage& c = *ptr<EngineCellPage>(at);
  // Clears every cell of the record, so only those with a non-zero start value are set below.
  c = EngineCellPage{};
  c.engine_state = -1;  // never started
  c.static_cells[STATIC_SIZE_1032] = STATIC_ENVIRONMENT_SIZE;
  c.static_cells[STATIC_OPCODE_ZERO] = kReturnOpcode;
  c.static_cells[STATIC_COMMIT_IF_THEN] = opcode_of_row(I_commit_if_then);
  c.static_cells[STATIC_POP_CHOICE_FAIL] = opcode_of_row(I_pop_choice_fail);
  // Each k fills a failure cell and the error cell after it: k = 2 writes cells 8 and 9, k = 7 the
  // last two, 18 and 19. This relies on both opcode enumerations listing the exits in the same
  // consecutive order.
  for (uint32_t k = 0; k < EXITS_TO_C; ++k) {
    c.static_cells[STATIC_FIRST_EXIT + 2 * k] = opcode_of_row(I_return_to_c_pop + k);
    c.static_cells[STATIC_FIRST_EXIT + 2 * k + 1] = unlisted_opcode(
        static_cast<Unlisted>(static_cast<unsigned>(Unlisted::return_to_c_pop_error) + k));
  }
}

}  // namespace

EngineCellPage& engine_cells() {
  if (!page_at) make_page();
  return *ptr<EngineCellPage>(page_at);
}

Addr engine_cell_page_address() {
  engine_cells();
  return page_at;
}

Addr engine_cell_address(const char* name) {
  if (!name) return 0;
  for (const ExportedCell& cell : exported_cells)
    if (std::strcmp(cell.name, name) == 0) return engine_cell_page_address() + cell.offset;
  return 0;
}

Addr static_cell_address(StaticCell cell) {
  // Cells are 16 bits wide, hence the factor 2: STATIC_FIRST_EXIT (4) lies 48 + 8 = 56 bytes into
  // the page.
  return engine_cell_page_address() + offsetof(EngineCellPage, static_cells) + 2 * cell;
}

Addr engine_cell_block(uint32_t bytes) {
  engine_cells();
  // A request for 12 bytes takes 16, which keeps page_used a multiple of 8 and the next block
  // aligned.
  uint32_t size = (bytes + 7) & ~7u;
  if (size > PAGE_BYTES - page_used) fatal_error("Engine cell page full");
  Addr block = page_at + page_used;
  page_used += size;
  // Needed because make_page clears only the record at the start, not the rest of the page.
  std::memset(ptr<unsigned char>(block), 0, size);
  return block;
}

}  // namespace vr

extern "C" {
uint32_t VR_engine_cell_address(const char* name) { return vr::engine_cell_address(name); }
}
