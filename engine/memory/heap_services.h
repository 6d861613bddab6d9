// What the code-space allocator needs of other parts of the engine, as
// installable services. Each has a safe behaviour until its owner installs it.
//
// - The big-memory layer: libvr's VU_alloc_init_mem, VU_alloc_mem and
//   VU_free_mem by default; tests install a layer that counts or refuses.
// - Stack services of the front end: once the emulator's registers are set up
//   (system state 3) the front end may save the stack tops, purge one global
//   stack block into the heap and trim core before it gives up; the code
//   statistic subtracts the stack regions' bytes. The stack areas install
//   these; until then the front end skips those retries.
// - The resource-error raiser: unwinds into the emulator's resource-error
//   entry with a text; it never returns. Until engine control installs it,
//   running out of space is a fatal error.
// - The garbage collector's depth: while a collection runs, running out of
//   space is fatal like inside a critical region.
#pragma once

#include <cstdint>

namespace vr {

struct BigMemoryLayer {
  uint32_t (*alloc_init_mem)(uint32_t size, uint32_t alignment, uint32_t* got);
  uint32_t (*alloc_mem)(uint32_t size, uint32_t alignment, uint32_t* got);
  int (*free_mem)(uint32_t base, uint32_t size);
};
// Null restores libvr's functions.
void set_big_memory_layer(const BigMemoryLayer* layer);
const BigMemoryLayer& big_memory_layer();

struct StackServices {
  bool (*stacks_movable)();      // system state is 3
  void (*save_stack_tops)();
  void (*purge_global_block)();  // one global stack block back into the heap
  void (*trim_core)();           // core trimming (stacks, then trim_heap)
  uint32_t (*region_bytes)();    // bytes of the global and local stack regions
};
void set_stack_services(const StackServices* services);

using ResourceErrorRaiser = void (*)(const char* text);
void set_resource_error_raiser(ResourceErrorRaiser raiser);

using GcDepthProbe = int (*)();
void set_gc_depth_probe(GcDepthProbe probe);

// The allocator's exhaustion: fatal "Out of memory in a critical region" when
// a collection runs or a region forbids an error (region_forbids_error), else the resource
// error with `text`. Never returns.
[[noreturn]] void heap_out_of_space(const char* text);

// A stack region at its limit (PROLOGGLOBALMAX, PROLOGLOCALMAX): the resource
// error of the stack that fills it, raised as heap_out_of_space raises its
// own (the raiser is given the text of STACK_LIMIT_TEXTS).
enum StackLimit { STACK_LIMIT_GLOBAL, STACK_LIMIT_LOCAL, STACK_LIMIT_TRAIL };
extern const char* const STACK_LIMIT_TEXTS[3];
[[noreturn]] void stack_limit_error(StackLimit stack);

// Used by the front end.
bool stacks_movable();
void save_stack_tops();
void purge_global_block();
void trim_core();
uint32_t stack_region_bytes();  // 0 until the stack areas are installed

}  // namespace vr
