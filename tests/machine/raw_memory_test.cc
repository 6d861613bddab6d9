// Raw memory and atom instructions: widths, sign extension, the atom-word
// checks, atom operands and results, and the bounds that keep Prolog code
// inside the arena and out of its first 64 KB.
#include <cstring>

#include "machine/arith.h"
#include "machine/term_fixture.h"

namespace vr::test {
namespace {

class RawMemory : public TermMachine {
 protected:
  Addr cell_ = 0;
  Addr cell() { return cell_ ? cell_ : (cell_ = (a.here() + 0x8000) & ~7u); }
  int run_code(const std::vector<Line>& code, uint32_t address, uint32_t value = 0) {
    fresh();
    cell_ = 0;
    Label start = listing(code);
    finish();
    machine.acc = address;
    machine.acc2 = value;
    h0 = machine.H;
    return run(start);
  }
};

TEST_F(RawMemory, Loads) {
  struct Case {
    const char* instruction;
    std::vector<uint8_t> bytes;
    int32_t value;
  };
  const Case cases[] = {
      {"load_byte", {0xFF}, 255},
      {"load_signed_byte", {0xFF}, -1},
      {"load_code", {0x00, 0x80}, 0x8000},
      {"load_signed_short", {0x00, 0x80}, -32768},
      {"load_integer", {0x78, 0x56, 0x34, 0x12}, 0x12345678},
      {"load_address", {0x00, 0x00, 0x00, 0x80}, int32_t(0x80000000u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instruction);
    fresh();
    cell_ = 0;
    Label start = listing({{c.instruction}});
    finish();
    std::memcpy(ptr<uint8_t>(cell()), c.bytes.data(), c.bytes.size());
    machine.acc = cell();
    ASSERT_EQ(run(start), 0);
    EXPECT_EQ(int32_t(machine.acc), c.value);
  }
  // The "_at" forms add their signed displacement.
  fresh();
  cell_ = 0;
  Label start = listing({{"load_byte_at", {Imm(-2)}}});
  finish();
  byte(cell()) = 7;
  machine.acc = cell() + 2;
  ASSERT_EQ(run(start), 0);
  EXPECT_EQ(machine.acc, 7u);
}

TEST_F(RawMemory, StoresWriteExactlyTheirWidth) {
  struct Case {
    const char* instruction;
    uint32_t value;
    std::vector<uint8_t> bytes;  // the eight bytes at the address afterwards
  };
  auto d3 = [] {
    std::vector<uint8_t> b(8);
    double d = 3.0;
    std::memcpy(b.data(), &d, 8);
    return b;
  }();
  auto f3 = [] {
    std::vector<uint8_t> b(8, 0xAA);
    float f = -2.0f;  // an integer widens exactly, then rounds to single
    std::memcpy(b.data(), &f, 4);
    return b;
  }();
  const Case cases[] = {
      {"store_byte", 300, {44, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
      {"store_signed_byte", uint32_t(-1), {0xFF, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
      {"store_code", 0x12345, {0x45, 0x23, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
      {"store_signed_short", uint32_t(-2), {0xFE, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
      {"store_integer", 0x01020304, {4, 3, 2, 1, 0xAA, 0xAA, 0xAA, 0xAA}},
      {"store_atom", 0x1F, {0x1F, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA}},
      {"store_double", 3, d3},
      {"store_single", uint32_t(-2), f3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instruction);
    fresh();
    cell_ = 0;
    Label start = listing({{c.instruction}});
    finish();
    std::memset(ptr<uint8_t>(cell()), 0xAA, 8);
    machine.acc = cell();
    machine.acc2 = c.value;
    ASSERT_EQ(run(start), 0);
    EXPECT_EQ(std::vector<uint8_t>(ptr<uint8_t>(cell()), ptr<uint8_t>(cell()) + 8), c.bytes);
  }
}

TEST_F(RawMemory, AddressesOutsideTheArenaAreRefused) {
  struct Case {
    const char* instruction;
    uint32_t address;
  };
  const Case cases[] = {{"load_byte", 0},          {"load_integer", 0xFFFC},     {"store_byte", 0x100},
                        {"store_integer", 0xFFFF}, {"store_double", 0x7FFFFFFC}, {"load_code", 0x7FFFFFFF},
                        {"store_integer", 0xFFFFFFF0u}, {"load_atom", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.instruction) + " " + std::to_string(c.address));
    ASSERT_EQ(run_code({{c.instruction}}, c.address, 1), 0);
    EXPECT_EQ(reached(), "error");
    EXPECT_EQ(show(A(4)), std::to_string(ERROR_CLASS_PERMISSION));
  }
  // The _at forms check the address after the displacement.
  ASSERT_EQ(run_code({{"store_byte_at", {Imm(-0x20)}}}, 0x10010, 1), 0);
  EXPECT_EQ(reached(), "error");
}

TEST_F(RawMemory, LoadAtomChecksTheWord) {
  struct Case {
    uint32_t w;
    bool valid;
  };
  const uint32_t limit = atom_limit();
  const Case cases[] = {{ATOM_NIL, true}, {make_small_int(0), false}, {limit, false},
                        {limit - 8, true}, {3, false},                {functor_word(ATOM_DOT, 2), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    fresh();
    cell_ = 0;
    // The report replay starts at the expression's first operand load: here
    // a discard whose report form hands the code to the fallback procedure.
    Label replay = a.label(), start = a.label();
    a.bind(replay);
    a.op("arith_discard_atom");
    a.op("proceed");
    a.bind(start);
    a.op("load_atom");
    a.op("arith_result_atom_a2");
    a.op("proceed");
    finish();
    error_culprit = a.address(replay) + 2;
    word(cell()) = c.w;
    machine.acc = cell();
    ASSERT_EQ(run(start), 0);
    if (c.valid) {
      EXPECT_EQ(A(2), c.w);
      EXPECT_EQ(reached(), "none");
    } else {
      EXPECT_EQ(reached(), "fallback");
      EXPECT_EQ(show(A(4)), "13");
    }
  }
}

TEST_F(RawMemory, AtomOperandsAndResults) {
  struct Case {
    const char* a1;
    bool atom_ok;
  };
  const Case cases[] = {{"abc", true}, {"[]", true}, {"X", false}, {"3", false}, {"f(a)", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a1);
    fresh();
    cell_ = 0;
    Label replay = a.label(), start = a.label();
    a.bind(replay);
    a.op("arith_discard_atom");
    a.op("proceed");
    a.bind(start);
    a.op("arith_load_address", {Operand::u32(cell())});
    a.op("arith_load2_atom_a1");
    a.op("store_atom");
    a.op("arith_load_address", {Operand::u32(cell())});
    a.op("load_atom");
    a.op("arith_unify_atom_a3");
    a.op("proceed");
    finish();
    error_culprit = a.address(replay) + 2;
    A(1) = term(c.a1);
    A(3) = heap_var();
    ASSERT_EQ(run(start), 0);
    if (c.atom_ok) {
      EXPECT_EQ(reached(), "none");
      EXPECT_EQ(deref(A(3)), deref(A(1)));
    } else {
      EXPECT_EQ(reached(), "fallback");
      EXPECT_EQ(show(A(4)), "12");
    }
  }
  // arith_eq_atom_constant fails on a different atom.
  for (auto [constant, status] : {std::pair{atom("y"), -1}, {atom("x"), 0}}) {
    fresh();
    cell_ = 0;
    Label start = listing({{"load_atom"}, {"arith_eq_atom_constant", {C(constant)}}});
    finish();
    word(cell()) = atom("x");
    machine.acc = cell();
    EXPECT_EQ(run(start), status);
  }
}


TEST_F(RawMemory, AnAtomErrorWithoutAnExpressionGoesToTheFallback) {
  error_culprit = make_small_int(0);
  fresh();
  cell_ = 0;
  Label start = listing({{"load_atom"}});
  finish();
  word(cell()) = make_small_int(5);
  machine.acc = cell();
  ASSERT_EQ(run(start), 0);
  EXPECT_EQ(reached(), "fallback");
  EXPECT_EQ(show(A(4)), "13");
}


// Float mode: the float loads put their value in F1 and go on in float mode;
// the float stores take the address from F1 truncated and the value from F2;
// an atom comparison in float mode fails.
TEST_F(RawMemory, FloatMode) {
  struct LoadCase {
    const char* instruction;
    double stored;
    const char* shown;
  };
  for (const LoadCase& c : {LoadCase{"load_double", 2.5, "2.5#"}, LoadCase{"load_single", 1.5, "1.5#"}}) {
    SCOPED_TRACE(c.instruction);
    fresh();
    cell_ = 0;
    Label start = listing({{c.instruction}, {"arith_result_a1"}});
    finish();
    if (std::string(c.instruction) == "load_double") {
      store_double(cell(), c.stored);
    } else {
      float f = float(c.stored);
      std::memcpy(ptr<uint8_t>(cell()), &f, 4);
    }
    machine.acc = cell();
    ASSERT_EQ(run(start), 0);
    EXPECT_EQ(show(A(1)), c.shown);
  }
  struct StoreCase {
    const char* instruction;
    double value;
  };
  for (const StoreCase& c : {StoreCase{"store_double", 6.25}, StoreCase{"store_single", 0.1}}) {
    SCOPED_TRACE(c.instruction);
    fresh();
    cell_ = 0;
    Label start = listing({{c.instruction}});
    finish();
    std::memset(ptr<uint8_t>(cell()), 0xAA, 8);
    float_acc.f1 = double(cell()) + 0.75;  // truncated toward zero
    float_acc.f2 = c.value;
    machine.start = START_ALTERNATE;
    ASSERT_EQ(run(start), 0);
    if (std::string(c.instruction) == "store_double") {
      EXPECT_EQ(load_double(cell()), c.value);
    } else {
      float f;
      std::memcpy(&f, ptr<uint8_t>(cell()), 4);
      EXPECT_EQ(f, float(c.value));
      EXPECT_EQ(word(cell() + 4), 0xAAAAAAAAu);
    }
  }
  fresh();
  Label start = listing({{"arith_eq_atom_constant", {C(atom("x"))}}});
  finish();
  machine.acc = atom("x");
  machine.start = START_ALTERNATE;
  EXPECT_EQ(run(start), -1);
}


// An atom operand that is no atom: the expression is replayed from its first
// operand's load and the description goes to the fallback procedure with
// code 12, the culprit marked.
TEST_F(RawMemory, AtomErrorsReplayTheExpression) {
  fresh();
  cell_ = 0;
  Label start = listing({{"arith_load_a1"}, {"arith_load2_atom_a2"}, {"store_atom"}});
  finish();
  A(1) = make_small_int(int32_t(cell()));
  A(2) = make_small_int(5);
  ASSERT_EQ(run(start), 0);
  EXPECT_EQ(reached(), "fallback");
  EXPECT_EQ(show(A(4)), "12");
  // '$anon'('$anon'(Address, 48), '$anon'(5), 51): the goal store_atom/2
  // over the memory access and the marked value.
  TermCell d = deref(A(1));
  ASSERT_TRUE(is_struct_ptr(d));
  EXPECT_EQ(word(struct_address(d)), functor_word(atom_word(2), 3));
  EXPECT_EQ(show(word(struct_address(d) + 12)), "51");
  TermCell access = deref(word(struct_address(d) + 4));
  ASSERT_TRUE(is_struct_ptr(access));
  EXPECT_EQ(word(struct_address(access)), functor_word(atom_word(2), 2));
  EXPECT_EQ(show(word(struct_address(access) + 8)), "48");
  TermCell marked = deref(word(struct_address(d) + 8));
  ASSERT_TRUE(is_struct_ptr(marked));
  EXPECT_EQ(word(struct_address(marked)), functor_word(atom_word(2), 1));
}

}  // namespace
}  // namespace vr::test
