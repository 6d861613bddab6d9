// Fixed layouts of the abstract machine: the emulator frame, environments,
// choice points, register blocks and 64 KB stack blocks, and the room margins
// that handlers test. Compiled code and the collectors rely on every offset
// here, so they are named once and checked by static_asserts.
#pragma once

#include <cstdint>

namespace vr {

// ---- the emulator frame -----------------------------------------------------
// 2092 bytes reserved by every entry into the emulator. A register operand of
// an instruction is a byte offset into it.
namespace frame {
constexpr uint32_t B0 = 0;        // cut barrier; cleared by a service call
constexpr uint32_t X_FIRST = 4;   // X area: A5 at 2032, An at 2052 - 4n
constexpr uint32_t A5 = 2032;
constexpr uint32_t TEMP1 = 2036;  // B0 saved across a service call
constexpr uint32_t TEMP2 = 2044;  // scratch of the dynamic-clause instructions
constexpr uint32_t TEMP3 = 2048;  // a value saved across a service call
constexpr uint32_t TEMP4 = 2052;  // an operand saved across a service call
constexpr uint32_t E = 2056;
constexpr uint32_t TR = 2060;
constexpr uint32_t CP = 2064;
constexpr uint32_t B = 2068;
constexpr uint32_t HB = 2072;
constexpr uint32_t A1 = 2076;
constexpr uint32_t A2 = 2080;
constexpr uint32_t A3 = 2084;
constexpr uint32_t A4 = 2088;
constexpr uint32_t SIZE = 2092;
}  // namespace frame

// Frame slot of argument register An (n >= 1).
constexpr uint32_t arg_slot(uint32_t n) { return n <= 4 ? frame::A1 + 4 * (n - 1) : 2052 - 4 * n; }
// Argument offset of a procedure of the given arity: the slot just below its
// last X-area argument.
constexpr uint32_t argument_offset(uint32_t arity) { return arity > 4 ? 2048 - 4 * arity : 2028; }
static_assert(arg_slot(5) == frame::A5 && arg_slot(6) == 2028 && arg_slot(4) == frame::A4);
static_assert(argument_offset(5) == 2028 && argument_offset(4) == 2028 && argument_offset(7) == 2020);

// ---- environments -------------------------------------------------------------
namespace env {
constexpr uint32_t PREV_E = 0;
constexpr uint32_t CP = 4;
constexpr uint32_t B0 = 8;
constexpr uint32_t Y1 = 12;  // Yn at 8 + 4n
constexpr uint32_t MAX_SIZE = 1032;  // three words and 255 permanent variables
}  // namespace env
constexpr uint32_t y_offset(uint32_t n) { return 8 + 4 * n; }

// ---- choice points, counted down from B (the address just past the last word) --
namespace cp {
constexpr uint32_t H = 4;
constexpr uint32_t TR = 8;
constexpr uint32_t ALT = 12;
constexpr uint32_t PREV_B = 16;
constexpr uint32_t CP = 20;
constexpr uint32_t E = 24;   // low two bits are marks; readers clear them
constexpr uint32_t A1 = 28;  // An at 24 + 4n
constexpr uint32_t E_MARKS = 3;
}  // namespace cp

// ---- register blocks ----------------------------------------------------------
// 14 words, lowest first; register_block_ptr points just past the last, where
// the block reads as a choice point saving A1-A4 whose alternative returns to C.
namespace regblock {
constexpr uint32_t FRAME_WORD = 0;  // address of a word; frame = address - its value
constexpr uint32_t PREV = 4;        // previous register_block_ptr
constexpr uint32_t TERM_TOP = 8;    // term-stack top
constexpr uint32_t S = 12;
constexpr uint32_t A4 = 16;
constexpr uint32_t A3 = 20;
constexpr uint32_t A2 = 24;
constexpr uint32_t A1 = 28;
constexpr uint32_t E = 32;
constexpr uint32_t CP = 36;
constexpr uint32_t B = 40;
constexpr uint32_t ALT = 44;
constexpr uint32_t TR = 48;
constexpr uint32_t H = 52;
constexpr uint32_t SIZE = 56;
}  // namespace regblock
static_assert(regblock::SIZE - regblock::H == cp::H && regblock::SIZE - regblock::E == cp::E &&
              regblock::SIZE - regblock::A1 == cp::A1 && regblock::SIZE - regblock::B == cp::PREV_B);

// ---- 64 KB stack blocks ---------------------------------------------------------
namespace block {
constexpr uint32_t SIZE = 0x10000;
constexpr uint32_t NEXT_ALL = 0;
constexpr uint32_t FLAGS = 4;
constexpr uint32_t PREV = 8;
constexpr uint32_t RING = 12;       // data start of the next block of the region
constexpr uint32_t NUMBER = 16;
constexpr uint32_t SAVED_TOP = 20;
constexpr uint32_t LOCAL_DATA = 24;
constexpr uint32_t GLOBAL_DATA = 4136;
constexpr uint32_t TRAIL_BOTTOM = 0xFFF4;  // a 0 word; the trail grows down from it
constexpr uint32_t TRAIL_LINK = 0xFFF8;    // trail top in the previous global block
}  // namespace block
constexpr uint32_t block_base(uint32_t a) { return a & ~(block::SIZE - 1); }
// The trail link and the empty trail of a global block, seen from its data start.
static_assert(block::GLOBAL_DATA + 61392 == block::TRAIL_LINK);
static_assert(block::GLOBAL_DATA + 61388 == block::TRAIL_BOTTOM);

// ---- margins ----------------------------------------------------------------------
namespace margin {
constexpr uint32_t HEAP = 2072;           // H + HEAP <= TR after every call
constexpr uint32_t ENSURE_HEAP = 4144;
constexpr uint32_t ALLOCATE = 1136;
constexpr uint32_t TRY_BASE = 136;        // try_arityK / try_label_arityK: 136 + 4K
constexpr uint32_t TRY_N = 1160;
constexpr uint32_t PUSH_CHOICE = 128;
constexpr uint32_t PUSH_CHOICE_DEBUG = 132;
constexpr uint32_t CLEANUP_BLOCK = 2160;  // register block for a cleanup call
constexpr uint32_t PDL_FRAME = 84;        // room kept behind a new push-down-list frame
}  // namespace margin

}  // namespace vr
