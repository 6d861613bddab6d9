// Stack shifter speed: a 32 MB global region filled with one long list is
// moved down by one block (a shift of both regions, every heap cell
// relocated), then core trimming moves the local region down into the spare
// global block. Prints the bytes moved, the time and the rate of each, and
// checks that the list survived.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "memory/alloc.h"
#include "memory/stack_area.h"
#include "memory/stack_machine.h"
#include "memory/stack_planner.h"
#include "memory/stack_shifter.h"
#include "vr/instructions.h"
#include "vr/term.h"

using namespace vr;
using namespace vr::stack_block;

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

int64_t list_length(uint32_t list) {
  int64_t n = 0;
  for (; list != ATOM_NIL; list = word(list - TAG_LIST + 4)) ++n;
  return n;
}

}  // namespace

int main() {
  setenv("PROLOGGLOBALMIN", "32M", 1);
  read_stack_minimums();
  alloc_initial_stacks();
  Addr hole = get_memory(BYTES, SLOT, 0, 1);  // a free block below the stacks
  init_stack_area();
  install_stack_services();
  reset_memplan();
  Addr cells = raw_get_space(16);
  free_memory(hole, BYTES);
  StackArea& s = *stack_area();

  // One list through every global block.
  Addr tail = 0, head = 0, h = 0;
  Addr b = s.first_global;
  for (int32_t i = 0; i < s.global_count; ++i, b = word(b + NEXT_ALL)) {
    Addr a = b + GLOBAL_DATA;
    for (; a + 8 <= b + TRAIL_BOTTOM - 64; a += 8) {
      word(a) = make_small_int(int32_t(a >> 3));
      word(a + 4) = ATOM_NIL;
      if (tail)
        word(tail) = a + TAG_LIST;
      else
        head = a + TAG_LIST;
      tail = a + 4;
    }
    word(b + SAVED_TOP) = a;
    h = a;
  }
  // The register block of a call from the machine, at the bottom of the local stack.
  Addr rb = s.first_local + LOCAL_DATA;
  half(cells + 8) = opcode_of_row(I_return_to_c_pop);
  word(rb + 28) = head;       // A1
  word(rb + 44) = cells + 8;  // alternative: back to C
  word(rb + 48) = stack_block_of(h) + TRAIL_BOTTOM;
  word(rb + 52) = h;
  word(cells) = rb + 56;
  StackMachineLinks links{};
  links.register_block_ptr = cells;
  set_stack_machine_links(links);
  int64_t cells_before = list_length(word(rb + 28));

  take_stack_tops();
  int64_t global_bytes = global_in_use();
  s.new_blocks = get_memory(BYTES, SLOT, 0, 1);
  if (s.new_blocks >= s.first_global) {
    std::fprintf(stderr, "shift_bench: no free block below the stacks\n");
    return 1;
  }
  word(s.new_blocks + NEXT_ALL) = NO_BLOCK;
  word(s.new_blocks + FLAGS) = 0;
  s.new_count = 1;
  auto t0 = std::chrono::steady_clock::now();
  perform_shift(0, REGION_GLOBAL, SHIFT_BOTH);
  double global_ms = ms_since(t0);

  t0 = std::chrono::steady_clock::now();
  trimcore();
  double trim_ms = ms_since(t0);

  rb = word(cells) - 56;
  int64_t cells_after = list_length(word(rb + 28));
  std::printf("global shift: %.1f MB in %.2f ms (%.0f MB/s)\n", global_bytes / 1048576.0, global_ms,
              global_bytes / 1048576.0 / (global_ms / 1000.0));
  std::printf("trim (local shift): %.2f ms\n", trim_ms);
  std::printf("list cells: %lld before, %lld after%s\n", (long long)cells_before,
              (long long)cells_after, cells_before == cells_after ? "" : "  MISMATCH");
  return cells_before == cells_after ? 0 : 1;
}
