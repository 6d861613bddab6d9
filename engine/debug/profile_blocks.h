// Profile blocks: one per procedure, reached from its ProcRecord, holding
// the try and retry counts of its profiled clause headers and the open
// addressed table of the call sites that call it. Instrumenting code for the
// profiler or the debugger makes the blocks and registers every call site of
// the code it rewrites before the code runs (the emulator's counting probe
// has no empty-slot test).
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

// Layout of a ProfileBlock: six header words, then `capacity` entries.
namespace profile {
constexpr uint32_t BASE_CALLS = 0;
constexpr uint32_t TRIES = 4;
constexpr uint32_t RETRIES = 8;
constexpr uint32_t OTHER_CALLS = 12;
constexpr uint32_t USED = 16;
constexpr uint32_t MASK = 20;  // capacity - 1; capacities are powers of two
constexpr uint32_t ENTRIES = 24;
constexpr uint32_t ENTRY_BYTES = 32;
// A call-site entry's words.
constexpr uint32_t SITE = 0;  // the word behind the call's opcode; 0: empty
constexpr uint32_t OTHER = 4;
constexpr uint32_t CALLS = 8;
constexpr uint32_t CLAUSE_NUMBER = 12;
constexpr uint32_t CALL_NUMBER = 16;
constexpr uint32_t CALLER = 20;
constexpr uint32_t block_bytes(uint32_t capacity) { return ENTRIES + ENTRY_BYTES * capacity; }
}  // namespace profile
static_assert(profile::block_bytes(1) == 56);

// The procedure's profile block, made (zeroed, capacity 1) when it has none.
Addr ensure_profile_block(Addr record);
// Registers the call at `site` (the word behind the call's opcode) in the
// profile block of the called procedure; a site already there stays as it
// is. The table doubles before an insertion that would fill half of it.
void add_call_site(Addr site, Addr callee_record);
// The entry of `site` in a block, or 0: the probe stops after one full cycle.
Addr find_call_site(Addr block, Addr site);

}  // namespace vr
