// vrwin with its test image: the whole designed start-up (image copied into
// the arena, image cells, installation paths, interrupt bridge,
// _VR_initialize) and the orderly exit, run as a program.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

#ifdef VRWIN_PROGRAM
TEST(StartupVrwin, StartsTheTestImageAndClosesDown) {
  char program[] = VRWIN_PROGRAM;
  char* argv[] = {program, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
