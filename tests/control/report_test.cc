// The fatal report and trace lines.
#include <gtest/gtest.h>

#include "control/report.h"

using namespace vr;

TEST(ReportDeathTest, FatalErrorTextAndStatus) {
  // In this style the child process starts the test binary anew and runs this test up to the death
  // statement, instead of continuing from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fatal_error("Not enough memory to start up"), testing::ExitedWithCode(1),
              "^\n\\[ FATAL ERROR: Not enough memory to start up \\]\n\\[ Exit \\]\n$");
  EXPECT_EXIT(fatal_error("code %d at %s", 7, "here"), testing::ExitedWithCode(1),
              "\\[ FATAL ERROR: code 7 at here \\]");
}

TEST(Report, TraceLinesHaveTheirShapes) {
  testing::internal::CaptureStderr();
  // The component name and brackets come from trace_line, the angle brackets from trace_routine;
  // both end the line themselves. trace_printf adds nothing, so its text carries its own newline.
  trace_line("Mem", "get_memory(%ld, %ld, %lx)", 16L, 4L, 0x1000L);
  trace_routine("find_proc(%#lx [%ld],%ld) = %#lx", 0x107L, 32L, 0L, 0x2000L);
  trace_printf("[ Bigmem: VU_alloc_mem() failed]\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ Mem: get_memory(16, 4, 1000) ]\n"
            "<find_proc(0x107 [32],0) = 0x2000>\n"
            "[ Bigmem: VU_alloc_mem() failed]\n");
}

TEST(Report, TraceFlagsSwitchEachComponent) {
  // The flags are global to the process, so they are put back for later tests.
  uint32_t saved = trace_flags;
  trace_flags = TRACE_MEM | TRACE_TRIM;
  EXPECT_TRUE(tracing(TRACE_MEM));
  EXPECT_TRUE(tracing(TRACE_TRIM));
  EXPECT_FALSE(tracing(TRACE_BIGMEM));
  trace_flags = saved;
}
