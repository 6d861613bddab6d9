// The arena: one reserved virtual region per process in which every address
// the system stores in a 32-bit word lives. Such an address is a byte offset
// from the arena base. Offsets stay below 0x80000000 (stack addresses are
// compared as signed numbers) and the first 64 KB are never handed out, so
// offset 0 is never a valid address.
//
// This header is the only place that turns offsets into native pointers.
// The region itself is reserved and committed by libvr (vr/libvr.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "vr/term.h"

extern "C" {
// Base of the reserved region; null until the region is reserved.
extern unsigned char* vu_arena_base;
}

namespace vr {

using Addr = uint32_t;

constexpr Addr ARENA_GRANULE = 0x10000;  // commit/release unit and chunk alignment
constexpr Addr ARENA_FIRST = 0x10000;    // lowest address ever handed out
constexpr uint64_t ARENA_END = 0x80000000u;  // every address stays below this

inline unsigned char* arena_base() { return vu_arena_base; }

template <class T = uint32_t>
inline T* ptr(Addr a) {
  return reinterpret_cast<T*>(vu_arena_base + a);
}
inline uint32_t& word(Addr a) { return *reinterpret_cast<uint32_t*>(vu_arena_base + a); }
inline uint16_t& half(Addr a) { return *reinterpret_cast<uint16_t*>(vu_arena_base + a); }
inline unsigned char& byte(Addr a) { return vu_arena_base[a]; }
inline double load_double(Addr a) {
  double d;
  std::memcpy(&d, vu_arena_base + a, sizeof d);
  return d;
}
inline void store_double(Addr a, double d) { std::memcpy(vu_arena_base + a, &d, sizeof d); }

inline Addr addr_of(const void* p) {
  return static_cast<Addr>(static_cast<const unsigned char*>(p) - vu_arena_base);
}
inline bool in_arena(const void* p) {
  auto* c = static_cast<const unsigned char*>(p);
  return vu_arena_base && c >= vu_arena_base + ARENA_FIRST && c < vu_arena_base + ARENA_END;
}

// Follow reference chains: stop at an unbound variable (a cell holding its own
// address, returned as that address) or at a word of another tag.
inline TermCell deref(TermCell w) {
  while (is_ref(w)) {
    TermCell v = word(w);
    if (v == w) return w;
    w = v;
  }
  return w;
}

}  // namespace vr
