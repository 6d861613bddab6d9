// Overflow dispatch and the stack planner (see stack_planner.h).
//
// Every measure is taken from the saved tops (take_stack_tops): G, the global
// bytes in use, counts the heap of the blocks below H's block, the heap of
// H's block and the trail of TR's block; L counts the local blocks below the
// register block's block and the used part of that block.
#include "memory/stack_planner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "control/engine_state.h"
#include "control/regions.h"
#include "control/report.h"
#include "control/services.h"
#include "memory/heap_gc.h"
#include "memory/heap_services.h"
#include "memory/pseudo_cells.h"
#include "memory/stack_machine.h"
#include "memory/stack_shifter.h"

namespace vr {

PlannerState planner = {0, 0, 0, 0, 0, 0, 0, SPEED_NOT_MEASURED};

namespace {

using namespace stack_block;

// The settings when no PSEUDO record exists (those of the development system's image).
constexpr int32_t DEFAULT_GC_MARGIN = 1048576;
constexpr int32_t DEFAULT_PLANNER_PERCENTAGE = 10;

int32_t pseudo_setting(PseudoWord w, int32_t fallback) {
  return V9PSEUDO_ptr ? int32_t(pseudo_word(w)) : fallback;
}

struct ReasonInfo {
  const char* trace;
  enum Action { NONE, GLOBAL, LOCAL, TERM_STACK } action;
  uint32_t need;
};

const ReasonInfo reasons[OVERFLOW_REASON_LAST + 1] = {
    {nullptr, ReasonInfo::NONE, 0},
    {"global stack overflow in execute", ReasonInfo::GLOBAL, 2072},
    {"global stack overflow in check_heap", ReasonInfo::GLOBAL, 2072},
    {"global stack overflow in functor", ReasonInfo::GLOBAL, 2072},
    {"global stack overflow in get_skeleton", ReasonInfo::GLOBAL, 2072},
    {"global stack overflow in error", ReasonInfo::GLOBAL, 2072},
    {"local stack overflow", ReasonInfo::LOCAL, 0},
    {"PDL overflow in general unifier", ReasonInfo::LOCAL, 0},
    {"PDL overflow in get_skeleton", ReasonInfo::LOCAL, 0},
    {"PDL overflow in store_skeleton", ReasonInfo::LOCAL, 0},
    {"PDL overflow in skeleton_size", ReasonInfo::LOCAL, 0},
    {"PDL overflow in term comparison", ReasonInfo::LOCAL, 0},
    {"PDL overflow in hash_term", ReasonInfo::LOCAL, 0},
    {"PDL overflow in ground check", ReasonInfo::LOCAL, 0},
    {"PDL overflow in vr_numbervars", ReasonInfo::LOCAL, 0},
    {"trail overflow in outer unifier", ReasonInfo::GLOBAL, 2072},
    {"trail overflow in inner unifier", ReasonInfo::GLOBAL, 2072},
    {"trail overflow in store_skeleton", ReasonInfo::GLOBAL, 2072},
    {"trail overflow in vr_numbervars", ReasonInfo::GLOBAL, 2072},
    {"global stack overflow for code", ReasonInfo::GLOBAL, 0xFFFC},
    {"global stack overflow for term creation", ReasonInfo::GLOBAL, 2072},
    {"term stack overflow", ReasonInfo::TERM_STACK, 0},
    {"global stack overflow in ensure_heap", ReasonInfo::GLOBAL, 4144},
    {"global stack overflow in append", ReasonInfo::GLOBAL, 2072},
};

void memplan(const char* text) {
  if (tracing(TRACE_MEMPLAN)) trace_printf("[ Memplan: %s ]\n", text);
}

StackArea& area() {
  StackArea* s = stack_area();
  if (!s) fatal_error("Stack overflow before the stack area exists");
  return *s;
}

int32_t h_block() { return saved_tops.h_number; }
int32_t register_block_block() { return saved_tops.register_block_number; }

// H and TR again from the newest register block (after a collection).
void renew_heap_tops() {
  Addr r = register_block_pointer();
  saved_tops.H = word(r - regblock_word::H);
  saved_tops.TR = word(r - regblock_word::TR);
  saved_tops.h_number = int32_t(block_number(saved_tops.H));
}

bool global_block_above_h() { return area().global_count > h_block() + 1; }

// The room a collection for space must leave before the next one: gc_margin,
// or half of what the next collection will have to walk (the global bytes in
// use after this one and the local stack, whose frames are roots), whichever
// is larger. A fixed room would make a program whose live data keep growing
// collect once per margin's worth of new cells, each time walking all the
// live data, for a total time quadratic in the data; room in proportion to
// the live data makes the collections' total time linear in the cells built.
int64_t room_after_collection() {
  int64_t proportional = (global_in_use() + local_in_use()) / 2;
  return std::max<int64_t>(gc_margin(), proportional);
}

uint32_t collect(uint32_t reason) {
  const StackMachineLinks& m = stack_machine();
  // Until the collector exists nothing is collected, and the planner expands.
  return m.heap_gc ? m.heap_gc(reason) : 0;
}

// P x (rate / shift_speed), the blocks-per-byte factor of a request.
double request_factor(int32_t free_bytes, int32_t time) {
  int32_t p = 100 / planner_percentage();
  double rate = double(free_bytes) / double(time < 16 ? 16 : time);
  return double(p) * (rate / double(planner.shift_speed));
}

int32_t blocks_of(int64_t bytes, double factor) {
  constexpr float C = 1.0f / float(BYTES);
  double v = (double(bytes) * factor) * double(C);
  if (!(v < 2147483647.0)) return 0x7FFFFFFF;  // also a NaN
  return int32_t(std::trunc(v));
}

int32_t max3(int32_t a, int32_t b, int32_t c) { return std::max(a, std::max(b, c)); }

// ---- the stack limits ----------------------------------------------------------
// The global region (global stack and trail) and the local region (local
// stack and push-down list) grow at most to their limits (PROLOGGLOBALMAX,
// PROLOGLOCALMAX). A request for room that the region cannot give without
// passing its limit raises the resource error of the stack that fills it,
// after a last collection for the global region. A global block asked for
// code (reason 19) goes to the heap at once, so it is not counted.

int32_t limit_blocks(int32_t kind) {
  const StackArea& s = area();
  uint32_t bytes = kind == REGION_GLOBAL ? global_maximum_bytes : local_maximum_bytes;
  int32_t blocks = int32_t(bytes >> 16);
  int32_t minimum = kind == REGION_GLOBAL ? s.global_min : s.local_min;
  return std::max(blocks, std::max(minimum, 1));
}

// Blocks the region of `kind` may still take before its limit.
int32_t blocks_allowed(uint32_t reason, int32_t kind) {
  if (reason == OVERFLOW_FOR_CODE) return 0x7FFFFFFF;
  const StackArea& s = area();
  return limit_blocks(kind) - (kind == REGION_GLOBAL ? s.global_count : s.local_count);
}

// Whether the global region already holds `need` bytes of room above H
// (a need of a whole block asks for a block above H's).
bool global_room_for(uint32_t need) {
  if (global_block_above_h()) return true;
  return need != BYTES && (saved_tops.TR - saved_tops.H) / 4 >= need;
}

// At the limit a collection must leave the program room to run on: a
// eighth of the limit, or the collection margin when that is more.
// Otherwise each few cells built would cost a collection of a region that
// is all in use, and a runaway program would take ever longer to stop.
bool room_at_limit(uint32_t need) {
  if (!global_room_for(need)) return false;
  int64_t gap = std::llabs(int64_t(saved_tops.TR) - int64_t(saved_tops.H));
  int64_t free_bytes = gap + int64_t(area().global_count - h_block() - 1) * BYTES;
  int64_t wanted = std::max<int64_t>(gc_margin(), int64_t(limit_blocks(REGION_GLOBAL)) * BYTES / 8);
  return free_bytes >= wanted;
}

bool trail_reason(uint32_t reason) {
  return reason >= OVERFLOW_TRAIL_OUTER_UNIFY && reason <= OVERFLOW_TRAIL_NUMBERVARS;
}

// The stack that fills a region at its limit: for the global region the
// trail when the overflow came from a trail push or the trail holds more
// than the global stack, else the global stack.
[[noreturn]] void stack_limit_reached(uint32_t reason, int32_t kind) {
  memplan("stack limit reached");
  if (kind != REGION_GLOBAL) stack_limit_error(STACK_LIMIT_LOCAL);
  int32_t trail = 0;
  trail_statistic(&trail);
  bool trail_fills = trail_reason(reason) || int64_t(trail) * 2 > global_in_use();
  stack_limit_error(trail_fills ? STACK_LIMIT_TRAIL : STACK_LIMIT_GLOBAL);
}

BlockRequest planned_request(uint32_t reason, int32_t kind, int32_t n) {
  StackArea& s = area();
  int64_t L = local_in_use(), T = L + global_in_use();
  int32_t limit = 3 * s.global_count;
  // Never past the region's limit; the callers have checked that one block
  // at least is allowed.
  int32_t allowed = std::max(blocks_allowed(reason, kind), 1);
  n = std::min(n, allowed);
  limit = std::min(limit, allowed);
  BlockRequest rq{};
  rq.kind = kind;
  if (kind == REGION_GLOBAL) {
    double f = request_factor(planner.global_free, planner.global_time);
    rq.after = s.last_global;
    rq.before = s.first_local;
    rq.minimum = std::max(n, 1);
    rq.wanted = std::min(max3(blocks_of(L, f), 1, n), limit);
    rq.maximum = std::min(max3(blocks_of(T, f), 1, n), limit);
    if (tracing(TRACE_MEMPLAN))
      trace_printf("[ Memplan: Global expand request. %d %d %d]\n", int(rq.minimum), int(rq.wanted),
                   int(rq.maximum));
  } else {
    double f = request_factor(planner.local_free, planner.local_time);
    rq.after = s.last_local;
    rq.before = s.last_global;
    rq.minimum = 1;
    rq.wanted = std::min(std::max(blocks_of(L, f), 1), limit);
    rq.maximum = std::min(std::max(blocks_of(T, f), 1), limit);
    if (tracing(TRACE_MEMPLAN))
      trace_printf("[ Memplan: Local expand request. %d %d %d]\n", int(rq.minimum), int(rq.wanted),
                   int(rq.maximum));
  }
  return rq;
}

// Shift codes: 0 nothing obtained, 2 null shift, 3 local region, 4 both.
int32_t shift_code_of(PlacerResult r) { return r == PLACED_NOTHING ? 0 : int32_t(r) + 1; }

}  // namespace

void perform_shift(uint32_t reason, int32_t kind, int32_t code) {
  CriticalRegion region;
  StackArea& s = area();
  if (kind == REGION_GLOBAL)
    s.global_count += s.new_count;
  else
    s.local_count += s.new_count;
  int64_t moved = code == SHIFT_NULL    ? 1
                  : code == SHIFT_LOCAL ? local_in_use()
                                        : local_in_use() + global_in_use();
  if (code == SHIFT_LOCAL) ++planner.local_shifts;
  if (code == SHIFT_BOTH) ++planner.global_shifts, ++planner.local_shifts;
  adopt_new_blocks(s);
  int32_t t0 = cpu_time_ms();
  shift_stacks(reason, s, SHIFT_MODE_EXPAND, code);
  int32_t elapsed = cpu_time_ms() - t0;
  if (elapsed < 16) elapsed = 16;
  if (code == SHIFT_NULL) {
    planner.shift_speed = SPEED_NOT_MEASURED;
  } else {
    double speed = double(moved) / double(elapsed);
    if (!(speed < double(SPEED_NOT_MEASURED))) speed = SPEED_NOT_MEASURED;
    planner.shift_speed = float(speed);
    if (speed < 100 && tracing(TRACE_MEMPLAN))
      trace_printf("[Memplan: Slow shifter: %d bytes shifted in %d ms]\n", int(moved),
                   int(elapsed));
  }
  if (code == SHIFT_NULL) {
    if (kind == REGION_GLOBAL)
      link_global_region(s);
    else
      link_local_region(s);
  } else if (code == SHIFT_LOCAL && kind == REGION_LOCAL) {
    link_local_region(s);
  } else {
    link_global_region(s);
    link_local_region(s);
  }
}

namespace {

void repartition(uint32_t reason, int32_t kind) {
  StackArea& s = area();
  BlockRequest rq{};
  if (kind == REGION_GLOBAL) {
    int32_t spare = s.local_count - std::max(register_block_block() + 1, s.local_min);
    if (spare < 1) out_of_space();
    if (blocks_allowed(reason, kind) < 1) stack_limit_reached(reason, kind);
    int32_t k = std::min(std::max(spare / 2, 1), blocks_allowed(reason, kind));
    if (tracing(TRACE_MEMPLAN))
      trace_printf("[ Memplan: repartitioning for %d of %d local blk(s) ]\n", int(k),
                   int(s.local_count));
    for (int32_t i = 0; i < k; ++i) purge_block(s, 2);
    link_local_region(s);
    if (tracing(TRACE_MEMPLAN))
      trace_printf("[ Memplan: repartitioning got %d local blk(s) ]\n", int(k));
    rq = BlockRequest{s.last_global, s.first_local, REGION_GLOBAL, k, k, k};
  } else {
    int32_t spare = s.global_count - std::max(h_block() + 1, s.global_min);
    if (spare < 2) out_of_space();
    if (blocks_allowed(reason, kind) < 1) stack_limit_reached(reason, kind);
    int32_t k = std::min(std::max(spare / 2, 1), blocks_allowed(reason, kind));
    if (tracing(TRACE_MEMPLAN))
      trace_printf("[ Memplan: repartitioning for %d of %d global blk(s) ]\n", int(k),
                   int(s.global_count));
    for (int32_t i = 0; i < k; ++i) purge_block(s, 1);
    link_global_region(s);
    // The local region's first block follows the global region's new end.
    link_local_region(s);
    if (tracing(TRACE_MEMPLAN))
      trace_printf("[ Memplan: repartitioning got %d global blk(s) ]\n", int(k));
    rq = BlockRequest{s.last_local, s.last_global, REGION_LOCAL, k, k, k};
  }
  int32_t code = shift_code_of(obtain_stack_blocks(s, rq));
  if (code == 0) out_of_space();
  if (code == SHIFT_NULL) fatal_error("Decided NULL SHIFT when repartitioning");
  perform_shift(reason, kind, code);
}

void expand_region(uint32_t reason, int32_t kind, int32_t n, uint32_t need) {
  if (blocks_allowed(reason, kind) < 1) {
    // At the limit: what a collection left must do.
    if (kind == REGION_GLOBAL && room_at_limit(need)) return;
    stack_limit_reached(reason, kind);
  }
  int32_t code = shift_code_of(obtain_stack_blocks(area(), planned_request(reason, kind, n)));
  if (code == 0)
    repartition(reason, kind);
  else
    perform_shift(reason, kind, code);
}

void expand_or_collect(uint32_t reason, int32_t kind, uint32_t need) {
  if (blocks_allowed(reason, kind) < 1) {
    if (kind != REGION_GLOBAL) stack_limit_reached(reason, kind);
    memplan("garbage collecting at the stack limit");
    collect(reason);
    renew_heap_tops();
    if (room_at_limit(need)) return;
    stack_limit_reached(reason, kind);
  }
  int32_t code = shift_code_of(obtain_stack_blocks(area(), planned_request(reason, kind, 1)));
  if (code != 0) {
    memplan("expanding stack space");
    perform_shift(reason, kind, code);
    return;
  }
  memplan("garbage collecting in desperation");
  collect(reason);
  renew_heap_tops();
  if (kind == REGION_GLOBAL && global_block_above_h()) return;
  if (kind == REGION_GLOBAL && need != BYTES && (saved_tops.TR - saved_tops.H) / 4 >= need) return;
  repartition(reason, kind);
}

}  // namespace

int32_t gc_off() { return pseudo_setting(PSEUDO_GC_OFF, 0); }
int32_t gc_margin() { return pseudo_setting(PSEUDO_GC_MARGIN, DEFAULT_GC_MARGIN); }
int32_t planner_percentage() {
  int32_t p = pseudo_setting(PSEUDO_PLANNER_PERCENTAGE, DEFAULT_PLANNER_PERCENTAGE);
  return p < 1 ? DEFAULT_PLANNER_PERCENTAGE : p;
}

int64_t global_in_use() {
  Addr hb = stack_block_of(saved_tops.H), tb = stack_block_of(saved_tops.TR);
  return int64_t(saved_tops.h_number) * BYTES + (saved_tops.H - hb) + (tb + BYTES - saved_tops.TR);
}

int64_t local_in_use() {
  Addr r = saved_tops.register_block;
  return int64_t(saved_tops.register_block_number) * BYTES + (r - stack_block_of(r));
}

void reset_memplan() {
  StackArea* s = stack_area();
  planner.local_free = s ? s->local_min * int32_t(BYTES) : 0;
  planner.global_free = s ? s->global_min * int32_t(BYTES) : 0;
  planner.shift_speed = SPEED_NOT_MEASURED;
  planner.local_time = planner.global_time = 0;
}

void out_of_space() {
  // Inside a critical region that C code entered during this service call a
  // change of shared structures is under way and cannot be undone; regions
  // the Prolog code entered are left by the error.
  if (region_forbids_error()) fatal_error("out of space in a critical region");
  heap_out_of_space("out of space");
}

void gc_or_expand_global(uint32_t reason, uint32_t need) {
  StackArea& s = area();
  if (system_state != SYSTEM_REGISTERS_READY || gc_off() != 0) {
    memplan("trying to expand stack space");
    expand_region(reason, REGION_GLOBAL, 1, need);
  } else if (gc_torture_active()) {
    // Torture: collect whatever the margin; expand only when still short.
    memplan("garbage collecting global stack space");
    collect(reason);
    renew_heap_tops();
    if (!global_room_for(need)) expand_region(reason, REGION_GLOBAL, 1, need);
  } else if (global_in_use() > gc_margin()) {
    memplan("garbage collecting global stack space");
    uint32_t collected = collect(reason);
    renew_heap_tops();
    int64_t room = room_after_collection();
    int64_t shortfall = room - int64_t(collected);
    int32_t k = shortfall > 0 ? int32_t(std::min<int64_t>((shortfall + BYTES - 1) / BYTES, 0x7FFFFFFF)) : 0;
    if (int64_t(collected) <= room)
      expand_region(reason, REGION_GLOBAL, k, need);
    else if (global_block_above_h()) {
    } else if (need != BYTES && (saved_tops.TR - saved_tops.H) / 4 >= need) {
    } else {
      expand_region(reason, REGION_GLOBAL, 1, need);
    }
  } else {
    memplan("trying to expand stack space");
    expand_or_collect(reason, REGION_GLOBAL, need);
  }
  int64_t gap = std::llabs(int64_t(saved_tops.TR) - int64_t(saved_tops.H));
  planner.global_free = int32_t(gap + int64_t(s.global_count - h_block() - 1) * BYTES);
  planner.global_time = 0;
}

void expand_local(uint32_t reason) {
  memplan("trying to expand stack space");
  int32_t in_use = register_block_block() + 1;  // before any shift moves the register block
  expand_or_collect(reason, REGION_LOCAL, BYTES);
  planner.local_time = 0;
  planner.local_free = (area().local_count - in_use) * int32_t(BYTES);
}

void handle_overflow() {
  take_stack_tops();
  int32_t dt = cpu_time_ms() - planner.last_overflow_end;
  if (dt < 16) dt = 16;
  planner.local_time += dt;
  planner.global_time += dt;
  uint32_t reason = overflow_reason();
  if (reason >= 1 && reason <= OVERFLOW_REASON_LAST) {
    const ReasonInfo& r = reasons[reason];
    if (tracing(TRACE_OVERFLOW)) trace_printf("[ Overflow: %s ]\n", r.trace);
    switch (r.action) {
      case ReasonInfo::GLOBAL:
        gc_or_expand_global(reason, r.need);
        break;
      case ReasonInfo::LOCAL:
        expand_local(reason);
        break;
      case ReasonInfo::TERM_STACK:
        if (stack_machine().term_stack_grow) stack_machine().term_stack_grow();
        break;
      case ReasonInfo::NONE:
        break;
    }
  }
  planner.last_overflow_end = cpu_time_ms();
}

void stack_shifts(int32_t* global, int32_t* local) {
  *global = planner.global_shifts;
  *local = planner.local_shifts;
}

// ---- connections -------------------------------------------------------------------------

namespace {

bool registers_ready() { return system_state == SYSTEM_REGISTERS_READY && stack_area(); }
void save_tops_service() { take_stack_tops(); }
void purge_global_service() {
  if (stack_area()) purge_global_block(*stack_area());
}
void trim_core_service() { trimcore(); }
uint32_t region_bytes_service() {
  StackArea* s = stack_area();
  return s ? uint32_t(s->global_count + s->local_count) * BYTES : 0;
}

const StackServices stack_services_of_areas = {registers_ready, save_tops_service,
                                               purge_global_service, trim_core_service,
                                               region_bytes_service};

}  // namespace

void install_stack_services() {
  engine_services.overflow_handler = handle_overflow;
  set_stack_services(&stack_services_of_areas);
}

}  // namespace vr

extern "C" void V9002972(int32_t* global, int32_t* local) { vr::stack_shifts(global, local); }
