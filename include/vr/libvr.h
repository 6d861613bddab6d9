// libvr: the project's own layer in place of the outside I/O library. This
// header holds the big-memory functions behind the arena; later parts of the
// layer (console, streams, character classes, message texts) add their own
// headers.
#pragma once

#include <cstdint>

extern "C" {

// A new chunk of the arena of at least `size` bytes at `alignment` (a power
// of two, at least 64 KB; smaller values are raised to 64 KB). Returns the
// chunk's base address (an arena offset) and stores the size obtained in
// *got, or returns 0 when the request cannot be served. VU_alloc_init_mem is
// the first call of a process; it reserves the region when that has not
// happened yet.
uint32_t VU_alloc_init_mem(uint32_t size, uint32_t alignment, uint32_t* got);
uint32_t VU_alloc_mem(uint32_t size, uint32_t alignment, uint32_t* got);

// A chunk of at least `size` bytes that begins exactly at `base` (a multiple
// of 64 KB), for an image laid out for a fixed place in the arena. Returns
// `base` and stores the size obtained in *got, or returns 0 when any part of
// that range is already handed out or lies outside the arena.
uint32_t VU_alloc_mem_at(uint32_t base, uint32_t size, uint32_t* got);

// Takes back a chunk given with exactly the base and size that were reported
// for it. Returns non-zero when taken back, 0 when refused (not a chunk this
// layer handed out, or a different size); a refused chunk stays as it was.
int VU_free_mem(uint32_t base, uint32_t size);

// Reserves the arena's address range (idempotent); false when the system has
// no room for it. The allocation calls do this themselves.
bool vu_arena_reserve(void);

// Bytes of the arena currently handed out as chunks.
uint64_t vu_arena_in_use(void);

// Whether [addr, addr + bytes) lies inside one chunk handed out (readable and
// writable): the C interface checks a handle with it before reading through
// it.
bool vu_arena_committed(uint32_t addr, uint32_t bytes);
}
