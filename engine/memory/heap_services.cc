// The allocator's installable services (see heap_services.h).
#include "memory/heap_services.h"

#include "control/regions.h"
#include "control/report.h"
#include "vr/libvr.h"

namespace vr {

namespace {

// Holds the hooks other engine parts install and tests each optional one before calling it, so a
// wrapper whose hook is absent does nothing or yields false or 0. The big-memory layer always has
// a value, since null selects libvr's. Exhaustion checks the region and the collector's depth
// first, and only then lets the raiser unwind.
const BigMemoryLayer libvr_layer = {VU_alloc_init_mem, VU_alloc_mem, VU_free_mem};
const BigMemoryLayer* current_layer = &libvr_layer;
StackServices stack_services = {};
ResourceErrorRaiser resource_error_raiser = nullptr;
GcDepthProbe gc_depth_probe = nullptr;

}  // namespace

// The layer is kept by pointer, so the caller's struct must outlive its installation.
void set_big_memory_layer(const BigMemoryLayer* layer) {
  current_layer = layer ? layer : &libvr_layer;
}
const BigMemoryLayer& big_memory_layer() { return *current_layer; }

// The struct is copied, so later changes to the caller's have no effect.
void set_stack_services(const StackServices* services) {
  stack_services = services ? *services : StackServices{};
}
void set_resource_error_raiser(ResourceErrorRaiser raiser) { resource_error_raiser = raiser; }
void set_gc_depth_probe(GcDepthProbe probe) { gc_depth_probe = probe; }

bool stacks_movable() { return stack_services.stacks_movable && stack_services.stacks_movable(); }
void save_stack_tops() {
  if (stack_services.save_stack_tops) stack_services.save_stack_tops();
}
void purge_global_block() {
  if (stack_services.purge_global_block) stack_services.purge_global_block();
}
void trim_core() {
  if (stack_services.trim_core) stack_services.trim_core();
}

uint32_t stack_region_bytes() { return stack_services.region_bytes ? stack_services.region_bytes() : 0; }

void heap_out_of_space(const char* text) {
  bool in_region = region_forbids_error();
  // The depth can only add a reason to stop; it never overrides a region that forbids errors.
  if (gc_depth_probe && gc_depth_probe() > 0) in_region = true;
  if (in_region) fatal_error("Out of memory in a critical region");
  if (resource_error_raiser) resource_error_raiser(text);
  // No raiser installed (or it returned): nothing can unwind, so stop here.
  fatal_error("%s", text);
}

const char* const STACK_LIMIT_TEXTS[3] = {"global stack limit", "local stack limit", "trail limit"};

void stack_limit_error(StackLimit stack) { heap_out_of_space(STACK_LIMIT_TEXTS[stack]); }

}  // namespace vr
