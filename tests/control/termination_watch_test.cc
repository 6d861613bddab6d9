// A request to terminate (SIGTERM) ends a process of the engine whether or
// not the engine reaches a safe point: at a safe point the engine's own
// handling takes it; looping with delivery blocked or inside a critical
// region, the termination watch ends the process as the default action
// would. Each case runs in a child process that loops until it is ended.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "control/interrupt_bridge.h"
#include "control/regions.h"
#include "control/termination_watch.h"
#include "vr/interrupts.h"

using namespace vr;

namespace {

// The engine's handling of the request, as the exit event would end it.
constexpr int ENGINE_EXIT_STATUS = 7;
void engine_exit(int sig) {
  if (sig == SIGTERM) _exit(ENGINE_EXIT_STATUS);
}

enum class Loop { at_safe_points, delivery_blocked, critical_region };

[[noreturn]] void child(Loop loop, int ready_fd) {
  init_interrupt_bridge();
  VR_pc_set_handler(engine_exit);
  install_bridge_handler(SIGTERM);
  start_termination_watch();
  if (loop == Loop::delivery_blocked) VR_pc_block_interrupts();
  if (loop == Loop::critical_region) block_events();
  char byte = 1;
  if (write(ready_fd, &byte, 1) != 1) _exit(99);
  for (;;) {
    interrupt_safe_point();
    poll(nullptr, 0, 1);
  }
}

struct Ending {
  bool ended = false;
  int status = 0;
};

// Starts the child, sends SIGTERM once it loops, and waits for its end
// (a child that outlives a long bound is killed and reported as not ended).
Ending terminate(Loop loop) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    child(loop, fds[1]);
  }
  close(fds[1]);
  Ending e;
  char byte;
  bool ready = read(fds[0], &byte, 1) == 1;
  close(fds[0]);
  if (ready) kill(pid, SIGTERM);
  for (int tries = 0; tries < 300; ++tries) {
    if (waitpid(pid, &e.status, WNOHANG) == pid) {
      e.ended = true;
      return e;
    }
    poll(nullptr, 0, 100);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &e.status, 0);
  return e;
}

TEST(TerminationWatch, ARequestEndsTheProcessWhereverItLoops) {
  struct Case {
    const char* title;
    Loop loop;
    bool by_engine;  // else ended by the signal's default action
  } cases[] = {
      {"the engine takes it at a safe point", Loop::at_safe_points, true},
      {"delivery blocked: the watch ends it", Loop::delivery_blocked, false},
      {"inside a critical region: the watch ends it", Loop::critical_region, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Ending e = terminate(c.loop);
    ASSERT_TRUE(e.ended);
    if (c.by_engine) {
      ASSERT_TRUE(WIFEXITED(e.status));
      EXPECT_EQ(WEXITSTATUS(e.status), ENGINE_EXIT_STATUS);
    } else {
      ASSERT_TRUE(WIFSIGNALED(e.status));
      EXPECT_EQ(WTERMSIG(e.status), SIGTERM);
    }
  }
}

}  // namespace
