// Page segments: the split-word rule, page-table growth, switching between
// segments, freeing and writing out piece by piece.
#include <gtest/gtest.h>

#include <vector>

#include "toollib/segment.h"

namespace vr::tool {
namespace {

// Drives the one live segment through append, patch, align, switch, free and write calls, and
// checks the page table and cursor they leave. SetUp selects record_, gives it storage and puts
// the cursor at 0; fill_to then moves it in steps of two, so its targets must be even. The calls
// act on the selected segment, so TearDown selects each record before freeing it, and frees other_
// only when a test has given it pages.
class ToollibSegment : public ::testing::Test {
 protected:
  void SetUp() override {
    select_segment(&record_);
    new_segment();
    place_cursor(0);
  }
  void TearDown() override {
    select_segment(&record_);
    free_segment();
    if (other_.pages) {
      select_segment(&other_);
      free_segment();
    }
  }
  // Moves the cursor to an offset by appending 16-bit zeros.
  void fill_to(uint32_t offset) {
    while (cursor_offset() < offset) append16(0);
  }
  PageSegment record_ = {};
  PageSegment other_ = {};
};

TEST_F(ToollibSegment, WordWithTwoBytesLeftSplitsHighHalfFirst) {
  // 8190 leaves two bytes in the 8192-byte page, so 0x1122 fills its end, 0x3344 opens the next
  // page, and the cursor ends at 8194.
  fill_to(8190);
  append32(0x11223344);
  EXPECT_EQ(cursor_offset(), 8194u);
  const PageSegment& s = live_segment.words;
  EXPECT_EQ(load16(s.pages[0] + 8190), 0x1122);
  EXPECT_EQ(load16(s.pages[1]), 0x3344);
  EXPECT_EQ(read_segment_word(8190), 0x11223344u);
}

TEST_F(ToollibSegment, WordWithNoBytesLeftStartsTheNextPage) {
  fill_to(8192);
  append32(0xCAFEBABE);
  EXPECT_EQ(cursor_offset(), 8196u);
  EXPECT_EQ(load32(live_segment.words.pages[1]), 0xCAFEBABEu);
  EXPECT_EQ(read_segment_word(8192), 0xCAFEBABEu);
}

TEST_F(ToollibSegment, PatchesFollowTheSameRule) {
  struct Case {
    uint32_t offset;
    bool split;
  };
  // At 8188 page 0 has exactly four bytes left, so the word fits whole; 16382 is byte 8190 of page
  // 1 and spills into page 2.
  for (Case c : {Case{8190, true}, Case{8188, false}, Case{16382, true}, Case{4, false}}) {
    write_segment_word(c.offset, 0xA1B2C3D4);
    EXPECT_EQ(read_segment_word(c.offset), 0xA1B2C3D4u) << c.offset;
    const PageSegment& s = live_segment.words;
    uint32_t page = c.offset >> SEGMENT_PAGE_SHIFT, in_page = c.offset & SEGMENT_PAGE_MASK;
    if (c.split) {
      EXPECT_EQ(load16(s.pages[page] + in_page), 0xA1B2) << c.offset;
      EXPECT_EQ(load16(s.pages[page + 1]), 0xC3D4) << c.offset;
    } else {
      EXPECT_EQ(load32(s.pages[page] + in_page), 0xA1B2C3D4u) << c.offset;
    }
  }
}

TEST_F(ToollibSegment, PageTableDoublesWithANullTail) {
  // Eight full pages use up a table of 8 entries, so the next append must double it to 16, leaving
  // entries 9 to 15 null.
  fill_to(8 * SEGMENT_PAGE_BYTES);
  append16(1);  // the ninth page
  const PageSegment& s = live_segment.words;
  EXPECT_EQ(s.capacity, 16u);
  EXPECT_EQ(s.page_count, 9u);
  for (uint32_t i = 9; i < 16; ++i) EXPECT_EQ(s.pages[i], nullptr) << i;
}

TEST_F(ToollibSegment, SwitchingSegmentsKeepsEachCursor) {
  fill_to(12346);
  select_segment(&other_);
  new_segment();
  place_cursor(0);
  append32(7);
  select_segment(&record_);
  EXPECT_EQ(cursor_offset(), 12346u);
  select_segment(&other_);
  EXPECT_EQ(cursor_offset(), 4u);
  EXPECT_EQ(read_segment_word(0), 7u);
  select_segment(&record_);
}

TEST_F(ToollibSegment, FreeLeavesTheRecordEmpty) {
  fill_to(20000);
  free_segment();
  EXPECT_EQ(live_segment.current, nullptr);
  EXPECT_EQ(record_.pages, nullptr);
  EXPECT_EQ(record_.page_count, 0u);
  EXPECT_EQ(record_.capacity, 0u);
  // Freeing left no current segment. Selecting record_ again and giving it new storage also leaves
  // TearDown something to free.
  select_segment(&record_);
  new_segment();
  EXPECT_EQ(live_segment.words.capacity, 8u);
}

TEST_F(ToollibSegment, AlignRoundsUpToAPageThatExists) {
  // An aligned offset comes back unchanged, yet its page must exist: 16384 is the first byte of
  // the third page, 24576 of the fourth.
  EXPECT_EQ(align_segment(16384), 16384u);
  EXPECT_GE(live_segment.words.page_count, 3u);
  EXPECT_EQ(align_segment(16385), 24576u);
  EXPECT_GE(live_segment.words.page_count, 4u);
}

int record_piece(void* handle, const void*, uint32_t count) {
  static_cast<std::vector<uint32_t>*>(handle)->push_back(count);
  return 0;
}

TEST_F(ToollibSegment, WriteRangeNeverCrossesAPageEnd) {
  std::vector<uint32_t> pieces;
  EXPECT_EQ(write_segment_range(record_piece, &pieces, 8000, 20000), 0);
  // 192 bytes reach the end of page 0 (8000 + 192 = 8192), two full pages follow, and 3424
  // complete the 20000.
  EXPECT_EQ(pieces, (std::vector<uint32_t>{192, 8192, 8192, 3424}));
  pieces.clear();
  EXPECT_EQ(write_segment_range(record_piece, &pieces, 100, 0), 0);
  EXPECT_TRUE(pieces.empty());
}

int failing_writer(void*, const void*, uint32_t) { return -1; }

TEST_F(ToollibSegment, FailingWriterIsNeverSuccess) {
  EXPECT_NE(write_segment_range(failing_writer, nullptr, 0, 64), 0);
}

}  // namespace
}  // namespace vr::tool
