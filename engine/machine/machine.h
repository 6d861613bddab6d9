// The abstract machine's state outside the emulator's locals: the engine
// cells that service calls, backtracking and the instrumented instructions
// share (all in the arena, where collectors and compiled code can name
// them), the emulator frame stack, the static continuation cells, and the
// entry into the emulator with its out-of-line helpers.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "control/engine_cells.h"
#include "machine/layout.h"
#include "vr/arena.h"

namespace vr {

// The machine's own engine cells, one record in the arena (from the engine
// cell page): the reason and result of service calls and the service saved
// registers, which collectors and the shifter update. The exported cells
// (V9000023, V9000045, V9000021, V9000043), register_block_ptr and the
// static continuation cells are the engine cell page's (control/engine_cells.h).
struct MachineCells {
  uint32_t overflow_reason;    // OverflowReason left for the overflow handler
  uint32_t service_result;     // what the event dispatcher returned
  uint32_t saved_acc;          // service saved registers: roots of the collector
  uint32_t saved_acc2;
  uint32_t saved_hb;
  uint32_t saved_base;         // push-down-list top of routines that keep one
  uint32_t hook_frame_active;
  uint32_t pending_cleanups;   // cleanup entries dropped by a cut, to be run
};
static_assert(sizeof(MachineCells) == 32);

// Sets up the machine once: the cells, the frame stack, the dispatch tables.
void machine_init();
// Links the machine's cells and the query cells to the stack areas (extends
// the links already set; machine_init runs it once).
void link_machine_to_stacks();
MachineCells& machine_cells();

// The LIFO stack of emulator frames in the arena: one frame per entry from C.
Addr push_emulator_frame();
// The argument registers (A1-A4 and the X area) of frame `f` := [], so that
// code reading a register it never set (damaged code loaded from a file)
// finds a constant rather than a reference to address 0.
void clear_argument_registers(Addr f);
// Whether one more emulator frame fits in the frame stack.
bool emulator_frame_room();
// Whether the emulator may be entered `entries` more times from C: a frame
// is free, the runs can be recorded and the native stack keeps a reserve of
// 512 KB for each. The query interface asks for one before it nests an
// entry, the top-level driver for two (its own query must find room after
// it), and both report a resource error instead of running out.
bool emulator_nesting_room(uint32_t entries = 1);
void pop_emulator_frame(Addr frame);
// Whether a frame lies on the frame stack; and giving back the frames above
// one whose run takes an error from C (their runs were abandoned). A
// top-level driver that jumps over emulator runs gives their frames back
// the same way.
bool emulator_frame_in_use(Addr frame);
void release_emulator_frames_above(Addr frame);

// The registers an entry into the emulator hands over and gets back. The
// frame-resident registers (B0, X area, E, TR, CP, B, HB, A1-A4) live in the
// frame at `frame`; P, H, S and the accumulators travel here, and every call
// out of the emulator spills them into this record and reloads them after.
struct EmulatorRun {
  Addr frame;
  Addr P;
  Addr H;
  Addr S;
  uint32_t acc;
  uint32_t acc2;
  std::jmp_buf* escape;  // set by run_emulator for non-local exits
  // Dispatch the instruction at P through its second alternate entry: an
  // inline expression re-run in report mode (the accumulator holds the
  // expression rebuilt so far, S the stop point). Cleared on entry.
  bool report_mode = false;
  uint32_t start = 0;    // how the first instruction is reached (EmulatorStart)
};

// How a run starts: dispatch the instruction at P normally, through its
// alternate entry (a once-query's stub), or by backtracking into B.
enum EmulatorStart : uint32_t { START_NORMAL = 0, START_ALTERNATE = 1, START_BACKTRACK = 2 };

// Exit statuses of the emulator.
constexpr int EXIT_SUCCESS_STATUS = 0;
constexpr int EXIT_FAILURE_STATUS = -1;
constexpr int EXIT_ERROR_STATUS = -2;
constexpr int EXIT_BAD_ATOM_STATUS = -3;  // an atom argument of a query was no atom

// The hot function: runs from run.P until an exit to C.
int emulate(EmulatorRun& run);
// The wrapper that sets up non-local exits around emulate(): C code below
// the run escapes back into it through engine_services.raise_error_entry
// (the error goes to the error procedure) and resource_error_entry (the run
// fails to its innermost C boundary, which returns -2).
int run_emulator(EmulatorRun& run);
// Fills the emulator's members of engine_services (run by machine_init).
void install_machine_services();
// The native address range of the emulator's handlers, low 32 bits, for the
// bad-engine report.
void emulator_code_bounds(uint32_t* base, uint32_t* end);

inline uint32_t& frame_word(const EmulatorRun& run, uint32_t off) { return word(run.frame + off); }

// ---- services called from the emulator (registers spilled into `run`) ----------

// The event dispatcher behind service calls: V9000062, which hands event 9 to
// the overflow handler of the memory subsystem. Tests may install their own;
// null puts V9000062 back.
using ServiceDispatcher = int (*)(int event);
void set_service_dispatcher(ServiceDispatcher dispatcher);

// Saves the machine in a register block above the local-stack top, calls the
// dispatcher with event 9 and reloads every register from the block. The
// caller has left the OverflowReason in the cells. B0 is left 0.
void service_call(EmulatorRun& run);
// The register block that every passage from the emulator to C writes: the
// registers saved at `blk` (14 words), frame word 0 cleared, and the block
// made the newest; and the reload of every register from the newest block,
// which is then unlinked.
void push_register_block(EmulatorRun& run, Addr blk);
void pop_register_block(EmulatorRun& run);
// A register block above the local-stack top, with EngineState 2, for a call
// into C that may make atoms; popped with pop_register_block.
void push_service_block(EmulatorRun& run);
// Renews the heap margin: moves H and TR into the next global block, or makes
// service calls with `reason` until H + 2072 <= TR. B0 survives.
void heap_overflow(EmulatorRun& run, uint32_t reason, Addr keep_base = 0);
// A service call whose register block goes just above a push-down list that
// ends at `base`; returns the (possibly relocated) base.
Addr service_call_keep_base(EmulatorRun& run, Addr base);
// A frame that does not fit at `a` with `room` bytes: records a as the
// block's saved top and returns the next local block's data start when that
// lies above a; otherwise makes a service call with OverflowReason 6 (B0 kept)
// and returns 0, after which the caller repeats its placement.
Addr place_frame_slow(EmulatorRun& run, Addr a, uint32_t room);

// The cleanup callbacks of 0 trail entries belong to the top-level driver
// (engine_services.pop_cleanup); tests may install their own popper, null
// puts the driver's back. With neither, meeting one is a fatal error.
using CleanupPopper = int (*)();
void set_cleanup_popper(CleanupPopper popper);

// Unwinds the trail from the frame's TR down to `limit`, across global blocks
// and running cleanup callbacks.
void untrail_to(EmulatorRun& run, Addr limit);
// The common cut: B has been set to new_b; removes the choice points between,
// sets HB and tidies the trail. keep_cleanups: cut_neck's form.
void cut_tail(EmulatorRun& run, Addr old_b, Addr new_b, bool keep_cleanups);

// General unification of two terms (the outer and inner unifier). Returns
// false on failure; the caller backtracks.
bool general_unify(EmulatorRun& run, TermCell t1, TermCell t2);
// A term against a box in code (tagged pointer `box`): shared binds the
// variable to the box itself, otherwise to a copy at H.
bool unify_box(EmulatorRun& run, TermCell box, TermCell term, bool copy);

// Result unifiers: a value an instruction has just computed against the term
// `target` (dereferenced here). False on failure; the caller continues at
// fail. None tests the heap margin: the calling instruction has ensured it.
bool unify_integer_result(EmulatorRun& run, int32_t value, TermCell target);
bool unify_float_result(EmulatorRun& run, double value, TermCell target);
bool unify_constant_result(EmulatorRun& run, TermCell constant, TermCell target);
bool unify_atomic_result(EmulatorRun& run, TermCell value, TermCell target);
bool unify_box_result(EmulatorRun& run, TermCell box, TermCell target);
bool unify_box_copy_result(EmulatorRun& run, TermCell box, TermCell target);

// The first-argument switch's search for a boxed key (S at the box header);
// returns the matching entry's code address or 0.
Addr switch_box_lookup(Addr table, uint32_t mask, Addr header);

// Counts a call from `site` in the callee's profile block and makes `site`
// the current call site (V9000023). A callee without a profile block, or a
// site it has not registered, counts nothing.
void count_call_site(Addr pred_ref, Addr site);
// Diverts a counted call to the call hook: builds the goal of the call (the
// pred_ref in the accumulator, arguments in A1.. and the X area) and enters
// the hook procedure of V9000045 with the goal, the pred_ref and the address
// of the counted instruction. run.P is set to the hook procedure's entry.
void enter_call_hook(EmulatorRun& run);

// ---- errors and interrupts (reentry.cc, service.cc) ----------------------------

// Every passage from a run to C records the depth of critical region class 1,
// which an error raised from C leaves regions down to.
void note_passage_to_c(EmulatorRun& run);

// The safe point's out-of-line work at calls, executes and backtracking: the
// registers go into a register block as for a service call, the recorded
// signals are delivered to the engine's handler, and the registers are
// reloaded. B0 survives.
void interrupt_call(EmulatorRun& run);

// The P of the report form that last ran (the address after its opcode).
extern Addr report_p;
// The hook frame that report_builtin_goal lays for the built-in hook codes
// 10 and 11, with the goal as its accumulator word (hook_frames.cc).
void push_report_hook_frame(EmulatorRun& run, TermCell goal);

// deliver_error: the goal of the procedure whose pred_ref is in the
// accumulator (its functor and A1 onward, local variables moved to the heap)
// goes with the procedure reference, error_culprit and error_code in A1-A4
// to the error procedure (PSEUDO word 1); run.P is set to its entry.
void deliver_error(EmulatorRun& run);
// The goal of the procedure whose pred_ref is in the accumulator (built as
// for deliver_error) and that pred_ref as an integer in A1-A2, to the
// procedure whose pred_ref is handler (the undefined-procedure trap, the
// interpreter hook, a debugger trap; A3 gets 0); run.P is set to its real
// entry, never to a debugger stub it may be redirected to.
void deliver_to_procedure(EmulatorRun& run, Addr handler);
// With A1-A4 loaded (A4 the pseudo-procedure code): enter the fallback
// procedure of inline built-ins (PSEUDO word 0). When no choice point lies
// above the current environment, CP becomes the first static continuation
// cell (the clause is not resumed).
void call_pseudo_procedure(EmulatorRun& run);
// arg_error_1..4: error `code` with the culprit in the accumulator (or, when
// it is 0, the argument register the operand names), delivered in the name of
// the procedure in the frame's first temporary.
void raise_argument_error(EmulatorRun& run, int32_t code, int16_t register_operand);
// marshal_arg_error_1..3: the same for a foreign call's argument conversions;
// the call's own register block is reloaded and popped first, or, when it is
// not the newest, the blocks above it are discarded (marshal_error_unwind).
void raise_marshal_error(EmulatorRun& run, int32_t code, int16_t register_operand);
// marshal_error_unwind: error 5 from the register block `from_block` down to
// the foreign call's own block, which is reloaded and popped.
void marshal_error_unwind(EmulatorRun& run, Addr from_block, TermCell culprit, int16_t register_operand);

// ChoicePointRef of a choice point and back.
uint32_t choice_point_ref(Addr b);
Addr choice_point_of_ref(Addr current_b, uint32_t ref);

}  // namespace vr
