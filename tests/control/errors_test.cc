// Errors raised from C: the class of each error number, the last-error
// record and the cells the emulator's re-entry reads, what deliver_errors
// hands to Prolog, and the state checks of the raise path.
#include <gtest/gtest.h>

#include <cerrno>

#include "control/control_fixture.h"

using namespace vr;
using vr_test::ControlFixture;

namespace {

// The emulator's re-entries come back to the test as aborts with codes of
// their own.
constexpr int REENTERED_FOR_ERROR = 101;
// Differs from 101 so that a test can tell which of the two re-entries was taken.
constexpr int REENTERED_FOR_RESOURCE = 102;

// Replaces the emulator's two re-entry points with fakes that jump to the simulated top level. A
// raise therefore ends in abort_code_of, which returns 101 or 102, and the test can then look at
// the cells the raise filled in.
class ControlErrors : public ControlFixture {
 protected:
  void SetUp() override {
    // Must come first: the base SetUp assigns the whole engine_services table and would wipe out
    // the entries set below.
    ControlFixture::SetUp();
    engine_services.can_reenter = [] { return true; };
    engine_services.raise_error_entry = [] {
      engine_services.throw_to_top_level(REENTERED_FOR_ERROR);
    };
    engine_services.resource_error_entry = [] {
      engine_services.throw_to_top_level(REENTERED_FOR_RESOURCE);
    };
  }
  // Three term references in the arena.
  uint32_t refs() { return pseudo + 0x800; }
};

class ControlErrorsDeathTest : public ControlErrors {
 protected:
  // The threadsafe style runs the test again from its start in a fresh process for each death
  // check, so the setup before the check is repeated there.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ControlErrors::SetUp();
  }
};

}  // namespace

// The classes match the named ones used in the next test: ENOENT (2) gives 20, EACCES (13) gives
// 21, ENOMEM (12) gives 25 and EIO (5) gives 26. Numbers with no class of their own, 0 and
// negative ones included, fall into 26. The sign counts: 1001 is in 21 but -1001 is in 26.
TEST(ControlErrorClasses, EachNumberHasItsClass) {
  struct Case {
    int n, cls;
  } cases[] = {
      {2, 20},    {6, 20},    {9, 20},    {1, 21},    {13, 21},   {17, 21},   {20, 21},
      {21, 21},   {22, 21},   {25, 21},   {30, 21},   {31, 21},   {38, 21},   {1001, 21},
      {1004, 21}, {1011, 21}, {1015, 21}, {1017, 21}, {1023, 21}, {11, 25},   {12, 25},
      {23, 25},   {24, 25},   {28, 25},   {1002, 25}, {1003, 25}, {1012, 25}, {1014, 25},
      {1024, 25}, {1025, 25}, {1016, 26}, {1000, 26}, {1026, 26}, {1044, 26}, {0, 26},
      {-1, 26},   {-1001, 26}, {3, 26},   {5, 26},    {100, 26},
  };
  for (const Case& c : cases) EXPECT_EQ(V9002584(c.n), c.cls) << c.n;
}

TEST_F(ControlErrors, ErrnoErrorsCarryTheirClassAndNumberToProlog) {
  struct Case {
    int errno_value, cls;
  } cases[] = {{ENOENT, ERROR_CLASS_EXISTENCE},
               {EACCES, ERROR_CLASS_PERMISSION},
               {ENOMEM, ERROR_CLASS_RESOURCE},
               {EIO, ERROR_CLASS_SYSTEM}};
  const TermCell culprit = atom_word(42);
  for (const Case& c : cases) {
    int code = abort_code_of([&] {
      // Set right before the raise, so that no library call in between can change errno.
      errno = c.errno_value;
      raise_errno_error(2, culprit);
    });
    ASSERT_EQ(code, REENTERED_FOR_ERROR);
    // The cells read on re-entry hold tagged small integers, while last_error.code is a plain int.
    // error_culprit takes the number passed as first argument, here 2, and not the culprit term.
    EXPECT_EQ(error_code, make_small_int(c.cls));
    EXPECT_EQ(error_culprit, make_small_int(2));
    EXPECT_EQ(last_error.code, c.cls);

    // What diagnose_foreign/4 receives through deliver_errors/3.
    uint32_t r = refs();
    // Start all three outputs at [], so that the values checked below can only come from the
    // delivery.
    word(r) = word(r + 4) = word(r + 8) = ATOM_NIL;
    V9002316(r, r + 4, r + 8);
    EXPECT_EQ(word(r), culprit);
    EXPECT_EQ(word(r + 4), make_small_int(0));
    EXPECT_EQ(word(r + 8), make_small_int(c.errno_value));
    // Delivery consumes the error. For ENOENT the outputs are the culprit, 0 and 2, and afterwards
    // the code is 0, so the same error is not pending for the next case.
    EXPECT_EQ(last_error.code, 0);
  }
}

TEST_F(ControlErrors, RaisedErrorKeepsItsTermsAndZeroValuesBecomeTheIntegerZero) {
  const TermCell culprit = atom_word(7), v1 = atom_word(8), v2 = make_small_int(-3);
  ASSERT_EQ(abort_code_of([&] { raise_error(10, 3, culprit, v1, v2); }), REENTERED_FOR_ERROR);
  EXPECT_EQ(last_error.code, 10);
  EXPECT_EQ(last_error.culprit, culprit);
  EXPECT_EQ(last_error.value1, v1);
  EXPECT_EQ(last_error.value2, v2);
  EXPECT_EQ(error_code, make_small_int(10));
  EXPECT_EQ(error_culprit, make_small_int(3));

  // A value of 0 is not passed on as a raw zero cell: it is stored as the tagged integer 0, so
  // that Prolog receives a valid term.
  ASSERT_EQ(abort_code_of([&] { raise_error(16, 0, culprit, 0, 0); }), REENTERED_FOR_ERROR);
  EXPECT_EQ(last_error.value1, make_small_int(0));
  EXPECT_EQ(last_error.value2, make_small_int(0));

  // A reset clears only the code, which marks the record as empty; the terms of the last raise
  // stay readable.
  reset_last_error();
  EXPECT_EQ(last_error.code, 0);
  EXPECT_EQ(last_error.culprit, culprit);  // kept
  EXPECT_EQ(last_error.value1, make_small_int(0));
}

TEST_F(ControlErrors, RaiseLeavesTheRegionsItsCCodeEnteredAndDeliversWhatWaited) {
  // A cleanup callback runs inside region 1; it raises, and an interrupt
  // came meanwhile. The region must not stay entered.
  static std::vector<int> delivered;
  // The list is static because the dispatcher lambda captures nothing, so it has to be emptied by
  // hand in case the test is repeated.
  delivered.clear();
  set_event_dispatcher([](int e) {
    delivered.push_back(e);
    return 0;
  });
  // The region is entered before the event arrives, so the interrupt is held back instead of
  // reaching the dispatcher at once.
  block_events();
  prolog_event(EVENT_INTERRUPT);
  ASSERT_EQ(abort_code_of([] { raise_error(20, 1, ATOM_NIL, 0, 0); }), REENTERED_FOR_ERROR);
  // The fixture does not restore the dispatcher, so each test that sets one takes it out again.
  set_event_dispatcher(nullptr);
  EXPECT_FALSE(in_critical_region());
  EXPECT_EQ(delivered, std::vector<int>{EVENT_INTERRUPT});

  // Regions the emulator run itself was in when it called C stay entered.
  engine_services.reentry_region_depth = [] { return 1; };
  // Three entries with a re-entry depth of 1: the raise leaves the two that the C code added and
  // stops at 1.
  block_events();
  block_events();
  block_events();
  ASSERT_EQ(abort_code_of([] { raise_error(20, 1, ATOM_NIL, 0, 0); }), REENTERED_FOR_ERROR);
  EXPECT_EQ(critical_regions.depth[1], 1);
}

TEST_F(ControlErrors, ResourceErrorRecordsOutOfSpaceAndFailsBackToC) {
  interface_error = 0;
  // The resource path re-enters through its own entry (102) and leaves its reason in the interface
  // error, which V9002461 then returns.
  ASSERT_EQ(abort_code_of([] { raise_resource_error("heap"); }), REENTERED_FOR_RESOURCE);
  EXPECT_EQ(V9002461(), INTERFACE_OUT_OF_SPACE);
}

TEST_F(ControlErrors, InterfaceErrorReleasesTheBlockPSEUDOHolds) {
  static uint32_t released_size, released_block;
  released_size = released_block = 0;
  engine_services.release_code_block = [](uint32_t size, uint32_t block) {
    released_size = size;
    released_block = block;
  };
  uint32_t block = pseudo + 0x900;
  // The first word of the block holds its size, and the release service is expected to be given
  // this 48 together with the address.
  word(block) = 48;
  pseudo_word(PSEUDO_PENDING_BLOCK) = block;
  set_interface_error(INTERFACE_NOT_INNERMOST);
  EXPECT_EQ(released_block, block);
  EXPECT_EQ(released_size, 48u);
  EXPECT_EQ(pseudo_word(PSEUDO_PENDING_BLOCK), 0u);
  EXPECT_EQ(get_blind_error(), INTERFACE_NOT_INNERMOST);
  // The first error has already cleared the pending word, so a second one finds no block and must
  // not call the release service again.
  released_block = 0;
  set_interface_error(INTERFACE_NO_SUCH_PREDICATE);
  EXPECT_EQ(released_block, 0u);
}

TEST_F(ControlErrors, DeliverErrorsRunsInsideARegionAndDeliversWhatWaited) {
  static std::vector<int> delivered;
  delivered.clear();
  set_event_dispatcher([](int e) {
    delivered.push_back(e);
    return 0;
  });
  // An abort deferred by someone else's region arrives when deliver_errors
  // leaves the outermost region.
  block_events();
  prolog_event(EVENT_ABORT);
  // The depth is cleared directly, without unblock_events, so the abort stays pending with no
  // region entered. Only the region that V9002316 enters and leaves itself can then deliver it.
  critical_regions.depth[1] = 0;
  uint32_t r = refs();
  V9002316(r, r + 4, r + 8);
  set_event_dispatcher(nullptr);
  EXPECT_EQ(delivered, std::vector<int>{EVENT_ABORT});
}

// Raising needs both an engine that is in C and an emulator run to go back to. The first two cases
// break the engine state while a run exists; the third has the right state but no run.
TEST_F(ControlErrorsDeathTest, RaiseWithNoEmulatorRunIsAClearFatalError) {
  struct Case {
    int32_t engine_state;
    bool run;
  } cases[] = {{ENGINE_NOT_STARTED, true}, {ENGINE_RUNNING_CODE, true}, {ENGINE_IN_C, false}};
  for (const Case& c : cases) {
    engine_state() = c.engine_state;
    // The unary plus turns each lambda into a function pointer, which gives both branches of the
    // conditional the same type.
    engine_services.can_reenter = c.run ? +[] { return true; } : +[] { return false; };
    EXPECT_EXIT(raise_error(20, 1, ATOM_NIL, 0, 0), testing::ExitedWithCode(1),
                "^\n\\[ FATAL ERROR: Error raised outside Prolog execution \\]\n\\[ Exit \\]\n$");
    EXPECT_EXIT(raise_resource_error("heap"), testing::ExitedWithCode(1),
                "FATAL ERROR: Out of memory outside Prolog execution");
  }
}

TEST_F(ControlErrorsDeathTest, ResourceErrorInACriticalRegionOrCollectionIsFatal) {
  // The region is entered inside the death statement, so only the child process is in it. The
  // parent's depth stays 0, and the second check depends on gc_depth alone.
  EXPECT_EXIT(
      {
        block_events();
        raise_resource_error("heap");
      },
      testing::ExitedWithCode(1), "FATAL ERROR: Out of memory in a critical region");
  gc_depth = 1;
  EXPECT_EXIT(raise_resource_error("heap"), testing::ExitedWithCode(1),
              "FATAL ERROR: Out of memory in a critical region");
}
