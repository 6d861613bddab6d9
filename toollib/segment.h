// Page segments: growable byte areas of fixed 8192-byte pages in which the
// compiler back end, the link editor and the converter assemble code and
// data. Pages never move, so an address inside a segment stays valid until
// the segment is freed; only the page table grows.
//
// Content is written in 16-bit units. A 32-bit value that does not fit in the
// rest of a page is split across the page end, high half first (at the end of
// the page), low half at the start of the next page. Every writer and reader
// of segment content follows this rule; the inline accessors below are the
// one implementation of it.
//
// Exactly one segment is current. Its bookkeeping lives in the live cursor
// (`live_segment`) so that appends touch no record; select_segment saves the
// live cursor into the old record and loads the new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vr::tool {

constexpr uint32_t SEGMENT_PAGE_BYTES = 8192;
constexpr uint32_t SEGMENT_PAGE_SHIFT = 13;
constexpr uint32_t SEGMENT_PAGE_MASK = SEGMENT_PAGE_BYTES - 1;
constexpr uint32_t SEGMENT_INITIAL_CAPACITY = 8;

// A segment's record; all zero is an empty segment with no pages. Records are
// owned by their users; this module never allocates one. The addresses are
// host pointers (segments never live in the arena).
struct PageSegment {
  uint32_t capacity;        // entries the page table can hold
  uint32_t page_count;      // pages allocated
  uint8_t** pages;          // the page table
  uint32_t patch_offset;    // offset of the last random access
  uint8_t* patch_address;   // its address
  uint32_t next_page;       // index of the page after the cursor's page
  uint8_t* cursor;          // where the next append writes
  uint8_t* page_end;        // just past the cursor's page
};

// The live cursor of the current segment and its two scratch words.
struct LiveSegment {
  PageSegment words;
  uint32_t append_scratch;
  uint32_t patch_scratch;
  PageSegment* current;  // null when no segment is current
};
extern LiveSegment live_segment;

// ---- out-of-line operations on the current segment ------------------------------

void select_segment(PageSegment* record);
void new_segment();
void free_segment();
void add_segment_page();
// Makes sure pages exist for [offset, offset + length) (V9003133).
void ensure_segment_pages(uint32_t offset, uint32_t length);
// Rounds up to a page boundary and makes sure that page exists.
uint32_t align_segment(uint32_t offset);
// Hands [offset, offset + length) to writer(handle, address, count) piece by
// piece, never across a page end. At the first non-zero return, the error
// cell's value; else 0.
using SegmentWriter = int (*)(void* handle, const void* address, uint32_t count);
int32_t write_segment_range(SegmentWriter writer, void* handle, uint32_t offset, uint32_t length);

// ---- inline word access -------------------------------------------------------------

inline uint32_t cursor_offset() {
  const PageSegment& s = live_segment.words;
  return static_cast<uint32_t>(s.next_page * SEGMENT_PAGE_BYTES - (s.page_end - s.cursor));
}

inline void place_cursor(uint32_t offset) {
  ensure_segment_pages(offset, 4);
  PageSegment& s = live_segment.words;
  uint8_t* page = s.pages[offset >> SEGMENT_PAGE_SHIFT];
  s.next_page = (offset >> SEGMENT_PAGE_SHIFT) + 1;
  s.page_end = page + SEGMENT_PAGE_BYTES;
  s.cursor = page + (offset & SEGMENT_PAGE_MASK);
}

inline void step_to_next_page() {
  PageSegment& s = live_segment.words;
  if (s.next_page >= s.page_count) add_segment_page();
  s.cursor = s.pages[s.next_page];
  s.page_end = s.cursor + SEGMENT_PAGE_BYTES;
  s.next_page += 1;
}

inline void store16(uint8_t* at, uint16_t v) { std::memcpy(at, &v, 2); }
inline void store32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }
inline uint16_t load16(const uint8_t* at) {
  uint16_t v;
  std::memcpy(&v, at, 2);
  return v;
}
inline uint32_t load32(const uint8_t* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

inline void append16(uint16_t value) {
  PageSegment& s = live_segment.words;
  if (s.cursor >= s.page_end) step_to_next_page();
  store16(s.cursor, value);
  s.cursor += 2;
}

inline void append32(uint32_t value) {
  live_segment.append_scratch = value;
  PageSegment& s = live_segment.words;
  if (s.cursor < s.page_end - 2) {
    store32(s.cursor, value);
    s.cursor += 4;
  } else if (s.cursor < s.page_end) {
    store16(s.cursor, static_cast<uint16_t>(value >> 16));
    step_to_next_page();
    store16(s.cursor, static_cast<uint16_t>(value));
    s.cursor += 2;
  } else {
    step_to_next_page();
    store32(s.cursor, value);
    s.cursor += 4;
  }
}

// The 32-bit value at an offset, joined across a page end by the split rule.
// Reads 0 where no page exists.
inline uint32_t read_segment_word(uint32_t offset) {
  PageSegment& s = live_segment.words;
  uint32_t page = offset >> SEGMENT_PAGE_SHIFT, in_page = offset & SEGMENT_PAGE_MASK;
  if (page >= s.page_count) return 0;
  s.patch_offset = offset;
  s.patch_address = s.pages[page] + in_page;
  if (in_page >= SEGMENT_PAGE_BYTES - 2) {
    uint32_t low = page + 1 < s.page_count ? load16(s.pages[page + 1]) : 0;
    return (static_cast<uint32_t>(load16(s.patch_address)) << 16) | low;
  }
  return load32(s.patch_address);
}

// Stores a 32-bit value at an offset by the split rule, adding pages as needed.
inline void write_segment_word(uint32_t offset, uint32_t value) {
  ensure_segment_pages(offset, 4);
  PageSegment& s = live_segment.words;
  uint32_t page = offset >> SEGMENT_PAGE_SHIFT, in_page = offset & SEGMENT_PAGE_MASK;
  s.patch_offset = offset;
  s.patch_address = s.pages[page] + in_page;
  live_segment.patch_scratch = value;
  if (in_page >= SEGMENT_PAGE_BYTES - 2) {
    store16(s.patch_address, static_cast<uint16_t>(value >> 16));
    store16(s.pages[page + 1], static_cast<uint16_t>(value));
  } else {
    store32(s.patch_address, value);
  }
}

}  // namespace vr::tool

extern "C" __attribute__((visibility("default"))) void V9003133(uint32_t offset, uint32_t length);
