// The in-use marks of procedures: bit PROC_IN_USE on every procedure that a
// live frame on the local stack returns into or resumes, recomputed on
// demand (V9002678) by walking the choice points from the newest register
// block and each one's environment chain. The walk sets visit bits in the
// environments (bit 0 of the previous-E word) so that a chain shared by
// several choice points is walked once, and clears them afterwards; events
// that arrive meanwhile are held as during a heap collection.
#include "memory/atoms.h"
#include "memory/code_walk.h"
#include "memory/heap_gc.h"
#include "memory/procs.h"
#include "memory/stack_area.h"
#include "memory/stack_machine.h"
#include "memory/table_services.h"
#include "vr/instructions.h"

namespace vr {

namespace {

// Choice-point words, counted down from B; environment words from E.
constexpr uint32_t CP_ALT = 12, CP_PREV_B = 16, CP_E = 24, CP_A5 = 44;
constexpr uint32_t ENV_CP = 4;
// The module atom of the debugger's procedures (a system atom without text).
constexpr AtomWord DEBUGGER_MODULE = 39;

Addr bottom = 0;
Addr debugger_repeat_alternative = 0;

void mark_pred(Addr pred_ref) {
  if (pred_ref == NO_CODE_ADDRESS) return;
  proc_record(record_of(pred_ref)).flags |= PROC_IN_USE;
}

bool is_row(uint16_t op, unsigned row) { return op == opcode_of_row(row) || op == opcode_of_virtual(2 * row + 1); }

}  // namespace

Addr mark_proc_of_code(Addr at) {
  Addr pred = proc_of_code(at);
  mark_pred(pred);
  return pred == NO_CODE_ADDRESS ? 0 : record_of(pred);
}

void clear_in_use_marks() {
  for (Addr r = first_proc_record(); r != PROC_CHAIN_END && r != 0; r = next_proc_record(r))
    proc_record(r).flags &= uint16_t(~PROC_IN_USE);
}

void mark_continuation_proc(Addr env) { mark_proc_of_code(word(env + ENV_CP) + 2); }

void mark_environment_chain(Addr env) {
  for (uint32_t guard = 0; env != 0 && guard < (1u << 26); ++guard) {
    uint32_t prev = word(env);
    if (prev <= bottom || (prev & 1)) return;
    mark_continuation_proc(env);
    word(env) = prev | 1;
    env = prev & ~3u;
  }
}

void mark_choice_alternative(Addr b) {
  Addr alt = word(b - CP_ALT);
  Addr a = alt & ~1u;
  uint16_t op = half(a);
  static const unsigned no_mark_rows[] = {
      I_dynamic_retry,   I_dynamic_retry_hooked, I_dynamic_retry_2, I_dynamic_retry_2_hooked,
      I_dynamic_retry_bucket, I_dynamic_retry_bucket_hooked, I_return_to_c_pop, I_return_to_c_pop_2};
  for (unsigned row : no_mark_rows)
    if (is_row(op, row)) return;
  for (unsigned row = I_return_to_c_1; row <= I_return_to_c_6; ++row)
    if (is_row(op, row)) return;
  if (debugger_repeat_alternative != 0 && a == debugger_repeat_alternative) {
    TermCell v = word(b - CP_A5);
    Addr code = (v & 3) == TAG_STRUCT ? word((v & ~3u) + 4) : v >> 3;
    if (code != 0) mark_proc_of_code(code);
    return;
  }
  CodeStep s = code_step(a);
  if ((alt & 1) && s.known && s.operand_class != 41) {
    mark_proc_of_code(a);
    return;
  }
  if (is_row(op, I_retry_me_else) || is_row(op, I_trust_me) || is_row(op, I_retry_me_else_debug) ||
      is_row(op, I_trust_me_debug)) {
    mark_proc_of_code(a);
    return;
  }
  if (is_row(op, I_pop_choice_fail)) {
    mark_proc_of_code(a + 2);
    return;
  }
  mark_pred(scan_compiled_for_proc(a));
}

void mark_frames_in_use() {
  uint32_t found = 0;
  AtomWord name = atom_from_cstring("debugger_repeat");
  V9002648(name, 5, DEBUGGER_MODULE, &found);
  debugger_repeat_alternative = found ? word(found + 4) : 0;
  StackArea* area = stack_area();
  Addr b = register_block_pointer();
  if (!area || !b) return;
  bottom = area->first_local + stack_block::LOCAL_DATA;
  for (uint32_t guard = 0; word(b - CP_PREV_B) > bottom && guard < (1u << 26); ++guard) {
    mark_environment_chain(word(b - CP_E) & ~3u);
    mark_choice_alternative(b);
    b = word(b - CP_PREV_B);
  }
}

void flag_in_use_procs() {
  clear_in_use_marks();
  gc_depth_raise();
  mark_frames_in_use();
  if (StackArea* area = stack_area())
    if (Addr rbp = register_block_pointer()) gc_clear_env_marks(area->first_local + stack_block::LOCAL_DATA, rbp);
  gc_depth_lower();
}

void install_in_use_marker() { set_in_use_marker(flag_in_use_procs); }

}  // namespace vr
