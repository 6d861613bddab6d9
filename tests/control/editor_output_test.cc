// The editor output: the exact bytes each export writes to standard output.
#include "control/editor_output.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "control/services.h"

namespace vr {
namespace {

// Runs write with gtest's stdout capture on and returns the bytes it produced. Reading the capture
// flushes the C streams first, so output still sitting in a stdio buffer is counted too. Only one
// stdout capture may be active at a time, so write must not start its own.
std::string captured(const std::function<void()>& write) {
  testing::internal::CaptureStdout();
  write();
  return testing::internal::GetCapturedStdout();
}

struct OutputCase {
  const char* title;
  std::function<void()> write;
  std::string expected;
};

// A character is cut to its low byte: 0x141 becomes 0x41, which is "A". A packet is its text
// between byte 0x1e and byte 0x1d.
TEST(EditorOutput, WritesExactBytes) {
  const OutputCase cases[] = {
      {"atom text as it is", [] { V9003068("a \"b\" \\c"); }, "a \"b\" \\c"},
      {"null text writes nothing", [] { V9003068(nullptr); }, ""},
      {"integer in decimal", [] { V9003069(-1); }, "-1"},
      {"large integer", [] { V9003069(2147483647); }, "2147483647"},
      {"three blanks", [] { V9003008(3); }, "   "},
      {"zero blanks", [] { V9003008(0); }, ""},
      {"negative count writes no blank", [] { V9003008(-4); }, ""},
      {"one character", [] { V9002785(30); }, std::string(1, '\x1e')},
      {"low byte of a character", [] { V9002785(0x141); }, "A"},
      {"framed packet", [] { write_editor_packet("(@debug)"); }, "\x1e(@debug)\x1d"},
      {"restore packet", [] { editor_restore_reading_mode(); },
       "\x1e(@restore-term-reading-mode)\x1d"},
      {"flushing standard input writes nothing", [] { V9002680(); }, ""},
  };
  for (const OutputCase& c : cases) EXPECT_EQ(captured(c.write), c.expected) << c.title;
}

// The test installs nothing itself, so the service must already be set; the ASSERT stops before a
// null pointer is called.
TEST(EditorOutput, SignalHandlerReachesTheRestorePacket) {
  ASSERT_NE(engine_services.editor_restore_reading, nullptr);
  EXPECT_EQ(captured([] { engine_services.editor_restore_reading(); }),
            "\x1e(@restore-term-reading-mode)\x1d");
}

}  // namespace
}  // namespace vr
