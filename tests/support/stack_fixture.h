// A machine for the stack-area tests: the stack areas from start-up, the
// machine's cells, one emulator frame and a term-stack block in the arena,
// and a small mutator that grows the stacks the way compiled code does: it
// renews the heap margin before pushing heap cells, places frames across
// local blocks with the handlers' margins, trails conditional bindings and
// makes service calls (a register block above the local-stack top, then the
// overflow handler, then every register reloaded from the block).
//
// The canonical dump names every stack address by region, block number and
// offset, which a shift keeps, so a dump before and after a shift compares
// equal exactly when every pointer was relocated.
#pragma once

#include <string>
#include <vector>

#include "memory/stack_area.h"
#include "memory/stack_machine.h"
#include "support/heap_fixture.h"

namespace vr::test {

// The machine's engine cells, as the stacks see them.
struct StackTestCells {
  uint32_t register_block_ptr, overflow_reason, saved_base, saved_hb, saved_acc, saved_acc2,
      query_frame, query_chain, open_query, term_stack_first, term_stack_top;
};

// A word with its stack address named by region, block number and offset
// ("g0+4136/2"); a tagged constant as its number; any other address as "@n".
std::string canonical_stack_word(uint32_t w);

// Emulator frame slots.
namespace slot {
constexpr uint32_t B0 = 0, X1 = 4, E = 2056, TR = 2060, CP = 2064, B = 2068, HB = 2072, A1 = 2076;
}

class StackFixture : public HeapFixture {
 protected:
  StackFixture() : HeapFixture(0x10000) {}
  void SetUp() override;
  void TearDown() override;

  // Starts the stack areas and the machine (environment settings first).
  // room_below: a free heap block is left below the first global block, so
  // that a forced global expansion there moves both regions.
  void start_machine(bool room_below = false);
  // Forces a shift of both regions: one new block at the lowest free slot of
  // the heap joins the global region (the global blocks in use move down a
  // block), or with to_local the local region (then every block in use moves).
  void force_global_shift(bool to_local = false);
  // Runs a routine of the engine as C code called from the machine does: with
  // the registers saved in a register block (a service call with reason 0).
  void call_from_machine(void (*routine)());

  StackTestCells& cells() { return *ptr<StackTestCells>(cells_at); }
  uint32_t& reg(uint32_t off) { return word(frame + off); }
  uint32_t& A(unsigned n) { return reg(slot::A1 + 4 * (n - 1)); }

  // ---- the mutator ----
  void service_call(uint32_t reason);
  // H + 2072 <= TR afterwards: the heap moves into the next global block or a
  // service call with `reason` makes room.
  void heap_margin(uint32_t reason = 1);
  Addr push_heap(uint32_t w);
  // A new environment with `y` permanent variables (each unbound), then a
  // call: CP := the continuation whose size word covers the new environment.
  void allocate(unsigned y);
  void deallocate();  // returns from the newest environment
  Addr Y(unsigned n) { return reg(slot::E) + 8 + 4 * n; }
  // A choice point saving A1..A<k>, whose alternative is `alt`.
  void push_choice(unsigned k, Addr alt);
  void pop_choice();
  void bind(Addr cell, uint32_t value);
  // The trail entries from TR across the global blocks.
  std::vector<uint32_t> trail_entries();
  // An entry from C made by C code the machine called (a foreign call that
  // opens a query): the registers go into a register block, and the machine
  // goes on in a new emulator frame with B at that block.
  void enter_nested();
  // Pushes a term reference holding `w` on the term stack.
  void push_term_ref(uint32_t w);

  // A list [first, first + 1, ..., first + n - 1] on the heap, built with the
  // margin renewed every 200 cells.
  uint32_t build_list(int32_t first, int32_t n);
  // Checks the list; returns its length or -1 when a value is wrong.
  int64_t check_list(uint32_t list, int32_t first);

  // Everything reachable from the registers, frames, choice points, trail,
  // register blocks and the machine's cells, with canonical addresses.
  std::string dump();
  std::string canonical(uint32_t w) { return canonical_stack_word(w); }

  // Code-area cells: size words, the exit's opcode, alternatives.
  Addr size_word(unsigned y) { return code + 2 * y; }
  Addr exit_cell = 0, retry_cell = 0, dynamic_cell = 0;

  Addr cells_at = 0, frame = 0, code = 0, term_block = 0;
  Addr H = 0, S = 0;
  uint32_t acc = 0, acc2 = 0;
  std::vector<uint32_t> reasons;  // every overflow reason served
};

}  // namespace vr::test
