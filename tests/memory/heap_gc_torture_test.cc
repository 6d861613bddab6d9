// The collector's torture setting for the whole test program: with the
// environment variable VR_GC_TORTURE set to a non-zero value, every machine
// that runs on the stack areas collects at every heap-margin test and every
// service call that may collect (ctest runs the suite so once more). The test
// here runs programs with torture on whatever the environment says: their
// results are those of a run without it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "memory/clause_chains.h"
#include "memory/heap_gc.h"
#include "memory/pseudo_cells.h"
#include "memory/stack_planner.h"
#include "support/heap_fixture.h"
#include "support/programs.h"
#include "support/test_machine.h"

namespace vr::test {
namespace {

const bool torture_from_environment = [] {
  const char* v = std::getenv("VR_GC_TORTURE");
  bool on = v != nullptr && *v != '\0' && std::string(v) != "0";
  set_gc_torture(on);
  return on;
}();

class GcTorture : public HeapFixture, public TestMachine {
 protected:
  Programs p;
  bool was = false;
  void SetUp() override {
    HeapFixture::SetUp();
    V9PSEUDO_ptr = 0;
    was = gc_torture_requested();
    start_on_stack_areas();
    install_heap_collector();
    p = lay_programs(*this, code + 0x10000);
  }
  void TearDown() override {
    set_gc_torture(was);
    set_code_space({nullptr, nullptr});
    stop();
    planner = PlannerState{0, 0, 0, 0, 0, 0, 0, SPEED_NOT_MEASURED};
    HeapFixture::TearDown();
  }

  // nrev of [1..n] with torture on or off; the result as text and the heap used.
  std::string reversed(int32_t n, bool torture) {
    set_gc_torture(torture);
    Label q = a.label();
    a.bind(q);
    a.op("execute", {Proc(p.nrev)});
    finish();
    // The input in A1; the result in the bottom environment's Y1, which
    // outlives the call as a root (X registers beyond the arity do not).
    A(1) = ATOM_NIL;
    for (int32_t i = n; i >= 1; --i) {
      Addr pair = machine.H;
      word(pair) = make_small_int(i);
      word(pair + 4) = A(1);
      machine.H += 8;
      A(1) = pair + TAG_LIST;
    }
    A(2) = local_var(1);
    if (run(q) != 0) return "failed";
    std::string out;
    for (TermCell l = deref(word(bottom_e + y_offset(1))); l != ATOM_NIL; l = deref(word(l - TAG_LIST + 4)))
      out += std::to_string(small_int_value(deref(word(l - TAG_LIST)))) + ",";
    set_gc_torture(was);
    return out;
  }
};

TEST_F(GcTorture, NaiveReverseGivesTheSameListWithACollectionAtEveryCall) {
  std::string expected;
  for (int i = 60; i >= 1; --i) expected += std::to_string(i) + ",";
  int64_t before = gc_statistics().collections;
  EXPECT_EQ(reversed(60, true), expected);
  EXPECT_GT(gc_statistics().collections, before + 60) << "a collection at every call";
}

}  // namespace
}  // namespace vr::test
