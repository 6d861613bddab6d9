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

#include "vr/image.h"   // the image cells (V9LOTEXT_ptr, V9Dbrefs_ptr, ...)
#include "vr/pseudo.h"  // the PSEUDO record and its cell

namespace vr {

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
