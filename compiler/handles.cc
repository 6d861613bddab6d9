// Handles: the 32-bit integers through which callers (and the Prolog code
// above them) name the unit's records. A handle is
//   bits 25-27 the record kind, bits 4-24 a slot of the handle table,
//   bits 1-3 the unit's generation (1 to 7), bit 0 always 0,
// so it is non-zero, even (never an atom word or a small-integer word, both
// odd) and below 2^28 (a Prolog small integer). Every use checks the kind,
// the slot and the generation; dropping the handles at the end of a unit
// makes every old handle stale.
#include <cstdio>
#include <vector>

#include "compiler/unit.h"
#include "toollib/runtime.h"
#include "toollib/status.h"

namespace vr::vrc {

namespace {

constexpr uint32_t kGenerationShift = 1;
constexpr uint32_t kGenerationMask = 0x7;
constexpr uint32_t kSlotShift = 4;
constexpr uint32_t kSlotLimit = 1u << 21;
constexpr uint32_t kKindShift = 25;

struct Slot {
  void* record;
  RecordKind kind;
};

std::vector<Slot> slots;
uint32_t generation = 1;

[[noreturn]] void bad_handle(Handle handle) {
  static char text[64];
  std::snprintf(text, sizeof text, "invalid record handle %u", handle);
  tool::set_error(VOF_MESSAGE);
  tool::fatal_error(text);
}

// The slot a handle names, or null when the handle is not one of this unit.
Slot* slot_of(Handle handle) {
  if ((handle & 1) != 0 || ((handle >> kGenerationShift) & kGenerationMask) != generation) {
    return nullptr;
  }
  uint32_t index = (handle >> kSlotShift) & (kSlotLimit - 1);
  if (handle >> 28 != 0 || index >= slots.size()) return nullptr;
  return &slots[index];
}

}  // namespace

Handle make_handle(RecordKind kind, void* record) {
  if (slots.size() >= kSlotLimit) {
    tool::set_error(VOF_NO_MEMORY);
    tool::fatal_error("handle table");
  }
  uint32_t index = static_cast<uint32_t>(slots.size());
  slots.push_back({record, kind});
  return (static_cast<uint32_t>(kind) << kKindShift) | (index << kSlotShift) |
         (generation << kGenerationShift);
}

void* handle_record(Handle handle, RecordKind kind) {
  Slot* slot = slot_of(handle);
  if (!slot || slot->kind != kind || (handle >> kKindShift) != static_cast<uint32_t>(kind)) {
    bad_handle(handle);
  }
  return slot->record;
}

void* symbol_record(Handle handle, RecordKind* kind) {
  Slot* slot = slot_of(handle);
  if (!slot || slot->kind == RecordKind::foreign ||
      (handle >> kKindShift) != static_cast<uint32_t>(slot->kind)) {
    bad_handle(handle);
  }
  *kind = slot->kind;
  return slot->record;
}

void drop_handles() {
  slots.clear();
  generation = generation == kGenerationMask ? 1 : generation + 1;
}

}  // namespace vr::vrc
