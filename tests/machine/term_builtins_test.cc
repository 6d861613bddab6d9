// functor, arg and the list-append instructions: their fast paths, the
// cases they hand to the fallback procedure (with the fallback code in A4),
// and arities above 255 refused.
#include "machine/term_fixture.h"

namespace vr::test {
namespace {

class TermBuiltins : public TermMachine {
 protected:
  struct Case {
    const char* a1;
    const char* a2;
    const char* a3;
    int status;            // 0 success, -1 failure
    const char* fallback;  // the fallback code expected in A4, or null
    const char* shown;     // A1, A2, A3 afterwards, or null
  };
  // Runs one instruction over the three argument registers.
  void run_table(const char* instruction, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(instruction) + "(" + c.a1 + ", " + c.a2 + ", " + c.a3 + ")");
      fresh();
      std::map<std::string, TermCell> vars;
      A(1) = term(c.a1);
      A(2) = term(c.a2);
      A(3) = term(c.a3);
      int status = run_listing({{instruction}});
      ASSERT_EQ(status, c.status);
      EXPECT_EQ(reached(), c.fallback ? "fallback" : "none");
      if (c.fallback) EXPECT_EQ(show(A(4)), c.fallback);
      if (c.shown) EXPECT_EQ(show(A(1)) + " " + show(A(2)) + " " + show(A(3)), c.shown);
    }
  }
};

TEST_F(TermBuiltins, Arg) {
  run_table("arg", {
      {"1", "f(a,b)", "X", 0, nullptr, "1 f(a,b) a"},
      {"2", "f(a,b)", "X", 0, nullptr, "2 f(a,b) b"},
      {"2", "f(a,b)", "b", 0, nullptr, nullptr},
      {"2", "f(a,b)", "a", -1, nullptr, nullptr},
      {"0", "f(a)", "X", -1, nullptr, nullptr},
      {"-1", "f(a)", "X", -1, nullptr, nullptr},
      {"3", "f(a,b)", "X", -1, nullptr, nullptr},
      {"1", "[a|b]", "X", 0, nullptr, "1 [a|b] a"},
      {"2", "[a|b]", "X", 0, nullptr, "2 [a|b] b"},
      {"3", "[a|b]", "X", -1, nullptr, nullptr},
      {"1", "foo", "X", -1, nullptr, nullptr},
      {"1", "7", "X", -1, nullptr, nullptr},
      {"1", "1.5", "X", -1, nullptr, nullptr},
      {"1000000000", "f(a)", "X", -1, nullptr, nullptr},  // a boxed argument number
      {"a", "f(a)", "X", 0, "1", nullptr},
      {"N", "f(a)", "X", 0, "1", nullptr},
      {"1.0", "f(a)", "X", 0, "1", nullptr},
      {"1", "T", "X", 0, "2", nullptr},
      {"1", "f(g(Y),Y)", "g(z)", 0, nullptr, "1 f(g(z),z) g(z)"},  // unified generally
  });
}

TEST_F(TermBuiltins, FunctorDecomposes) {
  run_table("functor", {
      {"f(a,b)", "N", "A", 0, nullptr, "f(a,b) f 2"},
      {"[x]", "N", "A", 0, nullptr, "[x] . 2"},
      {"foo", "N", "A", 0, nullptr, "foo foo 0"},
      {"7", "N", "A", 0, nullptr, "7 7 0"},
      {"1.5", "N", "A", 0, nullptr, "1.5# 1.5# 0"},
      {"1000000000", "N", "0", 0, nullptr, "1000000000# 1000000000# 0"},
      {"1.5", "N", "1", -1, nullptr, nullptr},
      {"f(a,b)", "f", "2", 0, nullptr, nullptr},
      {"f(a,b)", "g", "2", -1, nullptr, nullptr},
      {"f(a,b)", "f", "3", -1, nullptr, nullptr},
      {"f(a,b)", "1.5", "2", -1, nullptr, nullptr},
      {"f(a,b)", "g(x)", "2", 0, "3", nullptr},
      {"f(a,b)", "[x]", "2", 0, "3", nullptr},
  });
}

TEST_F(TermBuiltins, FunctorConstructs) {
  run_table("functor", {
      {"T", "f", "3", 0, nullptr, nullptr},
      {"T", "f", "0", 0, nullptr, "f f 0"},
      {"T", "f", "-1", -1, nullptr, nullptr},
      {"T", "3", "0", 0, nullptr, "3 3 0"},
      {"T", "3", "A", 0, nullptr, "3 3 0"},
      {"T", "3", "1", -1, nullptr, nullptr},
      {"T", "2.5", "0", 0, nullptr, "2.5# 2.5# 0"},
      {"T", "f", "255", 0, nullptr, nullptr},
      {"T", "f", "256", 0, "5", nullptr},        // the arity does not fit the functor word
      {"T", "f", "1000000000", 0, "5", nullptr},
      {"T", "N", "3", 0, "3", nullptr},
      {"T", "g(x)", "3", 0, "3", nullptr},
      {"T", "[x]", "3", 0, "3", nullptr},
      {"T", "f", "A", 0, "4", nullptr},
      {"T", "f", "x", 0, "4", nullptr},
      {"T", "f", "1.0", 0, "4", nullptr},
  });
}

TEST_F(TermBuiltins, FunctorBuildsFreshVariables) {
  A(1) = heap_var();
  A(2) = term("f");
  A(3) = term("3");
  ASSERT_EQ(run_listing({{"functor"}}), 0);
  TermCell t = deref(A(1));
  ASSERT_TRUE(is_struct_ptr(t));
  Addr s = struct_address(t);
  EXPECT_EQ(word(s), functor("f", 3));
  for (unsigned k = 1; k <= 3; ++k) EXPECT_EQ(word(s + 4 * k), s + 4 * k) << k;
  fresh();
  A(1) = heap_var();
  A(2) = ATOM_DOT;
  A(3) = term("2");
  ASSERT_EQ(run_listing({{"functor"}}), 0);
  t = deref(A(1));
  ASSERT_TRUE(is_list_ptr(t));  // a list cell, not a structure
  EXPECT_EQ(word(list_address(t)), list_address(t));
  EXPECT_EQ(word(list_address(t) + 4), list_address(t) + 4);
}

TEST_F(TermBuiltins, FunctorTrailsOldVariables) {
  TermCell t = heap_var();
  reg(frame::HB) = machine.H;
  A(1) = t;
  A(2) = term("f");
  A(3) = term("0");
  ASSERT_EQ(run_listing({{"functor"}}), 0);
  EXPECT_EQ(trail_entries(), 1u);
  EXPECT_EQ(newest_trail_entry(), t);
}

// append/3 as the compiler lays it: append([], L, L). and
// append([H|T], L, [H|R]) :- append(T, L, R). with the append step between
// get_list_a1 and the execute of the procedure itself.
TEST_F(TermBuiltins, AppendSteps) {
  struct Case {
    const char* step;
    const char* a1;
    const char* a2;
    const char* a3;
    int status;
    const char* shown;  // A1's and A3's terms afterwards
  };
  const Case cases[] = {
      {"append", "[1,2,3]", "[4]", "L", 0, "[1,2,3] [1,2,3,4]"},
      {"append", "[1,2]", "[3]", "[1,2,3]", 0, "[1,2] [1,2,3]"},
      {"append", "[1,2]", "[3]", "[1,X,3]", 0, "[1,2] [1,2,3]"},
      {"append", "[1,2]", "[3]", "[1,2,4]", -1, nullptr},
      {"append", "[1,2]", "[3]", "foo", -1, nullptr},
      {"append", "X", "[3]", "[1,3]", 0, "[1] [1,3]"},  // write mode: get_list_a1 built the cell
      {"append_counted", "[1,2,3]", "[4]", "L", 0, "[1,2,3] [1,2,3,4]"},
      {"append_counted", "X", "[3]", "[1,3]", 0, "[1] [1,3]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + "(" + c.a1 + ", " + c.a2 + ", " + c.a3 + ")");
    fresh();
    Label entry = a.label(), second = a.label(), caller = a.label();
    Addr pred = procedure(3, entry);
    a.align4();
    a.bind(entry);
    a.chain_header("try_arity3", Operand::at(second));
    a.op("get_nil_a1");
    a.op("get_value_a3_a2");
    a.op("proceed");
    a.align4();
    a.bind(second);
    a.chain_header("trust_arity3", Operand::u32(pred + 1));
    a.op("get_list_a1");
    a.op(c.step);
    a.op("execute", {Proc(pred)});
    a.bind(caller);
    a.op("execute", {Proc(pred)});
    finish();
    TermCell first = A(1) = term(c.a1);
    A(2) = term(c.a2);
    TermCell result = A(3) = term(c.a3);
    ASSERT_EQ(run(caller), c.status);
    if (c.shown) EXPECT_EQ(show(first) + " " + show(result), c.shown);
  }
}

TEST_F(TermBuiltins, AppendExecuteLoop) {
  struct Case {
    const char* a1;
    const char* a2;
    const char* a3;
    int status;
    const char* shown;  // A3 afterwards or null
    bool general;       // handed to the general procedure
  };
  const Case cases[] = {
      {"[1,2,3]", "[4]", "L", 0, "[1,2,3,4]", false},
      {"[]", "[4]", "L", 0, "[4]", false},
      {"[1,2,3,4,5,6,7,8,9,10]", "[]", "L", 0, "[1,2,3,4,5,6,7,8,9,10]", false},
      {"[1,2]", "x", "L", 0, "[1,2|x]", false},
      {"[1,2]", "[3]", "[1,2,3]", 0, nullptr, true},  // a bound list goes to the general procedure
      {"[1,2]", "[3]", "foo", -1, nullptr, false},
      {"X", "[3]", "L", 0, nullptr, true},
      {"[1,2|T]", "[3]", "L", 0, "[1,2|_]", true},   // the cells built so far are kept
      {"[1,2|foo]", "[3]", "L", -1, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("append(") + c.a1 + ", " + c.a2 + ", " + c.a3 + ")");
    fresh();
    Label general = a.label();
    a.bind(general);
    a.op("put_constant_x", {X(MARK_REGISTER), C(atom("general"))});
    a.op("proceed");
    Addr general_pred = procedure(3, general);
    A(1) = term(c.a1);
    A(2) = term(c.a2);
    A(3) = term(c.a3);
    TermCell result = A(3);
    int status = run_listing({{"append_execute", {Proc(general_pred)}}});
    ASSERT_EQ(status, c.status);
    EXPECT_EQ(reached(), c.general ? "general" : "none");
    if (c.shown) {
      std::string s = show(result);
      if (std::string(c.shown).find('_') != std::string::npos) s = s.substr(0, s.find('_') + 1) + "]";
      EXPECT_EQ(s, c.shown);
    }
  }
}


// With the heap gone on into the second global block, a variable of the
// first block is older than HB and is trailed; a new one is not.
TEST_F(TermBuiltins, BindingsAcrossHeapBlocksAreTrailedByAge) {
  TermCell old = heap_var();
  machine.H = global[1] + block::GLOBAL_DATA;
  reg(frame::TR) = global[1] + block::TRAIL_BOTTOM;
  reg(frame::HB) = machine.H;
  TermCell young = heap_var();
  for (auto [v, trailed] : {std::pair{old, 1u}, {young, 0u}}) {
    A(1) = v;
    A(2) = term("f");
    A(3) = term("2");
    uint32_t tr = reg(frame::TR);
    Label start = listing({{"functor"}});
    finish();
    ASSERT_EQ(run(start), 0);
    EXPECT_EQ((tr - reg(frame::TR)) / 4, trailed);
    EXPECT_TRUE(is_struct_ptr(word(v)));
  }
}


// With the call hook set, append_counted builds the first result cell and
// hands the recursive call to the hook instead of running it.
TEST_F(TermBuiltins, AppendCountedEntersTheCallHook) {
  Label entry = a.label(), hook = a.label(), caller = a.label();
  Addr pred = procedure(3, entry);
  a.align4();
  a.bind(entry);
  a.chain_header("skip_header", Operand::u32(pred + 1));
  a.op("get_list_a1");
  a.op("append_counted");
  Addr exec = a.op("execute", {Proc(pred)});
  a.align4();
  a.bind(hook);
  a.op("put_value_a1_x", {X(10)});
  a.op("put_value_a3_x", {X(11)});
  a.op("proceed");
  Addr h = procedure(3, hook);
  a.bind(caller);
  a.op("execute", {Proc(pred)});
  finish();
  word(pred - 12) = functor("app", 3);
  A(1) = term("[1,2]");
  A(2) = term("[3]");
  TermCell result = A(3) = heap_var();
  engine_cells().call_hook = h;
  int status = run(caller);
  engine_cells().call_hook = 0;
  ASSERT_EQ(status, 0);
  EXPECT_EQ(show(A(10)).substr(0, 13), "app([2],[3],_");  // the goal of the recursive call
  EXPECT_EQ(show(result).substr(0, 3), "[1|");
  EXPECT_EQ(engine_cells().call_site, exec + 2);
}

}  // namespace
}  // namespace vr::test
