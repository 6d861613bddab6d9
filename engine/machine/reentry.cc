// The emulator's error paths: the wrapper that lets C code below a run
// escape back into it, the two re-entries from C (an error raised, a
// resource exhausted), the delivery of a pending error to the Prolog error
// procedure, the pseudo-procedure call of inline built-ins and the argument
// error raisers of the foreign-call and query instructions.
//
// Every run of the emulator is entered through run_emulator, which records
// the run in a table of live runs (its frame, its jump buffer, the native
// stack frame it occupies). C code that raises finds the run that its
// newest register block names and jumps back into run_emulator; the C
// frames in between and any runs nested inside them are abandoned. A run
// abandoned by some other non-local jump (an abort to a top-level driver)
// is recognised by its native stack frame lying below the jumper's, so the
// table never leads a jump into a dead frame.
#include <sys/resource.h>

#include <csetjmp>
#include <vector>
#include <cstddef>

#include "control/engine_state.h"
#include "control/errors.h"
#include "control/image_cells.h"
#include "control/instruction_errors.h"
#include "control/regions.h"
#include "control/report.h"
#include "control/services.h"
#include "machine/instruction_set.h"
#include "machine/machine.h"
#include "vr/pseudo.h"
#include "vr/symbol_table.h"

namespace vr {
namespace {

// What a jump back into a run asks of it (the value setjmp returns).
enum ReentryKind : int { REENTER_RAISE = 1, REENTER_RESOURCE = 2 };

struct LiveRun {
  EmulatorRun* run;
  std::jmp_buf* escape;
  const void* stack_mark;  // run_emulator's native frame
  Addr frame;              // the emulator frame the run executes in
  int32_t region_depth;    // class-1 region depth when it last passed to C
  int32_t entry_depth;     // class-1 region depth when it started
};

// The live runs, innermost last; the record grows with the nesting (which
// emulator_nesting_room bounds).
std::vector<LiveRun> live_runs;
int live_count = 0;

// The one-instruction piece of code that the resource-error path resumes:
// fail_to_c_boundary, which fails into the innermost C boundary's error exit.
Addr fail_to_boundary_code = 0;

// Forgets the runs whose native frames lie at or below `mark`: they were
// abandoned by a non-local jump (the stack grows downward).
void forget_runs_below(const void* mark, bool inclusive) {
  while (live_count > 0) {
    const void* m = live_runs[live_count - 1].stack_mark;
    if (m > mark || (!inclusive && m == mark)) break;
    --live_count;
  }
}

// The live run that the newest register block names, or -1.
__attribute__((noinline)) int run_named_by_newest_block() {
  forget_runs_below(__builtin_frame_address(0), false);
  Addr rb = engine_cells().register_block_ptr;
  if (rb == 0 || live_count == 0) return -1;
  Addr fw = word(rb - regblock::SIZE + regblock::FRAME_WORD);
  if (fw == 0) return -1;
  Addr frame = fw - word(fw);
  for (int i = live_count - 1; i >= 0; --i)
    if (live_runs[i].frame == frame && emulator_frame_in_use(frame)) return i;
  return -1;
}

LiveRun* innermost_live(const EmulatorRun& run) {
  if (live_count == 0 || live_runs[live_count - 1].run != &run) return nullptr;
  return &live_runs[live_count - 1];
}

[[noreturn]] void jump_into_run(ReentryKind kind) {
  int i = run_named_by_newest_block();
  if (i < 0) fatal_engine_error("Error raised outside Prolog execution");
  // Runs nested above the one that takes the error are abandoned with the C
  // code that entered them; so are their emulator frames.
  live_count = i + 1;
  release_emulator_frames_above(live_runs[i].frame);
  // A resource error fails the run's Prolog code back to its boundary: the
  // regions that code entered (block_events/1) are left with it, or events
  // and interrupts would wait for the rest of the session.
  if (kind == REENTER_RESOURCE) leave_regions_to(live_runs[i].entry_depth);
  std::longjmp(*live_runs[i].escape, kind);
}

// After the jump: the registers come back from the newest register block
// (the one the run pushed when it passed to C), which is popped.
void reload_after_reentry(EmulatorRun& run) {
  pop_register_block(run);
  engine_state() = ENGINE_RUNNING_CODE;
  // HB is the heap top of the newest choice point, which the block's B names.
  Addr b = frame_word(run, frame::B);
  frame_word(run, frame::HB) = word(b - cp::H);
}

void resume_after_reentry(EmulatorRun& run, int kind) {
  reload_after_reentry(run);
  if (kind == REENTER_RESOURCE) {
    run.P = fail_to_boundary_code;
    return;
  }
  run.acc = frame_word(run, frame::TEMP1);
  deliver_error(run);
}

bool can_reenter() { return run_named_by_newest_block() >= 0; }

int32_t reentry_region_depth() {
  int i = run_named_by_newest_block();
  return i < 0 ? 0 : live_runs[i].region_depth;
}

void raise_error_entry() { jump_into_run(REENTER_RAISE); }
void resource_error_entry() { jump_into_run(REENTER_RESOURCE); }

// The entry the engine's own deliveries run a procedure from: the real
// one when the debugger has redirected it to a stub. A stub would call the
// procedure in the accumulator, which here is the one the delivery is
// about (while profiling every static procedure is redirected).
static Addr real_entry(Addr pred) {
  Addr record = pred - PRED_REF_OFFSET;
  uint16_t flags = *ptr<uint16_t>(record + offsetof(ProcRecord, flags));
  return word(record + ((flags & PROC_REDIRECTED) ? offsetof(ProcRecord, saved_entry)
                                                  : offsetof(ProcRecord, entry)));
}

// The entry of a procedure named by a pred_ref in PSEUDO, or a clear fatal
// report when the linked system has not named one.
Addr procedure_entry_of_pseudo(PseudoWord w, const char* what) {
  Addr pred = pseudo_get(w);
  if (pred == 0) fatal_engine_error(what);
  return real_entry(pred);
}

void enter_procedure(EmulatorRun& run, Addr entry) {
  run.P = entry;
  frame_word(run, frame::B0) = frame_word(run, frame::B);
  if (run.H + margin::HEAP > frame_word(run, frame::TR)) heap_overflow(run, 1);
}

// Whether a word is the pred_ref of a procedure record: its key is a
// functor or an atom and its argument offset fits that arity. Only a
// foreign call leaves a pred_ref in the frame's first temporary; an error
// raised from other C code (a service call, a cleanup callback) is
// delivered with the integer 0 as its goal.
bool names_procedure(Addr pred) {
  if (pred < 0x10000 || (pred & 3) != 0) return false;
  Addr rec = pred - PRED_REF_OFFSET;
  FunctorWord key = word(rec + offsetof(ProcRecord, key));
  if (!mentions_atom(key)) return false;
  return word(rec + offsetof(ProcRecord, arg_offset)) == proc_arg_offset(functor_arity(key));
}

bool is_static_exit(Addr alt, int pair) {
  return (alt & ~1u) == static_cell_address(StaticCell(STATIC_FIRST_EXIT + 2 * pair));
}

// The native stack: its size limit and the highest frame address seen at an
// entry (the outermost run's), from which the depth of the innermost is
// measured. A nested entry needs some tens of KB of native stack.
constexpr uint64_t NATIVE_STACK_RESERVE = 512u << 10;
const char* native_stack_top = nullptr;

uint64_t native_stack_size() {
  static uint64_t size = 0;
  if (size == 0) {
    struct rlimit r;
    size = getrlimit(RLIMIT_STACK, &r) == 0 && r.rlim_cur != RLIM_INFINITY ? r.rlim_cur : 8u << 20;
    if (size > (64u << 20)) size = 64u << 20;
  }
  return size;
}

}  // namespace

bool emulator_nesting_room(uint32_t entries) {
  if (!emulator_frame_room()) return false;
  const char* here = static_cast<const char*>(__builtin_frame_address(0));
  if (!native_stack_top || here > native_stack_top) return true;
  uint64_t used = uint64_t(native_stack_top - here);
  return used + entries * NATIVE_STACK_RESERVE < native_stack_size();
}

Addr report_p = 0;

void install_machine_services() {
  engine_services.can_reenter = can_reenter;
  engine_services.reentry_region_depth = reentry_region_depth;
  engine_services.raise_error_entry = raise_error_entry;
  engine_services.resource_error_entry = resource_error_entry;
  engine_services.engine_code_bounds = emulator_code_bounds;
  if (fail_to_boundary_code == 0) {
    fail_to_boundary_code = engine_cell_block(4);
    half(fail_to_boundary_code) = opcode_of(unsigned(instruction_by_name("fail_to_c_boundary")));
  }
}

int run_emulator(EmulatorRun& run) {
  std::jmp_buf escape;
  std::jmp_buf* outer = run.escape;
  run.escape = &escape;
  const void* mark = __builtin_frame_address(0);
  forget_runs_below(mark, true);
  if (!native_stack_top || static_cast<const char*>(mark) > native_stack_top)
    native_stack_top = static_cast<const char*>(mark);
  if (live_count == int(live_runs.size())) live_runs.emplace_back();
  live_runs[live_count++] = {&run, &escape, mark, run.frame, 0, critical_regions.depth[1]};
  switch (setjmp(escape)) {
    case 0: break;
    case REENTER_RAISE: resume_after_reentry(run, REENTER_RAISE); break;
    default: resume_after_reentry(run, REENTER_RESOURCE); break;
  }
  int status = emulate(run);
  forget_runs_below(mark, true);
  run.escape = outer;
  return status;
}

void note_passage_to_c(EmulatorRun& run) {
  if (LiveRun* live = innermost_live(run)) live->region_depth = critical_regions.depth[1];
}

// The goal of the procedure whose pred_ref is pred, rebuilt from its
// record and the argument registers (local-stack variables moved to the
// heap); the small integer 0 when pred names no procedure.
static TermCell called_goal(EmulatorRun& run, Addr pred) {
  TermCell goal = make_small_int(0);
  if (names_procedure(pred)) {
    FunctorWord f = word(pred - PRED_REF_OFFSET + offsetof(ProcRecord, key));
    uint32_t n = functor_arity(f);
    if (n == 0) {
      goal = functor_name(f);
    } else {
      Addr h = run.H;
      Addr tr = frame_word(run, frame::TR);
      Addr s = h;
      h += 4 * (n + 1);
      word(s) = f;
      // Arguments that are local-stack variables move to the heap first.
      for (uint32_t i = 1; i <= n; ++i) word(s + 4 * i) = globalise(frame_word(run, arg_slot(i)), h, tr);
      run.H = h;
      frame_word(run, frame::TR) = tr;
      goal = make_struct_ptr(s);
    }
  }
  return goal;
}

// A pred_ref as the integer term the handlers take: a small integer, or an
// integer box on the heap for a procedure record placed above 512 MB (where
// the code space goes once the stacks have grown large). A small integer
// there would wrap to a negative address.
TermCell pred_ref_term(EmulatorRun& run, Addr pred) {
  Addr h = run.H;
  TermCell t = report_integer(h, int32_t(pred));
  run.H = h;
  return t;
}

void deliver_error(EmulatorRun& run) {
  Addr entry = procedure_entry_of_pseudo(PSEUDO_ERROR_PROCEDURE,
                                         "An error was raised and no error procedure is defined");
  Addr pred = run.acc;
  TermCell goal = called_goal(run, pred);
  frame_word(run, frame::A1) = goal;
  frame_word(run, frame::A2) = pred_ref_term(run, pred);
  frame_word(run, frame::A3) = error_culprit;
  frame_word(run, frame::A4) = error_code;
  enter_procedure(run, entry);
}

void deliver_to_procedure(EmulatorRun& run, Addr handler) {
  Addr pred = run.acc;
  TermCell goal = called_goal(run, pred);
  frame_word(run, frame::A1) = goal;
  frame_word(run, frame::A2) = pred_ref_term(run, pred);
  // The debugger's traps take a third argument, the caller; an entry stub
  // knows none, and a stale register must not reach a trap's box.
  frame_word(run, frame::A3) = make_small_int(0);
  // The handler runs from its real entry: a handler redirected to a stub
  // would come back here.
  run.acc = handler;
  enter_procedure(run, real_entry(handler));
}

void call_pseudo_procedure(EmulatorRun& run) {
  Addr entry = procedure_entry_of_pseudo(PSEUDO_BUILTIN_FALLBACK,
                                         "An inline built-in gave up and no fallback procedure is defined");
  if (frame_word(run, frame::E) >= frame_word(run, frame::B))
    frame_word(run, frame::CP) = static_cell_address(STATIC_SIZE_1032);
  enter_procedure(run, entry);
}

void raise_argument_error(EmulatorRun& run, int32_t code, int16_t register_operand) {
  record_argument_error(code, run.acc, register_operand);
  run.acc = frame_word(run, frame::TEMP1);
  deliver_error(run);
}

void raise_marshal_error(EmulatorRun& run, int32_t code, int16_t register_operand) {
  error_code = make_small_int(code);
  Addr rb = engine_cells().register_block_ptr;
  word(rb - regblock::SIZE + regblock::TERM_TOP) = engine_cells().term_stack_top;
  error_culprit = argument_culprit(run.acc, register_operand);
  if (is_static_exit(word(rb - regblock::SIZE + regblock::ALT), 0)) {
    reload_after_reentry(run);
    run.acc = frame_word(run, frame::TEMP1);
    deliver_error(run);
    return;
  }
  marshal_error_unwind(run, rb, make_small_int(0), register_operand);
}

void marshal_error_unwind(EmulatorRun& run, Addr from_block, TermCell culprit, int16_t register_operand) {
  error_code = make_small_int(INLINE_FOREIGN_RETURN);
  Addr b = from_block;
  // Down the chain of blocks to the one the foreign call pushed: a solution
  // block links through its saved register-block pointer, any other block
  // through its B word.
  while (b != 0 && !is_static_exit(word(b - 12), 0))
    b = is_static_exit(word(b - 12), 1) ? word(b - 28) : word(b - 16);
  if (b == 0) fatal_engine_error("No foreign call's register block to return an error to");
  engine_cells().register_block_ptr = b;
  error_culprit = argument_culprit(culprit, register_operand);
  reload_after_reentry(run);
  run.acc = frame_word(run, frame::TEMP1);
  deliver_error(run);
}

}  // namespace vr
