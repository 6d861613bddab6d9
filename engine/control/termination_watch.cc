// The termination watch (see termination_watch.h).
#include "control/termination_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "control/interrupt_bridge.h"
#include "control/temp_files.h"

namespace vr {
namespace {

// The process that runs the watch (a child made by fork has no such thread
// and starts its own), and the pipe the handler wakes it through.
std::atomic<pid_t> watching_pid{0};
std::atomic<int> request_pipe_write{-1};
int request_pipe_read = -1;

void drain(int fd) {
  char bytes[16];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

// Ends the process as SIGTERM's default action does; should the signal
// stay blocked on every thread, the exit comes with the status a shell
// shows for that end.
[[noreturn]] void end_process() {
  remove_temp_files();
  signal(SIGTERM, SIG_DFL);
  kill(getpid(), SIGTERM);
  poll(nullptr, 0, 100);
  _exit(128 + SIGTERM);
}

void* watch(void*) {
  for (;;) {
    struct pollfd fd = {request_pipe_read, POLLIN, 0};
    int n = poll(&fd, 1, -1);
    if (n < 0 && errno != EINTR) return nullptr;
    if (n <= 0) continue;
    drain(request_pipe_read);
    poll(nullptr, 0, TERMINATION_GRACE_MS);
    // The engine takes a request by removing it from the bridge's record.
    if (signal_recorded(SIGTERM) > 0) end_process();
  }
}

}  // namespace

void start_termination_watch() {
  pid_t self = getpid();
  if (watching_pid.load() == self) return;
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  request_pipe_read = fds[0];
  pthread_t thread;
  bool started = pthread_create(&thread, nullptr, watch, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!started) {
    close(fds[0]);
    close(fds[1]);
    request_pipe_read = -1;
    return;
  }
  pthread_detach(thread);
  request_pipe_write.store(fds[1]);
  watching_pid.store(self);
}

void note_termination_request() {
  if (watching_pid.load() != getpid()) return;
  int fd = request_pipe_write.load();
  if (fd < 0) return;
  int saved_errno = errno;
  char byte = 1;
  ssize_t ignored = write(fd, &byte, 1);
  (void)ignored;
  errno = saved_errno;
}

}  // namespace vr
