// Type tests of compiled clauses: every test in its fail and branch form over
// every kind of term, and the accumulator loads that feed them.
#include "support/machine_fixture.h"

namespace vr::test {
namespace {

class MachineTypeTests : public MachineTest {
 protected:
  // A term the text parser cannot write: a database-reference box, or a
  // structure of arity 255.
  TermCell dbref_box() {
    Addr s = machine.H;
    word(s) = BOX_DBREF;
    word(s + 4) = 1234;
    word(s + 8) = 0;
    machine.H += 12;
    return make_struct_ptr(s);
  }
  TermCell arity_255() {
    Addr s = machine.H;
    word(s) = functor("big", 255);
    for (uint32_t k = 1; k <= 255; ++k) word(s + 4 * k) = atom("a");
    machine.H += 4 * 256;
    return make_struct_ptr(s);
  }
  // An unbound variable reached through a chain of three references.
  TermCell chained_variable() {
    TermCell v = heap_var();
    TermCell r1 = heap_var(), r2 = heap_var();
    word(r1) = v;
    word(r2) = r1;
    return r2;
  }
};

const char* const kTests[] = {"var",  "nonvar", "simple",  "compound", "callable",    "atomic",
                              "atom", "number", "integer", "float",    "db_reference"};
constexpr size_t kTestCount = sizeof kTests / sizeof kTests[0];

TEST_F(MachineTypeTests, EveryTestOverEveryKindOfTerm) {
  struct Kind {
    const char* title;
    std::function<TermCell()> make;
    const char* passes;  // one letter per test of kTests: 1 passes, 0 fails
  };
  // var nonvar simple compound callable atomic atom number integer float db_reference
  const std::vector<Kind> kinds = {
      {"unbound through a chain of references", [&] { return chained_variable(); }, "10100000000"},
      {"[]", [&] { return term("[]"); }, "01101110000"},
      {"an atom", [&] { return term("a"); }, "01101110000"},
      {"a small integer", [&] { return term("-5"); }, "01100101100"},
      {"an integer box", [&] { return term("500000000"); }, "01100101100"},
      {"a float box", [&] { return term("1.5"); }, "01100101010"},
      {"a database reference", [&] { return dbref_box(); }, "01100100001"},
      {"a list [a]", [&] { return term("[a]"); }, "01011000000"},
      {"a structure", [&] { return term("f(x)"); }, "01011000000"},
      {"a structure of arity 255", [&] { return arity_255(); }, "01011000000"},
      {"an atom behind a reference",
       [&] {
         TermCell r = heap_var();
         word(r) = atom("b");
         return r;
       },
       "01101110000"},
  };
  // One listing per test and form, all laid before the runs.
  struct Listing {
    size_t test;
    bool branch;
    Label start;
  };
  for (const Kind& k : kinds) {
    reset();
    std::vector<Listing> listings;
    for (size_t t = 0; t < kTestCount; ++t) {
      for (bool branch : {false, true}) {
        Label start = a.label(), otherwise = a.label();
        a.bind(start);
        a.op("load_acc_x", {X(5)});
        if (branch) {
          a.op(std::string("test_") + kTests[t] + "_else", {Operand::to(otherwise)});
          a.op("put_constant_a1", {C(atom("true"))});
          a.op("proceed");
          a.bind(otherwise);
          a.op("put_constant_a1", {C(atom("false"))});
          a.op("proceed");
        } else {
          a.op(std::string("test_") + kTests[t]);
          a.op("proceed");
        }
        listings.push_back({t, branch, start});
      }
    }
    finish();
    TermCell value = k.make();
    for (const Listing& l : listings) {
      SCOPED_TRACE(std::string(k.title) + ": test_" + kTests[l.test] + (l.branch ? "_else" : ""));
      bool expected = k.passes[l.test] == '1';
      A(5) = value;
      int status = run(l.start);
      if (l.branch) {
        ASSERT_EQ(status, 0);
        EXPECT_EQ(A(1), atom(expected ? "true" : "false"));
      } else {
        EXPECT_EQ(status, expected ? 0 : -1);
      }
    }
  }
}

TEST_F(MachineTypeTests, ABranchBackwardsCountsFromTheLabelWord) {
  // Y1 starts unbound: the first pass sets it and branches back; the
  // second pass finds it bound and goes on.
  Label start = a.label(), again = a.label(), done = a.label();
  a.bind(start);
  a.op("allocate");
  a.op("init_y1");
  a.bind(again);
  a.op("load_acc_y1");
  a.op("test_nonvar_else", {Operand::to(done)});
  a.op("put_value_y1_a1");
  a.op("deallocate_proceed");
  a.bind(done);
  a.op("put_constant_a1", {C(atom("bound"))});
  a.op("get_variable_y1_a1");  // Y1 := bound
  a.op("load_acc_y1");
  a.op("test_var_else", {Operand::to(again)});  // Y1 is bound now: back to `again`
  a.op("fail");
  finish();
  ASSERT_EQ(run(start), 0);
  EXPECT_EQ(deref(A(1)), atom("bound"));
}

TEST_F(MachineTypeTests, AccumulatorLoads) {
  struct Load {
    const char* title;
    std::vector<Operand> operands;
    const char* name;
  };
  const Load loads[] = {
      {"load_acc_y1", {}, "load_acc_y1"},
      {"load_acc_y with offset 12 is Y1", {Operand::i16(12)}, "load_acc_y"},
      {"load_acc_y4", {}, "load_acc_y4"},
      {"load_acc_y with offset 24 is Y4", {Operand::i16(24)}, "load_acc_y"},
  };
  for (const Load& l : loads) {
    SCOPED_TRACE(l.title);
    reset();
    Label start = a.label();
    a.bind(start);
    a.op(l.name, l.operands);
    a.op("test_atom");
    a.op("proceed");
    finish();
    bool y4 = std::string(l.title).find("4") != std::string::npos;
    Yv(1) = atom("one");
    Yv(4) = term("[x]");
    // Y1 holds an atom, Y4 a list: test_atom tells which was loaded.
    EXPECT_EQ(run(start), y4 ? -1 : 0);
  }
  // A new variable: one heap cell, unbound, in the accumulator.
  reset();
  Label start = listing({{"load_acc_new_variable"}, {"test_var"}});
  finish();
  uint32_t h = machine.H;
  ASSERT_EQ(run(start), 0);
  EXPECT_EQ(machine.H, h + 4);
  EXPECT_EQ(word(h), h);
}

}  // namespace
}  // namespace vr::test
