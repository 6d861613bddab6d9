// Signals and actions: the action dispatcher, the fault count, installing
// and restoring handlers at top-level entry and exit, and real processor
// faults.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "control/control_fixture.h"
#include "control/interrupt_bridge.h"
#include "control/interrupt_menu.h"
#include "control/signals.h"
#include "vr/interrupts.h"

using namespace vr;
using vr_test::ControlFixture;

namespace {

int menu_questions = 0;
// Captureless lambdas convert to plain function pointers, so the count has to live in a global.
// Every question is answered with "c".
const MenuInput continue_input = {[] { return true; },
                                  [] {
                                    ++menu_questions;
                                    return int('c');
                                  }};

class ControlSignals : public ControlFixture {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ControlFixture::SetUp();
    menu_questions = 0;
    set_menu_input(&continue_input);
    // Handlers belong to the whole process, so each test must hand back what it found. Signal
    // numbers start at 1, hence slot sig - 1.
    for (int sig = 1; sig <= SAVED_SIGNALS; ++sig) sigaction(sig, nullptr, &original[sig - 1]);
  }
  void TearDown() override {
    for (int sig = 1; sig <= SAVED_SIGNALS; ++sig) sigaction(sig, &original[sig - 1], nullptr);
    set_menu_input(nullptr);
    ControlFixture::TearDown();
  }
  struct sigaction original[SAVED_SIGNALS];
};
using ControlSignalsDeathTest = ControlSignals;

bool has_default_handler(int sig) {
  struct sigaction a;
  sigaction(sig, nullptr, &a);
  // The flag is tested first because sa_handler may share storage with sa_sigaction and has
  // meaning only when SA_SIGINFO is clear.
  return !(a.sa_flags & SA_SIGINFO) && a.sa_handler == SIG_DFL;
}

void custom_handler(int) {}

// A page that faults when touched: an address violation raised by the
// processor, as a stray pointer in C code would.
volatile int* fault_page() {
  // Mapped once on first use and kept for the life of the process. PROT_NONE makes even a read
  // fault.
  static void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return static_cast<volatile int*>(page);
}
// The volatile read must be performed although its value is discarded; a plain one could be
// optimised away.
void touch_fault_page() { (void)*fault_page(); }

}  // namespace

TEST_F(ControlSignals, ActionsBecomeEvents) {
  struct Case {
    int action, sig;
    int abort_code;       // 0: returns normally
    const char* report;   // on the engine's standard error
    uint32_t debug_mode;  // left in PSEUDO
  } cases[] = {
      {ACTION_NOTHING, 0, 0, "", 0},
      {ACTION_IGNORE, SIGINT, 0, "", 0},
      {ACTION_INTERRUPT, SIGINT, 0, "\n", 0},  // the menu, answered "c"
      {ACTION_ARITH_ERROR, SIGFPE, EVENT_ABORT, "[ Error: Arithmetic error ]\n", 0},
      {ACTION_TRACE, 0, 0, "", 2},
      {ACTION_DEBUG, 0, 0, "", 3},
      {ACTION_FAULT_EVENT, 0, EVENT_FAULT, "", 0},
      {ACTION_NODEBUG, 0, 0, "", 1},
      {ACTION_NODEBUG_2, 0, 0, "", 1},
      {ACTION_REPORT_ABORT, SIGILL, EVENT_ABORT, "[ Internal error (signal): illegal instruction ]\n",
       0},
      {9, 0, EVENT_ABORT, "", 0},
      {0, 20, EVENT_ABORT, "[ Unknown signal: 20]\n", 0},
      {-1, SIGFPE, EVENT_ABORT, "[ Fault: floating-point exception ]\n", 0},
      {15, SIGTERM, EVENT_ABORT, "[ Signal: software termination ]\n", 0},
  };
  // The debug mode is cleared for each row, or the 3 left by ACTION_DEBUG would show up in the
  // next one. Standard output is captured only to keep it out of the test log. For example, action
  // 0 with signal 20 must abort and name the number, while action 9 with signal 0 aborts without a
  // report.
  for (const Case& c : cases) {
    pseudo_word(PSEUDO_DEBUG_MODE) = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int code = abort_code_of([&] { perform_act(c.action, c.sig); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report) << c.action;
    EXPECT_EQ(code, c.abort_code) << c.action;
    EXPECT_EQ(pseudo_word(PSEUDO_DEBUG_MODE), c.debug_mode) << c.action;
  }
  // Two rows pass SIGINT, but only ACTION_INTERRUPT asks; ACTION_IGNORE must not reach the menu.
  EXPECT_EQ(menu_questions, 1);
}

TEST_F(ControlSignals, RuntimeSystemAbortsOnInterruptAndHasNoDebugger) {
  pseudo_word(PSEUDO_SYSTEM_TYPE) = SYSTEM_TYPE_RUNTIME;
  EXPECT_EQ(abort_code_of([] { perform_act(ACTION_INTERRUPT, SIGINT); }), EVENT_ABORT);
  EXPECT_EQ(menu_questions, 0);
  // The same four actions set the mode to 2, 3, 1 and 1 in the table above; here they return 0 and
  // leave it at 0.
  for (int action : {ACTION_TRACE, ACTION_DEBUG, ACTION_NODEBUG, ACTION_NODEBUG_2})
    EXPECT_EQ(perform_act(action, 0), 0);
  EXPECT_EQ(pseudo_word(PSEUDO_DEBUG_MODE), 0u);
}

TEST_F(ControlSignals, FirstFaultAbortsAndTheListenerResetsTheCount) {
  // The second round proves the reset: without V9002848 the count would reach 2 and the fault
  // would end the process instead of aborting.
  for (int round = 0; round < 2; ++round) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(abort_code_of([] { perform_act(ACTION_FAULT, SIGSEGV); }), EVENT_ABORT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[ Internal error (signal): address violation ]\n");
    EXPECT_EQ(fault_count, 1);
    V9002848();
  }
}

TEST_F(ControlSignalsDeathTest, SecondFaultExitsAndThirdIsFatal) {
  exit_status = 4;
  // abort_code_of absorbs the first abort so that the child lives to take the second fault, which
  // exits with exit_status, here 4.
  EXPECT_EXIT(
      {
        abort_code_of([] { perform_act(ACTION_FAULT, SIGSEGV); });
        perform_act(ACTION_FAULT, SIGILL);
      },
      testing::ExitedWithCode(4), "address violation.*\n.*illegal instruction");
  // Starting from 2 makes the next fault the third. It ends with fatal_error's status 1, not the 4
  // set above.
  fault_count = 2;
  EXPECT_EXIT(perform_act(ACTION_FAULT, SIGSEGV), testing::ExitedWithCode(1),
              "FATAL ERROR: Unrecoverable internal error \\(signal\\)");
}

TEST_F(ControlSignalsDeathTest, ExitActionsEndTheProcess) {
  exit_status = 7;
  // The pattern ^$ demands that nothing is written to standard error; the empty pattern below
  // accepts any output.
  EXPECT_EXIT(VR_action(ACTION_EXIT_AT_ONCE), testing::ExitedWithCode(7), "^$");
  EXPECT_EXIT(engine_signal_handler(SIGTERM), testing::ExitedWithCode(7), "");
}

TEST_F(ControlSignals, EngineHandlerIgnoresUnknownNumbersAndRestoresTheEditorAfterAnInterrupt) {
  // Static, so that the captureless lambda can reach it; it is therefore cleared by hand in case
  // the test is repeated in one process.
  static int restored;
  restored = 0;
  engine_services.editor_restore_reading = [] { ++restored; };
  // Neither 0 nor 16 leads to an action, so both calls simply return.
  engine_signal_handler(0);
  engine_signal_handler(16);
  EXPECT_EQ(menu_questions, 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  engine_signal_handler(SIGINT);
  EXPECT_EQ(restored, 0);
  // The first interrupt ran with this word unset and restored nothing. Only the second calls the
  // editor hook, though both ask the menu.
  pseudo_word(PSEUDO_EDITOR_INTERFACE) = 1;
  engine_signal_handler(SIGINT);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(restored, 1);
  EXPECT_EQ(menu_questions, 2);
}

TEST_F(ControlSignals, TopLevelEntryTakesOverDefaultHandlersOnlyAndExitRestoresTheOthers) {
  // The starting handlers are set explicitly because a process can inherit others, such as an
  // ignored SIGINT.
  for (int sig : {SIGINT, SIGILL, SIGFPE, SIGSEGV, SIGTERM, SIGQUIT}) signal(sig, SIG_DFL);
  signal(SIGHUP, custom_handler);
  trace_flags = TRACE_EVENTS;
  SavedSignals saved;
  testing::internal::CaptureStderr();
  init_events(saved);
  std::string trace = testing::internal::GetCapturedStderr();
  trace_flags = 0;

  for (int sig : {SIGINT, SIGILL, SIGFPE, SIGSEGV, SIGTERM}) {
    EXPECT_TRUE(bridge_handler_installed(sig)) << sig;
    // An unsaved slot means the default was in place, so there is nothing to put back on exit.
    EXPECT_FALSE(saved.slot[sig - 1].saved) << sig;
  }
  // SIGQUIT also had the default handler but is not among the signals taken over, so it is neither
  // replaced nor saved.
  EXPECT_TRUE(has_default_handler(SIGQUIT));
  EXPECT_FALSE(saved.slot[SIGQUIT - 1].saved);
  EXPECT_TRUE(saved.slot[SIGHUP - 1].saved);
  struct sigaction hup;
  sigaction(SIGHUP, nullptr, &hup);
  EXPECT_EQ(hup.sa_handler, custom_handler);
  // On the usual numbering 2 is SIGINT, 3 SIGQUIT and 1 SIGHUP. The signal with a custom handler
  // must not be reported as "not catching".
  EXPECT_NE(trace.find("<init_events: catching 2\n"), std::string::npos);
  EXPECT_NE(trace.find("<init_events: not catching 3\n"), std::string::npos);
  EXPECT_EQ(trace.find("init_events: not catching 1\n"), std::string::npos);
  // The call returns the handler it replaces, which shows that init_events registered
  // engine_signal_handler.
  EXPECT_EQ(VR_pc_set_handler(nullptr), engine_signal_handler);

  // Something changes SIGHUP while the top level runs; leaving it puts the
  // previous handler back and keeps the engine's where the default was.
  signal(SIGHUP, SIG_IGN);
  // Only slots marked saved are written back: SIGHUP returns to custom_handler, while SIGINT keeps
  // the bridge handler.
  restore_signals(saved);
  sigaction(SIGHUP, nullptr, &hup);
  EXPECT_EQ(hup.sa_handler, custom_handler);
  EXPECT_TRUE(bridge_handler_installed(SIGINT));
}

TEST_F(ControlSignalsDeathTest, ProcessorFaultAbortsAtOnceThenTheSecondExits) {
  // SIGSEGV is set to the default first because init_events takes over only default handlers.
  // Statuses 50 and 51 mark wrong turns: the first fault did not abort, or the second read
  // returned. The anchored pattern allows exactly the two reports.
  EXPECT_EXIT(
      {
        signal(SIGSEGV, SIG_DFL);
        SavedSignals saved;
        init_events(saved);
        exit_status = 3;
        if (abort_code_of(touch_fault_page) != EVENT_ABORT) _exit(50);
        touch_fault_page();
        _exit(51);
      },
      testing::ExitedWithCode(3),
      "^\\[ Internal error \\(signal\\): address violation \\]\n"
      "\\[ Internal error \\(signal\\): address violation \\]\n$");
}

TEST_F(ControlSignalsDeathTest, ProcessorFaultThatCannotAbortIsFatalNotALoop) {
  // Inside a critical region the abort waits, but the faulting instruction
  // cannot be resumed.
  EXPECT_EXIT(
      {
        signal(SIGSEGV, SIG_DFL);
        SavedSignals saved;
        init_events(saved);
        block_events();
        touch_fault_page();
      },
      testing::ExitedWithCode(1), "FATAL ERROR: Unrecoverable internal error \\(signal\\)");
}

TEST_F(ControlSignalsDeathTest, ProcessorFaultWithoutTheEngineHandlerEndsAsTheSystemWould) {
  // With no engine handler registered, the bridge must let the process die of SIGSEGV itself, so
  // the test checks for a killing signal and not an exit status.
  EXPECT_EXIT(
      {
        init_interrupt_bridge();
        VR_pc_set_handler(nullptr);
        install_bridge_handler(SIGSEGV);
        touch_fault_page();
      },
      testing::KilledBySignal(SIGSEGV), "");
}
