// The database generation: the generations in use and their renumbering.
//
// V9000009 only grows, by one for every assert and retract. A generation at
// or above 0x7FFFFFFF could not be told from the death stamp of live records
// and, compared as a signed number, would hide every clause; so once it
// reaches GENERATION_RENUMBER_AT it is renumbered at the next safe point (an
// assert through V9002667, or a call that takes the generation):
//
//   G := every generation in use (kept by dynamic choice points and hook
//        frames, held by selections in service calls) and the current one;
//   every stamp s becomes 1 + the number of members of G not above s, and
//   live death stamps stay what they are.
//
// The map keeps every answer of birth < g <= death for every g in G (the
// generations that will ever be compared with these stamps again) and
// makes the current generation 1 + |G|. When even that cannot help (a
// generation found at the limit already) the caller raises a resource
// error.
#include <algorithm>
#include <vector>

#include "control/engine_cells.h"
#include "machine/layout.h"
#include "memory/dynamic_clauses.h"
#include "memory/procs.h"
#include "memory/stack_area.h"
#include "memory/stack_machine.h"
#include "vr/instructions.h"

namespace vr {
namespace {

// Generations of selections that are in a service call.
struct Held {
  Addr frame;
  uint32_t generation;
};
std::vector<Held>& held() {
  static std::vector<Held> list;
  return list;
}

bool is_dynamic_retry(int row) {
  return row == I_dynamic_retry || row == I_dynamic_retry_hooked || row == I_dynamic_retry_2 ||
         row == I_dynamic_retry_2_hooked || row == I_dynamic_retry_bucket ||
         row == I_dynamic_retry_bucket_hooked;
}
bool is_generation_keeper(int row) {
  return row >= I_dynamic_enter && row <= I_dynamic_retry_bucket_hooked && row != I_dynamic_switch;
}

// Calls visit(slot) for the generation slot of every choice point from the
// one ending at b (0: the newest register block) down.
template <class Visit>
void for_each_choice_generation(Addr b, Visit visit) {
  if (b == 0) b = engine_cells().register_block_ptr;
  StackArea* area = stack_area();
  Addr floor = area ? area->first_local + stack_block::LOCAL_DATA : 0;
  while (b > floor && b > ARENA_FIRST) {
    if (Addr slot = dyn_choice_generation_slot(b)) visit(slot);
    Addr prev = word(b - cp::PREV_B);
    if (prev >= b) break;  // the chain only goes down
    b = prev;
  }
}

// Every element and index clause of every dynamic or interpreted procedure.
template <class Visit>
void for_each_dynamic_record(Visit visit) {
  auto walk_procedure = [&](Addr record) {
    Addr pred_ref = pred_ref_of(record);
    // Dynamic and interpreted (consulted) procedures keep clause records.
    if ((proc_record(record).flags & PROC_KIND_MASK) < PROC_KIND_INTERPRETED) return;
    Addr e = word(pred_ref + proc::CLAUSE_CODE);
    if (e == chain_sentinels.no_clauses_code || e == chain_sentinels.undefined_code || e == 0) return;
    for (;;) {
      visit(e);
      if (dyn_is_index(e)) {
        for (Addr c = word(e + dyn::FIRST_CLAUSE); (c & 1) == 0; c = word(c + dyn::NEXT)) visit(c);
      }
      Addr next = word(e + dyn::NEXT);
      if (next & 1) break;
      e = next;
    }
  };
  for (Addr r = first_proc_record(); r != PROC_CHAIN_END; r = next_proc_record(r)) walk_procedure(r);
}

}  // namespace

Addr dyn_choice_generation_slot(Addr b) {
  Addr alt = word(b - cp::ALT);
  if ((alt & 1) == 0 && is_dynamic_retry(instruction_at(alt))) return b - 36;
  if ((alt & 1) != 0 && is_generation_keeper(instruction_at(alt & ~1u))) return b - 44;
  return 0;
}

void hold_generation(Addr frame, uint32_t generation) {
  std::vector<Held>& list = held();
  // A frame holds one generation at a time; an entry left by a run that a
  // jump abandoned is replaced when its frame holds again.
  for (size_t i = 0; i < list.size();) {
    if (list[i].frame == frame) list.erase(list.begin() + long(i));
    else ++i;
  }
  list.push_back({frame, generation});
}

uint32_t release_generation(Addr frame) {
  std::vector<Held>& list = held();
  for (size_t i = list.size(); i-- > 0;) {
    if (list[i].frame == frame) {
      uint32_t g = list[i].generation;
      list.erase(list.begin() + long(i));
      return g;
    }
  }
  return engine_cells().db_generation;
}

uint32_t renumber_generations(Addr b, Addr extra) {
  EngineCellPage& cells = engine_cells();
  std::vector<uint32_t> in_use{cells.db_generation};
  for_each_choice_generation(b, [&](Addr slot) { in_use.push_back(word(slot)); });
  for (const Held& h : held()) in_use.push_back(h.generation);
  std::sort(in_use.begin(), in_use.end());
  in_use.erase(std::unique(in_use.begin(), in_use.end()), in_use.end());
  uint32_t live = cells.live_death_stamp;
  auto renumber = [&](uint32_t s) {
    return 1 + uint32_t(std::upper_bound(in_use.begin(), in_use.end(), s) - in_use.begin());
  };
  auto renumber_stamps = [&](Addr e) {
    word(e + dyn::BIRTH) = renumber(word(e + dyn::BIRTH));
    if (word(e + dyn::DEATH) != live) word(e + dyn::DEATH) = renumber(word(e + dyn::DEATH));
  };
  for_each_dynamic_record(renumber_stamps);
  if (extra) renumber_stamps(extra);
  for_each_choice_generation(b, [&](Addr slot) { word(slot) = renumber(word(slot)); });
  for (Held& h : held()) h.generation = renumber(h.generation);
  cells.db_generation = renumber(cells.db_generation);
  return cells.db_generation;
}

uint32_t dyn_generation_for_call(Addr b) {
  uint32_t g = engine_cells().db_generation;
  if (g < GENERATION_RENUMBER_AT) return g;
  if (g > GENERATION_LIMIT) return 0;
  return renumber_generations(b, 0);
}

}  // namespace vr
