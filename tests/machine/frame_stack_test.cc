// The emulator frame stack grows by chunks as entries nest, past any one
// chunk; frames keep their addresses, and a mark or a frame releases the
// frames above it.
#include <set>
#include <vector>

#include "machine/query_cells.h"
#include "support/machine_fixture.h"

namespace vr::test {
namespace {

class FrameStack : public MachineTest {};

TEST_F(FrameStack, NestedEntriesPastOneChunkKeepTheirFrames) {
  // 600 frames: more than the fixed block of 540 the stack once was, and
  // many chunks of 62.
  Addr mark = emulator_frame_mark();
  std::vector<Addr> frames;
  for (int i = 0; i < 600; ++i) {
    ASSERT_TRUE(emulator_frame_room());
    frames.push_back(push_emulator_frame());
    word(frames.back()) = uint32_t(i);  // each frame is its own memory
  }
  EXPECT_EQ(std::set<Addr>(frames.begin(), frames.end()).size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_TRUE(emulator_frame_in_use(frames[i]));
    ASSERT_EQ(word(frames[i]), uint32_t(i));
  }
  EXPECT_FALSE(emulator_frame_in_use(frames[10] + 4));  // no frame's address
  // A frame that takes an error keeps itself and drops the frames above it.
  release_emulator_frames_above(frames[299]);
  EXPECT_TRUE(emulator_frame_in_use(frames[299]));
  EXPECT_FALSE(emulator_frame_in_use(frames[300]));
  // Pushed again, the frames come back at the same addresses, in order.
  EXPECT_EQ(push_emulator_frame(), frames[300]);
  pop_emulator_frame(frames[300]);
  // A top-level driver's mark drops every frame pushed after it.
  release_emulator_frames(mark);
  EXPECT_FALSE(emulator_frame_in_use(frames[0]));
  EXPECT_TRUE(emulator_frame_in_use(frame));  // the machine's own frame
}

using FrameStackDeathTest = FrameStack;

TEST_F(FrameStackDeathTest, FramesReleasedOutOfOrderAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Addr lower = push_emulator_frame();
  Addr upper = push_emulator_frame();
  EXPECT_DEATH(pop_emulator_frame(lower), "Emulator frames released out of order");
  pop_emulator_frame(upper);
  pop_emulator_frame(lower);
}

}  // namespace
}  // namespace vr::test
