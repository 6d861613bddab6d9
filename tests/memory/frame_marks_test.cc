// The root walk's environment marks: a word is new once per walk, words
// close together or in other slots are told apart, and clear() starts a
// new walk.
#include "memory/frame_marks.h"

#include <gtest/gtest.h>

namespace vr {
namespace {

struct MarkStep {
  const char* what;
  Addr address;
  bool is_new;
};

constexpr MarkStep kSteps[] = {
    {"first word of a slot", 0x00420000, true},
    {"the same word again", 0x00420000, false},
    {"the next word", 0x00420004, true},
    {"a word 64 words on (the next bit word)", 0x00420100, true},
    {"the last word of the slot", 0x0042FFFC, true},
    {"the same offset in the next slot", 0x00430000, true},
    {"back in the first slot, marked before", 0x00420004, false},
    {"back in the first slot, not marked", 0x00420008, true},
    {"a far slot", 0x7FFF0010, true},
    {"the next slot's word again", 0x00430000, false},
    {"the last word again", 0x0042FFFC, false},
};

TEST(FrameMarks, EachWordIsNewOncePerWalk) {
  FrameMarks marks;
  for (const MarkStep& s : kSteps) EXPECT_EQ(marks.mark(s.address), s.is_new) << s.what;
}

TEST(FrameMarks, ClearStartsANewWalk) {
  FrameMarks marks;
  for (const MarkStep& s : kSteps) marks.mark(s.address);
  marks.clear();
  for (const MarkStep& s : kSteps) {
    bool first = true;
    for (const MarkStep& t : kSteps) {
      if (&t == &s) break;
      if (t.address == s.address) first = false;
    }
    EXPECT_EQ(marks.mark(s.address), first) << s.what;
  }
}

}  // namespace
}  // namespace vr
