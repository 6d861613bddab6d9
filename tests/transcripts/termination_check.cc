// vrwin ends on SIGTERM while a query loops: a loop that passes the
// engine's safe points ends through the engine's exit (status 0); a loop
// with the events blocked ends through the termination watch, as the
// signal's default action would. Each query prints a mark just before its
// loop (after blocking the events); the signal goes out once the mark has
// come, and a vrwin that outlives a long bound is killed and reported.
//
// Usage: vr_termination_check VRWIN
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Case {
  const char* title;
  const char* query;
  bool by_signal;  // else an exit with status 0
};

const Case cases[] = {
    {"a loop through safe points", "write(looping), nl, flush_output(user_output), repeat, fail.\n", false},
    {"a loop with the events blocked",
     "system:block_events(1), write(looping), nl, flush_output(user_output), repeat, fail.\n", true},
};

constexpr int BOUND_MS = 30000;

// Reads the child's output until the mark has come; false at its end or
// after the bound.
bool wait_for_mark(int fd) {
  std::string seen;
  for (int waited = 0; waited < BOUND_MS; waited += 100) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, size_t(n));
    if (seen.find("looping\n") != std::string::npos) return true;
  }
  return false;
}

bool run(const char* vrwin, const Case& c) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    execl(vrwin, vrwin, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  // The input stays open: vrwin must not end by reaching its end.
  ssize_t written = write(in[1], c.query, std::strlen(c.query));
  bool looping = written > 0 && wait_for_mark(out[0]);
  if (looping) kill(pid, SIGTERM);
  int status = 0;
  bool ended = false;
  for (int waited = 0; looping && waited < BOUND_MS; waited += 100) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    poll(nullptr, 0, 100);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(in[1]);
  close(out[0]);
  bool ok = looping && ended &&
            (c.by_signal ? WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM
                         : WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (!ok)
    std::fprintf(stderr, "%s: %s\n", c.title,
                 !looping ? "the query did not start"
                 : !ended ? "vrwin did not end on SIGTERM"
                          : "vrwin ended otherwise than expected");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vr_termination_check VRWIN\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  int failed = 0;
  for (const Case& c : cases)
    if (!run(argv[1], c)) ++failed;
  return failed == 0 ? 0 : 1;
}
