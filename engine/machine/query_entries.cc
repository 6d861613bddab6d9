// The emulator entries of the C query interface. Each entry reserves a fresh
// emulator frame, loads H, TR, B, CP and E from the newest register block
// (which is then the newest choice point, so a failure that reaches it
// returns -1 to C), runs, releases the frame and leaves EngineState at 1.
// Cutting, closing and unifying need no compiled code: they work on the
// stacks directly with the machine's own unwinding, cut and unifier.
#include <cstring>

#include "control/engine_state.h"
#include "control/report.h"
#include "machine/query_cells.h"
#include "memory/atoms.h"

namespace vr {
namespace {

Addr query_cells_at = 0;

Addr solution_exit_cell() { return static_cell_address(StaticCell(STATIC_FIRST_EXIT + 2)); }

// A fresh frame with the registers of the newest register block.
void load_registers(EmulatorRun& run) {
  Addr r = engine_cells().register_block_ptr;
  run = EmulatorRun{};
  run.frame = push_emulator_frame();
  std::memset(ptr<unsigned char>(run.frame), 0, frame::SIZE);
  clear_argument_registers(run.frame);
  run.H = word(r - cp::H);
  frame_word(run, frame::TR) = word(r - cp::TR);
  frame_word(run, frame::B) = r;
  frame_word(run, frame::B0) = r;
  frame_word(run, frame::CP) = word(r - cp::CP);
  frame_word(run, frame::E) = word(r - cp::E) & ~cp::E_MARKS;
  frame_word(run, frame::HB) = run.H;
  engine_state() = ENGINE_RUNNING_CODE;
}

int run_from(EmulatorRun& run, Addr p, EmulatorStart start) {
  run.P = p;
  run.start = start;
  int status = run_emulator(run);
  pop_emulator_frame(run.frame);
  engine_state() = ENGINE_IN_C;
  return status;
}

void release(EmulatorRun& run) {
  pop_emulator_frame(run.frame);
  engine_state() = ENGINE_IN_C;
}

void pop_query_frame() {
  QueryCells& qc = query_cells();
  if (qc.query_frame_ptr) qc.query_frame_ptr = word(qc.query_frame_ptr + qframe::PREV);
}

// The QueryFrame of unify_entry, laid as a stub's (the word before it keeps
// V9000023) at the local-stack top B, above the newest register block.
void push_unify_frame(EmulatorRun& run) {
  Addr at;
  for (;;) {
    at = frame_word(run, frame::B);
    if ((at & 0xFFFF) + qframe::ROOM <= 0xFFFF) break;
    if (Addr next = place_frame_slow(run, at, qframe::ROOM)) {
      at = next;
      break;
    }
  }
  QueryCells& qc = query_cells();
  word(at) = engine_cells().call_site;
  Addr q = at + 4;
  word(q + qframe::PREV_E) = frame_word(run, frame::E);
  word(q + qframe::CP) = frame_word(run, frame::CP);
  word(q + qframe::RESUME_P) = 0;
  word(q + qframe::GOAL) = 0;
  word(q + qframe::ID) = 0;
  word(q + qframe::PREV) = qc.query_frame_ptr;
  qc.query_frame_ptr = q;
  frame_word(run, frame::E) = q;
}

}  // namespace

QueryCells& query_cells() {
  if (!query_cells_at) {
    query_cells_at = engine_cell_block(sizeof(QueryCells));
    ptr<QueryCells>(query_cells_at)->next_query_id = 11;
  }
  return *ptr<QueryCells>(query_cells_at);
}

int enter_query() {
  EmulatorRun run;
  load_registers(run);
  return run_from(run, query_cells().query_start_p, START_ALTERNATE);
}

int enter_open_query() {
  EmulatorRun run;
  load_registers(run);
  return run_from(run, query_cells().query_start_p, START_NORMAL);
}

bool newest_block_is_query(Addr frame) {
  Addr r = engine_cells().register_block_ptr;
  if (r == 0 || (word(r - cp::E) & ~cp::E_MARKS) != frame) return false;
  // A query's own blocks fail back through return_to_c_pop_2 (a solution
  // block) or return_to_c_1 .. return_to_c_6 (its start block); the blocks
  // of service, foreign and cleanup calls through return_to_c_pop.
  Addr alt = word(r - cp::ALT);
  Addr first = static_cell_address(StaticCell(STATIC_FIRST_EXIT + 2));
  Addr last = static_cell_address(StaticCell(STATIC_FIRST_EXIT + 2 * 7));
  return alt >= first && alt <= last && (alt - first) % 4 == 0;
}

int next_solution_entry(Addr q) {
  EngineCellPage& page = engine_cells();
  Addr r = page.register_block_ptr;
  if (Addr resume = word(q + qframe::RESUME_P)) {
    // The goal has not run yet: go on at the goal call, S on the E word of
    // the start block (the newest register block).
    word(q + qframe::RESUME_P) = 0;
    EmulatorRun run;
    load_registers(run);
    run.S = r - cp::E;
    return run_from(run, resume, START_NORMAL);
  }
  // Only a solution block may be resumed: after -1 or -2 the newest block is
  // the query's start block, which holds no solution.
  if (word(r - cp::ALT) != solution_exit_cell()) return EXIT_FAILURE_STATUS;
  EmulatorRun run;
  load_registers(run);
  frame_word(run, frame::B) = word(r - cp::PREV_B);
  frame_word(run, frame::TR) = word(r - cp::TR);
  page.register_block_ptr = word(r - cp::A1);
  return run_from(run, 0, START_BACKTRACK);
}

void close_query_entry() {
  EngineCellPage& page = engine_cells();
  Addr r = page.register_block_ptr;
  if (word(r - cp::ALT) != solution_exit_cell()) {
    // No suspended solution: the start block's saved B is the register-block
    // pointer from before the query. Whatever C bound or pushed on the start
    // block meanwhile (VR_unify, cleanup callbacks) is undone down to that
    // block's trail top, as closing after a solution would.
    Addr before = word(r - cp::PREV_B);
    Addr limit = word(before - cp::TR);
    if (word(r - cp::TR) == limit) {
      page.register_block_ptr = before;
      pop_query_frame();
      return;
    }
    EmulatorRun run;
    load_registers(run);
    page.register_block_ptr = before;
    untrail_to(run, limit);
    pop_query_frame();
    release(run);
    return;
  }
  EmulatorRun run;
  load_registers(run);
  // Cleanup callbacks place their blocks above the suspended solution.
  frame_word(run, frame::B) = word(r - cp::PREV_B);
  frame_word(run, frame::E) = word(r - cp::E) & ~cp::E_MARKS;
  Addr start = word(r - cp::A1);
  Addr limit = word(start - cp::TR);
  page.register_block_ptr = word(start - cp::PREV_B);
  untrail_to(run, limit);
  pop_query_frame();
  release(run);
}

void cut_query_entry() {
  EngineCellPage& page = engine_cells();
  Addr r = page.register_block_ptr;
  if (word(r - cp::ALT) != solution_exit_cell()) {
    // No suspended solution. What C built, bound or pushed on the start
    // block meanwhile stays, so the block before the query takes its H and
    // TR (as after a cut of a solution).
    Addr before = word(r - cp::PREV_B);
    word(before - cp::H) = word(r - cp::H);
    word(before - cp::TR) = word(r - cp::TR);
    word(before - cp::E) &= ~cp::E_MARKS;
    page.register_block_ptr = before;
    pop_query_frame();
    return;
  }
  EmulatorRun run;
  load_registers(run);
  Addr start = word(r - cp::A1);
  Addr old_b = word(r - cp::PREV_B);
  frame_word(run, frame::E) = word(r - cp::E) & ~cp::E_MARKS;
  frame_word(run, frame::B) = start;
  page.register_block_ptr = word(start - cp::PREV_B);
  cut_tail(run, old_b, start, false);
  // The solution's bindings and the heap they use now belong to the caller:
  // the newest register block takes H and TR, as after a once-query.
  Addr nb = page.register_block_ptr;
  word(nb - cp::H) = run.H;
  word(nb - cp::TR) = frame_word(run, frame::TR);
  word(nb - cp::E) &= ~cp::E_MARKS;
  pop_query_frame();
  release(run);
}

int unify_entry() {
  EngineCellPage& page = engine_cells();
  QueryCells& qc = query_cells();
  EmulatorRun run;
  load_registers(run);
  Addr saved_frame_ptr = qc.query_frame_ptr;
  push_unify_frame(run);
  bool ok = general_unify(run, qc.unify_operand[0], qc.unify_operand[1]);
  Addr r = page.register_block_ptr;
  if (ok) {
    word(r - cp::TR) = frame_word(run, frame::TR);
    word(r - cp::H) = run.H;
    word(r - cp::E) &= ~cp::E_MARKS;
  } else {
    untrail_to(run, word(r - cp::TR));
  }
  qc.query_frame_ptr = saved_frame_ptr;
  release(run);
  return ok ? EXIT_SUCCESS_STATUS : EXIT_FAILURE_STATUS;
}

int compare_entry() {
  QueryCells& qc = query_cells();
  int order = compare_terms(deref(qc.unify_operand[0]), deref(qc.unify_operand[1]));
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

TermCell import_string_atom(EmulatorRun& run, Addr text) {
  push_service_block(run);
  TermCell atom = VR_atom_from_string(text ? ptr<const char>(text) : "");
  machine_cells().service_result = atom;
  pop_register_block(run);
  engine_state() = ENGINE_RUNNING_CODE;
  return atom;
}

}  // namespace vr
