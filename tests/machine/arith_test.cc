// Inline arithmetic: each operation over the small-integer edges, box
// promotion and demotion, floats and mixed operands, and every error exit
// with the goal its report replay hands to the fallback procedure.
//
// A case is a run of arithmetic instructions over operands in A2 and A3
// whose result goes to A1. When the run takes an error exit, the replay's
// goal arrives at the fallback procedure (whose body returns to C at once)
// in A1 and the code in A4; goals are shown with the description functor
// written "$", unbound variables as "_", integer boxes as "N#" and floats
// always with a point.
#include "machine/arith.h"

#include <cmath>
#include <cstring>

#include "control/control_fixture.h"
#include "control/instruction_errors.h"
#include "support/test_machine.h"

namespace vr::test {
namespace {

// Joins the engine set up by ControlFixture with the assembler and runner of TestMachine. A test
// lays instructions in `a`, calls finish(), fills the argument registers and calls run(), then
// reads registers, the trail or the error cells. Label addresses are taken only after finish().
class MachineArith : public vr_test::ControlFixture, public TestMachine {
 protected:
  // The engine has to be set up before the machine starts on top of it; TearDown goes the opposite
  // way.
  void SetUp() override {
    vr_test::ControlFixture::SetUp();
    start();
    prepare();
  }
  void TearDown() override {
    // Both cells belong to the engine and not to the machine, so they are cleared by hand before
    // the engine is taken down.
    machine_cells().hook_frame_active = 0;
    engine_cells().register_block_ptr = 0;
    stop();
    vr_test::ControlFixture::TearDown();
  }
  // A fresh machine with the fallback procedure in place.
  void prepare() {
    // Lays a fallback procedure of four arguments whose only instruction returns to C, and enters
    // it in the pseudo word that error reports go through. The four registers are therefore still
    // as the report filled them when run() comes back. It adds code to `a`, so it has to run
    // before finish().
    engine_state() = ENGINE_RUNNING_CODE;
    engine_cells().register_block_ptr = 0;
    Label fallback = a.label();
    a.bind(fallback);
    a.op("c_export_done");
    pseudo_word(PSEUDO_BUILTIN_FALLBACK) = procedure(4, fallback);
    error_code = make_small_int(0);
  }
  // Needed before each new listing within a test. Terms built earlier are on the heap that reset()
  // starts anew, so operands have to be built after this call.
  void fresh() {
    reset();
    prepare();
  }

  // A float box built from a double (NaN and infinities included).
  TermCell float_box(double d) {
    // The box takes three words on the heap: the tag, then the eight bytes of the double from
    // offset 4. H moves on by 12 to cover them.
    Addr s = machine.H;
    word(s) = BOX_FLOAT;
    store_double(s + 4, d);
    machine.H += 12;
    return make_struct_ptr(s);
  }
  // An operand: text for the term parser, "nan" or "inf" for those floats,
  // "dbref" for a database-reference box, null for an unbound variable.
  TermCell operand(const char* text) {
    // Each call may build on the heap of the current machine, so it belongs after fresh(). A null
    // pointer stands for a fresh unbound heap variable, which is why table rows also use it for
    // operands their code does not read.
    if (!text) return heap_var();
    std::string s = text;
    if (s == "nan") return float_box(std::nan(""));
    if (s == "inf") return float_box(HUGE_VAL);
    if (s == "dbref") {
      Addr b = machine.H;
      word(b) = BOX_DBREF;
      word(b + 4) = 7;
      word(b + 8) = 0;
      machine.H += 12;
      return make_struct_ptr(b);
    }
    return term(s);
  }

  // Works down through nested descriptions: the arguments of a structure with the description
  // functor are shown by recursion, at word 1 up to the arity, since word 0 holds the functor.
  // Anything else, such as atoms, lists and integers, is left to show().
  std::string describe(TermCell t) {
    t = deref(t);
    if (is_ref(t)) return "_";
    if (is_struct_ptr(t)) {
      Addr s = struct_address(t);
      uint32_t f = word(s);
      if (f == BOX_FLOAT) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", load_double(s + 4));
        std::string out = buf;
        // A whole number such as 3 is printed as "3" and gets ".0", which keeps it apart from the
        // integer 3. The letters e, n and i leave "1e+20", "nan" and "inf" as they are, and "-0"
        // becomes "-0.0", so the sign of zero stays visible.
        if (out.find_first_of(".eni") == std::string::npos) out += ".0";
        return out;
      }
      if (functor_name(f) == atom_word(2)) {
        std::string out = "$(";
        for (unsigned k = 1; k <= functor_arity(f); ++k)
          out += (k > 1 ? "," : "") + describe(word(s + 4 * k));
        return out + ")";
      }
    }
    return show(t);
  }

  // Kept so that a test can check a report address as a distance from the start of the code it
  // ran.
  Addr last_start = 0;
  // Runs `code` (ending in proceed) with A2 and A3 set from text; returns
  // the exit status.
  int run_case(const std::vector<Line>& code, const char* a2, const char* a3) {
    // The order matters: the machine is reset, the code is laid and finished, and only then are
    // the operands built and the registers filled. The atom "unset" in A1 and A4 shows afterwards
    // whether the run stored a result or reached the fallback procedure.
    fresh();
    Label start = listing(code);
    finish();
    last_start = a.address(start);
    A(1) = atom("unset");
    A(2) = operand(a2);
    A(3) = operand(a3);
    A(4) = atom("unset");
    return run(start);
  }
};

// Runs of the shapes the compiler lays out, with A2 and A3 as operands and
// A1 as the destination of is/2.
std::vector<TestMachine::Line> binary(const char* op) {
  // The result goes to a new variable in A1, so the goal of an error report has "_" as its first
  // argument.
  return {{"arith_load_a2"}, {"arith_load2_a3"}, {op}, {"arith_result_new_a1"}};
}
std::vector<TestMachine::Line> unary(const char* op) {
  return {{"arith_load_a2"}, {op}, {"arith_result_new_a1"}};
}
// The second operand is part of the instruction. A report still shows it as an ordinary argument,
// just as if it had come from a register.
std::vector<TestMachine::Line> immediate(const char* op, int imm) {
  return {{"arith_load_a2"}, {op, {Imm(imm)}}, {"arith_result_new_a1"}};
}
// There is no result instruction: the comparison ends the expression by succeeding or failing. Its
// report is therefore the comparison goal itself, without the outer goal with code 30 that the
// other shapes produce.
std::vector<TestMachine::Line> compare(const char* op) {
  return {{"arith_load_a2"}, {"arith_load2_a3"}, {op}};
}

// The expected outcome: the value in A1, or the error code and the goal.
struct Expect {
  const char* title;
  std::vector<TestMachine::Line> code;
  const char* a2;
  const char* a3;
  // How to read a goal: in "$(_,$($(2147483647#,1,10)),30)" the outer structure is the goal, with
  // the unbound result first and its code 30 last. Inside, $(2147483647#,1,10) is the addition,
  // code 10, and the one-argument "$" around it marks it as the culprit. In
  // "$(_,$($(foo),1,10),30)" the mark is on the operand foo instead.
  const char* shown;  // A1 after success, or the goal after an error
  // In these tables 6 goes with an operand that is not a number, 7 with a float where an integer
  // is needed, 8 with a zero divisor and 9 with an integer overflow.
  int error = 0;      // error code, 0 for success
};

// Runs a table of cases, each on a fresh machine, so a row cannot see terms or registers left by
// the one before.
class MachineArithTable : public MachineArith {
 protected:
  void check(const std::vector<Expect>& cases) {
    for (const Expect& c : cases) {
      SCOPED_TRACE(c.title);
      // Rows with an error also expect status 0, since the fallback procedure returns normally.
      // The error is told apart by the code in A4.
      ASSERT_EQ(run_case(c.code, c.a2, c.a3), 0);
      if (c.error) {
        EXPECT_EQ(A(4), make_small_int(c.error));
        // A report passes the small integer 0 in the two registers between the goal and the code.
        EXPECT_EQ(A(2), make_small_int(0));
        EXPECT_EQ(A(3), make_small_int(0));
      } else {
        EXPECT_EQ(A(4), atom("unset"));  // the fallback procedure did not run
      }
      EXPECT_EQ(describe(A(1)), c.shown);
    }
  }
};

// Small integers run from -268435456 to 268435455; results outside that but within 32 bits are
// boxed, and beyond 32 bits is error 9. The products sit on that edge: 46341 * 46341 is
// 2147488281, just over 2147483647, while -65536 * 32768 is exactly -2147483648 and fits. One
// float operand turns the whole operation into a float one, where infinity is a value and not an
// error.
TEST_F(MachineArithTable, AdditionSubtractionAndMultiplication) {
  check({
      {"2 + 3", binary("arith_add"), "2", "3", "5"},
      {"268435455 + 1 is boxed", binary("arith_add"), "268435455", "1", "268435456#"},
      {"268435456 + -1 comes back to a small integer", binary("arith_add"), "268435456", "-1",
       "268435455"},
      {"-268435456 + -1 is boxed", binary("arith_add"), "-268435456", "-1", "-268435457#"},
      {"-268435457 + 1 is small", binary("arith_add"), "-268435457", "1", "-268435456"},
      {"2147483647 + 1 overflows", binary("arith_add"), "2147483647", "1",
       "$(_,$($(2147483647#,1,10)),30)", 9},
      {"-2147483648 + -1 overflows", binary("arith_add"), "-2147483648", "-1",
       "$(_,$($(-2147483648#,-1,10)),30)", 9},
      {"1000000000 + 1000000000 is a box", binary("arith_add"), "1000000000", "1000000000",
       "2000000000#"},
      {"-2147483648 - 1 overflows", binary("arith_sub"), "-2147483648", "1",
       "$(_,$($(-2147483648#,1,11)),30)", 9},
      {"0 - -2147483648 overflows", binary("arith_sub"), "0", "-2147483648",
       "$(_,$($(0,-2147483648#,11)),30)", 9},
      {"5 - 7", binary("arith_sub"), "5", "7", "-2"},
      {"65536 * 32768 overflows", binary("arith_mul"), "65536", "32768",
       "$(_,$($(65536,32768,12)),30)", 9},
      {"-65536 * 32768 is -2147483648", binary("arith_mul"), "-65536", "32768", "-2147483648#"},
      {"46341 * 46341 overflows", binary("arith_mul"), "46341", "46341",
       "$(_,$($(46341,46341,12)),30)", 9},
      {"-3 * 7", binary("arith_mul"), "-3", "7", "-21"},
      {"1 + 2.0 goes to float mode", binary("arith_add"), "1", "2.0", "3.0"},
      {"1.5 + 2 converts the second operand", binary("arith_add"), "1.5", "2", "3.5"},
      {"1.5 + 268435456 (a box) in float mode", binary("arith_add"), "1.5", "268435456",
       "268435457.5"},
      {"0.5 - 2.0", binary("arith_sub"), "0.5", "2.0", "-1.5"},
      {"1.5 * -2", binary("arith_mul"), "1.5", "-2", "-3.0"},
      {"1.0e308 * 10.0 is infinite, not an error", binary("arith_mul"), "1.0e308", "10.0", "inf"},
  });
}

// "/" gives a float even for two integers, so -2147483648 / -1 has no overflow, while "//" on the
// same pair does. "//" and mod round toward zero and agree with each other: -7 is -3 * 2 + -1, so
// mod takes the sign of the first operand. The remainder for -1 is 0 even where the quotient would
// not fit.
TEST_F(MachineArithTable, Division) {
  check({
      {"7 / 2 is a float", binary("arith_div"), "7", "2", "3.5"},
      {"7.0 / 2", binary("arith_div"), "7.0", "2", "3.5"},
      {"-2147483648 / -1 is a float, no overflow", binary("arith_div"), "-2147483648", "-1",
       "2147483648.0"},
      {"1 / 0", binary("arith_div"), "1", "0", "$(_,$($(1,0,13)),30)", 8},
      {"1.0 / 0", binary("arith_div"), "1.0", "0", "$(_,$($(1.0,0,13)),30)", 8},
      {"1.0 / 0.0", binary("arith_div"), "1.0", "0.0", "$(_,$($(1.0,0.0,13)),30)", 8},
      {"-0.0 / -0.0", binary("arith_div"), "-0.0", "-0.0", "$(_,$($(-0.0,-0.0,13)),30)", 8},
      // An unordered pair compares equal, so a NaN divisor is refused too.
      {"1.0 / NaN", binary("arith_div"), "1.0", "nan", "$(_,$($(1.0,nan,13)),30)", 8},
      {"NaN / 2.0 is a NaN", binary("arith_div"), "nan", "2.0", "nan"},
      {"-7 // 2 truncates", binary("arith_int_div"), "-7", "2", "-3"},
      {"7 // -2 truncates", binary("arith_int_div"), "7", "-2", "-3"},
      {"-2147483648 // -1 overflows", binary("arith_int_div"), "-2147483648", "-1",
       "$(_,$($(-2147483648#,-1,14)),30)", 9},
      {"-2147483647 // -1", binary("arith_int_div"), "-2147483647", "-1", "2147483647#"},
      {"-2147483648 // 2", binary("arith_int_div"), "-2147483648", "2", "-1073741824#"},
      {"1 // 0", binary("arith_int_div"), "1", "0", "$(_,$($(1,0,14)),30)", 8},
      {"2.5 // 1 is not an integer", binary("arith_int_div"), "2.5", "1", "$(_,$($(2.5,1,14)),30)",
       7},
      {"-7 mod 2", binary("arith_mod"), "-7", "2", "-1"},
      {"7 mod -2", binary("arith_mod"), "7", "-2", "1"},
      {"-2147483648 mod -1", binary("arith_mod"), "-2147483648", "-1", "0"},
      {"1 mod 0", binary("arith_mod"), "1", "0", "$(_,$($(1,0,15)),30)", 8},
      {"2.5 mod 2 is not an integer", binary("arith_mod"), "2.5", "2", "$(_,$($(2.5,2,15)),30)", 7},
  });
}

// With mixed operands the answer is a float even when the integer wins: max(1.0, 2) is 2.0. The
// rows with zeros of both signs pin down the tie rule, because the two compare equal and only the
// printed sign tells which one was kept. The bitwise operations work on 32 bits: -1 xor 268435455
// is 0xF0000000, which is -268435456 and still small.
TEST_F(MachineArithTable, MaxMinAndBitwise) {
  check({
      {"max(3, -4)", binary("arith_max"), "3", "-4", "3"},
      {"max(-4, 3)", binary("arith_max"), "-4", "3", "3"},
      {"min(-4, 3)", binary("arith_min"), "-4", "3", "-4"},
      {"max(1.0, 2)", binary("arith_max"), "1.0", "2", "2.0"},
      {"min(2.0, 1)", binary("arith_min"), "2.0", "1", "1.0"},
      {"max(0.0, -0.0) keeps the first", binary("arith_max"), "0.0", "-0.0", "0.0"},
      {"max(-0.0, 0.0) keeps the first", binary("arith_max"), "-0.0", "0.0", "-0.0"},
      {"min(-0.0, 0.0) keeps the first", binary("arith_min"), "-0.0", "0.0", "-0.0"},
      {"12 /\\ 10", binary("arith_and"), "12", "10", "8"},
      {"12 \\/ 10", binary("arith_or"), "12", "10", "14"},
      {"12 xor 10", binary("arith_xor"), "12", "10", "6"},
      {"-1 xor 268435455", binary("arith_xor"), "-1", "268435455", "-268435456"},
      {"1.0 /\\ 1", binary("arith_and"), "1.0", "1", "$(_,$($(1.0,1,20)),30)", 7},
      {"1 \\/ 1.0", binary("arith_or"), "1", "1.0", "$(_,$($(1,1.0,21)),30)", 7},
      {"1 xor 1.0", binary("arith_xor"), "1", "1.0", "$(_,$($(1,1.0,22)),30)", 7},
      {"\\ 5", unary("arith_not"), "5", nullptr, "-6"},
      {"\\ 5.0", unary("arith_not"), "5.0", nullptr, "$(_,$($(5.0,5)),30)", 7},
  });
}

// Only the low five bits of a register count matter: 33 acts as 1, and -1 acts as 31, so 256 >> -1
// is 0. The immediate forms differ for negative counts, where they shift the other way: shl_small
// -2 turns -16 into -4. Bits shifted out are lost without an error, and an immediate form is
// reported under the code of its register form, 19 for left and 18 for right.
TEST_F(MachineArithTable, Shifts) {
  check({
      {"1 << 33 counts modulo 32", binary("arith_shl"), "1", "33", "2"},
      {"1 << 28 is boxed", binary("arith_shl"), "1", "28", "268435456#"},
      {"1 << 31 wraps without overflow", binary("arith_shl"), "1", "31", "-2147483648#"},
      {"-8 >> 1 keeps the sign", binary("arith_shr"), "-8", "1", "-4"},
      {"-1 >> 31", binary("arith_shr"), "-1", "31", "-1"},
      {"256 >> -1 counts modulo 32", binary("arith_shr"), "256", "-1", "0"},
      {"1.0 << 1", binary("arith_shl"), "1.0", "1", "$(_,$($(1.0,1,19)),30)", 7},
      {"1 >> 1.0", binary("arith_shr"), "1", "1.0", "$(_,$($(1,1.0,18)),30)", 7},
      {"shl_small 3", immediate("arith_shl_small", 3), "5", nullptr, "40"},
      {"shl_small -2 shifts right", immediate("arith_shl_small", -2), "-16", nullptr, "-4"},
      {"shl_small 33 counts modulo 32", immediate("arith_shl_small", 33), "3", nullptr, "6"},
      {"shr_small 2", immediate("arith_shr_small", 2), "-16", nullptr, "-4"},
      {"shr_small -2 shifts left", immediate("arith_shr_small", -2), "3", nullptr, "12"},
      {"shl_small in float mode", immediate("arith_shl_small", 1), "1.5", nullptr,
       "$(_,$($(1.5,1,19)),30)", 7},
      {"shr_small in float mode", immediate("arith_shr_small", 1), "1.5", nullptr,
       "$(_,$($(1.5,1,18)),30)", 7},
  });
}

// The immediate forms must agree with the register forms in boxing, overflow, float mode and the
// shape of the report. The mask rows show the sign extension: -1 becomes 32 one bits and leaves
// -123456789 unchanged, where a zero-extended mask would have cleared its upper bits.
TEST_F(MachineArithTable, ImmediateOperations) {
  check({
      {"5 + 3", immediate("arith_add_small", 3), "5", nullptr, "8"},
      {"268435455 + 1 (immediate) is boxed", immediate("arith_add_small", 1), "268435455", nullptr,
       "268435456#"},
      {"2147483647 + 1 (immediate) overflows", immediate("arith_add_small", 1), "2147483647",
       nullptr, "$(_,$($(2147483647#,1,10)),30)", 9},
      {"1.5 + -1", immediate("arith_add_small", -1), "1.5", nullptr, "0.5"},
      {"5 - 3", immediate("arith_sub_small", 3), "5", nullptr, "2"},
      {"-2147483648 - 1 (immediate) overflows", immediate("arith_sub_small", 1), "-2147483648",
       nullptr, "$(_,$($(-2147483648#,1,11)),30)", 9},
      {"-2147483647 - 1 (immediate) is -2147483648", immediate("arith_sub_small", 1), "-2147483647",
       nullptr, "-2147483648#"},
      {"1.5 - 2", immediate("arith_sub_small", 2), "1.5", nullptr, "-0.5"},
      {"and_small sign-extends -1", immediate("arith_and_small", -1), "-123456789", nullptr,
       "-123456789"},
      {"and_small 255", immediate("arith_and_small", 255), "-1", nullptr, "255"},
      {"and_small in float mode", immediate("arith_and_small", 1), "1.5", nullptr,
       "$(_,$($(1.5,1,20)),30)", 7},
  });
}

// Conversion to an integer drops the fraction before the range matters, so -2147483648.9 still
// fits. What does not fit, and NaN, gives -2147483648 without an error, so that value alone does
// not show whether the conversion succeeded. The check for an integer has no code in its report:
// the goal holds the marked operand directly, as in $(_,$(3.0),30). In the swap rows A2 is 10 and
// A3 is 3, so the answer is 3 - 10.
TEST_F(MachineArithTable, UnaryOperations) {
  check({
      {"-(5)", unary("arith_neg"), "5", nullptr, "-5"},
      {"-(-268435456) is boxed", unary("arith_neg"), "-268435456", nullptr, "268435456#"},
      {"-(-2147483648) overflows", unary("arith_neg"), "-2147483648", nullptr,
       "$(_,$($(-2147483648#,4)),30)", 9},
      {"-(1.5)", unary("arith_neg"), "1.5", nullptr, "-1.5"},
      {"abs(-5)", unary("arith_abs"), "-5", nullptr, "5"},
      {"abs(7)", unary("arith_abs"), "7", nullptr, "7"},
      {"abs(-2147483648) overflows", unary("arith_abs"), "-2147483648", nullptr,
       "$(_,$($(-2147483648#,6)),30)", 9},
      {"abs(-1.5)", unary("arith_abs"), "-1.5", nullptr, "1.5"},
      {"abs(-0.0) stays", unary("arith_abs"), "-0.0", nullptr, "-0.0"},
      {"float(3)", unary("float"), "3", nullptr, "3.0"},
      {"float(2.5)", unary("float"), "2.5", nullptr, "2.5"},
      {"integer(7) does nothing", unary("arith_integer"), "7", nullptr, "7"},
      {"integer(2.7) truncates", unary("arith_integer"), "2.7", nullptr, "2"},
      {"truncate(-2.7) truncates", unary("arith_truncate"), "-2.7", nullptr, "-2"},
      {"integer(1.0e10) gives the invalid-integer value", unary("arith_integer"), "1.0e10", nullptr,
       "-2147483648#"},
      {"truncate(-2147483648.9) fits", unary("arith_truncate"), "-2147483648.9", nullptr,
       "-2147483648#"},
      {"truncate(2147483647.9) fits", unary("arith_truncate"), "2147483647.9", nullptr,
       "2147483647#"},
      {"truncate(2147483648.0) does not", unary("arith_truncate"), "2147483648.0", nullptr,
       "-2147483648#"},
      {"truncate(NaN)", unary("arith_truncate"), "nan", nullptr, "-2147483648#"},
      {"integer(268435456.5) is boxed", unary("arith_integer"), "268435456.5", nullptr,
       "268435456#"},
      {"require_integer on an integer", unary("arith_require_integer"), "3", nullptr, "3"},
      {"require_integer on a float", unary("arith_require_integer"), "3.0", nullptr,
       "$(_,$(3.0),30)", 7},
      {"float then integer: back in integer mode",
       {{"arith_load_a2"}, {"float"}, {"arith_integer"}, {"arith_not"}, {"arith_result_new_a1"}},
       "4",
       nullptr,
       "-5"},
      {"swap: A3 - A2",
       {{"arith_load_a2"},
        {"arith_load2_a3"},
        {"arith_swap"},
        {"arith_sub"},
        {"arith_result_new_a1"}},
       "10",
       "3",
       "-7"},
      {"swap in float mode",
       {{"arith_load_a2"},
        {"arith_load2_a3"},
        {"arith_swap"},
        {"arith_sub"},
        {"arith_result_new_a1"}},
       "10.0",
       "3",
       "-7.0"},
  });
}

// Operands that are not numbers, for both operand positions and in both
// modes, and the mark on the culprit term.
TEST_F(MachineArithTable, OperandErrors) {
  // The mark sits on the operand at fault, not on the operation: foo + 1 gives $($(foo),1,10) and
  // 1 + foo gives $(1,$(foo),10). The rows that start with 1.5 take the second load in float mode,
  // and must report the first operand as the float it was. The loads of a new variable read no
  // register; their operand is unbound by definition, so they end in the same report.
  check({
      {"foo + 1", binary("arith_add"), "foo", "1", "$(_,$($(foo),1,10),30)", 6},
      {"_ + 1", binary("arith_add"), nullptr, "1", "$(_,$($(_),1,10),30)", 6},
      {"[a] + 1", binary("arith_add"), "[a]", "1", "$(_,$($([a]),1,10),30)", 6},
      {"1 + foo", binary("arith_add"), "1", "foo", "$(_,$(1,$(foo),10),30)", 6},
      {"1 + _", binary("arith_add"), "1", nullptr, "$(_,$(1,$(_),10),30)", 6},
      {"1.5 + foo (float-mode load)", binary("arith_add"), "1.5", "foo", "$(_,$(1.5,$(foo),10),30)",
       6},
      {"1.5 + [] (float-mode load)", binary("arith_add"), "1.5", "[]", "$(_,$(1.5,$([]),10),30)",
       6},
      {"boxes in the description are the operands themselves", binary("arith_mul"), "500000000",
       "foo", "$(_,$(500000000#,$(foo),12),30)", 6},
      {"a new variable as the first operand",
       {{"arith_load_new_variable"}, {"arith_load2_a3"}, {"arith_add"}, {"arith_result_new_a1"}},
       nullptr,
       "1",
       "$(_,$($(_),1,10),30)",
       6},
      {"a new variable as the second operand",
       {{"arith_load_a2"}, {"arith_load2_new_variable"}, {"arith_add"}, {"arith_result_new_a1"}},
       "1",
       nullptr,
       "$(_,$(1,$(_),10),30)",
       6},
  });
}

// Every operation's report form, reached by an operand that is not a number
// ahead of it: the description names the operation by its code.
TEST_F(MachineArithTable, EveryOperationHasItsReportForm) {
  // The failing operand is the first one loaded, so the operation itself has not run when the
  // error is found. Its code in the description therefore has to come from the replay going on
  // over the rest of the expression.
  struct Op {
    const char* name;
    int code;
  };
  const Op binaries[] = {{"arith_add", 10}, {"arith_sub", 11},     {"arith_mul", 12},
                         {"arith_div", 13}, {"arith_int_div", 14}, {"arith_mod", 15},
                         {"arith_max", 16}, {"arith_min", 17},     {"arith_shr", 18},
                         {"arith_shl", 19}, {"arith_and", 20},     {"arith_or", 21},
                         {"arith_xor", 22}};
  const Op unaries[] = {{"float", 1},     {"arith_integer", 2}, {"arith_truncate", 3},
                        {"arith_neg", 4}, {"arith_not", 5},     {"arith_abs", 6}};
  // These repeat the codes of the two-operand forms, so a report does not tell whether the second
  // operand was an immediate.
  const Op immediates[] = {{"arith_add_small", 10},
                           {"arith_sub_small", 11},
                           {"arith_and_small", 20},
                           {"arith_shl_small", 19},
                           {"arith_shr_small", 18}};
  std::vector<Expect> cases;
  std::vector<std::string> texts;
  // The cases keep pointers into these strings. Growing the vector could move the strings and
  // leave the pointers dangling, so room is reserved up front: 13 binary, 6 unary and 5 immediate
  // forms need 24 of the 64 places. Raise the number if the lists ever outgrow it.
  texts.reserve(64);
  for (const Op& o : binaries)
    cases.push_back({o.name, binary(o.name), "x", "2",
                     texts.emplace_back("$(_,$($(x),2," + std::to_string(o.code) + "),30)").c_str(),
                     6});
  for (const Op& o : unaries)
    cases.push_back({o.name, unary(o.name), "x", nullptr,
                     texts.emplace_back("$(_,$($(x)," + std::to_string(o.code) + "),30)").c_str(),
                     6});
  // The negative immediate also checks that its sign survives into the description.
  for (const Op& o : immediates)
    cases.push_back(
        {o.name, immediate(o.name, -3), "x", nullptr,
         texts.emplace_back("$(_,$($(x),-3," + std::to_string(o.code) + "),30)").c_str(), 6});
  check(cases);
}

// Operands that come from the code rather than from registers, in integer mode, in float mode and
// in reports. 0x7FFFFFFF + -2 is 2147483645 and needs a box; 0x40000000 twice is 2147483648, one
// too many for 32 bits. In the report the constants appear as the numbers they stand for, boxed
// where needed.
TEST_F(MachineArithTable, ConstantOperandsAndTheirReports) {
  check({
      {"small immediates",
       {{"arith_load_small", {Imm(-7)}},
        {"arith_load2_small", {Imm(3)}},
        {"arith_mul"},
        {"arith_result_new_a1"}},
       nullptr,
       nullptr,
       "-21"},
      {"32-bit constants",
       {{"arith_load_constant", {Operand::u32(0x7FFFFFFF)}},
        {"arith_load2_constant", {Operand::u32(uint32_t(-2))}},
        {"arith_add"},
        {"arith_result_new_a1"}},
       nullptr,
       nullptr,
       "2147483645#"},
      {"a constant in float mode",
       {{"arith_load_a2"},
        {"arith_load2_constant", {Operand::u32(uint32_t(-2))}},
        {"arith_mul"},
        {"arith_result_new_a1"}},
       "1.5",
       nullptr,
       "-3.0"},
      {"a small immediate in float mode",
       {{"arith_load_a2"}, {"arith_load2_small", {Imm(2)}}, {"arith_div"}, {"arith_result_new_a1"}},
       "1.0",
       nullptr,
       "0.5"},
      {"the constants in a report",
       {{"arith_load_constant", {Operand::u32(0x40000000)}},
        {"arith_load2_constant", {Operand::u32(0x40000000)}},
        {"arith_add"},
        {"arith_result_new_a1"}},
       nullptr,
       nullptr,
       "$(_,$($(1073741824#,1073741824#,10)),30)",
       9},
      {"immediates in a report",
       {{"arith_load_small", {Imm(1)}},
        {"arith_load2_small", {Imm(0)}},
        {"arith_int_div"},
        {"arith_result_new_a1"}},
       nullptr,
       nullptr,
       "$(_,$($(1,0,14)),30)",
       8},
  });
}

// The constant is a float box laid among the code, used as either operand. When it comes second
// after an integer, the first operand has to be converted afterwards: 1 + 2.5 is 3.5. The two
// error rows check that the description shows the constant's value.
TEST_F(MachineArith, FloatConstantsInCode) {
  struct FloatCase {
    const char* title;
    bool first;  // the constant is the first operand, else the second
    const char* other;
    const char* op;
    const char* shown;
    int error;
  };
  const FloatCase cases[] = {
      {"2.5 + 1", true, "1", "arith_add", "3.5", 0},
      {"1 + 2.5: the first operand is converted", false, "1", "arith_add", "3.5", 0},
      {"1.5 + 2.5: float mode already", false, "1.5", "arith_add", "4.0", 0},
      {"2.5 // 1: not an integer, with the constant copied", true, "1", "arith_int_div",
       "$(_,$($(2.5,1,14)),30)", 7},
      {"foo - 2.5: the float constant is copied into the description", false, "foo", "arith_sub",
       "$(_,$($(foo),2.5,11),30)", 6},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.title);
    fresh();
    // The box is laid with an empty payload. Its address is known only after finish(), so the
    // double is stored there later, before the run.
    Label k = a.box({BOX_FLOAT, 0, 0});
    Label start = a.label();
    a.bind(start);
    // The constant and the register operand swap places, so the register form used is the second
    // load of A2 here and the first load of A2 below.
    if (c.first) {
      a.op("arith_load_boxed", {Operand::box(k)});
      a.op("arith_load2_a2");
    } else {
      a.op("arith_load_a2");
      a.op("arith_load2_boxed", {Operand::box(k)});
    }
    a.op(c.op);
    a.op("arith_result_new_a1");
    a.op("proceed");
    finish();
    store_double(a.address(k) + 4, 2.5);
    A(2) = operand(c.other);
    A(4) = atom("unset");
    ASSERT_EQ(run(start), 0);
    EXPECT_EQ(describe(A(1)), c.shown);
    EXPECT_EQ(A(4), c.error ? make_small_int(c.error) : atom("unset"));
  }
}

// ---- comparisons ----------------------------------------------------------------

// For each relation its fail form, then its branch form (which sets A1 to
// true or false): A2 compared with A3, or with zero.
std::vector<Label> comparison_listings(TestMachine& m, const char* const relations[6],
                                       const char* suffix, bool two_operands) {
  // The starts come back in pairs, so entry k belongs to relation k / 2 and is the branch form
  // when k is odd; the callers rely on this. The instruction name is put together from its parts:
  // "lt" with "_zero" and a branch becomes arith_lt_zero_else. All twelve listings go into one
  // machine, so finish() must come after the call.
  std::vector<Label> starts;
  for (size_t r = 0; r < 6; ++r) {
    for (bool branch : {false, true}) {
      std::string name = std::string("arith_") + relations[r] + suffix + (branch ? "_else" : "");
      Label start = m.a.label(), otherwise = m.a.label();
      m.a.bind(start);
      m.a.op("arith_load_a2");
      if (two_operands) m.a.op("arith_load2_a3");
      if (branch) {
        // The jump is taken when the relation does not hold; otherwise control falls through to
        // the code that sets A1 to true.
        m.a.op(name, {Operand::to(otherwise)});
        m.a.op("put_constant_a1", {C(m.atom("true"))});
        m.a.op("proceed");
        m.a.bind(otherwise);
        m.a.op("put_constant_a1", {C(m.atom("false"))});
        m.a.op("proceed");
      } else {
        m.a.op(name);
        m.a.op("proceed");
      }
      starts.push_back(start);
    }
  }
  return starts;
}

// Each pair runs through the fail form and the branch form of all six relations, so the two forms
// must agree with the same expected column.
TEST_F(MachineArith, Comparisons) {
  struct Pair {
    const char* a;
    const char* b;
    // One digit for each relation, in the order of `relations`. For 1 and 2, "011001" says that
    // ne, lt and le hold. Neighbours are opposites, eq with ne, lt with ge and gt with le, so
    // exactly one digit of each such pair is 1, for NaN as well.
    const char* holds;  // eq ne lt ge gt le
  };
  const char* const relations[] = {"eq", "ne", "lt", "ge", "gt", "le"};
  const Pair pairs[] = {
      {"1", "2", "011001"},
      {"2", "2", "100101"},
      {"3", "2", "010110"},
      {"-2147483648", "2147483647", "011001"},
      {"268435456", "268435455", "010110"},
      {"1.5", "1", "010110"},  // mixed: decided in float mode
      {"1", "1.0", "100101"},
      {"-0.0", "0.0", "100101"},
      {"1.0", "inf", "011001"},
      // A NaN counts as below and equal: =, <, =< hold, the others do not.
      {"nan", "nan", "101001"},
      {"nan", "1.0", "101001"},
      {"1", "nan", "101001"},
  };
  for (const Pair& p : pairs) {
    fresh();
    std::vector<Label> starts = comparison_listings(*this, relations, "", true);
    finish();
    // The operands are built once for the twelve runs; the registers are filled again before each
    // run, because a run may leave other values in them.
    TermCell left = operand(p.a), right = operand(p.b);
    for (size_t k = 0; k < starts.size(); ++k) {
      size_t r = k / 2;
      bool branch = k % 2;
      SCOPED_TRACE(std::string(p.a) + " " + relations[r] + (branch ? "_else " : " ") + p.b);
      bool holds = p.holds[r] == '1';
      A(1) = atom("unset");
      A(2) = left;
      A(3) = right;
      int status = run(starts[k]);
      if (branch) {
        ASSERT_EQ(status, 0);
        EXPECT_EQ(A(1), atom(holds ? "true" : "false"));
      } else {
        // The fail form has no other way to answer, so a relation that does not hold shows as a
        // failed run, status -1.
        EXPECT_EQ(status, holds ? 0 : -1);
      }
    }
  }
}

// The same scheme with the zero built into the instruction, so only A2 is loaded. The NaN row
// differs from the one for two operands: there lt and le hold, here ge and gt do. The two families
// therefore cannot be exchanged when the operand may be a NaN.
TEST_F(MachineArith, ComparisonsWithZero) {
  const char* const relations[] = {"eq", "ne", "lt", "ge", "gt", "le"};
  struct Value {
    const char* v;
    const char* holds;  // eq ne lt ge gt le, against 0
  };
  const Value values[] = {
      {"-1", "011001"},
      {"0", "100101"},
      {"1", "010110"},
      {"-2147483648", "011001"},
      {"-0.5", "011001"},
      {"-0.0", "100101"},
      {"0.5", "010110"},
      // Against zero the facts are 0.0 below F1 and 0.0 equal to F1: with a
      // NaN =, >= and > hold and the others do not.
      {"nan", "100110"},
  };
  for (const Value& v : values) {
    fresh();
    std::vector<Label> starts = comparison_listings(*this, relations, "_zero", false);
    finish();
    TermCell value = operand(v.v);
    for (size_t k = 0; k < starts.size(); ++k) {
      size_t r = k / 2;
      bool branch = k % 2;
      SCOPED_TRACE(std::string(v.v) + " " + relations[r] + "_zero" + (branch ? "_else" : ""));
      bool holds = v.holds[r] == '1';
      A(1) = atom("unset");
      A(2) = value;
      int status = run(starts[k]);
      if (branch) {
        ASSERT_EQ(status, 0);
        EXPECT_EQ(A(1), atom(holds ? "true" : "false"));
      } else {
        EXPECT_EQ(status, holds ? 0 : -1);
      }
    }
  }
}

// The codes 31 to 36 stand for eq, ne, lt, ge, gt and le. The forms against zero show the 0 as
// their second argument, so they look like the two-operand ones. The branch form fails in its
// operand before its target matters, so a placeholder distance will do. In the last row the
// overflow lies in the addition, and the mark stays on that inner expression while the comparison
// forms the goal around it.
TEST_F(MachineArithTable, ComparisonReportsAreTheirOwnGoals) {
  check({
      {"foo < 1", compare("arith_lt"), "foo", "1", "$($(foo),1,33)", 6},
      {"1 =:= _", compare("arith_eq"), "1", nullptr, "$(1,$(_),31)", 6},
      {"1.5 >= foo", compare("arith_ge"), "1.5", "foo", "$(1.5,$(foo),34)", 6},
      {"x =\\= 0", {{"arith_load_a2"}, {"arith_ne_zero"}}, "x", nullptr, "$($(x),0,32)", 6},
      {"x > 0", {{"arith_load_a2"}, {"arith_gt_zero"}}, "x", nullptr, "$($(x),0,35)", 6},
      {"x =< 0",
       {{"arith_load_a2"}, {"arith_le_zero_else", {Imm(2)}}},
       "x",
       nullptr,
       "$($(x),0,36)",
       6},
      {"2147483647 + 1 > 0",
       {{"arith_load_a2"}, {"arith_add_small", {Imm(1)}}, {"arith_gt_zero"}},
       "2147483647",
       nullptr,
       "$($($(2147483647#,1,10)),0,35)",
       9},
  });
}

// ---- results --------------------------------------------------------------------

TEST_F(MachineArith, ResultsIntoRegistersAndPermanentVariables) {
  // One row per place a result can go: an argument register, an X register or a permanent
  // variable.
  struct ResultCase {
    const char* title;
    std::vector<Line> code;
    const char* value;  // A2
    const char* shown;
    // A function and not a value, because the place has to be read after the run; the environment
    // and registers of the fresh machine do not exist yet when the table is built.
    std::function<uint32_t()> where;
    // True leaves the environment older than the newest choice point, the situation in which a
    // store into it may have to be undone on backtracking.
    bool e_below_b;
    uint32_t trail_entries;
  };
  const ResultCase cases[] = {
      {"arith_result_x stores an intermediate value",
       {{"arith_load_a2"}, {"arith_result_x", {X(7)}}},
       "5",
       "5",
       [&] { return A(7); },
       true,
       0},
      {"arith_result_new_x",
       {{"arith_load_a2"}, {"arith_result_new_x", {X(6)}}},
       "268435456",
       "268435456#",
       [&] { return A(6); },
       true,
       0},
      {"arith_result_a4 of a float",
       {{"arith_load_a2"}, {"arith_result_a4"}},
       "2.5",
       "2.5",
       [&] { return A(4); },
       true,
       0},
      {"a small result in Y1 is not trailed",
       {{"arith_load_a2"}, {"arith_result_new_y1"}},
       "5",
       "5",
       [&] { return Yv(1); },
       true,
       0},
      {"a boxed result in Y1 of an older environment is trailed",
       {{"arith_load_a2"}, {"arith_result_new_y1"}},
       "268435456",
       "268435456#",
       [&] { return Yv(1); },
       true,
       1},
      {"a boxed result in Y3 of a newer environment is not",
       {{"arith_load_a2"}, {"arith_result_new_y3"}},
       "268435456",
       "268435456#",
       [&] { return Yv(3); },
       false,
       0},
      {"a float in Y (offset 32) of an older environment is trailed",
       {{"arith_load_a2"}, {"arith_result_new_y", {Y(6)}}},
       "0.25",
       "0.25",
       [&] { return Yv(6); },
       true,
       1},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.title);
    fresh();
    Label start = listing(c.code);
    finish();
    A(2) = operand(c.value);
    // Moves the choice point register to the environment's own address, so the environment no
    // longer counts as older and the store needs no trail entry.
    if (!c.e_below_b) reg(frame::B) = reg(frame::E);
    // Confirms the starting position the "older environment" rows depend on; bottom_b is the
    // fixture's value and is not changed by the line above.
    ASSERT_LT(reg(frame::E), bottom_b);
    ASSERT_EQ(run(start), 0);
    EXPECT_EQ(describe(c.where()), c.shown);
    // For an older environment, the box and the float each add one entry, while the small integer
    // adds none. The same box stored in the newer environment adds none either.
    EXPECT_EQ(trail_entries(), c.trail_entries);
  }
}

// An evaluated value meets a term that already exists, or is only tested. Types are not mixed: 5
// does not unify with 5.0, nor 3.0 with 3. Boxes are compared by value, so the box made by
// 268435455 + 1 unifies with a separate box for 268435456. A discarded expression succeeds
// whatever its value.
TEST_F(MachineArith, UnificationsAndEqualityTests) {
  struct UnifyCase {
    const char* title;
    std::vector<Line> code;
    const char* value;   // A2, the expression's value
    const char* target;  // A1 before (null: unbound)
    int status;
    // Null where there is nothing to check: after a failure, or when the instruction leaves A1
    // alone.
    const char* after;  // A1 after success
  };
  const UnifyCase cases[] = {
      {"5 against 5", {{"arith_load_a2"}, {"arith_unify_a1"}}, "5", "5", 0, "5"},
      {"5 against 6", {{"arith_load_a2"}, {"arith_unify_a1"}}, "5", "6", -1, nullptr},
      {"5 against an unbound variable",
       {{"arith_load_a2"}, {"arith_unify_a1"}},
       "5",
       nullptr,
       0,
       "5"},
      {"a box against an equal box",
       {{"arith_load_a2"}, {"arith_add_small", {Imm(1)}}, {"arith_unify_a1"}},
       "268435455",
       "268435456",
       0,
       "268435456#"},
      {"a box against an unbound variable",
       {{"arith_load_a2"}, {"arith_add_small", {Imm(1)}}, {"arith_unify_a1"}},
       "268435455",
       nullptr,
       0,
       "268435456#"},
      {"a box against a small integer",
       {{"arith_load_a2"}, {"arith_unify_a1"}},
       "268435456",
       "5",
       -1,
       nullptr},
      {"5 against 5.0", {{"arith_load_a2"}, {"arith_unify_a1"}}, "5", "5.0", -1, nullptr},
      {"3.5 against 3.5", {{"arith_load_a2"}, {"arith_unify_a1"}}, "3.5", "3.5", 0, "3.5"},
      {"3.0 against 3", {{"arith_load_a2"}, {"arith_unify_a1"}}, "3.0", "3", -1, nullptr},
      {"a float against an unbound variable",
       {{"arith_load_a2"}, {"float"}, {"arith_unify_a1"}},
       "3",
       nullptr,
       0,
       "3.0"},
      {"discard an integer", {{"arith_load_a2"}, {"arith_discard"}}, "3", nullptr, 0, nullptr},
      {"discard a float", {{"arith_load_a2"}, {"arith_discard"}}, "3.0", nullptr, 0, nullptr},
      {"eq_small 3 after 3",
       {{"arith_load_a2"}, {"arith_eq_small", {Imm(3)}}},
       "3",
       nullptr,
       0,
       nullptr},
      {"eq_small 3 after 4",
       {{"arith_load_a2"}, {"arith_eq_small", {Imm(3)}}},
       "4",
       nullptr,
       -1,
       nullptr},
      {"eq_small 3 after 3.0 fails",
       {{"arith_load_a2"}, {"arith_eq_small", {Imm(3)}}},
       "3.0",
       nullptr,
       -1,
       nullptr},
      {"eq_constant after an equal box",
       {{"arith_load_a2"}, {"arith_eq_constant", {Operand::u32(0x40000000)}}},
       "1073741824",
       nullptr,
       0,
       nullptr},
      {"eq_constant -1",
       {{"arith_load_a2"}, {"arith_eq_constant", {Operand::u32(0xFFFFFFFF)}}},
       "-1",
       nullptr,
       0,
       nullptr},
      {"eq_constant after a float fails",
       {{"arith_load_a2"}, {"arith_eq_constant", {Operand::u32(2)}}},
       "2.0",
       nullptr,
       -1,
       nullptr},
  };
  for (const UnifyCase& c : cases) {
    SCOPED_TRACE(c.title);
    fresh();
    Label start = listing(c.code);
    finish();
    A(2) = operand(c.value);
    A(1) = operand(c.target);
    ASSERT_EQ(run(start), c.status);
    if (c.after) {
      EXPECT_EQ(describe(A(1)), c.after);
    }
  }
}

// The box keeps its zero payload, which is already the double 0.0, so no value has to be stored
// after finish(). The constant is compared as a number and not by its bits, which differ between
// 0.0 and -0.0.
TEST_F(MachineArith, EqualityWithAFloatConstant) {
  struct FloatEq {
    const char* value;
    int status;
  };
  // The constant is 0.0: an integer never equals it; a float equals it by
  // value (so -0.0 does), a NaN never.
  const FloatEq cases[] = {{"0.0", 0}, {"-0.0", 0}, {"0", -1}, {"0.5", -1}, {"nan", -1}};
  for (const FloatEq& c : cases) {
    SCOPED_TRACE(c.value);
    fresh();
    Label k = a.box({BOX_FLOAT, 0, 0});
    Label start = listing({{"arith_load_a2"}, {"arith_eq_float_constant", {Operand::box(k)}}});
    finish();
    A(2) = operand(c.value);
    EXPECT_EQ(run(start), c.status);
  }
}

TEST_F(MachineArith, AResultOfAReplayedRunIsTheIsGoal) {
  // X is Y + 1 with the result going to an existing register (unify): the
  // goal's first argument is the register's term.
  ASSERT_EQ(
      run_case({{"arith_load_a2"}, {"arith_add_small", {Imm(1)}}, {"arith_unify_a3"}}, "y", "z"),
      0);
  // Because the result is unified with an existing term, z stands where the runs with a new
  // variable show "_".
  EXPECT_EQ(describe(A(1)), "$(z,$($(y),1,10),30)");
  EXPECT_EQ(A(4), make_small_int(6));
  // The error arose at the first operand, yet the report address has passed on to the result
  // instruction: the replay has to read that far to learn the goal's first argument.
  EXPECT_EQ(report_p, last_start + 8);  // just after the opcode of arith_unify_a3
  // An intermediate result in a register passes the expression on.
  ASSERT_EQ(run_case({{"arith_load_a2"},
                      {"arith_neg"},
                      {"arith_result_x", {X(9)}},
                      {"arith_load_x", {X(9)}},
                      {"arith_load2_a3"},
                      {"arith_mul"},
                      {"arith_result_new_a1"}},
                     "q", "2"),
            0);
  // The intermediate result carries the negation's description in X9 to the
  // next load, and the multiplication is described on it.
  EXPECT_EQ(describe(A(1)), "$(_,$($($(q),4),2,12),30)");
}

// The replay runs only from the load of the stopped expression itself. An
// operation reached without one (damaged code) finds in error_culprit what
// something else left there: the culprit of an argument error, or the load
// of an earlier expression with other instructions between. Neither is run:
// the fallback procedure gets the code without a goal.
TEST_F(MachineArith, AnOperationWithoutItsOwnLoadReportsWithoutAGoal) {
  // Both listings fail at the load of foo as a second operand, with no first load in the same
  // expression.
  struct Case {
    const char* title;
    std::vector<Line> code;
    bool stale_culprit;  // error_culprit holds an argument error's culprit
  };
  const std::vector<Case> cases = {
      {"a culprit cell", {{"arith_load2_a3"}, {"arith_add"}, {"arith_result_new_a1"}}, true},
      {"an earlier expression's load",
       {{"arith_load_small", {Imm(1)}},
        {"arith_result_new_a4"},
        {"put_variable_a1"},
        {"arith_load2_a3"},
        {"arith_add"},
        {"arith_result_new_a1"}},
       false},
  };
  // The atom foo in A3 sets off the error. A2 holds a valid number that the listings do not load.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fresh();
    Label start = listing(c.code);
    finish();
    A(2) = operand("1");
    A(3) = operand("foo");
    A(4) = atom("unset");
    error_culprit = c.stale_culprit ? make_small_int(2) : 0;
    ASSERT_EQ(run(start), 0);
    // The code still arrives in A4, but A1 holds the small integer 0 where a goal would be. A
    // fallback procedure has to be prepared for that form.
    EXPECT_EQ(A(4), make_small_int(6));
    EXPECT_EQ(A(1), make_small_int(0));
    EXPECT_EQ(A(2), make_small_int(0));
    EXPECT_EQ(A(3), make_small_int(0));
  }
}

// A description lives on the heap and may outlast the environment, so it must not point into the
// local stack. The replay makes a new heap variable, binds Y1 to it and uses the heap variable in
// the description.
TEST_F(MachineArith, TheReplayGlobalisesALocalVariable) {
  fresh();
  Label start =
      listing({{"arith_load_y1"}, {"arith_add_small", {Imm(1)}}, {"arith_result_new_a1"}});
  finish();
  Addr y1 = reg(frame::E) + y_offset(1);
  // A cell that holds its own address is an unbound variable.
  word(y1) = y1;  // unbound, on the local stack
  // Saved before the run, to measure how far the trail has grown.
  uint32_t tr = reg(frame::TR);
  ASSERT_EQ(run(start), 0);
  EXPECT_EQ(describe(A(1)), "$(_,$($(_),1,10),30)");
  // Y1 is bound to the heap variable the description holds, and trailed.
  TermCell described =
      word(struct_address(word(struct_address(word(struct_address(A(1)) + 8)) + 4)) + 4);
  // The path to `described` follows the goal $(_,$($(_),1,10),30): offset 8 is the goal's second
  // argument, offset 4 in that is the marked operand, and offset 4 in the mark is the variable.
  // Lying below H shows that it is a heap cell.
  EXPECT_LT(described, machine.H);
  EXPECT_EQ(word(y1), described);
  // The trail grows downward, so the newest entry is at TR itself. One entry of four bytes was
  // added, and it names Y1, so backtracking can make the variable unbound again.
  EXPECT_EQ(word(reg(frame::TR)), y1);
  EXPECT_EQ(tr - reg(frame::TR), 4u);
}

// ---- what the fast path cannot finish here --------------------------------------

TEST_F(MachineArith, OperandConversionKinds) {
  // Calls the conversion functions directly, without laying or running code, and checks what they
  // return and what they leave in the shared float accumulators.
  struct Kind {
    const char* text;
    OperandKind kind;
    int32_t value;
  };
  // The two refusals are kept apart: atoms, the empty list, lists and unbound variables are not
  // numbers, while a structure such as f(1) and a database reference are not evaluable.
  const Kind kinds[] = {
      {"5", OPERAND_INTEGER, 5},          {"-268435457", OPERAND_INTEGER, -268435457},
      {"2.5", OPERAND_FLOAT, 0},          {"foo", OPERAND_NOT_A_NUMBER, 0},
      {"[]", OPERAND_NOT_A_NUMBER, 0},    {"[1]", OPERAND_NOT_A_NUMBER, 0},
      {nullptr, OPERAND_NOT_A_NUMBER, 0}, {"f(1)", OPERAND_NOT_EVALUABLE, 0},
      {"dbref", OPERAND_NOT_EVALUABLE, 0}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.text ? k.text : "unbound");
    TermCell t = operand(k.text);
    ArithOperand o = convert_first_operand(t);
    EXPECT_EQ(o.kind, k.kind);
    if (k.kind == OPERAND_INTEGER) {
      EXPECT_EQ(o.value, k.value);
    }
    if (k.kind == OPERAND_FLOAT) {
      // A float comes back through F1 and not through the returned value, so `value` is checked
      // for integers only.
      EXPECT_EQ(float_acc.f1, 2.5);
    }
  }
  // A float second operand converts the first into F1.
  ArithOperand o = convert_second_operand(operand("0.5"), -3);
  // The integer -3 is the first operand's value. Finding 0.5 as the second moves the expression to
  // float mode, so F1 becomes -3.0 and F2 takes 0.5.
  EXPECT_EQ(o.kind, OPERAND_FLOAT);
  EXPECT_EQ(float_acc.f1, -3.0);
  EXPECT_EQ(float_acc.f2, 0.5);
  o = convert_float_operand(operand("268435456"));
  EXPECT_EQ(o.kind, OPERAND_FLOAT);
  // In float mode a boxed integer is converted as well; 268435456 has an exact double, so equality
  // can be tested.
  EXPECT_EQ(float_acc.f2, 268435456.0);
}

}  // namespace
}  // namespace vr::test
