// The interrupt bridge: signals are recorded by the handler and delivered on
// the engine thread at safe points, each as often as it arrived; delivery
// waits while blocked or inside a critical region; the exported entries
// collect and wait as their callers expect.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <csetjmp>
#include <thread>
#include <vector>

#include "control/control_fixture.h"
#include "control/interrupt_bridge.h"
#include "control/interrupt_menu.h"
#include "control/messages.h"
#include "control/signals.h"
#include "vr/interrupts.h"

using namespace vr;
using vr_test::ControlFixture;

namespace {

std::vector<int> delivered;
void record(int sig) { delivered.push_back(sig); }

bool readable(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

class ControlInterruptBridge : public testing::Test {
 protected:
  void SetUp() override {
    V9003785();  // the test thread is the engine thread
    ASSERT_TRUE(on_engine_thread());
    delivered.clear();
    previous_handler = VR_pc_set_handler(record);
    for (int sig : {SIGINT, SIGTERM, SIGSEGV}) {
      sigaction(sig, nullptr, &original[sig]);
      install_bridge_handler(sig);
    }
  }
  void TearDown() override {
    VR_pc_unblock_interrupts();
    critical_regions = {};
    interrupt_safe_point();  // nothing may stay recorded for the next test
    for (int sig : {SIGINT, SIGTERM, SIGSEGV}) sigaction(sig, &original[sig], nullptr);
    VR_pc_set_handler(previous_handler);
  }
  VR_signal_handler previous_handler = nullptr;
  struct sigaction original[32];
};

}  // namespace

TEST_F(ControlInterruptBridge, SignalsRaisedRepeatedlyAreAllDeliveredAtTheNextSafePoint) {
  for (int i = 0; i < 5; ++i) raise(SIGINT);
  raise(SIGTERM);
  EXPECT_TRUE(delivered.empty());  // the handler only records
  EXPECT_TRUE(interrupt_pending());
  EXPECT_TRUE(readable(VR_interrupt_pending_event()));
  EXPECT_EQ(VR_handler_sig(), SIGTERM);
  interrupt_safe_point();
  EXPECT_EQ(delivered, (std::vector<int>{SIGINT, SIGINT, SIGINT, SIGINT, SIGINT, SIGTERM}));
  EXPECT_FALSE(interrupt_pending());
  EXPECT_FALSE(readable(VR_interrupt_pending_event()));
}

TEST_F(ControlInterruptBridge, FaultSignalsSentByAProcessWaitLikeOthers) {
  raise(SIGSEGV);
  EXPECT_TRUE(delivered.empty());
  interrupt_safe_point();
  EXPECT_EQ(delivered, std::vector<int>{SIGSEGV});
}

TEST_F(ControlInterruptBridge, CriticalRegionHoldsInterruptsUntilItIsLeft) {
  block_events();
  block_events();
  raise(SIGINT);
  interrupt_safe_point();
  unblock_events();
  EXPECT_TRUE(delivered.empty());
  unblock_events();
  EXPECT_EQ(delivered, std::vector<int>{SIGINT});
}

TEST_F(ControlInterruptBridge, BlockedDeliveryWaitsForTheCollector) {
  VR_pc_block_interrupts();
  raise(SIGINT);
  interrupt_safe_point();
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(VR_pc_wait_for_interrupt(0), 1);
  EXPECT_EQ(delivered, std::vector<int>{SIGINT});
  EXPECT_EQ(VR_handler_sig(), SIGINT);
  EXPECT_TRUE(readable(VR_interrupt_handled_event()));
  char notice;
  EXPECT_EQ(read(VR_interrupt_handled_event(), &notice, 1), 1);
  EXPECT_EQ(VR_pc_wait_for_interrupt(0), 0);
  EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(ControlInterruptBridge, OtherThreadsCanNeitherCollectNorBlock) {
  raise(SIGINT);
  int collected = -1;
  std::thread other([&] {
    collected = VR_pc_wait_for_interrupt(0);
    VR_pc_block_interrupts();
  });
  other.join();
  EXPECT_EQ(collected, 0);
  interrupt_safe_point();  // still unblocked
  EXPECT_EQ(delivered, std::vector<int>{SIGINT});
}

TEST_F(ControlInterruptBridge, WaitingWakesWhenASignalArrivesAndTimesOutOtherwise) {
  EXPECT_EQ(VR_pc_wait_for_interrupt(20), 0);
  std::thread sender([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    kill(getpid(), SIGINT);
  });
  EXPECT_EQ(VR_pc_wait_for_interrupt(10000), 1);
  sender.join();
  EXPECT_EQ(delivered, std::vector<int>{SIGINT});
}

namespace {
jmp_buf aborted;
void abort_on_first(int sig) {
  delivered.push_back(sig);
  if (delivered.size() == 1) longjmp(aborted, 1);
}
}  // namespace

TEST_F(ControlInterruptBridge, AHandlerThatAbortsLeavesTheOthersRecorded) {
  VR_pc_set_handler(abort_on_first);
  raise(SIGINT);
  raise(SIGINT);
  if (setjmp(aborted) == 0) {
    interrupt_safe_point();
    FAIL() << "the first delivery should have aborted";
  }
  EXPECT_EQ(delivered.size(), 1u);
  EXPECT_TRUE(interrupt_pending());
  EXPECT_TRUE(readable(VR_interrupt_pending_event()));
  interrupt_safe_point();
  EXPECT_EQ(delivered.size(), 2u);
}

TEST_F(ControlInterruptBridge, SafeRangesComeFromLoadedLibraries) {
  EXPECT_EQ(VR_pc_safe_module("libnot-loaded-here.so.9", "f"), 0);
  EXPECT_EQ(VR_pc_safe_module("libc.so.6", "no_such_function_here"), 0);
  int n = VR_pc_safe_module("libc.so.6", "printf");
  EXPECT_GE(n, 1);
  void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(libc, nullptr);
  void* libc_printf = dlsym(libc, "printf");  // not an interceptor of the executable
  dlclose(libc);
  EXPECT_EQ(in_safe_range(reinterpret_cast<uintptr_t>(libc_printf)), 1);
  int local = 0;
  EXPECT_EQ(in_safe_range(reinterpret_cast<uintptr_t>(&local)), 0);
}

// A running engine: the test thread does work and passes safe points while
// another thread sends console interrupts, each one as soon as the previous
// one is recorded. Every interrupt reaches the interrupt menu and is answered
// with "continue"; none is lost and the sender never waits for the engine.
namespace {
std::atomic<int> answered{0};
const MenuInput answer_continue = {[] { return true; },
                                   [] {
                                     answered.fetch_add(1);
                                     return int('c');
                                   }};
class ControlInterruptBridgeEngine : public ControlFixture {};
}  // namespace

TEST_F(ControlInterruptBridgeEngine, RepeatedConsoleInterruptsAreDeliveredAndAnswered) {
  constexpr int INTERRUPTS = 25;
  struct sigaction original[SAVED_SIGNALS + 1];
  for (int sig = 1; sig <= SAVED_SIGNALS; ++sig) sigaction(sig, nullptr, &original[sig]);
  signal(SIGINT, SIG_DFL);
  SavedSignals saved;
  init_events(saved);
  answered = 0;
  set_menu_input(&answer_continue);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();

  std::atomic<bool> sender_done{false};
  std::thread sender([&] {
    for (int i = 0; i < INTERRUPTS; ++i) {
      int before = answered.load();
      kill(getpid(), SIGINT);
      // Until the engine has answered it: a second kill while the first is
      // still undelivered may be merged with it by the system (ordinary
      // signals do not queue), which is no fault of the engine's.
      auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (answered.load() <= before && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    }
    sender_done = true;
  });
  volatile uint64_t work = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((!sender_done || interrupt_pending()) && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 1000; ++i) work = work + i;  // "compiled code"
    interrupt_safe_point();                          // a call instruction
  }
  sender.join();
  std::string prompts = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  set_menu_input(nullptr);
  restore_signals(saved);
  for (int sig = 1; sig <= SAVED_SIGNALS; ++sig) sigaction(sig, &original[sig], nullptr);
  VR_pc_set_handler(nullptr);

  EXPECT_EQ(answered.load(), INTERRUPTS);
  std::string one_prompt = message_text(1040);
  size_t count = 0;
  for (size_t at = prompts.find(one_prompt); at != std::string::npos;
       at = prompts.find(one_prompt, at + 1))
    ++count;
  EXPECT_EQ(count, static_cast<size_t>(INTERRUPTS));
}
