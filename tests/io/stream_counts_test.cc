// Character, line and column counts of long-lived streams: they advance
// modulo 2^31 and stay non-negative, so a stream that has passed 2^31
// characters still reports positions that can be restored.
#include <gtest/gtest.h>

#include <cstdint>

#include "io/stream_layer.h"
#include "support/memory_stream.h"
#include "support/stream_fixture.h"
#include "vr/vr_streams.h"

namespace vr {
namespace {

using testing::make_memory_input;
using testing::make_memory_output;

class IoCountsTest : public testing::StreamFixture {};

TEST(IoCounts, CountAddWrapsToANonNegativeCount) {
  struct Case {
    int32_t count;
    int64_t n;
    int32_t expected;
  } cases[] = {
      {0, 5, 5},
      {INT32_MAX, 1, 0},
      {INT32_MAX - 2, 5, 2},
      {INT32_MAX, INT32_MAX, INT32_MAX - 1},
      {10, -3, 7},
  };
  for (const Case& c : cases) EXPECT_EQ(count_add(c.count, c.n), c.expected) << c.count << " + " << c.n;
}

TEST_F(IoCountsTest, OutputPastTwoToThe31CharactersKeepsCounting) {
  Stream* s = make_memory_output();
  s->char_count = INT32_MAX - 1;
  s->line_count = INT32_MAX;
  s->line_position = INT32_MAX - 1;
  EXPECT_EQ(VR_fputs("abcd", s), 4);
  EXPECT_EQ(current_char_count(s), 2);
  EXPECT_EQ(current_line_position(s), 2);
  EXPECT_EQ(VR_fnewln(s), '\n');
  EXPECT_GE(current_char_count(s), 0);
  EXPECT_EQ(current_line_number(s), 1);  // the line count wrapped to 0, read as line 1
  testing::free_memory_stream(s);
}

TEST_F(IoCountsTest, InputPastTwoToThe31CharactersKeepsCounting) {
  Stream* s = make_memory_input({{0, "abc\n"}, {0, "de\n"}});
  s->char_count = INT32_MAX - 1;
  EXPECT_EQ(VR_fgetc(s), 'a');
  for (int i = 0; i < 3; ++i) VR_fgetc(s);
  EXPECT_EQ(VR_fgetc(s), 'd');
  EXPECT_GE(current_char_count(s), 0);
  EXPECT_LT(current_char_count(s), 10);
  testing::free_memory_stream(s);
}

}  // namespace
}  // namespace vr
