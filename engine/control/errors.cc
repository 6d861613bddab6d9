// Error classes, the last-error record and the raisers (see errors.h).
#include "control/errors.h"

#include <cerrno>
#include <cstring>

#include "control/engine_state.h"
#include "control/image_cells.h"
#include "control/regions.h"
#include "control/report.h"
#include "control/services.h"
#include "memory/atom_gc.h"
#include "memory/heap_services.h"
#include "vr/arena.h"

extern "C" {
int32_t VR_errno = 0;
}

namespace vr {

// The C code below the emulator gives up and control goes back into the
// emulator run under it. Only a run that a register block names can take
// the error: with none (start-up, a tool, compiled code itself running) the
// jump would land nowhere, so the process ends with a clear report instead.
bool emulator_can_take_error() {
  int32_t state = engine_state();
  if (state != ENGINE_IN_C && state != ENGINE_IN_SERVICE_CALL) return false;
  return engine_services.can_reenter && engine_services.can_reenter();
}

namespace {
constexpr TermCell INTEGER_0 = make_small_int(0);

// The culprit and values of the error being handed to Prolog are atom
// roots until Prolog has built the error term from them: an atom the
// raiser has just made (a type or object name) is held nowhere else.
void mark_last_error_atoms() {
  atom_gc_mark_word(last_error.culprit);
  atom_gc_mark_word(last_error.value1);
  atom_gc_mark_word(last_error.value2);
}

void keep_last_error_atoms() {
  static bool added = false;
  if (!added) added = add_atom_root_scanner(mark_last_error_atoms);
}

[[noreturn]] void reenter_emulator(void (*entry)(), const char* why) {
  if (!entry) fatal_engine_error(why);
  entry();
  fatal_engine_error("Emulator re-entry returned to C");
}
}  // namespace

LastError last_error = {0, 0, INTEGER_0, INTEGER_0};
int32_t interface_error = 0;
TermCell error_code = INTEGER_0;
TermCell error_culprit = INTEGER_0;

int map_an_errno(int n) {
  switch (n) {
    case 2: case 6: case 9:
      return ERROR_CLASS_EXISTENCE;
    case 1: case 13: case 17: case 20: case 21: case 22: case 25: case 30: case 31: case 38:
    case 1001: case 1015:
      return ERROR_CLASS_PERMISSION;
    case 11: case 12: case 23: case 24: case 28: case 1002: case 1003: case 1024: case 1025:
      return ERROR_CLASS_RESOURCE;
    default:
      break;
  }
  if (n >= 1004 && n <= 1011) return ERROR_CLASS_PERMISSION;
  if (n >= 1017 && n <= 1023) return ERROR_CLASS_PERMISSION;
  if (n >= 1012 && n <= 1014) return ERROR_CLASS_RESOURCE;
  return ERROR_CLASS_SYSTEM;
}

int errno_class() { return map_an_errno(errno); }

void reset_last_error() {
  last_error.code = 0;
  last_error.value1 = INTEGER_0;
  last_error.value2 = INTEGER_0;
}

namespace {
void release_pending_block() {
  uint32_t block = pseudo_get(PSEUDO_PENDING_BLOCK);
  if (block) {
    pseudo_set(PSEUDO_PENDING_BLOCK, 0);
    if (engine_services.release_code_block) engine_services.release_code_block(word(block), block);
  }
}
}  // namespace

void set_interface_error(int code) {
  release_pending_block();
  interface_error = code;
}

void clear_pending_exception() {
  release_pending_block();
  interface_error = 0;
}

int get_blind_error() { return interface_error; }

void deliver_errors(uint32_t culprit_ref, uint32_t value1_ref, uint32_t value2_ref) {
  block_events();
  if (culprit_ref) word(culprit_ref) = last_error.culprit;
  if (value1_ref) word(value1_ref) = last_error.value1;
  if (value2_ref) word(value2_ref) = last_error.value2;
  last_error.code = 0;
  unblock_events();
}

void raise_resource_error(const char* what) {
  // A stack at its limit has an interface error of its own, so that the
  // error names the stack; any other exhaustion is "out of space".
  int code = INTERFACE_OUT_OF_SPACE;
  for (int i = 0; i < 3; ++i)
    if (what && std::strcmp(what, STACK_LIMIT_TEXTS[i]) == 0) code = INTERFACE_GLOBAL_STACK_LIMIT + i;
  set_interface_error(code);
  int32_t collecting = engine_services.gc_depth ? engine_services.gc_depth() : 0;
  if (collecting != 0 || region_forbids_error())
    fatal_engine_error("Out of memory in a critical region");
  if (!emulator_can_take_error()) fatal_engine_error("Out of memory outside Prolog execution");
  reenter_emulator(engine_services.resource_error_entry, "Out of memory outside Prolog execution");
}

namespace {
[[noreturn]] void raise_recorded_error() {
  if (!emulator_can_take_error()) fatal_engine_error("Error raised outside Prolog execution");
  // Regions entered below the emulator run are abandoned with the C code
  // that entered them (a cleanup callback that raises, for one); events
  // that waited for them are delivered now.
  int32_t depth =
      engine_services.reentry_region_depth ? engine_services.reentry_region_depth() : 0;
  leave_regions_to(depth);
  reenter_emulator(engine_services.raise_error_entry, "Error raised outside Prolog execution");
}
}  // namespace

void record_error(int code, int arg, TermCell culprit, TermCell value1, TermCell value2) {
  keep_last_error_atoms();
  last_error = {code, culprit, value1 ? value1 : INTEGER_0, value2 ? value2 : INTEGER_0};
  error_code = make_small_int(code);
  error_culprit = make_small_int(arg);
}

void raise_error(int code, int arg, TermCell culprit, TermCell value1, TermCell value2) {
  record_error(code, arg, culprit, value1, value2);
  raise_recorded_error();
}

void raise_errno_error(int arg, TermCell culprit) {
  int number = errno;
  int cls = map_an_errno(number);
  keep_last_error_atoms();
  last_error = {cls, culprit, INTEGER_0, make_small_int(number)};
  error_code = make_small_int(cls);
  error_culprit = make_small_int(arg);
  raise_recorded_error();
}

}  // namespace vr

extern "C" {
int V9002584(int n) { return vr::map_an_errno(n); }
int V9002461(void) { return vr::get_blind_error(); }
void V9002316(uint32_t culprit, uint32_t value1, uint32_t value2) {
  vr::deliver_errors(culprit, value1, value2);
}
}
