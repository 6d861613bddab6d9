// The event dispatcher: what each event does, aborts and their hooks,
// deferral inside critical regions, and the exit event.
#include <gtest/gtest.h>

#include <initializer_list>

#include "control/control_fixture.h"
#include "control/signals.h"

using namespace vr;
using vr_test::ControlFixture;

namespace {

class ControlEvents : public ControlFixture {};
class ControlEventsDeathTest : public ControlFixture {
 protected:
  // The flag is set before the shared setup runs; with this style each death check starts the test
  // afresh in a new process.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ControlFixture::SetUp();
  }
};

}  // namespace

// The event number is taken from the low 16 bits, so 65536 + 4 acts as 4, an interrupt. Numbers
// without a meaning of their own, such as 0, 19 or -1, end as an abort with code 6. An interrupt
// and a stop leave the standard streams' buffers alone.
TEST_F(ControlEvents, AbortingEventsReachTheTopLevelWithTheirCodes) {
  struct Case {
    int event, code;
    bool emptied;  // the standard streams' buffers were emptied first
  } cases[] = {
      {EVENT_INTERRUPT, 4, false}, {EVENT_ABORT, 6, true},  {0, 6, true},   {7, 6, true},
      {8, 6, true},                {11, 6, true},           {-1, 6, true},  {19, 6, true},
      {EVENT_STOP, 12, false},     {EVENT_FAULT, 14, true}, {65536 + 4, 4, false},
  };
  for (const Case& c : cases) {
    calls.clear();
    int code = abort_code_of([&] { prolog_event(c.event); });
    EXPECT_EQ(code, c.code) << "event " << c.event;
    // The emptiness test guards calls[0], since an interrupt or a stop may record nothing.
    EXPECT_EQ(!calls.empty() && calls[0] == "empty", c.emptied) << "event " << c.event;
  }
  EXPECT_EQ(system_state, SYSTEM_STOP_REQUESTED);  // event 12 set it
}

TEST_F(ControlEvents, QuietEventsReturnZero) {
  // The fixture starts with this at 1; it is cleared to show that the started event is what sets
  // it.
  prolog_started = 0;
  EXPECT_EQ(prolog_event(EVENT_NONE), 0);
  EXPECT_EQ(prolog_event(EVENT_STARTED), 0);
  EXPECT_EQ(prolog_started, 1);
  EXPECT_TRUE(calls.empty());
}

TEST_F(ControlEvents, ServiceCallRunsTheOverflowHandlerAndIsNeverDeferred) {
  static int overflows;
  overflows = 0;
  engine_services.overflow_handler = [] { ++overflows; };
  // Inside a region other events would wait, but a service call must run at once because the code
  // that made it cannot go on without it. The count staying at 1 after unblock_events shows that
  // it was not queued as well.
  block_events();
  EXPECT_EQ(prolog_event(EVENT_SERVICE_CALL), 0);
  EXPECT_EQ(overflows, 1);
  unblock_events();
  EXPECT_EQ(overflows, 1);
}

TEST_F(ControlEvents, ArithmeticErrorReportsThenAborts) {
  testing::internal::CaptureStderr();
  int code = abort_code_of([] { prolog_event(EVENT_ARITH_ERROR); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ Error: Arithmetic error ]\n");
  // After its message the event continues as an ordinary abort and reaches the top level with the
  // abort code, not with its own number.
  EXPECT_EQ(code, EVENT_ABORT);
}

TEST_F(ControlEvents, ArithmeticWarningHintsOnlyOutsideARuntimeSystem) {
  const std::string warning =
      "\n[Warning: Arithmetic predicate has failed - tried to evaluate a non number]\n";
  const std::string hint = "[         Use the interpreter and debugger to locate this error]\n";
  // Any type other than the runtime one gets the hint; 1 stands for such a type here.
  for (uint32_t type : {1u, SYSTEM_TYPE_RUNTIME}) {
    pseudo_word(PSEUDO_SYSTEM_TYPE) = type;
    testing::internal::CaptureStderr();
    EXPECT_EQ(prolog_event(EVENT_ARITH_WARNING), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              type == SYSTEM_TYPE_RUNTIME ? warning : warning + hint);
  }
}

TEST_F(ControlEvents, BadEngineReportsAddressesThenAbortsAsAnInterrupt) {
  uint32_t code_area = pseudo + 0x1000;
  // The report prints three hexadecimal numbers: the two engine code bounds, then the halfword at
  // V9LOTEXT_ptr. Here these are 4000, 5a3c and beef.
  half(code_area) = 0xBEEF;
  V9LOTEXT_ptr = code_area;
  engine_services.engine_code_bounds = [](uint32_t* base, uint32_t* end) {
    *base = 0x4000;
    *end = 0x5a3c;
  };
  testing::internal::CaptureStderr();
  int code = abort_code_of([] { prolog_event(EVENT_BAD_ENGINE); });
  // Reset before the fixture frees the arena, so that no later test reads through a stale address.
  V9LOTEXT_ptr = 0;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ Error: Bad or misplaced engine ]\n[4000 5a3c beef]\n");
  EXPECT_EQ(code, EVENT_INTERRUPT);
}

TEST_F(ControlEvents, DuringACollectionAbortsAndFaultsWaitForItsEnd) {
  gc_depth = 1;
  pseudo_word(PSEUDO_TOP_LEVEL_DEPTH) = 1;
  // The outer 0 shows that no jump happened, and the inner check shows that the caller got 0 back.
  // The event itself goes to the collector through park_gc_event.
  EXPECT_EQ(abort_code_of([] { EXPECT_EQ(prolog_event(EVENT_ABORT), 0); }), 0);
  EXPECT_EQ(parked_event, EVENT_ABORT);
  EXPECT_EQ(abort_code_of([] { EXPECT_EQ(prolog_event(EVENT_FAULT), 0); }), 0);
  EXPECT_EQ(parked_event, EVENT_FAULT);

  // In the outermost top level an abort goes at once; a fault does when the
  // outermost driver runs on the base.
  pseudo_word(PSEUDO_TOP_LEVEL_DEPTH) = 0;
  EXPECT_EQ(abort_code_of([] { prolog_event(EVENT_ABORT); }), EVENT_ABORT);
  // The collection is still running (gc_depth is 1). For a fault the deciding condition is
  // on_base, so it is set only before this last check.
  on_base = true;
  EXPECT_EQ(abort_code_of([] { prolog_event(EVENT_FAULT); }), EVENT_FAULT);
}

TEST_F(ControlEvents, DeferredInsideACriticalRegionAndDeliveredWhenItIsLeft) {
  // Entered twice, so the first unblock_events only lowers the depth from 2 to 1 and the second
  // one delivers. There is one pending slot, and the later event overwrites the earlier.
  block_events();
  block_events();
  EXPECT_EQ(prolog_event(EVENT_INTERRUPT), 0);
  EXPECT_EQ(prolog_event(EVENT_ABORT), 0);  // replaces the interrupt
  unblock_events();                          // still inside: stays pending
  EXPECT_EQ(critical_regions.pending[1], EVENT_ABORT);
  int code = abort_code_of([] { unblock_events(); });
  EXPECT_EQ(code, EVENT_ABORT);
  // The jump does not return into unblock_events, so both the pending slot and the depth must be
  // cleared before the event is delivered. Otherwise the region would stay entered after the
  // abort.
  EXPECT_EQ(critical_regions.pending[1], 0);
  EXPECT_EQ(critical_regions.depth[1], 0);
}

TEST_F(ControlEvents, InterruptHooksRunInOrderBeforeTheJump) {
  static std::vector<std::string>* log;
  // The hooks capture nothing, so they reach the fixture's record through this static pointer.
  log = &calls;
  InterruptHook first = [] { log->push_back("hook 1"); };
  InterruptHook second = [] { log->push_back("hook 2"); };
  ASSERT_EQ(add_interrupt_hook(first), 1);
  ASSERT_EQ(add_interrupt_hook(second), 1);
  EXPECT_EQ(abort_code_of([] { abort_to_top_level(EVENT_ABORT); }), EVENT_ABORT);
  EXPECT_EQ(calls, (std::vector<std::string>{"hook 1", "hook 2"}));
  // The fixture does not clear the hook table. Hooks left in it would run on the aborts of later
  // tests.
  EXPECT_EQ(remove_interrupt_hook(first), 1);
  EXPECT_EQ(remove_interrupt_hook(second), 1);
}

// A hook that releases its buffers on abort may also take itself (or an
// earlier hook) off the table: the hooks after it still run, each once.
TEST_F(ControlEvents, InterruptHooksRemovedWhileTheyRunDoNotHideTheOthers) {
  static std::vector<std::string>* log;
  log = &calls;
  // Static, so that the second hook can name itself and the first one without a capture.
  static InterruptHook first, second, third;
  first = [] { log->push_back("hook 1"); };
  second = [] {
    log->push_back("hook 2");
    remove_interrupt_hook(second);
    remove_interrupt_hook(first);
  };
  third = [] { log->push_back("hook 3"); };
  for (InterruptHook h : {first, second, third}) ASSERT_EQ(add_interrupt_hook(h), 1);
  EXPECT_EQ(abort_code_of([] { abort_to_top_level(EVENT_ABORT); }), EVENT_ABORT);
  EXPECT_EQ(calls, (std::vector<std::string>{"hook 1", "hook 2", "hook 3"}));
  // Hooks 1 and 2 took themselves out during the abort, so only the third is left to remove.
  EXPECT_EQ(interrupt_hook_count(), 1);
  EXPECT_EQ(remove_interrupt_hook(third), 1);
}

// The table holds twenty hooks. The array has one more, at index 20, to try the table when it is
// full.
TEST_F(ControlEvents, InterruptHookTableKeepsOrderRefusesTheTwentyFirstAndDuplicates) {
  static std::vector<int> ran;
  ran.clear();
  // Twenty distinct hooks, each recording its number.
  static InterruptHook hooks[21] = {
      [] { ran.push_back(0); },  [] { ran.push_back(1); },  [] { ran.push_back(2); },
      [] { ran.push_back(3); },  [] { ran.push_back(4); },  [] { ran.push_back(5); },
      [] { ran.push_back(6); },  [] { ran.push_back(7); },  [] { ran.push_back(8); },
      [] { ran.push_back(9); },  [] { ran.push_back(10); }, [] { ran.push_back(11); },
      [] { ran.push_back(12); }, [] { ran.push_back(13); }, [] { ran.push_back(14); },
      [] { ran.push_back(15); }, [] { ran.push_back(16); }, [] { ran.push_back(17); },
      [] { ran.push_back(18); }, [] { ran.push_back(19); }, [] { ran.push_back(20); },
  };
  for (int i = 0; i < 20; ++i) ASSERT_EQ(add_interrupt_hook(hooks[i]), 1);
  // Adding a known hook succeeds even in a full table, so the search for a duplicate must come
  // before the check for room.
  EXPECT_EQ(add_interrupt_hook(hooks[3]), 1);  // already there: kept once
  EXPECT_EQ(interrupt_hook_count(), 20);
  EXPECT_EQ(add_interrupt_hook(hooks[20]), 0);
  EXPECT_EQ(add_interrupt_hook(nullptr), 0);
  EXPECT_EQ(remove_interrupt_hook(hooks[20]), 0);
  // Removing from the middle must close the gap without changing the order: the abort then runs 0
  // to 4 followed by 6 to 19.
  EXPECT_EQ(remove_interrupt_hook(hooks[5]), 1);
  abort_code_of([] { abort_to_top_level(EVENT_ABORT); });
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i)
    if (i != 5) expected.push_back(i);
  EXPECT_EQ(ran, expected);
  // Hook 5 is already gone and its removal simply returns 0, so the results are not checked here.
  for (int i = 0; i < 20; ++i) remove_interrupt_hook(hooks[i]);
  EXPECT_EQ(interrupt_hook_count(), 0);
}

TEST_F(ControlEvents, AbortWithNoTopLevelReportsErrorTheNumberToItsCaller) {
  top_level = false;
  // Without a top level there is nowhere to jump, so abort_to_top_level returns -2 to its caller
  // and sets VR_errno. The outer 0 confirms that no jump took place.
  EXPECT_EQ(abort_code_of([] { EXPECT_EQ(abort_to_top_level(EVENT_ABORT), -2); }), 0);
  EXPECT_EQ(VR_errno, 1039);
}

// Each debugger event writes its mode into two PSEUDO words, fills in a zero leash mask with 63,
// points the four stubs at the trap predicate and has the debug entries routed.
TEST_F(ControlEvents, DebuggerOnInterruptSetsModesStubsAndRoutesInsideARegion) {
  struct Case {
    int event;
    uint32_t mode;
  } cases[] = {{EVENT_DEBUGGER_TRACE, 2}, {EVENT_DEBUGGER_DEBUG, 3}, {EVENT_DEBUGGER_ZIP, 8},
               {EVENT_DEBUGGER_NODEBUG, 1}};
  uint32_t stubs[] = {pseudo + 0x400, pseudo + 0x440, pseudo + 0x480, pseudo + 0x4c0};
  PseudoWord stub_words[] = {PSEUDO_DEBUG_STUB_1, PSEUDO_DEBUG_STUB_2, PSEUDO_DEBUG_STUB_3,
                             PSEUDO_DEBUG_STUB_4};
  for (int i = 0; i < 4; ++i) pseudo_word(stub_words[i]) = stubs[i];
  trap_pred = 0x123450;
  for (const Case& c : cases) {
    // Both are cleared for each case, so that a value left by the previous one cannot satisfy the
    // checks.
    pseudo_word(PSEUDO_LEASH_MASK) = 0;
    routed_mode = 0;
    EXPECT_EQ(prolog_event(c.event), 0);
    EXPECT_EQ(pseudo_word(PSEUDO_DEBUG_MODE), c.mode);
    EXPECT_EQ(pseudo_word(PSEUDO_DEBUG_ENTRY_MODE), c.mode);
    EXPECT_EQ(pseudo_word(PSEUDO_LEASH_MASK), 63u);
    EXPECT_EQ(routed_mode, static_cast<int32_t>(c.mode));
    // The fake noted whether a region was entered at the moment of routing; the check after the
    // loop shows that it was left again.
    EXPECT_TRUE(routed_in_region);
    for (uint32_t stub : stubs) EXPECT_EQ(word(stub + DEBUG_STUB_OPERAND), trap_pred);
  }
  EXPECT_FALSE(in_critical_region());

  // A set leash mask is kept; profiling keeps the debugger; a runtime
  // system has none.
  pseudo_word(PSEUDO_LEASH_MASK) = 5;
  pseudo_word(PSEUDO_DEBUG_MODE) = DEBUG_MODE_PROFILING;
  // A routed_mode still at 0 afterwards means that the routing service was not called.
  routed_mode = 0;
  prolog_event(EVENT_DEBUGGER_TRACE);
  EXPECT_EQ(pseudo_word(PSEUDO_LEASH_MASK), 5u);
  EXPECT_EQ(pseudo_word(PSEUDO_DEBUG_MODE), DEBUG_MODE_PROFILING);
  EXPECT_EQ(routed_mode, 0);
  // Back to 1, so that profiling no longer stops the change and only the runtime type can. In
  // another system this event would set mode 3.
  pseudo_word(PSEUDO_DEBUG_MODE) = 1;
  pseudo_word(PSEUDO_SYSTEM_TYPE) = SYSTEM_TYPE_RUNTIME;
  prolog_event(EVENT_DEBUGGER_DEBUG);
  EXPECT_EQ(pseudo_word(PSEUDO_DEBUG_MODE), 1u);
}

TEST_F(ControlEvents, DebuggerOnInterruptWithoutTheTrapLeavesTheStubs) {
  uint32_t stub = pseudo + 0x400;
  pseudo_word(PSEUDO_DEBUG_STUB_1) = stub;
  // A marker value: if the stub were written although no trap predicate was found, 0x777 would be
  // lost. The mode is still switched to 3.
  word(stub + DEBUG_STUB_OPERAND) = 0x777;
  trap_pred = 0;
  prolog_event(EVENT_DEBUGGER_DEBUG);
  EXPECT_EQ(word(stub + DEBUG_STUB_OPERAND), 0x777u);
  EXPECT_EQ(pseudo_word(PSEUDO_DEBUG_MODE), 3u);
}

TEST_F(ControlEvents, TraceFlagShowsEachEvent) {
  trace_flags = TRACE_EVENTS;
  testing::internal::CaptureStderr();
  prolog_event(EVENT_NONE);
  // 65534 read as a signed 16-bit number is -2. The trace shows the number after this conversion,
  // and the event then ends as an abort like other unknown ones.
  int code = abort_code_of([] { prolog_event(65536 - 2); });  // a signed 16-bit number
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "<PrologEvent 1>\n<PrologEvent -2>\n");
  EXPECT_EQ(code, EVENT_ABORT);
}

TEST_F(ControlEventsDeathTest, ExitEventRunsOneCleanupFlushesDeletesAndExitsWithTheStatus) {
  // A death check sees only the child's exit status and its stderr, so these fakes print there;
  // entries added to calls would be lost with the child process.
  engine_services.pop_cleanup = [] { fputs("cleanup\n", stderr); };
  engine_services.flush_all_streams = [] { return fputs("flush_all\n", stderr); };
  engine_services.delete_temp_files = [] { fputs("delete_temp\n", stderr); };
  EXPECT_EXIT(
      {
        V9002928(5);
        prolog_event(EVENT_EXIT);
      },
      testing::ExitedWithCode(5), "^cleanup\nflush_all\ndelete_temp\n$");
  // The status 5 was set only in the child of the check above. Here it is still the fixture's 0,
  // and action 3 exits with it.
  EXPECT_EXIT(VR_action(3), testing::ExitedWithCode(0), "");
}

TEST_F(ControlEventsDeathTest, AbortInsideItsCriticalRegionIsFatal) {
  // abort_to_top_level is called directly, so the deferral that prolog_event would apply does not
  // take place, and the entered region makes the abort fatal.
  EXPECT_EXIT(
      {
        block_events();
        abort_to_top_level(EVENT_ABORT);
      },
      testing::ExitedWithCode(1), "FATAL ERROR: Unrecoverable internal error \\(critical region\\)");
}

TEST_F(ControlEventsDeathTest, AbortBeforeStartUpEndsTheProcess) {
  // With start-up unfinished an aborting event ends the process with status 0 instead of jumping.
  // A runtime system does this without the message, hence the pattern for empty output.
  prolog_started = 0;
  EXPECT_EXIT(prolog_event(EVENT_INTERRUPT), testing::ExitedWithCode(0),
              "^\\[ Prolog not yet started - exiting \\]\n$");
  pseudo_word(PSEUDO_SYSTEM_TYPE) = SYSTEM_TYPE_RUNTIME;
  EXPECT_EXIT(prolog_event(EVENT_ABORT), testing::ExitedWithCode(0), "^$");
}

TEST_F(ControlEventsDeathTest, ServiceCallWithNobodyToServeItIsFatal) {
  // A service call cannot be ignored or put off, so a missing handler is a fatal error with exit
  // status 1.
  engine_services.overflow_handler = nullptr;
  EXPECT_EXIT(prolog_event(EVENT_SERVICE_CALL), testing::ExitedWithCode(1), "FATAL ERROR");
}
