// A machine for engine tests and benchmarks: stack blocks in the arena (global blocks below
// local blocks, rings set per test), an emulator frame, a code area with an
// assembler, a bottom environment and choice point whose failure returns -1,
// and a continuation that returns 0. Terms are built from text and shown as
// text so that tests state machine states plainly.
#pragma once


#include <functional>
#include <map>
#include <string>

#include "machine/layout.h"
#include "machine/machine.h"
#include "support/assembler.h"

namespace vr::test {

class TestMachine {
 public:
  static constexpr unsigned GLOBAL_BLOCKS = 2;
  static constexpr unsigned LOCAL_BLOCKS = 2;
  static constexpr uint32_t CODE_BYTES = 0x20000;

  void start();
  void stop();
  // The machine on the stack areas instead of the fixed blocks: they are
  // started here (sizes from PROLOGGLOBALMIN and PROLOGLOCALMIN; a code-space
  // heap must exist), service calls reach the stack planner, and the shifter
  // moves the stacks. global[0] and local[0] are the regions' first blocks
  // when the machine starts. stop() gives the blocks back to the heap.
  void start_on_stack_areas();

  // A fresh machine (for tables of cases that share one test).
  void reset() {
    stop();
    start();
  }
  // Assembles a listing at the current position, ending in proceed, and
  // returns its start.
  struct Line {
    std::string name;
    std::vector<Operand> operands = {};
  };
  Label listing(const std::vector<Line>& lines);
  uint32_t h0 = 0;  // H when the current case started

  // Heap bytes and trail entries made since the last run() started.
  uint32_t heap_growth() const { return machine.H - h_at_run_; }
  uint32_t trail_entries() { return (tr_at_run_ - reg(frame::TR)) / 4; }
  // The newest trail entry.
  uint32_t newest_trail_entry() { return word(reg(frame::TR)); }

  // Runs a query and then asks for every further solution by backtracking
  // into it (as a C caller's next-solution does); after each success `show`
  // is called and its text collected.
  std::vector<std::string> solutions(Label query, const std::function<std::string()>& show_solution);

  // Runs from `entry` (an address in the code area) until an exit; returns
  // the exit status (0 success, -1 failure).
  int run(Addr entry);
  int run(Label entry) { return run(a.address(entry)); }

  // Frame registers.
  uint32_t& reg(uint32_t frame_offset) { return word(frame + frame_offset); }
  uint32_t& A(unsigned n) { return reg(arg_slot(n)); }
  uint32_t& Yv(unsigned n) { return word(reg(frame::E) + y_offset(n)); }

  // The opcode of an instruction (unpadded variant) by name.
  static uint16_t opcode(const char* name);

  // Terms.
  TermCell atom(const std::string& name);
  // Makes the atom words of atom(); unset, they are made-up words outside
  // any atom table (tests that read names set it).
  std::function<TermCell(const std::string&)> atom_maker;
  FunctorWord functor(const std::string& name, unsigned arity) { return functor_word(atom(name), arity); }
  TermCell integer(int32_t v) { return make_small_int(v); }
  // Builds a term on the heap at H from text: atoms, integers, floats
  // (boxed), Variables (one heap cell per name), f(...), [a, b | T].
  TermCell term(const std::string& text);
  // The term as text; unbound variables print as _ followed by their address.
  std::string show(TermCell t);
  // A new unbound heap cell.
  TermCell heap_var();
  // A new unbound cell in the bottom environment (a local variable).
  TermCell local_var(unsigned n);

  // Lays a procedure's clauses as a chain with try, retry and trust headers
  // of its arity class (skip_header for one clause); each function lays one
  // clause body. Returns the pred_ref.
  Addr chain(unsigned arity, const std::vector<std::function<void()>>& clauses);

  // A procedure record in the data area: returns its pred_ref; its entry is
  // the given label's address (set when finish() runs). With a record maker
  // set, the record comes from it instead (a real procedure-table record, for
  // tests that hand the pred_ref to the C interface, which checks it).
  Addr procedure(unsigned arity, Label entry);
  std::function<Addr(unsigned arity)> record_maker;
  // Resolves the code and the procedure entries.
  void finish();

  // The overflow handler seen by service calls: records each reason and
  // links a spare block into the ring the reason needs.
  static std::vector<uint32_t> service_reasons;

  Addr stacks = 0, code = 0, frame = 0;
  Addr global[GLOBAL_BLOCKS] = {}, local[LOCAL_BLOCKS] = {};
  Addr bottom_e = 0, bottom_b = 0, continuation = 0;
  Addr next_solution = 0;  // a fail instruction: re-entering there backtracks
  Assembler a{0, 0};
  EmulatorRun machine{};

  void link_global_ring(bool two_blocks);
  void link_local_ring(bool two_blocks);

 private:
  bool on_stack_areas_ = false;
  // The code area, the frame, the bottom environment and choice point, and
  // the registers, over stack blocks already in place.
  void start_on(Addr first_global, Addr first_local);
  std::map<std::string, uint32_t> atoms_;
  std::map<uint32_t, std::string> names_;
  std::vector<std::pair<Addr, Label>> procs_;
  Addr data_next_ = 0;
  uint32_t h_at_run_ = 0, tr_at_run_ = 0;
  static TestMachine* current_;
  static int service_dispatcher(int event);
  TermCell parse(const std::string& s, size_t& i, std::map<std::string, TermCell>& vars);
};

}  // namespace vr::test
