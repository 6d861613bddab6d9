// The C interface at its limits: integers the term encoding cannot hold,
// many cleanup callbacks, a term output given no term reference, boxes
// built by result instructions near the end of the heap, and what each
// top level saves and sets.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "control/engine_state.h"
#include "control/errors.h"
#include "control/services.h"
#include "control/stub_fixture.h"
#include "control/toplevel.h"
#include "io/tokenizer.h"
#include "machine/query_cells.h"
#include "memory/procs.h"
#include "support/c_caller.h"
#include "vr/vr_streams.h"

namespace vr::test {
namespace {

class CInterfaceLimits : public TablesFixture {
 protected:
  TestMachine tm;
  Addr first_block = 0;

  void SetUp() override {
    TablesFixture::SetUp();
    tm.start();
    tm.record_maker = [this](unsigned arity) { return new_procedure_record(arity); };
    first_block = enter_from_c(tm);
  }
  void TearDown() override {
    leave_from_c();
    tm.stop();
    TablesFixture::TearDown();
  }
};

// Integers are exact where a small integer or an integer box holds them,
// and refused (the cell kept, VR_errno ERANGE) where neither does.
TEST_F(CInterfaceLimits, PutIntegerIsExactOrRefused) {
  const struct {
    long value;
    bool kept;
  } cases[] = {{5, true},
               {268435456, true},
               {INT32_MAX, true},
               {INT32_MIN, true},
               {-268435457, true},
               {4294967296L + 5, false},
               {long(INT32_MAX) + 1, false},
               {long(INT32_MIN) - 1, false},
               {LONG_MIN, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    VR_term t = VR_new_term_ref();
    VR_errno = 0;
    VR_put_integer(t, c.value);
    long back = 0;
    if (c.kept) {
      ASSERT_TRUE(VR_get_integer(t, &back));
      EXPECT_EQ(back, c.value);
      EXPECT_EQ(VR_errno, 0);
    } else {
      EXPECT_EQ(word(t), ATOM_NIL);  // a new reference keeps its []
      EXPECT_EQ(VR_errno, ERANGE);
    }
  }
}

int cleanups_run = 0;
void count_cleanup(int) { ++cleanups_run; }

// Twenty thousand cleanup callbacks: each 0 trail entry is pushed with room
// checked, so the trail moves on into the next global block instead of
// running over the heap, and every callback runs once.
TEST_F(CInterfaceLimits, ManyCleanupCallbacksKeepTheHeap) {
  tm.link_global_ring(true);
  VR_term list = VR_new_term_ref();
  VR_term head = VR_new_term_ref(), tail = VR_new_term_ref();
  VR_put_integer(head, 42);
  VR_put_nil(tail);
  VR_cons_list(list, head, tail);
  Addr cell = list_address(word(list));
  Addr mark = pseudo_word(PSEUDO_CLEANUP_HEAD);
  cleanups_run = 0;
  for (int i = 0; i < 20000; ++i) {
    V9002195(count_cleanup, i);
    ASSERT_LE(word(first_block - cp::H) + margin::HEAP, word(first_block - cp::TR) + 4) << i;
  }
  EXPECT_EQ(word(cell), make_small_int(42));
  EXPECT_EQ(word(cell + 4), ATOM_NIL);
  pop_cleanups_to(mark);
  EXPECT_EQ(cleanups_run, 20000);
  V9002195(nullptr, 1);  // no function: nothing pushed
  EXPECT_EQ(pseudo_word(PSEUDO_CLEANUP_HEAD), mark);
}

// A term output given 0 instead of a term reference is refused before the
// query runs.
TEST_F(CInterfaceLimits, AZeroTermOutputIsRefused) {
  Addr body = tm.chain(1, {[&] {
                         tm.a.op("get_constant_a1", {C(make_small_int(3))});
                         tm.a.op("proceed");
                       }});
  Label entry = tm.a.label();
  tm.a.align4();
  tm.a.bind(entry);
  tm.a.chain_header("skip_header", Operand::u32(0), 0);
  tm.a.op("fail");
  tm.a.op("c_query_enter", {F(functor_word(ATOM_NIL, 1))});
  tm.a.op("c_import_output_y4_a1");
  tm.a.op("c_query_try_arity1", {Imm(28)});
  tm.a.op("c_query_call_arity1", {Proc(body), Imm(28)});
  tm.a.op("c_export_term_y4");
  tm.a.op("c_export_done");
  Addr stub = tm.procedure(1, entry);
  half(stub - PRED_REF_OFFSET + offsetof(ProcRecord, flags)) |= PROC_CALLABLE_FROM_C;
  tm.finish();
  EXPECT_EQ(VR_query(stub, VR_term(0)), -2);
  EXPECT_EQ(V9002461(), INTERFACE_BAD_TERM_REF);
  EXPECT_EQ(uint32_t(VR_open_query(stub, VR_term(0))), uint32_t(-2));
  EXPECT_EQ(engine_cells().register_block_ptr, first_block);
  VR_term t = VR_new_term_ref();
  EXPECT_EQ(VR_query(stub, t), 0);
  long v = 0;
  EXPECT_TRUE(VR_get_integer(t, &v));
  EXPECT_EQ(v, 3);
}

// Returns a double, leaving the heap top of its call's register block
// `squeeze` bytes below the trail (as C code that ran queries may).
uint32_t squeeze = 0;
double give_double() {
  if (squeeze) {
    Addr rb = engine_cells().register_block_ptr;
    word(rb - cp::H) = word(rb - cp::TR) - squeeze;
  }
  return 0.25;
}

// A result instruction that builds a box checks the heap room first: with
// less than the margin left after the call, it makes a service call.
class ResultBoxes : public StubFixture {};
TEST_F(ResultBoxes, CheckTheHeapRoom) {
  uint32_t fn = register_foreign_function(reinterpret_cast<void (*)()>(give_double));
  for (bool squeezed : {false, true}) {
    SCOPED_TRACE(squeezed);
    fresh();
    A(1) = heap_var();
    squeeze = squeezed ? 64 : 0;
    link_global_ring(false);  // no next block: room comes from a service call
    service_reasons.clear();
    ASSERT_EQ(run_stub("g", {{image::StubDirection::result, image::StubKind::dbl}}, fn), 0);
    EXPECT_EQ(show(A(1)), "0.25#");
    EXPECT_EQ(service_reasons, squeezed ? std::vector<uint32_t>{15} : std::vector<uint32_t>{});
    squeeze = 0;
  }
}

// Each top level runs with the standard streams as current input and
// output and puts back the ones it found; an abort forgets a multi-byte
// character the tokenizer had begun and clears the collector's state.
struct StreamScript {
  static inline Stream* seen_in = nullptr;
  static inline Stream* seen_out = nullptr;
  static inline int aborts = 0;
  static inline int cleared = 0;
  static inline TestMachine* machine = nullptr;
  static void clear_collector() { ++cleared; }
  static int dispatch(int) {
    seen_in = VR_curin;
    seen_out = VR_curout;
    if (aborts++ == 0) {
      multibyte_pending = 2;
      throw_to_top_level(6);
    }
    machine->link_global_ring(true);
    return 0;
  }
};

TEST_F(CInterfaceLimits, TopLevelsSetAndRestoreTheCurrentStreams) {
  const char* goals[] = {"_first_top_level", "_abort_top_level"};
  Label entries[2];
  for (int g = 0; g < 2; ++g) {
    Addr body = tm.chain(0, {[&] { tm.a.op("proceed"); }});
    entries[g] = tm.a.label();
    tm.a.align4();
    tm.a.bind(entries[g]);
    tm.a.chain_header("skip_header", Operand::u32(0), 0);
    tm.a.op("fail");
    tm.a.op("c_query_enter_2");
    tm.a.op("c_query_try_arity0", {Imm(24)});
    tm.a.op("c_query_call_arity0", {Proc(body), Imm(24)});
    tm.a.op("c_export_done");
  }
  tm.finish();
  for (int g = 0; g < 2; ++g) {
    // The engine runs its top-level goals from the system module, atom 3.
    Addr rec = find_proc(VR_atom_from_string(goals[g]), 0, atom_word(ATOM_INDEX_SYSTEM_MODULE), 1);
    proc_record(rec).entry = tm.a.address(entries[g]);
    proc_record(rec).flags |= PROC_CALLABLE_FROM_C;
  }
  // Each goal's body makes a service call (the heap is squeezed), where the
  // script looks at the current streams.
  tm.link_global_ring(false);
  word(first_block - cp::H) = word(first_block - cp::TR) - 2000;
  Stream in{}, out{}, other_in{}, other_out{};
  Stream* saved[4] = {VR_stdin, VR_stdout, VR_curin, VR_curout};
  VR_stdin = &in;
  VR_stdout = &out;
  VR_curin = &other_in;
  VR_curout = &other_out;
  StreamScript::aborts = 0;
  StreamScript::cleared = 0;
  engine_services.clear_collector_state = StreamScript::clear_collector;
  StreamScript::machine = &tm;
  set_service_dispatcher(StreamScript::dispatch);
  EXPECT_EQ(VR_toplevel(), 0);
  EXPECT_EQ(StreamScript::aborts, 2);
  EXPECT_EQ(StreamScript::seen_in, &in);
  EXPECT_EQ(StreamScript::seen_out, &out);
  EXPECT_EQ(VR_curin, &other_in);
  EXPECT_EQ(VR_curout, &other_out);
  EXPECT_EQ(multibyte_pending, 0);
  EXPECT_EQ(StreamScript::cleared, 1);
  engine_services.clear_collector_state = nullptr;
  VR_stdin = saved[0];
  VR_stdout = saved[1];
  VR_curin = saved[2];
  VR_curout = saved[3];
}

}  // namespace
}  // namespace vr::test
