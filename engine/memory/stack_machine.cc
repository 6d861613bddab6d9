// The stack areas' links to the machine (see stack_machine.h).
#include "memory/stack_machine.h"

#include <sys/resource.h>

#include "vr/instructions.h"

namespace vr {
namespace {

StackMachineLinks links = {};
uint32_t own_overflow_reason = 0;

int32_t user_cpu_ms() {
  rusage u{};
  if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
  return int32_t(u.ru_utime.tv_sec * 1000 + u.ru_utime.tv_usec / 1000);
}

}  // namespace

const StackMachineLinks& stack_machine() { return links; }
void set_stack_machine_links(const StackMachineLinks& l) { links = l; }

uint32_t& overflow_reason() {
  return links.overflow_reason ? word(links.overflow_reason) : own_overflow_reason;
}

Addr register_block_pointer() { return links.register_block_ptr ? word(links.register_block_ptr) : 0; }

int32_t cpu_time_ms() { return links.cpu_time_ms ? links.cpu_time_ms() : user_cpu_ms(); }

int instruction_at(Addr code) {
  if (code < ARENA_FIRST || code >= ARENA_END) return -1;
  uint16_t v = virtual_opcode_of(half(code));
  return v == kNoVirtualOpcode ? -1 : v / 2;
}

}  // namespace vr
