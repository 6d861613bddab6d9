// The debugger's output to the editor interface: plain text on the
// process's standard output, flushed after each piece.
#include <gtest/gtest.h>

#include "debug/instrumentation.h"

namespace vr::test {
namespace {

TEST(EditorOutput, EachPieceAsItIsAsked) {
  struct Case {
    const char* title;
    void (*write)();
    const char* expected;
  };
  const Case cases[] = {
      {"a string", [] { V9003068("goal(X)"); }, "goal(X)"},
      {"an integer", [] { V9003069(-42); }, "-42"},
      {"three spaces", [] { V9003008(3); }, "   "},
      {"no spaces for 0", [] { V9003008(0); }, ""},
      {"no spaces for a negative count", [] { V9003008(-2); }, ""},
      {"a character", [] { V9002785('q'); }, "q"},
      {"a packet", [] { write_editor_packet("(@x)"); }, "\x1e(@x)\x1d"},
      {"the reading mode packet", [] { editor_restore_reading_mode(); },
       "\x1e(@restore-term-reading-mode)\x1d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    testing::internal::CaptureStdout();
    c.write();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
  }
}

}  // namespace
}  // namespace vr::test
