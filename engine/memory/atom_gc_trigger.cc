// When atom collections run, and the torture setting.
//
// Atom creation counts the atoms it makes; past the margin it asks the
// emulator's next safe point for a collection (safe_point_work.h), so a
// collection never runs inside atom creation or inside a built-in that holds
// atom words in its own variables. Under torture the safe point after every
// nth atom made collects (whatever the margin), freed texts are overwritten,
// and every atom word a collection meets is checked against the slots on the
// free list (which no live word may name).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control/report.h"
#include "control/safe_point_work.h"
#include "io/stream_table.h"
#include "memory/atom_gc.h"
#include "memory/atoms.h"
#include "memory/code_walk.h"
#include "memory/stack_area.h"

namespace vr {

namespace atom_gc_internal {
extern bool checking;

namespace {
std::vector<bool> free_slots;  // under torture: the free list when marking began
}  // namespace

std::vector<std::string> freed_texts;  // under torture: the text each freed slot last held

// A word met while marking names a slot on the free list: it was freed while
// something still held it. The message names the text the slot held, so the
// structure that still holds the atom can be found.
void check_word(uint32_t index) {
  if (index < free_slots.size() && free_slots[index]) {
    const char* text = index < freed_texts.size() ? freed_texts[index].c_str() : "";
    fatal_error("Atom collection met atom word %#x naming a freed slot (it held '%s')", unsigned(atom_word(index)),
                text);
  }
}

constexpr uint8_t POISON = 0xDB;
void poison_text(uint32_t index, Addr block, uint32_t size) {
  if (freed_texts.size() <= index) freed_texts.resize(index + 1);
  freed_texts[index].assign(ptr<const char>(block + 2), half(block));
  std::memset(ptr<uint8_t>(block), POISON, size);
}

void collect_free_slots() {
  const SymbolTable& t = symbol_table();
  free_slots.assign(t.atom_index_count, false);
  uint32_t index = t.free_slot_head;
  for (uint32_t n = 0; n < t.free_slot_count && index < t.atom_index_count; ++n) {
    free_slots[index] = true;
    index = atom_record(index).link >> ATOM_LINK_SHIFT;
  }
}
}  // namespace atom_gc_internal

namespace {

uint32_t margin = ATOM_GC_DEFAULT_MARGIN;
uint32_t made_since = 0;
uint32_t torture_every = 0;

// A collection is possible once the machine runs on the stack areas.
bool can_collect() { return symbol_table_address != 0 && stack_area() != nullptr; }

void torture_collection() {
  atom_gc_internal::collect_free_slots();
  atom_gc_internal::checking = true;
  garbage_collect_atoms();
  atom_gc_internal::checking = false;
}

void at_safe_point() {
  if (!can_collect()) return;
  if (torture_every) torture_collection();
  else garbage_collect_atoms();
}

void stream_register(uint32_t atom) { register_atom(atom); }
void stream_unregister(uint32_t atom) { unregister_atom(atom); }

}  // namespace

void set_atom_gc_margin(uint32_t atoms) { margin = atoms; }
uint32_t atom_gc_margin() { return margin; }

void note_atom_made() {
  uint32_t limit = torture_every ? torture_every : margin;
  if (++made_since >= limit && limit != 0) request_safe_point_work();
}

void atom_gc_count_restart() { made_since = 0; }

void run_requested_atom_gc() { at_safe_point(); }

void set_atom_gc_torture(uint32_t every_nth) {
  torture_every = every_nth;
  set_safe_point_work(at_safe_point);
}
uint32_t atom_gc_torture() { return torture_every; }

void install_atom_collector() {
  set_safe_point_work(at_safe_point);
  stream_services.register_atom = stream_register;
  stream_services.unregister_atom = stream_unregister;
  install_code_walkers();
  if (const char* v = std::getenv("VR_AGC_TORTURE")) {
    long n = std::strtol(v, nullptr, 10);
    if (n > 0) set_atom_gc_torture(uint32_t(n));
  }
}

}  // namespace vr
