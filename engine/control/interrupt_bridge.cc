// The interrupt bridge (see interrupt_bridge.h and vr/interrupts.h).
//
// The engine runs on one thread. A signal may arrive on any thread and at
// any instruction, so the handler does nothing but record it with lock-free
// atomic operations and a non-blocking write to a self-pipe; the engine
// thread delivers it later at a safe point. Nothing ever waits for the
// engine thread, so a signal never blocks its sender, and every recorded
// signal is delivered as often as it was recorded.
//
// Processor faults (illegal instruction, floating-point exception, address
// violation) raised by an instruction of the engine thread cannot wait: the
// faulting instruction would only run again. Their handling runs at once,
// and must leave by a non-local jump (an abort or the exit); when it comes
// back the fault is unrecoverable.
#include "control/interrupt_bridge.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "control/regions.h"
#include "control/safe_point_work.h"
#include "control/termination_watch.h"
#include "control/report.h"
#include "vr/interrupts.h"

namespace vr {

std::atomic<int32_t> interrupts_pending{0};

namespace {

constexpr int SIGNAL_SLOTS = 65;  // signal numbers 1 to 64
constexpr int MAX_SAFE_RANGES = 32;

struct SafeRange {
  uintptr_t low, high;
};

struct InterruptBridge {
  std::atomic<VR_signal_handler> handler{nullptr};
  std::atomic<uint32_t> recorded[SIGNAL_SLOTS] = {};
  std::atomic<int> last_signal{0};
  std::atomic<bool> ready{false};
  pthread_t engine_thread{};
  bool unblocked = true;
  int pending_pipe[2] = {-1, -1};
  int handled_pipe[2] = {-1, -1};
  int range_count = 0;
  SafeRange ranges[MAX_SAFE_RANGES] = {};
};

InterruptBridge bridge;

static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free,
              "the signal handler needs lock-free counters");

bool make_pipe(int fds[2]) { return pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0; }

// One byte into a non-blocking pipe; a full pipe already says enough.
void notify(int fd) {
  if (fd < 0) return;
  char byte = 1;
  ssize_t ignored = write(fd, &byte, 1);
  (void)ignored;
}

void drain(int fd) {
  if (fd < 0) return;
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

// Takes one recorded signal, the lowest number first; 0 when none.
int take_recorded_signal() {
  for (int sig = 1; sig < SIGNAL_SLOTS; ++sig) {
    uint32_t n = bridge.recorded[sig].load();
    while (n > 0 && !bridge.recorded[sig].compare_exchange_weak(n, n - 1)) {
    }
    if (n > 0) {
      interrupts_pending.fetch_sub(1);
      return sig;
    }
  }
  return 0;
}

// After taking signals: the pipe stays readable exactly while some wait.
void rearm_pending_pipe() {
  drain(bridge.pending_pipe[0]);
  if (signal_pending()) notify(bridge.pending_pipe[1]);
}

bool is_processor_fault(int sig) { return sig == SIGILL || sig == SIGFPE || sig == SIGSEGV; }

void handle_processor_fault(int sig) {
  VR_signal_handler handler = bridge.handler.load();
  if (!handler || !bridge.ready.load() || !on_engine_thread()) {
    // Not the engine's to handle: with the default action back in place the
    // instruction faults again and the process ends as it would have.
    signal(sig, SIG_DFL);
    return;
  }
  handler(sig);
  fatal_engine_error("Unrecoverable internal error (signal)");
}

void bridge_signal_action(int sig, siginfo_t* info, void*) {
  // si_code > 0: raised by the processor, not sent by a process.
  if (info && info->si_code > 0 && is_processor_fault(sig)) {
    handle_processor_fault(sig);
    return;
  }
  VR_pc_handler(sig);
}

// The executable segment of a loaded object that holds an address.
struct SegmentSearch {
  uintptr_t address;
  uintptr_t low, high;
};

int find_segment(struct dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<SegmentSearch*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
    uintptr_t low = info->dlpi_addr + ph.p_vaddr;
    uintptr_t high = low + ph.p_memsz;
    if (search->address >= low && search->address < high) {
      search->low = low;
      search->high = high;
      return 1;
    }
  }
  return 0;
}

}  // namespace

void init_interrupt_bridge() {
  if (bridge.ready.load()) return;
  bridge.engine_thread = pthread_self();
  bridge.handler.store(nullptr);
  bridge.unblocked = true;
  if (!make_pipe(bridge.pending_pipe)) bridge.pending_pipe[0] = bridge.pending_pipe[1] = -1;
  if (!make_pipe(bridge.handled_pipe)) bridge.handled_pipe[0] = bridge.handled_pipe[1] = -1;
  bridge.ready.store(true);
  // Signals recorded before the set-up are still waiting.
  if (signal_pending()) notify(bridge.pending_pipe[1]);
  VR_pc_safe_module("libvreng.so", "VR_query");
  VR_pc_safe_module("libvr.so", "VU_initio");
}

uint32_t signal_recorded(int sig) {
  return sig > 0 && sig < SIGNAL_SLOTS ? bridge.recorded[sig].load() : 0;
}

bool signal_pending() { return interrupts_pending.load(std::memory_order_relaxed) - safe_point_work_pending() > 0; }

bool on_engine_thread() {
  return bridge.ready.load() && pthread_equal(pthread_self(), bridge.engine_thread);
}

int in_safe_range(uintptr_t address) {
  for (int i = 0; i < bridge.range_count; ++i)
    if (address >= bridge.ranges[i].low && address < bridge.ranges[i].high) return 1;
  return 0;
}

void deliver_pending_interrupts() {
  if (!interrupt_pending() || !on_engine_thread()) return;
  while (bridge.unblocked && !in_critical_region()) {
    int sig = take_recorded_signal();
    if (sig == 0) break;
    rearm_pending_pipe();
    VR_signal_handler handler = bridge.handler.load();
    if (handler) handler(sig);
  }
}

void install_bridge_handler(int sig) {
  struct sigaction action = {};
  action.sa_sigaction = bridge_signal_action;
  // No SA_RESTART: a read or write that a signal interrupts comes back with
  // EINTR, so the stream layer reaches its safe point. SA_NODEFER: the
  // handler is re-entrant, and faults handled at once may leave by a
  // non-local jump without a blocked mask left behind.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

bool bridge_handler_installed(int sig) {
  struct sigaction current = {};
  if (sigaction(sig, nullptr, &current) != 0) return false;
  return (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == bridge_signal_action;
}

}  // namespace vr

using vr::bridge;

extern "C" {

void V9003785(void) { vr::init_interrupt_bridge(); }

int VR_pc_safe_module(const char* module_name, const char* function_name) {
  if (!module_name || !function_name) return 0;
  void* module = dlopen(module_name, RTLD_LAZY | RTLD_NOLOAD);
  if (!module) return 0;
  void* function = dlsym(module, function_name);
  dlclose(module);
  if (!function) return 0;
  if (bridge.range_count >= vr::MAX_SAFE_RANGES) return vr::MAX_SAFE_RANGES;
  vr::SegmentSearch search = {reinterpret_cast<uintptr_t>(function), 0, 0};
  if (!dl_iterate_phdr(vr::find_segment, &search)) return 0;
  bridge.ranges[bridge.range_count++] = {search.low, search.high};
  return bridge.range_count;
}

VR_signal_handler VR_pc_set_handler(VR_signal_handler handler) {
  return bridge.handler.exchange(handler);
}

void VR_pc_handler(int sig) {
  if (sig <= 0 || sig >= vr::SIGNAL_SLOTS) return;
  int saved_errno = errno;
  bridge.recorded[sig].fetch_add(1);
  bridge.last_signal.store(sig);
  vr::interrupts_pending.fetch_add(1);
  vr::notify(bridge.pending_pipe[1]);
  if (sig == SIGTERM) vr::note_termination_request();
  errno = saved_errno;
}

int VR_pc_wait_for_interrupt(int timeout_ms) {
  if (!vr::on_engine_thread()) return 0;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (!vr::signal_pending()) {
    int wait = timeout_ms;
    if (timeout_ms > 0) {
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      if (spent >= timeout_ms) return 0;
      wait = static_cast<int>(timeout_ms - spent);
    }
    struct pollfd fd = {bridge.pending_pipe[0], POLLIN, 0};
    int n = poll(&fd, 1, wait);
    if (n == 0) return 0;
    if (n < 0 && errno != EINTR) return 0;
    vr::drain(bridge.pending_pipe[0]);
    if (timeout_ms == 0) break;
  }
  int sig = vr::take_recorded_signal();
  if (sig == 0) return 0;
  vr::rearm_pending_pipe();
  vr::notify(bridge.handled_pipe[1]);
  if (VR_signal_handler handler = bridge.handler.load()) handler(sig);
  return 1;
}

void VR_pc_block_interrupts(void) {
  if (vr::on_engine_thread()) bridge.unblocked = false;
}

void VR_pc_unblock_interrupts(void) {
  if (vr::on_engine_thread()) bridge.unblocked = true;
}

int VR_interrupt_pending_event(void) { return bridge.pending_pipe[0]; }
int VR_interrupt_handled_event(void) { return bridge.handled_pipe[0]; }
int VR_handler_sig(void) { return bridge.last_signal.load(); }
}
