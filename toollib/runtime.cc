// The tools' run time (see runtime.h).
//
// The signal handler may run between any two statements of the tool, so the
// output registry is a list that is only ever changed by single stores of
// complete nodes, and everything the handler does is async-signal-safe: it
// formats into a stack buffer, writes with write(2), closes and unlinks the
// registered outputs and ends with _exit. The ordinary exit path blocks both
// signals before it walks the registry, so the two never walk it at once.
#include "toollib/runtime.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "toollib/alloc.h"
#include "toollib/files.h"
#include "toollib/status.h"

namespace vr::tool {

namespace {

constexpr const char* kToolNames[] = {"vantrel", "vrbatch", "vrc",  "vrld",  "vof2obj",
                                      "vroak",   "vofdump", "vrelm", "vrash", "vryew"};

struct OutputNode {
  OutputNode* next;
  int fd;
  const char* name;  // the caller's text, kept alive until the file is closed
};

std::atomic<OutputNode*> outputs{nullptr};
std::atomic<int> errors_counted{0};
volatile int32_t remembered_code = 0;
SignalHook the_signal_hook = nullptr;
ExitHook the_exit_hook = nullptr;
std::atomic<bool> exiting{false};

// Adds one, saturating: a counter never wraps back to 0.
void count_one() {
  int n = errors_counted.load(std::memory_order_relaxed);
  if (n < 0x7FFFFFFF) errors_counted.store(n + 1, std::memory_order_relaxed);
}

void write_all(int fd, const char* buf, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, buf, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    buf += w;
    n -= static_cast<size_t>(w);
  }
}

// Decimal text of a signal number without stdio.
void format_int(char* out, int v) {
  char tmp[16];
  int i = 0;
  bool negative = v < 0;
  unsigned u = negative ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
  do tmp[i++] = static_cast<char>('0' + u % 10), u /= 10;
  while (u);
  int j = 0;
  if (negative) out[j++] = '-';
  while (i) out[j++] = tmp[--i];
  out[j] = '\0';
}

// Prints the error cell's message without stdio (the signal path).
void report_raw(const char* argument, int system_errno) {
  char line[1024];
  size_t n = format_report(line, sizeof line, program_name(), error_cell(), argument, system_errno);
  write_all(STDERR_FILENO, line, n);
}

void block_tool_signals(sigset_t* old) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigprocmask(SIG_BLOCK, &set, old);
}

// Takes the newest registered output off the list; null when none is left.
OutputNode* pop_output() {
  OutputNode* node = outputs.load();
  if (node) outputs.store(node->next);
  return node;
}

// The signal path of the exit rules: only async-signal-safe calls.
[[noreturn]] void exit_from_signal(int code) {
  exiting.store(true);
  while (OutputNode* node = pop_output()) {
    int err = 0;
    if (::close(node->fd) == 0 && ::unlink(node->name) == 0) {
      set_error(VOF_FILE_DELETED);
    } else {
      err = errno;
      set_error(VOF_SYSTEM_CALL);
    }
    report_raw(node->name, err);
    // The node is not freed: free() is not async-signal-safe and the process ends.
  }
  if (the_exit_hook) the_exit_hook(code, errors_counted.load());
  ::_exit(derived_exit_status(code));
}

void on_signal(int signal) {
  int saved_errno = errno;
  char number[16];
  format_int(number, signal);
  set_error(VOF_TERMINATION_SIGNAL);
  report_raw(number, 0);
  if (the_signal_hook) {
    the_signal_hook(signal);
    errno = saved_errno;
    return;
  }
  // A second signal of the exit already under way is not reported twice.
  if (exiting.exchange(true)) ::_exit(derived_exit_status(1));
  exit_from_signal(1);
}

}  // namespace

const char* tool_name_of(int tool_id) {
  if (tool_id < 0 || tool_id >= static_cast<int>(sizeof kToolNames / sizeof *kToolNames)) return "?";
  return kToolNames[tool_id];
}

void tool_start(int tool_id, SignalHook signal_hook, ExitHook exit_hook) {
  set_program_name(tool_name_of(tool_id));
  the_signal_hook = signal_hook;
  the_exit_hook = exit_hook;
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM}) {
    if (sigaction(signal, &action, nullptr) != 0) {
      set_error(VOF_SYSTEM_CALL);
      fatal_error("signal");
    }
  }
}

void report_error(const char* argument) {
  count_one();
  if (error_cell() != 0) remembered_code = error_cell();
  vof_report(argument);
}

void fatal_error(const char* argument) {
  report_error(argument);
  tool_exit(error_cell());
}

void report_signal(int signal) {
  char number[16];
  format_int(number, signal);
  set_error(VOF_TERMINATION_SIGNAL);
  vof_report(number);
}

void check_error_count() {
  if (errors_counted.load() != 0) {
    set_error(VOF_ABORTED);
    fatal_error("Errors in input files");
  }
}

void count_error() { count_one(); }
int error_count() { return errors_counted.load(); }

int32_t create_output(int* fd, const char* name) {
  *fd = -1;
  // The node exists before the file does, and the signals wait until the
  // file is registered, so an interrupt never leaves an unregistered output.
  auto* node = static_cast<OutputNode*>(emalloc(sizeof(OutputNode)));
  sigset_t old;
  block_tool_signals(&old);
  *fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (*fd < 0) {
    sigprocmask(SIG_SETMASK, &old, nullptr);
    std::free(node);
    return set_error(VOF_SYSTEM_CALL);
  }
  node->fd = *fd;
  node->name = name;
  node->next = outputs.load();
  outputs.store(node);  // the node is complete before it becomes visible
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return VOF_OK;
}

int32_t create_temp_output(int* fd, char* name_template) {
  *fd = -1;
  auto* node = static_cast<OutputNode*>(emalloc(sizeof(OutputNode)));
  sigset_t old;
  block_tool_signals(&old);
  *fd = ::mkostemp(name_template, O_CLOEXEC);
  if (*fd < 0) {
    sigprocmask(SIG_SETMASK, &old, nullptr);
    std::free(node);
    return set_error(VOF_SYSTEM_CALL);
  }
  node->fd = *fd;
  node->name = name_template;
  node->next = outputs.load();
  outputs.store(node);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return VOF_OK;
}

int32_t close_output(int fd) {
  // Unlink the node with one store; blocking the signals keeps the handler
  // from walking the list while it is being searched.
  sigset_t old;
  block_tool_signals(&old);
  OutputNode* prev = nullptr;
  OutputNode* node = outputs.load();
  while (node && node->fd != fd) prev = node, node = node->next;
  if (node) {
    if (prev) prev->next = node->next;
    else outputs.store(node->next);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  std::free(node);
  if (fd >= 0 && ::close(fd) != 0) return set_error(VOF_SYSTEM_CALL);
  return VOF_OK;
}

void tool_exit(int code) {
  sigset_t old;
  block_tool_signals(&old);
  if (exiting.exchange(true)) exit_with_status(code);  // an exit hook that failed fatally
  while (OutputNode* head = outputs.load()) {
    int fd = head->fd;
    const char* name = head->name;
    if (close_output(fd) == VOF_OK && remove_file(name) == VOF_OK) set_error(VOF_FILE_DELETED);
    vof_report(name);
  }
  if (the_exit_hook) the_exit_hook(code, errors_counted.load());
  exit_with_status(code);
}

int derived_exit_status(int code) {
  int status = code;
  if (status == 0) status = remembered_code;
  if (status == 0 && errors_counted.load() != 0) status = 1;
  // Only 1 to 255 reach the parent intact; anything else would read as
  // another status, or as success.
  if (status < 0 || status > 255) status = 1;
  return status;
}

void exit_with_status(int code) {
  std::fflush(stdout);
  std::exit(derived_exit_status(code));
}

}  // namespace vr::tool
