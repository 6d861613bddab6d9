// Queries from C against hand-assembled C entry stubs: once-queries, open
// queries with next solution, cut and close, nesting, the interface error
// codes, and the term interface with VR_unify and VR_compare.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "control/engine_state.h"
#include "control/errors.h"
#include "control/services.h"
#include "control/toplevel.h"
#include "machine/query_cells.h"
#include "memory/alloc.h"
#include "memory/pseudo_cells.h"
#include "support/c_caller.h"
#include "support/tables_fixture.h"
#include "support/test_machine.h"
#include "vr/stream.h"
#include "vr/symbol_table.h"
#include "vr/vr_streams.h"
#include "vr/vr.h"

namespace vr::test {
namespace {

// Cleanup callbacks: each records its argument; argument 1 pushes a
// further callback (argument 9) while it runs.
struct CleanupScript {
  static inline std::vector<int> ran;
  static void record(int arg) {
    ran.push_back(arg);
    if (arg == 1) V9002195(record, 9);
  }
};

class QueryTest : public TablesFixture {
 protected:
  TestMachine tm;
  Addr first_block = 0;

  void SetUp() override {
    TablesFixture::SetUp();
    tm.start();
    tm.record_maker = [this](unsigned arity) { return new_procedure_record(arity); };
    SetUpRegisterBlockAgain();
  }
  void SetUpRegisterBlockAgain() {
    first_block = enter_from_c(tm);
  }
  void TearDown() override {
    leave_from_c();
    tm.stop();
    TablesFixture::TearDown();
  }

  // p(1). p(2). p(3).
  Addr numbers() {
    auto fact = [&](int v) {
      return [&, v] {
        tm.a.op("get_constant_a1", {C(make_small_int(v))});
        tm.a.op("proceed");
      };
    };
    return tm.chain(1, {fact(1), fact(2), fact(3)});
  }
  // A C entry stub for body/1 with one output of the export `exporter`.
  Addr output_stub(Addr body, const char* exporter = "c_export_integer_y4") {
    Label entry = tm.a.label();
    tm.a.align4();
    tm.a.bind(entry);
    tm.a.chain_header("skip_header", Operand::u32(0), 0);
    tm.a.op("fail");
    tm.a.op("c_query_enter", {F(functor_word(ATOM_NIL, 1))});
    tm.a.op("c_import_output_y4_a1");
    tm.a.op("c_query_try_arity1", {Imm(28)});
    tm.a.op("c_query_call_arity1", {Proc(body), Imm(28)});
    tm.a.op(exporter);
    tm.a.op("c_export_done");
    return callable(tm.procedure(1, entry));
  }
  // A stub for body/1 whose one argument is an input of the import `importer`.
  Addr input_stub(Addr body, const char* importer) {
    Label entry = tm.a.label();
    tm.a.align4();
    tm.a.bind(entry);
    tm.a.chain_header("skip_header", Operand::u32(0), 0);
    tm.a.op("fail");
    tm.a.op("c_query_enter_2");
    tm.a.op(importer);
    tm.a.op("c_query_try_arity1", {Imm(24)});
    tm.a.op("c_query_call_arity1", {Proc(body), Imm(24)});
    tm.a.op("c_export_done");
    return callable(tm.procedure(1, entry));
  }
  Addr callable(Addr pred) {
    half(pred - PRED_REF_OFFSET + offsetof(ProcRecord, flags)) |= PROC_CALLABLE_FROM_C;
    return pred;
  }
  void expect_machine_back() {
    EXPECT_EQ(engine_cells().register_block_ptr, first_block);
    EXPECT_EQ(query_cells().query_frame_ptr, 0u);
    EXPECT_EQ(engine_state(), ENGINE_IN_C);
  }
};

TEST_F(QueryTest, OnceQueryGivesTheFirstSolution) {
  Addr stub = output_stub(numbers());
  tm.finish();
  int out = 0;
  EXPECT_EQ(VR_query(stub, &out), 0);
  EXPECT_EQ(out, 1);
  expect_machine_back();
}

TEST_F(QueryTest, OpenQueryGivesEverySolutionInOrderThenRefuses) {
  Addr stub = output_stub(numbers());
  tm.finish();
  int out = 0;
  VR_qid q = VR_open_query(stub, &out);
  ASSERT_GT(int32_t(q), 0);
  EXPECT_EQ(ptr<uint32_t>(q)[1], 11u);  // the first id
  std::vector<int> seen;
  while (VR_next_solution(q) == 0) seen.push_back(out);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  // After -1 the start block holds no solution: no further entry.
  EXPECT_EQ(VR_next_solution(q), -1);
  EXPECT_EQ(VR_close_query(q), 0);
  expect_machine_back();
}

TEST_F(QueryTest, CutKeepsTheSolutionAndDropsTheRest) {
  Addr stub = output_stub(numbers(), "c_export_term_y4");
  tm.finish();
  VR_term t = VR_new_term_ref();
  VR_qid q = VR_open_query(stub, t);
  ASSERT_EQ(VR_next_solution(q), 0);
  ASSERT_EQ(VR_next_solution(q), 0);
  EXPECT_EQ(VR_cut_query(q), 0);
  long v = 0;
  EXPECT_TRUE(VR_get_integer(t, &v));
  EXPECT_EQ(v, 2);
  expect_machine_back();
  EXPECT_EQ(VR_next_solution(q), -2);  // a cut query is gone
}

TEST_F(QueryTest, CloseUndoesTheBindingsOfTheQuery) {
  // q(X) :- X = a variable bound to 7 by the body through a C-made term.
  Addr body = tm.chain(1, {[&] {
                         tm.a.op("get_constant_a1", {C(make_small_int(7))});
                         tm.a.op("proceed");
                       }});
  Addr stub = input_stub(body, "c_import_term_a1");
  tm.finish();
  VR_term t = VR_new_term_ref();
  VR_put_variable(t);
  VR_qid q = VR_open_query(stub, t);
  ASSERT_EQ(VR_next_solution(q), 0);
  long v = 0;
  EXPECT_TRUE(VR_get_integer(t, &v));
  CleanupScript::ran.clear();
  V9002195(CleanupScript::record, 7);  // pushed while the query is open
  EXPECT_EQ(VR_close_query(q), 0);
  EXPECT_EQ(VR_term_type(t), VR_TYPE_VARIABLE);
  EXPECT_EQ(CleanupScript::ran, std::vector<int>{7});
  expect_machine_back();
}

TEST_F(QueryTest, QueriesNestInsideAnOpenQuery) {
  Addr p = numbers();
  Addr stub = output_stub(p);
  tm.finish();
  int outer = 0, inner = 0;
  VR_qid q = VR_open_query(stub, &outer);
  ASSERT_EQ(VR_next_solution(q), 0);
  EXPECT_EQ(VR_query(stub, &inner), 0);
  EXPECT_EQ(inner, 1);
  // An inner open query: the outer one may not be used while it is open.
  VR_qid q2 = VR_open_query(stub, &inner);
  EXPECT_EQ(VR_next_solution(q), -2);
  EXPECT_EQ(V9002461(), VR_ERR_NOT_INNERMOST);
  ASSERT_EQ(VR_next_solution(q2), 0);
  EXPECT_EQ(VR_close_query(q2), 0);
  ASSERT_EQ(VR_next_solution(q), 0);
  EXPECT_EQ(outer, 2);
  EXPECT_EQ(VR_close_query(q), 0);
  expect_machine_back();
}

TEST_F(QueryTest, FailureReturnsMinusOneAndUndoesBindings) {
  Addr body = tm.chain(1, {[&] {
                         tm.a.op("get_constant_a1", {C(make_small_int(5))});
                         tm.a.op("proceed");
                       }});
  Addr stub = input_stub(body, "c_import_integer_a1");
  tm.finish();
  EXPECT_EQ(VR_query(stub, 4), -1);
  EXPECT_EQ(VR_query(stub, 5), 0);
  expect_machine_back();
}

TEST_F(QueryTest, InterfaceErrorCodes) {
  Addr body = tm.chain(1, {[&] { tm.a.op("proceed"); }});
  Addr atom_stub = input_stub(body, "c_import_atom_a1");
  Label plain = tm.a.label();
  tm.a.bind(plain);
  tm.a.op("proceed");
  Addr not_callable = tm.procedure(1, plain);
  tm.finish();
  struct Case {
    const char* what;
    int32_t state;
    uint32_t pred;
    uint32_t atom;
    int status;
    int error;
  } cases[] = {
      {"no such predicate", ENGINE_IN_C, 0xFFFFFFFEu, ATOM_NIL, -2, VR_ERR_NO_PREDICATE},
      {"not callable from C", ENGINE_IN_C, not_callable, ATOM_NIL, -2, VR_ERR_NOT_CALLABLE},
      {"an atom argument that is no atom", ENGINE_IN_C, atom_stub, make_small_int(0), -2,
       VR_ERR_BAD_ATOM},
      {"an atom at the atom limit", ENGINE_IN_C, atom_stub, atom_limit(), -2, VR_ERR_BAD_ATOM},
      {"[] is an atom", ENGINE_IN_C, atom_stub, ATOM_NIL, 0, 0},
      {"never started", ENGINE_NOT_STARTED, atom_stub, ATOM_NIL, -2, VR_ERR_NOT_STARTED},
      {"code running", ENGINE_RUNNING_CODE, atom_stub, ATOM_NIL, -3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_interface_error(0);
    engine_state() = c.state;
    EXPECT_EQ(VR_query(c.pred, c.atom), c.status);
    engine_state() = ENGINE_IN_C;
    EXPECT_EQ(V9002461(), c.error);
    expect_machine_back();
  }
  // Calls that name predicates or atoms by their text touch no table before
  // start-up.
  engine_state() = ENGINE_NOT_STARTED;
  set_interface_error(0);
  EXPECT_EQ(VR_predicate("x", 0, "system"), 0xFFFFFFFEu);
  EXPECT_EQ(V9002461(), VR_ERR_NOT_STARTED);
  set_interface_error(0);
  EXPECT_EQ(VR_exception_term(VR_new_term_ref()), -2);
  EXPECT_EQ(V9002461(), VR_ERR_NOT_STARTED);
  engine_state() = ENGINE_IN_C;
  // A handle of a closed query is no longer the innermost open query: -2
  // with error 4, so the caller can tell why.
  set_interface_error(0);
  VR_qid q = VR_open_query(atom_stub, ATOM_NIL);
  EXPECT_EQ(VR_close_query(q), 0);
  EXPECT_EQ(VR_next_solution(q), -2);
  EXPECT_EQ(V9002461(), VR_ERR_NOT_INNERMOST);
}

TEST_F(QueryTest, IntegerImportsBoxBeyondSmallIntegers) {
  Addr body = tm.chain(1, {[&] { tm.a.op("proceed"); }});
  Addr stub = output_stub(body, "c_export_term_y4");
  (void)stub;
  Addr echo = tm.chain(2, {[&] {
                         tm.a.op("get_value_a2_a1");
                         tm.a.op("proceed");
                       }});
  // echo(In, Out) with an integer input and a term output.
  Label entry = tm.a.label();
  tm.a.align4();
  tm.a.bind(entry);
  tm.a.chain_header("skip_header", Operand::u32(0), 0);
  tm.a.op("fail");
  tm.a.op("c_query_enter", {F(functor_word(ATOM_NIL, 1))});
  tm.a.op("c_import_integer_a1");
  tm.a.op("c_import_output_y4_a2");
  tm.a.op("c_query_try_arity2", {Imm(28)});
  tm.a.op("c_query_call_arity2", {Proc(echo), Imm(28)});
  tm.a.op("c_export_term_y4");
  tm.a.op("c_export_done");
  Addr echo_stub = callable(tm.procedure(2, entry));
  tm.finish();
  for (int32_t v : {SMALL_INT_MAX, SMALL_INT_MIN, SMALL_INT_MAX + 1, SMALL_INT_MIN - 1}) {
    VR_term t = VR_new_term_ref();
    ASSERT_EQ(VR_query(echo_stub, v, t), 0);
    long got = 0;
    EXPECT_TRUE(VR_get_integer(t, &got));
    EXPECT_EQ(got, v);
    EXPECT_EQ(VR_term_type(t), VR_TYPE_INTEGER);
    EXPECT_EQ(is_small_int(word(t)), fits_small_int(v));
  }
}

// echo(In, Out) :- Out = In, with the given import for In and export for Out.
TEST_F(QueryTest, ImportsAndExportsConvertByType) {
  Addr echo = tm.chain(2, {[&] {
                         tm.a.op("get_value_a2_a1");
                         tm.a.op("proceed");
                       }});
  Addr leave = tm.chain(2, {[&] { tm.a.op("proceed"); }});  // Out stays unbound
  auto stub = [&](Addr body, const char* importer, const char* exporter) {
    Label entry = tm.a.label();
    tm.a.align4();
    tm.a.bind(entry);
    tm.a.chain_header("skip_header", Operand::u32(0), 0);
    tm.a.op("fail");
    tm.a.op("c_query_enter", {F(functor_word(ATOM_NIL, 1))});
    tm.a.op(importer);
    tm.a.op("c_import_output_y4_a2");
    tm.a.op("c_query_try_arity2", {Imm(28)});
    tm.a.op("c_query_call_arity2", {Proc(body), Imm(28)});
    tm.a.op(exporter);
    tm.a.op("c_export_done");
    return callable(tm.procedure(2, entry));
  };
  Addr string_to_term = stub(echo, "c_import_string_a1", "c_export_term_y4");
  Addr single_to_term = stub(echo, "c_import_single_a1", "c_export_term_y4");
  Addr double_to_double = stub(echo, "c_import_double_a1", "c_export_double_y4");
  Addr integer_to_double = stub(echo, "c_import_integer_a1", "c_export_double_y4");
  Addr integer_to_single = stub(echo, "c_import_integer_a1", "c_export_single_y4");
  Addr atom_to_string = stub(echo, "c_import_atom_a1", "c_export_string_y4");
  Addr double_to_integer = stub(echo, "c_import_double_a1", "c_export_integer_y4");
  Addr unbound_integer = stub(leave, "c_import_integer_a1", "c_export_integer_y4");
  Addr unbound_term = stub(leave, "c_import_integer_a1", "c_export_term_y4");
  tm.finish();

  VR_term t = VR_new_term_ref();
  ASSERT_EQ(VR_query(string_to_term, "abc", t), 0);
  EXPECT_EQ(word(t), atom("abc"));
  ASSERT_EQ(VR_query(string_to_term, static_cast<const char*>(nullptr), t), 0);
  EXPECT_EQ(word(t), atom(""));  // a null string is the empty atom
  double d = 0;
  ASSERT_EQ(VR_query(single_to_term, 1.5, t), 0);
  EXPECT_TRUE(VR_get_float(t, &d) && d == 1.5);
  ASSERT_EQ(VR_query(double_to_double, 2.25, &d), 0);
  EXPECT_EQ(d, 2.25);
  ASSERT_EQ(VR_query(integer_to_double, 5, &d), 0);
  EXPECT_EQ(d, 5.0);
  float f = 0;
  ASSERT_EQ(VR_query(integer_to_single, 7, &f), 0);
  EXPECT_EQ(f, 7.0f);
  const char* text = nullptr;
  ASSERT_EQ(VR_query(atom_to_string, atom("xyz"), &text), 0);
  EXPECT_STREQ(text, "xyz");
  // A float for an integer output and an unbound integer output are type
  // errors (the query ends with -2); a term output receives the variable.
  int i = 0;
  EXPECT_EQ(VR_query(double_to_integer, 1.0, &i), -2);
  EXPECT_EQ(error_code, make_small_int(1));
  EXPECT_EQ(VR_query(unbound_integer, 1, &i), -2);
  EXPECT_EQ(VR_query(unbound_term, 1, t), 0);
  EXPECT_EQ(VR_term_type(t), VR_TYPE_VARIABLE);
  expect_machine_back();
}

TEST_F(QueryTest, UnifyBindsAndKeepsOrLeavesEverythingAsItWas) {
  VR_term a = VR_new_term_ref(), b = VR_new_term_ref(), c = VR_new_term_ref();
  VR_put_variable(a);
  VR_put_integer(b, 42);
  VR_put_integer(c, 43);
  Addr rb = engine_cells().register_block_ptr;
  EXPECT_EQ(VR_unify(a, b), 0);
  long v = 0;
  EXPECT_TRUE(VR_get_integer(a, &v));
  EXPECT_EQ(v, 42);
  uint32_t h = word(rb - cp::H), tr = word(rb - cp::TR);
  EXPECT_EQ(VR_unify(a, c), -1);
  EXPECT_EQ(word(rb - cp::H), h);
  EXPECT_EQ(word(rb - cp::TR), tr);
  // f(X, 1) = f(2, Y) binds both; f(X) = g(X) binds nothing.
  VR_term x = VR_new_term_ref(), y = VR_new_term_ref(), one = VR_new_term_ref(),
          two = VR_new_term_ref();
  VR_term s1 = VR_new_term_ref(), s2 = VR_new_term_ref();
  VR_put_variable(x);
  VR_put_variable(y);
  VR_put_integer(one, 1);
  VR_put_integer(two, 2);
  VR_atom f = atom("f");
  VR_cons_functor(s1, f, 2, x, one);
  VR_cons_functor(s2, f, 2, two, y);
  EXPECT_EQ(VR_unify(s1, s2), 0);
  EXPECT_TRUE(VR_get_integer(x, &v) && v == 2);
  EXPECT_TRUE(VR_get_integer(y, &v) && v == 1);
  expect_machine_back();
}

TEST_F(QueryTest, CompareFollowsTheStandardOrder) {
  VR_term var = VR_new_term_ref(), i = VR_new_term_ref(), fl = VR_new_term_ref(),
          at = VR_new_term_ref(), st = VR_new_term_ref(), big = VR_new_term_ref();
  VR_put_variable(var);
  VR_put_integer(i, 1);
  VR_put_float(fl, 1.0);
  VR_put_atom(at, atom("a"));
  VR_put_functor(st, atom("f"), 1);
  VR_put_integer(big, 1 << 29);
  const VR_term ascending[] = {var, i, fl, big, at, st};  // an integer before an equal float
  for (size_t k = 0; k + 1 < std::size(ascending); ++k) {
    EXPECT_EQ(VR_compare(ascending[k], ascending[k + 1]), -1) << k;
    EXPECT_EQ(VR_compare(ascending[k + 1], ascending[k]), 1) << k;
    EXPECT_EQ(VR_compare(ascending[k], ascending[k]), 0) << k;
  }
}

TEST_F(QueryTest, TermReferencesCrossIntoTheNextBlock) {
  VR_term first = VR_new_term_ref();
  Addr block = first & ~1023u;
  VR_term t = first;
  for (int k = 1; k < 255; ++k) t = VR_new_term_ref();
  EXPECT_EQ(t, block + 4 * 255);  // word 255 of the first block
  VR_term next = VR_new_term_ref();
  EXPECT_EQ(next, word(block) + 4);  // word 1 of the appended block
  EXPECT_EQ(word(next), ATOM_NIL);
}

TEST_F(QueryTest, TermConstructionAndReading) {
  VR_term t = VR_new_term_ref(), h = VR_new_term_ref(), tl = VR_new_term_ref(),
          a = VR_new_term_ref();
  VR_put_integer(h, 1);
  VR_put_atom(tl, ATOM_NIL);
  VR_cons_list(t, h, tl);
  EXPECT_TRUE(VR_is_list(t));
  VR_atom name = 0;
  int arity = 0;
  EXPECT_TRUE(VR_get_functor(t, &name, &arity));
  EXPECT_EQ(name, ATOM_DOT);
  EXPECT_EQ(arity, 2);
  EXPECT_FALSE(VR_get_arg(3, t, a));
  EXPECT_FALSE(VR_get_arg(0, t, a));
  VR_put_float(a, 2.5);
  long i = 0;
  double d = 0;
  EXPECT_FALSE(VR_get_integer(a, &i));
  EXPECT_TRUE(VR_get_float(a, &d));
  EXPECT_EQ(d, 2.5);
  VR_put_functor(a, atom("f"), 0);  // arity 0: unchanged
  EXPECT_EQ(VR_term_type(a), VR_TYPE_FLOAT);
  VR_term f = VR_new_term_ref(), x = VR_new_term_ref();
  VR_put_functor(f, atom("f"), 1);
  EXPECT_TRUE(VR_get_arg(1, f, x));
  EXPECT_EQ(VR_term_type(x), VR_TYPE_VARIABLE);
}

// The top-level driver, with its goals as C entry stubs whose bodies
// succeed. Each body's call makes a service call (the heap is squeezed and
// the global ring has one block), so C code runs inside every level: the
// first level opens a break level from there, and the break level aborts.
struct DriverScript {
  static inline std::vector<std::string> log;
  static inline std::map<Addr, std::string> body_name;
  static inline int abort_code = 6;
  static inline TestMachine* machine = nullptr;
  static int dispatch(int) {
    const std::string& goal = body_name[machine_cells().saved_acc];
    log.push_back(goal + "@" + std::to_string(pseudo_word(PSEUDO_TOP_LEVEL_DEPTH)));
    if (goal == "_first_top_level") {
      int nested = VR_toplevel();
      log.push_back("break level returned " + std::to_string(nested));
    } else if (goal == "_break_top_level") {
      throw_to_top_level(abort_code);
    }
    machine->link_global_ring(true);
    return 0;
  }
};

TEST_F(QueryTest, AnAbortReturnsToTheRightTopLevel) {
  const char* goals[] = {"_first_top_level", "_break_top_level", "_abort_top_level"};
  struct {
    int code;
    std::vector<std::string> log;
  } cases[] = {
      {6,
       {"_first_top_level@0", "_break_top_level@1", "_abort_top_level@1",
        "break level returned 0"}},
      {14, {"_first_top_level@0", "_break_top_level@1", "_abort_top_level@0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    tm.reset();
    SetUpRegisterBlockAgain();
    Label entries[3];
    DriverScript::body_name.clear();
    for (int g = 0; g < 3; ++g) {
      Addr body = tm.chain(0, {[&] { tm.a.op("proceed"); }});
      DriverScript::body_name[body] = goals[g];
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
    for (int g = 0; g < 3; ++g) {
      // The engine runs its top-level goals from the system module, atom 3.
      Addr rec = find_proc(atom(goals[g]), 0, atom_word(ATOM_INDEX_SYSTEM_MODULE), 1);
      proc_record(rec).entry = tm.a.address(entries[g]);
      proc_record(rec).flags |= PROC_CALLABLE_FROM_C;
    }
    tm.link_global_ring(false);
    word(first_block - cp::H) = word(first_block - cp::TR) - 2000;
    DriverScript::log.clear();
    DriverScript::abort_code = c.code;
    DriverScript::machine = &tm;
    set_service_dispatcher(DriverScript::dispatch);
    EXPECT_EQ(VR_toplevel(), 0);
    EXPECT_EQ(DriverScript::log, c.log);
    EXPECT_FALSE(top_level_active());
    expect_machine_back();
  }
}

TEST_F(QueryTest, CleanupCallbacksRunOnceNewestFirst) {
  CleanupScript::ran.clear();
  Addr head = pseudo_word(PSEUDO_CLEANUP_HEAD);
  V9002195(CleanupScript::record, 1);
  V9002195(CleanupScript::record, 2);
  V9002195(CleanupScript::record, 3);
  EXPECT_EQ(word(word(first_block - cp::TR)), 0u);  // the 0 trail entry
  pop_cleanups_to(head);
  // The node is unlinked before its function runs: the callback pushed by
  // callback 1 is kept, and runs too.
  EXPECT_EQ(CleanupScript::ran, (std::vector<int>{3, 2, 1, 9}));
  pop_cleanups_to(head);
  EXPECT_EQ(CleanupScript::ran.size(), 4u);
  EXPECT_EQ(pseudo_word(PSEUDO_CLEANUP_HEAD), head);
}

TEST_F(QueryTest, AnErrorEndsTheQueryWithMinusTwoAndReArmsTheBoundary) {
  // q(_) :- an error unwinds to the C boundary.
  Addr body = tm.chain(1, {[&] { tm.a.op("fail_to_c_boundary"); }});
  Addr stub = output_stub(body);
  tm.finish();
  int out = 0;
  EXPECT_EQ(VR_query(stub, &out), -2);
  EXPECT_EQ(word(first_block - cp::ALT), static_cell_address(STATIC_FIRST_EXIT));
  expect_machine_back();
  // An open query: -2 through its start block, which is re-armed, so the
  // query then only waits to be closed.
  VR_qid q = VR_open_query(stub, &out);
  EXPECT_EQ(VR_next_solution(q), -2);
  Addr start = engine_cells().register_block_ptr;
  EXPECT_EQ(word(start - cp::ALT), static_cell_address(StaticCell(STATIC_FIRST_EXIT + 2 * 3)));
  EXPECT_EQ(VR_next_solution(q), -1);
  EXPECT_EQ(VR_close_query(q), 0);
  expect_machine_back();
}

TEST_F(QueryTest, AnOpenQueryThatEndedWhileOpeningOnlyWaitsToBeClosed) {
  // The stub raises before its try instruction: no start block is left.
  Label entry = tm.a.label();
  tm.a.align4();
  tm.a.bind(entry);
  tm.a.chain_header("skip_header", Operand::u32(0), 0);
  tm.a.op("fail");
  tm.a.op("c_query_enter_2");
  tm.a.op("fail_to_c_boundary");
  Addr stub = callable(tm.procedure(0, entry));
  tm.finish();
  VR_qid q = VR_open_query(stub);
  ASSERT_GT(int32_t(q), 0);
  expect_machine_back();
  EXPECT_EQ(VR_next_solution(q), -1);
  EXPECT_EQ(VR_close_query(q), 0);
  expect_machine_back();
}

// C code running below the emulator (here the service call of a squeezed
// heap) opens a query of its own, reads every solution and closes it; the
// query that was running goes on as if nothing happened.
struct NestedScript {
  static inline Addr stub = 0;
  static inline std::vector<int> seen;
  static inline TestMachine* machine = nullptr;
  static int dispatch(int) {
    machine->link_global_ring(true);  // the room the outer query asked for
    int out = 0;
    VR_qid q = VR_open_query(stub, &out);
    while (VR_next_solution(q) == 0) seen.push_back(out);
    VR_close_query(q);
    EXPECT_EQ(engine_state(), ENGINE_IN_C);  // the nested exits leave state 1
    return 0;
  }
};

TEST_F(QueryTest, AQueryOpenedFromCBelowTheEmulator) {
  NestedScript::stub = output_stub(numbers());
  tm.finish();
  NestedScript::seen.clear();
  NestedScript::machine = &tm;
  tm.link_global_ring(false);
  set_service_dispatcher(NestedScript::dispatch);
  int out = 0;
  VR_qid q = VR_open_query(NestedScript::stub, &out);
  // The opened query's start block holds the heap top its goal call takes.
  Addr start = engine_cells().register_block_ptr;
  word(start - cp::H) = word(start - cp::TR) - 2000;
  ASSERT_EQ(VR_next_solution(q), 0);  // its goal call makes the service call
  EXPECT_EQ(NestedScript::seen, (std::vector<int>{1, 2, 3}));
  std::vector<int> outer{out};
  while (VR_next_solution(q) == 0) outer.push_back(out);
  EXPECT_EQ(outer, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(VR_close_query(q), 0);
  expect_machine_back();
}

// C code running below a newer emulator run (here the service call of a
// once-query's squeezed heap) must not advance, cut or close an open query
// that was opened outside that run: the newest register block is not the
// query's, so each call is refused with error 4 and the query goes on
// untouched afterwards, started or not.
struct OuterQueryScript {
  static inline VR_qid q = 0;
  static inline std::vector<int> statuses;
  static inline TestMachine* machine = nullptr;
  static int dispatch(int) {
    machine->link_global_ring(true);
    set_interface_error(0);
    statuses.push_back(VR_next_solution(q));
    statuses.push_back(V9002461());
    statuses.push_back(VR_cut_query(q));
    statuses.push_back(VR_close_query(q));
    statuses.push_back(V9002461());
    return 0;
  }
};

TEST_F(QueryTest, AnOuterOpenQueryIsRefusedInsideANewerRun) {
  Addr stub = output_stub(numbers());
  tm.finish();
  for (bool started : {true, false}) {
    SCOPED_TRACE(started);
    int out = 0, inner = 0;
    VR_qid q = VR_open_query(stub, &out);
    ASSERT_GT(int32_t(q), 0);
    if (started) {
      ASSERT_EQ(VR_next_solution(q), 0);
    }
    OuterQueryScript::q = q;
    OuterQueryScript::statuses.clear();
    OuterQueryScript::machine = &tm;
    set_service_dispatcher(OuterQueryScript::dispatch);
    tm.link_global_ring(false);
    Addr rb = engine_cells().register_block_ptr;
    word(rb - cp::H) = word(rb - cp::TR) - 2000;  // the once-query's goal call asks C for room
    EXPECT_EQ(VR_query(stub, &inner), 0);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(OuterQueryScript::statuses,
              (std::vector<int>{-2, VR_ERR_NOT_INNERMOST, -2, -2, VR_ERR_NOT_INNERMOST}));
    EXPECT_EQ(engine_cells().register_block_ptr, rb);
    std::vector<int> seen;
    while (VR_next_solution(q) == 0) seen.push_back(out);
    EXPECT_EQ(seen, started ? (std::vector<int>{2, 3}) : (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(VR_close_query(q), 0);
    expect_machine_back();
  }
}

// Reading lists and arguments: [] is no list cell, an argument comes out
// dereferenced, and VR_get_list may write its head into the list's own
// reference (the tail is read from the list, not from the overwritten cell).
TEST_F(QueryTest, ListsAndArgumentsReadDereferenced) {
  VR_term nil = VR_new_term_ref(), one = VR_new_term_ref(), l = VR_new_term_ref(),
          t = VR_new_term_ref(), y = VR_new_term_ref(), s = VR_new_term_ref(),
          a = VR_new_term_ref(), five = VR_new_term_ref();
  VR_put_atom(nil, ATOM_NIL);
  EXPECT_EQ(VR_is_list(nil), 0);
  EXPECT_EQ(VR_get_nil(nil), 1);
  VR_put_integer(one, 1);
  VR_cons_list(l, one, nil);
  EXPECT_EQ(VR_is_list(l), 1);
  EXPECT_EQ(VR_get_nil(l), 0);
  // f(Y) with Y an older variable, then Y = 5: argument 1 is 5 itself.
  VR_put_variable(y);
  VR_cons_functor(s, atom("f"), 1, y);
  VR_put_integer(five, 5);
  ASSERT_EQ(VR_unify(y, five), 0);
  ASSERT_TRUE(VR_get_arg(1, s, a));
  EXPECT_EQ(word(a), make_small_int(5));
  // VR_get_list(L, L, T): the head lands in L, the tail in T.
  VR_put_integer(t, 9);
  ASSERT_TRUE(VR_get_list(l, l, t));
  EXPECT_EQ(word(l), make_small_int(1));
  EXPECT_EQ(word(t), ATOM_NIL);
}

// Database references, heads and tails, numbers and [] from C; the numbered
// exports that the kernel library uses for database-reference boxes.
TEST_F(QueryTest, DatabaseReferencesHeadsTailsAndNumbers) {
  VR_term r = VR_new_term_ref(), l = VR_new_term_ref(), h = VR_new_term_ref(),
          t = VR_new_term_ref(), n = VR_new_term_ref(), out = VR_new_term_ref();
  VR_put_db_reference(r, VR_db_ref{{0x1234, 0x5678}});
  EXPECT_EQ(VR_term_type(r), VR_TYPE_DBREF);
  EXPECT_EQ(VR_is_atomic(r), 0);
  EXPECT_EQ(VR_is_number(r), 0);
  VR_db_ref got{};
  ASSERT_TRUE(VR_get_db_reference(r, &got));
  EXPECT_EQ(got.word[0], 0x1234u);
  EXPECT_EQ(got.word[1], 0x5678u);
  long i = 0;
  VR_atom name = 0;
  int arity = -1;
  EXPECT_FALSE(VR_get_integer(r, &i));
  EXPECT_FALSE(VR_get_functor(r, &name, &arity));
  VR_put_float(n, 1.5);
  EXPECT_FALSE(VR_get_db_reference(n, &got));
  EXPECT_EQ(VR_is_number(n), 1);
  VR_put_integer(n, SMALL_INT_MAX + 1);
  EXPECT_EQ(VR_is_number(n), 1);
  VR_put_nil(t);
  EXPECT_EQ(word(t), ATOM_NIL);
  VR_put_integer(h, 3);
  VR_cons_list(l, h, t);
  VR_put_integer(h, 0);
  VR_put_integer(t, 0);
  ASSERT_TRUE(VR_get_head(l, h));
  ASSERT_TRUE(VR_get_tail(l, t));
  EXPECT_EQ(word(h), make_small_int(3));
  EXPECT_EQ(word(t), ATOM_NIL);
  EXPECT_FALSE(VR_get_head(t, h));
  EXPECT_FALSE(VR_get_tail(n, t));
  // V9002270 builds a box and stores its term in the given cell; V9002311
  // reads the two words back out of it.
  Addr top = engine_cells().term_stack_top;
  V9002270(out, 7, 9);
  EXPECT_EQ(engine_cells().term_stack_top, top + 4);
  ASSERT_TRUE(VR_get_db_reference(out, &got));
  EXPECT_EQ(got.word[0], 7u);
  EXPECT_EQ(got.word[1], 9u);
  VR_term w1 = VR_new_term_ref(), w2 = VR_new_term_ref();
  V9002311(out, w1, w2);
  EXPECT_EQ(word(w1), 7u);
  EXPECT_EQ(word(w2), 9u);
  engine_state() = ENGINE_RUNNING_CODE;
  EXPECT_EQ(VR_trimcore(), -3);
  engine_state() = ENGINE_IN_C;
}

// A cleanup callback pushed while an open query is suspended: cutting the
// query drops its 0 trail entry with the query's choice points and runs it;
// the solution's bindings stay.
TEST_F(QueryTest, CuttingAQueryRunsTheCleanupsItDrops) {
  Addr stub = output_stub(numbers(), "c_export_term_y4");
  tm.finish();
  VR_term t = VR_new_term_ref();
  VR_qid q = VR_open_query(stub, t);
  ASSERT_EQ(VR_next_solution(q), 0);
  CleanupScript::ran.clear();
  V9002195(CleanupScript::record, 7);
  EXPECT_EQ(VR_cut_query(q), 0);
  EXPECT_EQ(CleanupScript::ran, std::vector<int>{7});
  long v = 0;
  EXPECT_TRUE(VR_get_integer(t, &v));
  EXPECT_EQ(v, 1);
  expect_machine_back();
}

// A query that holds no solution (not yet advanced, or exhausted) is closed
// or cut with its start block as the newest register block. What C did
// meanwhile on that block stays consistent: closing undoes its bindings and
// runs its cleanup callbacks; cutting hands them, with their heap, to the
// block before the query.
TEST_F(QueryTest, ClosingOrCuttingAQueryWithoutASolutionKeepsTheTrailInStep) {
  Addr stub = output_stub(numbers());
  tm.finish();
  struct Case {
    const char* what;
    bool exhaust;
    bool cut;
  } cases[] = {
      {"close, not advanced", false, false},
      {"close, exhausted", true, false},
      {"cut, not advanced", false, true},
      {"cut, exhausted", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Addr head = pseudo_word(PSEUDO_CLEANUP_HEAD);
    VR_term old = VR_new_term_ref();
    VR_put_variable(old);  // older than the query
    Addr tr = word(first_block - cp::TR);
    int out = 0;
    VR_qid q = VR_open_query(stub, &out);
    if (c.exhaust) {
      while (VR_next_solution(q) == 0) {
      }
    }
    VR_term s = VR_new_term_ref();
    VR_put_functor(s, atom("f"), 1);
    ASSERT_EQ(VR_unify(old, s), 0);
    CleanupScript::ran.clear();
    V9002195(CleanupScript::record, 5);
    EXPECT_EQ(c.cut ? VR_cut_query(q) : VR_close_query(q), 0);
    expect_machine_back();
    if (c.cut) {
      EXPECT_TRUE(CleanupScript::ran.empty());
      // The binding's and the callback's trail entries, and f(_) below H.
      EXPECT_EQ(word(first_block - cp::TR), tr - 8);
      EXPECT_EQ(word(tr - 8), 0u);
      EXPECT_EQ(VR_term_type(old), VR_TYPE_COMPOUND);
      EXPECT_GE(word(first_block - cp::H), struct_address(word(s)) + 8);
      pop_cleanups_to(head);
    } else {
      EXPECT_EQ(CleanupScript::ran, std::vector<int>{5});
      EXPECT_EQ(VR_term_type(old), VR_TYPE_VARIABLE);
      EXPECT_EQ(word(first_block - cp::TR), tr);
    }
    EXPECT_EQ(pseudo_word(PSEUDO_CLEANUP_HEAD), head);
  }
}

// VR_unify of two unbound variables binds the younger (higher) one to the
// older, whichever operand comes first.
TEST_F(QueryTest, UnifyBindsTheYoungerVariableToTheOlder) {
  for (bool older_first : {true, false}) {
    SCOPED_TRACE(older_first);
    VR_term older = VR_new_term_ref(), younger = VR_new_term_ref();
    VR_put_variable(older);
    VR_put_variable(younger);
    Addr o = word(older), y = word(younger);
    ASSERT_LT(o, y);
    EXPECT_EQ(older_first ? VR_unify(older, younger) : VR_unify(younger, older), 0);
    EXPECT_EQ(word(o), o);
    EXPECT_EQ(word(y), o);
  }
}

// VR_compare walks terms without recursing on the machine stack: two terms
// nested a million levels deep through their first argument, f(f(...(a)...), 1),
// that differ only at the innermost leaf.
TEST_F(QueryTest, CompareWalksDeeplyNestedTermsWithoutRecursion) {
  constexpr uint32_t DEPTH = 1000000;
  FunctorWord f = functor_word(atom("f"), 2);
  auto nest = [&](Addr cells, AtomWord leaf) {
    TermCell inner = leaf;
    for (uint32_t k = 0; k < DEPTH; ++k) {
      Addr s = cells + 12 * k;
      word(s) = f;
      word(s + 4) = inner;
      word(s + 8) = make_small_int(1);
      inner = make_struct_ptr(s);
    }
    return inner;
  };
  Addr x = raw_get_space(12 * DEPTH), y = raw_get_space(12 * DEPTH);
  VR_term a = VR_new_term_ref(), b = VR_new_term_ref();
  word(a) = nest(x, atom("a"));
  word(b) = nest(y, atom("b"));
  EXPECT_EQ(VR_compare(a, b), -1);
  EXPECT_EQ(VR_compare(b, a), 1);
  EXPECT_EQ(VR_compare(a, a), 0);
  raw_free_space(12 * DEPTH, x);
  raw_free_space(12 * DEPTH, y);
}

// Query ids the engine never issued, and ids of closed queries, are refused
// with error 4 before anything is read through them.
TEST_F(QueryTest, UnissuedQueryIdsAreRefusedWithAnErrorNumber) {
  Addr stub = output_stub(numbers());
  tm.finish();
  int out = 0;
  VR_qid closed = VR_open_query(stub, &out);
  ASSERT_EQ(VR_close_query(closed), 0);
  for (VR_qid q : {VR_qid(0), VR_qid(0xFFFFFFFEu), VR_qid(0x7FFFFFF0u), VR_qid(3), closed}) {
    SCOPED_TRACE(q);
    for (int (*call)(VR_qid) : {VR_next_solution, VR_cut_query, VR_close_query}) {
      set_interface_error(0);
      EXPECT_EQ(call(q), -2);
      EXPECT_EQ(V9002461(), VR_ERR_NOT_INNERMOST);
    }
  }
  expect_machine_back();
}

// The C allocator and atom maker answer impossible requests with a value a C
// caller can test, never by ending the process.
TEST_F(QueryTest, ImpossibleSizesAndTextsFromCAreErrorsNotExits) {
  VR_errno = 0;
  EXPECT_EQ(VR_malloc(0xFFFFFFF0u), nullptr);
  EXPECT_EQ(VR_errno, ERR_NO_MEMORY);
  VR_errno = 0;
  EXPECT_EQ(VR_malloc(0x7FFFFFF0u), nullptr);
  EXPECT_EQ(VR_errno, ERR_NO_MEMORY);
  void* small = VR_malloc(16);
  ASSERT_NE(small, nullptr);
  VR_free(small);

  std::string long_text(ATOM_TEXT_MAX + 1, 'x');
  VR_errno = 0;
  EXPECT_EQ(VR_atom_from_string(long_text.c_str()), 0u);
  EXPECT_EQ(VR_errno, ERR_BAD_ARGUMENT);
  VR_term t = VR_new_term_ref();
  VR_put_string(t, long_text.c_str());
  const char* text = nullptr;
  ASSERT_EQ(VR_get_string(t, &text), 1);
  EXPECT_STREQ(text, "[]") << "the reference keeps what it held";
  VR_put_string(t, "fits");
  ASSERT_EQ(VR_get_string(t, &text), 1);
  EXPECT_STREQ(text, "fits");
  EXPECT_EQ(VR_predicate(long_text.c_str(), 0, "user"), 0xFFFFFFFEu);

  // An atom-tagged word beyond the atom table is no string.
  word(t) = atom_word(ATOM_INDEX_LIMIT - 1);
  EXPECT_EQ(VR_get_string(t, &text), 0);
}

}  // namespace
}  // namespace vr::test

namespace vr::test {
namespace {

// A name and an arity above 255 name no predicate: the 8-bit arity field of
// the key must not wrap onto name/0.
TEST_F(QueryTest, PredicatesOfArityAbove255DoNotExist) {
  Addr rec = find_proc(atom("wide"), 0, atom("system"), 1);
  proc_record(rec).flags |= PROC_CALLABLE_FROM_C;
  EXPECT_EQ(VR_pred(atom("wide"), 0, atom("system")), pred_ref_of(rec));
  for (int arity : {256, 512, 1 << 24}) {
    set_interface_error(0);
    EXPECT_EQ(VR_pred(atom("wide"), arity, atom("system")), 0xFFFFFFFEu) << arity;
    EXPECT_EQ(V9002461(), VR_ERR_NO_PREDICATE);
  }
}

// The exception term belongs to the query that ended: a query started from
// C forgets the exception block and the interface error an earlier query
// left, whether it then fails, succeeds or gives a solution; a query nested
// in a running one (C called from Prolog) keeps them for the outer run.
struct PendingScript {
  static inline std::vector<uint32_t> released;
  static inline Addr stub = 0;
  static inline Addr block = 0;
  static inline TestMachine* machine = nullptr;
  static inline std::vector<uint32_t> nested_seen;
  static void release(uint32_t, uint32_t b) { released.push_back(b); }
  static int dispatch(int) {
    machine->link_global_ring(true);
    pseudo_word(PSEUDO_PENDING_BLOCK) = block;  // the exception the outer run handles
    int out = 0;
    EXPECT_EQ(VR_query(stub, &out), -1);
    nested_seen.push_back(pseudo_word(PSEUDO_PENDING_BLOCK));
    return 0;
  }
};

TEST_F(QueryTest, AQueryReportsItsOwnResultNotAnEarlierOnes) {
  Addr failing = tm.chain(1, {[&] { tm.a.op("fail"); }});
  Addr fail_stub = output_stub(failing);
  Addr numbers_stub = output_stub(numbers());
  tm.finish();
  auto saved_release = engine_services.release_code_block;
  engine_services.release_code_block = PendingScript::release;
  Addr block = raw_get_space(48);
  word(block) = 48;
  struct Case {
    const char* what;
    bool pending_block;  // a raise left a block before the run starts
    int interface_error;
    std::function<int()> run;
    int status;
    bool released;  // the run gives the block back
  } cases[] = {
      {"a failing query after a raise", true, 0, [&] { int o; return VR_query(fail_stub, &o); }, -1,
       true},
      {"a succeeding query after an interface error", false, VR_ERR_NO_PREDICATE,
       [&] { int o; return VR_query(numbers_stub, &o); }, 0, false},
      {"the next solution after a raise between solutions", false, 0,
       [&] {
         int o;
         VR_qid q = VR_open_query(numbers_stub, &o);
         pseudo_word(PSEUDO_PENDING_BLOCK) = block;
         int s = VR_next_solution(q);
         VR_close_query(q);
         return s;
       },
       0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PendingScript::released.clear();
    set_interface_error(c.interface_error);
    pseudo_word(PSEUDO_PENDING_BLOCK) = c.pending_block ? block : 0;
    EXPECT_EQ(c.run(), c.status);
    EXPECT_EQ(pseudo_word(PSEUDO_PENDING_BLOCK), 0u);
    EXPECT_EQ(V9002461(), 0);
    EXPECT_EQ(PendingScript::released,
              c.released ? std::vector<uint32_t>{block} : std::vector<uint32_t>{});
    expect_machine_back();
  }
  // Nested in a running query, a failing query leaves the block alone.
  PendingScript::stub = fail_stub;
  PendingScript::block = block;
  PendingScript::machine = &tm;
  PendingScript::nested_seen.clear();
  PendingScript::released.clear();
  set_service_dispatcher(PendingScript::dispatch);
  tm.link_global_ring(false);
  set_interface_error(0);
  int out = 0;
  VR_qid q = VR_open_query(numbers_stub, &out);
  Addr start = engine_cells().register_block_ptr;
  word(start - cp::H) = word(start - cp::TR) - 2000;  // the goal call asks C for room
  ASSERT_EQ(VR_next_solution(q), 0);
  EXPECT_EQ(PendingScript::nested_seen, (std::vector<uint32_t>{block}));
  EXPECT_TRUE(PendingScript::released.empty());
  EXPECT_EQ(VR_close_query(q), 0);
  expect_machine_back();
  pseudo_word(PSEUDO_PENDING_BLOCK) = 0;
  engine_services.release_code_block = saved_release;
}

}  // namespace
}  // namespace vr::test
