// How compiled code names the C function of a foreign call: the 32-bit
// operand of foreign_call. An engine export is named by its export number
// with the top bit set (no arena address has it), so images and tools can
// name the engine's exports without knowing where the engine is loaded.
#pragma once

#include <cstdint>

namespace vr {

constexpr uint32_t ENGINE_EXPORT_HANDLE = 0x80000000u;
// The operand that names engine export V<number>, e.g. 9002928.
constexpr uint32_t engine_export_operand(uint32_t number) { return ENGINE_EXPORT_HANDLE | number; }

}  // namespace vr
