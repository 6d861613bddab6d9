// vrwin with its test image: the whole designed start-up (image copied into
// the arena, image cells, installation paths, interrupt bridge,
// _VR_initialize), _initialize_prolog/0, then _first_top_level/0, whose
// halt(5) goes through the ForeignStubs of set_exitstatus/1 and
// prolog_event/2 (the exit event), run as a program.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

#ifdef VRWIN_PROGRAM
TEST(StartupVrwin, StartsTheTestImageAndExitsWithTheHaltStatus) {
  char program[] = VRWIN_PROGRAM;
  char* argv[] = {program, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
}
#endif

}  // namespace
