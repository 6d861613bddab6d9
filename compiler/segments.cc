// The unit's two page segments, code and data, and the operations that
// select them, move their cursors and read or patch words in them.
#include "compiler/backend.h"
#include "compiler/unit.h"

namespace vr::vrc {

using namespace vr::tool;

Unit unit = {};

void select_code() {
  if (live_segment.current != &unit.code) select_segment(&unit.code);
}
void select_data() {
  if (live_segment.current != &unit.data) select_segment(&unit.data);
}
bool code_is_current() { return live_segment.current == &unit.code; }

uint16_t read16(uint32_t offset) {
  const PageSegment& s = live_segment.words;
  uint32_t page = offset >> SEGMENT_PAGE_SHIFT;
  if (page >= s.page_count) return 0;
  return load16(s.pages[page] + (offset & SEGMENT_PAGE_MASK));
}

void write16(uint32_t offset, uint16_t value) {
  ensure_segment_pages(offset, 2);
  const PageSegment& s = live_segment.words;
  store16(s.pages[offset >> SEGMENT_PAGE_SHIFT] + (offset & SEGMENT_PAGE_MASK), value);
}

void start_unit() {
  // Data first, then code, so that the code segment is left current. Pages
  // a unit left behind unwritten are freed here.
  select_segment(nullptr);
  for (PageSegment* s : {&unit.data, &unit.code}) {
    select_segment(s);
    if (live_segment.words.pages) free_segment();
    select_segment(s);
    new_segment();
    place_cursor(0);
    append32(0);  // the reserved word: no element starts at offset 0
  }
  unit.switch_ring = 0;
  unit.index_ring = 0;
  unit.modules.clear();
  unit.module_count = 0;
  unit.module_table_bytes = 0;
}

void select_code_segment() { select_code(); }
void select_data_segment() { select_data(); }
uint32_t current_offset() { return cursor_offset(); }

uint32_t align_current() {
  if (cursor_offset() % 4 == 2) append16(0);
  return cursor_offset();
}

void move_cursor(uint32_t offset) { place_cursor(offset); }

void end_unit() {
  select_data();
  align_current();
  select_code();
  align_current();
  write32(0, unit.switch_ring);
}

void patch16(uint32_t offset, uint32_t value) { write16(offset, static_cast<uint16_t>(value)); }
void patch32(uint32_t offset, uint32_t value) { write32(offset, value); }

}  // namespace vr::vrc
