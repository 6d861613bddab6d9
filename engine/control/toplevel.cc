// The top-level driver: runs one Prolog top level on the C stack through the
// query interface and is the target of every abort. An abort jumps (longjmp)
// to the innermost driver's frame, which puts the machine back at the
// register block it started from, runs the cleanup callbacks pushed since,
// and runs the abort goal. Code 14 unwinds every nested driver and restarts
// the outermost. Nothing on the path of a jump owns a resource by RAII.
//
// Cleanup callbacks: {function handle, argument, next} records in the code
// space, headed by PSEUDO's cleanup word, each with a 0 trail entry that the
// machine's unwinding and cuts turn into a pop_cleanup call. The function
// itself is a native pointer, so the record holds its handle (an index into
// a table of the callbacks' functions).
#include "control/toplevel.h"

#include <csetjmp>
#include <cstring>

#include "control/engine_state.h"
#include "control/errors.h"
#include "control/events.h"
#include "control/regions.h"
#include "control/report.h"
#include "control/services.h"
#include "control/signals.h"
#include "control/startup.h"
#include "control/term_stack.h"
#include "io/tokenizer.h"
#include "machine/machine.h"
#include "machine/query_cells.h"
#include "memory/alloc.h"
#include "memory/atoms.h"
#include "memory/pseudo_cells.h"
#include "vr/vr.h"

namespace vr {

// The open-query chain of the query interface, restored by an abort.
Addr innermost_open_query_mark();
void forget_open_queries_to(Addr mark);

namespace {

struct TopLevelFrame {
  std::jmp_buf jump;
  TopLevelFrame* previous;
  // The register block the driver started from and the query-frame chain
  // head, both in the local stack, are kept as ChoicePointRefs (offset and
  // block number): the stacks may be shifted while the driver's goal runs,
  // and a reference survives a shift where an address does not.
  uint32_t mark;         // ChoicePointRef of register_block_ptr at the start
  uint32_t query_frame;  // query_frame_ptr as a reference, 0 when none
  uint32_t cleanup_head;
  uint32_t cp_limit;
  Addr frame_mark;   // emulator frame stack top
  Addr open_query;   // innermost open query
  SavedSignals signals;
  Stream* current_input;   // restored when the driver leaves
  Stream* current_output;
  int32_t region_depth;  // class-1 region depth when the driver started
  int result;
};

TopLevelFrame* top_level_frame_ptr = nullptr;
TopLevelFrame* outermost_top_level = nullptr;
int abort_propagating = 0;
bool outermost_on_base_flag = false;

constexpr uint32_t CLEANUP_RECORD = 12;
constexpr uint32_t CLEANUP_TRAIL_REASON = 20;  // room between H and TR for C
constexpr uint32_t MAX_CLEANUP_FUNCTIONS = 256;
void (*cleanup_functions[MAX_CLEANUP_FUNCTIONS])(int);
uint32_t cleanup_function_count = 0;

uint32_t cleanup_handle(void (*fn)(int)) {
  for (uint32_t i = 0; i < cleanup_function_count; ++i)
    if (cleanup_functions[i] == fn) return i + 1;
  if (cleanup_function_count == MAX_CLEANUP_FUNCTIONS)
    fatal_engine_error("Too many cleanup callback functions");
  cleanup_functions[cleanup_function_count++] = fn;
  return cleanup_function_count;
}

uint32_t& cleanup_head() { return pseudo_word(PSEUDO_CLEANUP_HEAD); }

int run_goal(const char* name) {
  VR_pred_ref p = VR_pred(atom_from_cstring(name), 0, atom_word(ATOM_INDEX_SYSTEM_MODULE));
  return VR_query(p);
}

// The start of the first register block (the one start-up wrote), found at
// the end of the chain of blocks from `end` (the address just past a block).
Addr first_register_block(Addr end) {
  for (int guard = 0; end && guard < 1 << 20; ++guard) {
    Addr previous = word(end - regblock::SIZE + regblock::PREV);
    if (previous == 0) return end - regblock::SIZE;
    end = previous;
  }
  return 0;
}

// The address of a local-stack reference taken by local_ref, found from the
// newest register block down (the stacks may have moved since).
Addr local_address(uint32_t ref) {
  Addr newest = engine_cells().register_block_ptr;
  Addr at = choice_point_of_ref(newest, ref);
  if (at == 0) fatal_engine_error("The top level's register block is no longer on the local stack");
  return at;
}

bool outermost_on_base() { return outermost_on_base_flag; }

void throw_service(int32_t code) { throw_to_top_level(code); }

struct Installer {
  Installer() {
    engine_services.top_level_active = top_level_active;
    engine_services.throw_to_top_level = throw_service;
    engine_services.outermost_on_base = outermost_on_base;
    engine_services.pop_cleanup = pop_cleanup;
  }
} installer;

}  // namespace

bool top_level_active() { return top_level_frame_ptr != nullptr; }

void throw_to_top_level(int32_t code) {
  if (!top_level_frame_ptr) fatal_engine_error("Abort with no top level running");
  std::longjmp(top_level_frame_ptr->jump, code ? code : 6);
}

int run_top_level(int starting) {
  TopLevelFrame f;
  EngineCellPage& page = engine_cells();
  f.mark = choice_point_ref(page.register_block_ptr);
  if (outermost_top_level) {
    ++pseudo_word(PSEUDO_TOP_LEVEL_DEPTH);
  } else {
    outermost_top_level = &f;
    outermost_on_base_flag = f.mark == base_cp_ref;
    pseudo_word(PSEUDO_TOP_LEVEL_DEPTH) = 0;
  }
  f.cleanup_head = cleanup_head();
  f.cp_limit = pseudo_word(PSEUDO_CP_LIMIT);
  f.frame_mark = emulator_frame_mark();
  Addr query_frame = query_cells().query_frame_ptr;
  f.query_frame = query_frame ? choice_point_ref(query_frame) : 0;
  f.open_query = innermost_open_query_mark();
  f.current_input = VR_curin;
  f.current_output = VR_curout;
  f.region_depth = critical_regions.depth[1];
  f.result = 0;
  init_events(f.signals);
  f.previous = top_level_frame_ptr;

  int code = setjmp(f.jump);
  top_level_frame_ptr = &f;
  const char* goal = nullptr;
  if (code == 14) {
    if (&f != outermost_top_level) abort_propagating = 1;
    std::longjmp(f.jump, 6);
  }
  if (code == 0) {
    goal = f.previous ? "_break_top_level" : starting ? "_initialize_prolog" : "_first_top_level";
  } else {
    if (code != 6) {
      flush_engine_output();
      err_printf("[ Internal Error:  Strange Catch ]\n");
    }
    bool leave = false;
    if (abort_propagating) {
      if (f.previous)
        leave = true;
      else
        abort_propagating = 0;
    }
    if (!leave) {
      pseudo_word(PSEUDO_ABORT_CLEARED) = 0;
      pseudo_word(PSEUDO_PROFILER) = 0;
      // The collector's depth and deferred event, and a multi-byte character
      // the tokenizer had begun, belong to the abandoned computation.
      if (engine_services.clear_collector_state) engine_services.clear_collector_state();
      reset_multibyte_state();
      // The machine goes back to the driver's register block; the emulator
      // frames, QueryFrames and open queries of the abandoned runs go too.
      // In the outermost driver, backtracking past its block goes straight
      // to the start-up state. A nested driver's block is the call into C of
      // the level outside it, whose saved B that level still needs.
      Addr mark_block = local_address(f.mark);
      Addr query_frame = f.query_frame ? local_address(f.query_frame) : 0;
      page.register_block_ptr = mark_block;
      if (&f == outermost_top_level)
        if (Addr first = first_register_block(mark_block)) word(mark_block - cp::PREV_B) = first;
      release_emulator_frames(f.frame_mark);
      query_cells().query_frame_ptr = query_frame;
      forget_open_queries_to(f.open_query);
      engine_state() = ENGINE_IN_C;
      pop_cleanups_to(f.cleanup_head);
      goal = starting ? "_abort_while_init" : "_abort_top_level";
    }
  }
  if (goal) {
    pseudo_word(PSEUDO_CP_LIMIT) = choice_point_ref(page.register_block_ptr);
    // Each level reads and writes the standard streams (once they exist).
    if (VR_stdin) VR_curin = VR_stdin;
    if (VR_stdout) VR_curout = VR_stdout;
    f.result = run_goal(goal);
  }
  page.register_block_ptr = local_address(f.mark);
  restore_signals(f.signals);
  top_level_frame_ptr = f.previous;
  if (&f != outermost_top_level) --pseudo_word(PSEUDO_TOP_LEVEL_DEPTH);
  pseudo_word(PSEUDO_CP_LIMIT) = f.cp_limit;
  VR_curin = f.current_input;
  VR_curout = f.current_output;
  if (abort_propagating && f.previous) std::longjmp(f.previous->jump, 6);
  if (&f == outermost_top_level) {
    outermost_top_level = nullptr;
    outermost_on_base_flag = false;
    int flushed = engine_services.flush_all_streams ? engine_services.flush_all_streams() : 0;
    if (f.result == 0) return flushed;
  }
  return f.result;
}

void leave_level_regions() {
  if (top_level_frame_ptr) leave_regions_to(top_level_frame_ptr->region_depth);
}

void add_trail_hook(void (*fn)(int), int arg) {
  if (!fn) return;  // no function: nothing to call back
  // The 0 trail entry needs room like every other trail push from C.
  ensure_term_space(CLEANUP_TRAIL_REASON);
  Addr node = raw_get_space(CLEANUP_RECORD);
  word(node) = cleanup_handle(fn);
  word(node + 4) = uint32_t(arg);
  block_events();
  word(node + 8) = cleanup_head();
  cleanup_head() = node;
  Addr rb = engine_cells().register_block_ptr;
  word(rb - cp::TR) -= 4;
  word(word(rb - cp::TR)) = 0;
  unblock_events();
}

// The node is unlinked before its function runs, so a callback that raises
// or aborts cannot run twice, and one that pushes a callback keeps it.
void pop_cleanup() {
  Addr node = cleanup_head();
  if (node == 0 || node == 0xFFFFFFFFu) return;
  block_events();
  cleanup_head() = word(node + 8);
  uint32_t handle = word(node);
  int arg = int32_t(word(node + 4));
  raw_free_space(CLEANUP_RECORD, node);
  if (handle >= 1 && handle <= cleanup_function_count) cleanup_functions[handle - 1](arg);
  unblock_events();
}

void pop_cleanups_to(Addr mark) {
  while (cleanup_head() != mark && cleanup_head() != 0 && cleanup_head() != 0xFFFFFFFFu)
    pop_cleanup();
  machine_cells().pending_cleanups = 0;
}

}  // namespace vr

extern "C" {
int VR_toplevel(void) {
  // A top level needs a started engine with no compiled code running below.
  int32_t state = vr::engine_state();
  if (state == vr::ENGINE_RUNNING_CODE) return -3;
  if (state < vr::ENGINE_IN_C) {
    vr::set_interface_error(vr::INTERFACE_NOT_INITIALISED);
    return -2;
  }
  // A nested top level (break/0, or one started by C code called from
  // Prolog) that has no room to nest: a resource error for the Prolog code
  // that asked, or the out-of-space status for C code outside any run.
  if (!vr::emulator_nesting_room(2)) {
    if (vr::emulator_can_take_error())
      vr::raise_error(vr::ERROR_RESOURCE_NAMED, 0, vr::atom_from_cstring("memory"), 0,
                      vr::atom_from_cstring("too many nested top levels and queries"));
    vr::set_interface_error(vr::INTERFACE_OUT_OF_SPACE);
    return -2;
  }
  return vr::run_top_level(0);
}
void V9002195(void (*fn)(int), int arg) { vr::add_trail_hook(fn, arg); }
void VR_leave_level_regions(void) { vr::leave_level_regions(); }
}
