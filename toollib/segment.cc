// Page segments: selection, growth, freeing and writing out (see segment.h).
#include "toollib/segment.h"

#include <cstdlib>

#include "toollib/alloc.h"
#include "toollib/status.h"

namespace vr::tool {

// Keeps the current segment's bookkeeping in live_segment.words and works on that copy alone.
// select_segment writes it back to the old record before loading another, so a record is out of
// date while its segment is current. Pages are added on demand, by range or by alignment, before
// anything looks them up in the table.
LiveSegment live_segment = {};

namespace {

// Selected to leave no segment current; never written, as it never stays current.
const PageSegment kEmptySegment = {};

}  // namespace

void select_segment(PageSegment* record) {
  if (live_segment.current) *live_segment.current = live_segment.words;
  live_segment.words = record ? *record : kEmptySegment;
  live_segment.current = record;
}

void new_segment() {
  PageSegment& s = live_segment.words;
  // The cursor is not set here: on an all-zero record the first append16 finds it equal to
  // page_end and steps to page 0.
  s.capacity = SEGMENT_INITIAL_CAPACITY;
  s.page_count = 1;
  s.pages = static_cast<uint8_t**>(emalloc(SEGMENT_INITIAL_CAPACITY * sizeof(uint8_t*)));
  s.pages[0] = static_cast<uint8_t*>(emalloc(SEGMENT_PAGE_BYTES));
}

void free_segment() {
  PageSegment* record = live_segment.current;
  PageSegment& s = live_segment.words;
  for (uint32_t i = s.page_count; i > 0; --i) std::free(s.pages[i - 1]);
  std::free(s.pages);
  s = kEmptySegment;
  live_segment.current = nullptr;
  if (record) *record = kEmptySegment;  // the record ends all zero and nothing is current
}

void add_segment_page() {
  PageSegment& s = live_segment.words;
  if (s.page_count == s.capacity) {
    // Only the table of pointers may move here; the pages stay put, so cursor and patch_address
    // remain valid.
    uint32_t grown = s.capacity ? s.capacity * 2 : SEGMENT_INITIAL_CAPACITY;
    s.pages = static_cast<uint8_t**>(erealloc(s.pages, grown * sizeof(uint8_t*)));
    for (uint32_t i = s.capacity; i < grown; ++i) s.pages[i] = nullptr;
    s.capacity = grown;
  }
  s.pages[s.page_count] = static_cast<uint8_t*>(emalloc(SEGMENT_PAGE_BYTES));
  s.page_count += 1;
}

void ensure_segment_pages(uint32_t offset, uint32_t length) {
  if (length == 0) return;
  // The sum is taken in 64 bits so it cannot wrap. Offset 8190 with length 4 ends at byte 8193, so
  // page 1 must exist.
  uint64_t last = (static_cast<uint64_t>(offset) + length - 1) >> SEGMENT_PAGE_SHIFT;
  while (live_segment.words.page_count <= last) add_segment_page();
}

uint32_t align_segment(uint32_t offset) {
  // 8193 becomes 16384, while 8192 stays as it is.
  uint32_t rounded = (offset + SEGMENT_PAGE_MASK) & ~SEGMENT_PAGE_MASK;
  while (live_segment.words.page_count <= (rounded >> SEGMENT_PAGE_SHIFT)) add_segment_page();
  return rounded;
}

int32_t write_segment_range(SegmentWriter writer, void* handle, uint32_t offset, uint32_t length) {
  if (length == 0) return VOF_OK;
  ensure_segment_pages(offset, length);
  const PageSegment& s = live_segment.words;
  uint32_t at = offset;
  uint32_t left = length;
  while (left > 0) {
    uint32_t in_page = at & SEGMENT_PAGE_MASK;
    // Offset 8000 with length 500 goes out as 192 bytes, then 308 from the next page.
    uint32_t piece = SEGMENT_PAGE_BYTES - in_page;
    if (piece > left) piece = left;
    if (writer(handle, s.pages[at >> SEGMENT_PAGE_SHIFT] + in_page, piece) != 0) {
      // A writer that failed without saying why still fails.
      return error_cell() != VOF_OK ? error_cell() : set_error(VOF_SYSTEM_CALL);
    }
    at += piece;
    left -= piece;
  }
  return VOF_OK;
}

}  // namespace vr::tool

extern "C" void V9003133(uint32_t offset, uint32_t length) {
  vr::tool::ensure_segment_pages(offset, length);
}
