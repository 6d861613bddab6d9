// The cells through which an executable hands the engine its linked image,
// and the words of the system-variable record PSEUDO that the engine uses.
//
// PSEUDO lies in the image's data and is shared with the linked Prolog code,
// which reads and writes its words by address. The engine keeps no copy:
// every access goes through V9PSEUDO_ptr at the time of use. Until an image
// has been handed over (V9PSEUDO_ptr is 0), reads give 0 and writes are
// dropped.
#pragma once

#include <cstdint>

extern "C" {
// Arena addresses stored by the executable before start-up.
extern uint32_t V9PSEUDO_ptr;   // the PSEUDO record
extern uint32_t V9LOTEXT_ptr;   // start of the linked code area
}

namespace vr {

// Byte offsets of the PSEUDO words that engine code reads or writes.
enum PseudoWord : uint32_t {
  PSEUDO_BUILTIN_FALLBACK = 0x000,   // pred_ref of diagnose_builtin/4
  PSEUDO_ERROR_PROCEDURE = 0x004,    // pred_ref of diagnose_foreign/4
  PSEUDO_ATOM_LIMIT = 0x008,         // atom count * 8 + 7
  PSEUDO_DEBUG_MODE = 0x020,         // debugger mode (9 = profiling)
  PSEUDO_DEBUG_ENTRY_MODE = 0x024,   // mode that chooses procedure entry stubs
  PSEUDO_ABORT_CLEARED = 0x030,      // a word of the Prolog code an abort clears
  PSEUDO_PROFILER = 0x038,           // profiler word, cleared on abort
  PSEUDO_LEASH_MASK = 0x03c,
  PSEUDO_TOP_LEVEL_DEPTH = 0x048,    // 0 in the outermost top level
  PSEUDO_EDITOR_INTERFACE = 0x04c,   // 1 when the editor interface is on
  PSEUDO_TRACE_FLAGS = 0x064,        // address of the "+T" flags word
  PSEUDO_SYSTEM_TYPE = 0x0b0,        // executable kind: 2 is a runtime system
  PSEUDO_START_MODE = 0x0b8,         // 0 normal, 1 "+f", 2 boot
  PSEUDO_CLEANUP_HEAD = 0x0c0,       // newest cleanup callback
  PSEUDO_DEBUG_STUB_1 = 0x108,       // the four debugger entry stubs
  PSEUDO_PENDING_BLOCK = 0x130,      // code-space block waiting to be released
  PSEUDO_DEBUG_STUB_2 = 0x148,
  PSEUDO_DEBUG_STUB_3 = 0x154,
  PSEUDO_DEBUG_STUB_4 = 0x158,
  PSEUDO_CP_LIMIT = 0x15c,           // ChoicePointRef limit of the innermost top level
};

constexpr uint32_t PSEUDO_BYTES = 352;

// Byte offset of the procedure operand within a debugger entry stub.
constexpr uint32_t DEBUG_STUB_OPERAND = 4;

// Values of the system-type word.
constexpr uint32_t SYSTEM_TYPE_RUNTIME = 2;

// Values of the debugger-mode words.
constexpr uint32_t DEBUG_MODE_PROFILING = 9;

uint32_t pseudo_get(PseudoWord w);
void pseudo_set(PseudoWord w, uint32_t value);

inline bool runtime_system() { return pseudo_get(PSEUDO_SYSTEM_TYPE) == SYSTEM_TYPE_RUNTIME; }
inline bool editor_interface_on() { return pseudo_get(PSEUDO_EDITOR_INTERFACE) == 1; }

}  // namespace vr
