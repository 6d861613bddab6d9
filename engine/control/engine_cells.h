// The engine cell page: the engine's exported data cells and the static
// continuation cells, in one page of the arena.
//
// Linked Prolog code reads and writes the exported cells by address with raw
// load and store instructions, and register blocks name the static
// continuation cells as continuations and alternatives, so all of them must
// have arena addresses. An image names an exported cell by its export name
// ("V9000009"); engine_cell_address() gives the address that the name
// stands for. The rest of the page is handed out to other parts of the
// engine for their own records of cells (engine_cell_block).
//
// The page is made on first use and lives for the process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vr/arena.h"

namespace vr {

// Static continuation cells: 16-bit words used as continuations and as
// alternatives of register blocks.
enum StaticCell : uint32_t {
  STATIC_SIZE_1032 = 0,    // environment size 1032 ...
  STATIC_OPCODE_ZERO = 1,  // ... then opcode 0, the return at the opcode base
  STATIC_COMMIT_IF_THEN = 2,
  STATIC_POP_CHOICE_FAIL = 3,
  // Eight pairs, one per exit to C (return_to_c_pop, return_to_c_pop_2,
  // return_to_c_1 .. return_to_c_6): the failure exit (status -1), then the
  // error exit (status -2).
  STATIC_FIRST_EXIT = 4,
  STATIC_CELL_COUNT = 20,
};
constexpr uint32_t EXITS_TO_C = 8;
constexpr uint16_t STATIC_ENVIRONMENT_SIZE = 1032;

struct EngineCellPage {
  int32_t engine_state;         // V9000039: EngineState
  uint32_t call_hook;           // V9000045: procedure calls are diverted to, or 0
  uint32_t hook_5;              // V9000005: hook cell of the debugger
  uint32_t hook_4;              // V9000004: hook cell of the debugger
  uint32_t interrupt_debug;     // V9000021: debugging started from an interrupt
  uint32_t db_generation;       // V9000009: database generation counter
  uint32_t live_death_stamp;    // V9000016: death stamp of live dynamic clauses
  uint32_t db_cursor;           // V9000024: dynamic-clause cursor
  uint32_t db_running_clause;   // V9000025: the dynamic clause being run
  uint32_t call_site;           // V9000023: the current call site
  uint32_t term_stack_top;      // V9000043: next free term-stack cell
  uint32_t register_block_ptr;  // just past the newest register block
  uint16_t static_cells[STATIC_CELL_COUNT];
};
static_assert(sizeof(EngineCellPage) == 88);
static_assert(offsetof(EngineCellPage, register_block_ptr) == 44);
static_assert(offsetof(EngineCellPage, static_cells) == 48);

// The page; made (with its initial values) on first use.
EngineCellPage& engine_cells();
Addr engine_cell_page_address();

// The arena address of an exported cell by its export name ("V9000009"), or
// 0 when the engine exports no cell of that name.
Addr engine_cell_address(const char* name);

// Address of a static continuation cell.
Addr static_cell_address(StaticCell cell);

// A zeroed block of cells for another part of the engine, from the rest of the
// page: `bytes` rounded up to 8, aligned on 8. Fatal when the page is full
// (the page is sized for every record of cells the engine has).
Addr engine_cell_block(uint32_t bytes);

}  // namespace vr

extern "C" {
// The arena address of an exported engine cell by name (see above).
uint32_t VR_engine_cell_address(const char* name);
}
