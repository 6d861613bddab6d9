// PSEUDO, the system-variable record: laid out with its initial values in
// every linked image, read and written by the engine, and read and written
// by address by the linked Prolog code. One record of 352 bytes; the engine
// reaches it through the exported cell V9PSEUDO_ptr (an arena address, 0
// until an image, or a stand-in record, has been handed over).
#pragma once

#include <cstdint>

extern "C" {
extern uint32_t V9PSEUDO_ptr;
}

namespace vr {

constexpr uint32_t PSEUDO_BYTES = 352;

// Byte offsets of the PSEUDO words that engine code reads or writes.
enum PseudoWord : uint32_t {
  PSEUDO_BUILTIN_FALLBACK = 0x000,   // pred_ref of the procedure inline built-ins fall back to
  PSEUDO_ERROR_PROCEDURE = 0x004,    // pred_ref of the procedure receiving machine-code errors
  PSEUDO_ATOM_LIMIT = 0x008,         // atom index count * 8 + 7
  PSEUDO_DEAD_DYNAMIC_CODE = 0x010,  // kill groups of dead dynamic clauses (kept by the Prolog side)
  PSEUDO_DEBUG_MODE = 0x020,         // debugger mode (9 = profiling)
  PSEUDO_DEBUG_ENTRY_MODE = 0x024,   // mode that chooses procedure entry stubs
  PSEUDO_ABORT_CLEARED = 0x030,      // a word of the Prolog code an abort clears
  PSEUDO_PROFILER = 0x038,           // profiler word, cleared on abort
  PSEUDO_LEASH_MASK = 0x03c,
  PSEUDO_TOP_LEVEL_DEPTH = 0x048,    // 0 in the outermost top level
  PSEUDO_EDITOR_INTERFACE = 0x04c,   // 1 when the editor interface is on
  PSEUDO_TRACE_FLAGS = 0x064,        // address of the "+T" flags word
  PSEUDO_DBREF_BUCKETS = 0x06c,      // the database-reference bucket array
  PSEUDO_DBREF_LAST_NUMBER = 0x070,  // number handed out most recently
  PSEUDO_ESCAPES_OFF = 0x0ac,        // non-zero: backslash escapes are off in quoted items
  PSEUDO_SYSTEM_TYPE = 0x0b0,        // executable kind: 2 is a runtime system
  PSEUDO_START_MODE = 0x0b8,         // 0 normal, 1 "+f", 2 boot
  PSEUDO_CLEANUP_HEAD = 0x0c0,       // newest cleanup callback
  PSEUDO_DEAD_COMPILED_CODE = 0x0c4, // dead compiled code (kept by the Prolog side)
  PSEUDO_GC_OFF = 0x0d4,             // non-zero: never collect for space
  PSEUDO_GC_MARGIN = 0x0d8,          // bytes of global stack below which it is expanded, not collected
  PSEUDO_PLANNER_PERCENTAGE = 0x0e4, // percent of computing time that shifting may take
  PSEUDO_SETOF_PROCEDURE = 0x0f4,    // pred_ref of the solution store 'Setof'/1
  PSEUDO_NO_CLAUSES_CODE = 0x0fc,    // clause code of a dynamic procedure without clauses
  PSEUDO_UNDEFINED_CODE = 0x100,     // entry and clause code of a procedure without code
  PSEUDO_DYNAMIC_ENTRY_CODE = 0x104, // entry of a dynamic procedure
  PSEUDO_DEBUG_STUB_1 = 0x108,       // the four debugger entry stubs
  PSEUDO_DBREF_COUNT = 0x118,
  PSEUDO_DBREF_BYTE_MASK = 0x11c,    // (buckets - 1) * 4
  PSEUDO_SYMBOL_TABLE = 0x128,       // address of the SymbolTable
  PSEUDO_EXTRA_PROCS_CELL = 0x12c,   // address of the cell heading the extra procedure list
  PSEUDO_PENDING_BLOCK = 0x130,      // code-space block waiting to be released
  PSEUDO_RECORD_PROCEDURE = 0x144,   // pred_ref of the record store 'Recorded'/2
  PSEUDO_DEBUG_STUB_2 = 0x148,
  PSEUDO_DEBUG_STUB_3 = 0x154,
  PSEUDO_DEBUG_STUB_4 = 0x158,
  PSEUDO_CP_LIMIT = 0x15c,           // ChoicePointRef limit of the innermost top level
};

}  // namespace vr
