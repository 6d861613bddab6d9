// Positions in compiled code: clause and call numbers both ways, the sites
// of inline built-ins, the break twins, and the profile blocks' call-site
// tables that instrumenting fills.
#include <string>
#include <vector>

#include "debug/clause_inspection.h"
#include "debug/index_replay.h"
#include "debug/profile_blocks.h"
#include "memory/clause_chains.h"
#include "memory/procs.h"
#include "vr/instructions.h"
#include "support/compiled_program.h"
#include "support/machine_fixture.h"
#include "vr/instructions.h"
#include "vr/symbol_table.h"

namespace vr::test {
namespace {

// Code is laid out in the fixture's code area and the debugger's position queries are checked
// against it, often in both directions: a number is turned into an address and the address back
// into the number. ProfileBlocks takes its records and hand-made clauses from the bump allocator
// that starts here, while ClausePositions and the two fixtures derived from it lay a whole
// compiled program and look procedures up by name and arity. The functions given to set_code_space
// are kept outside the fixture object, so TearDown clears them. The tests on compiled programs
// exist only when VR_COMPILED_LISTS is defined.
Addr bump_next = 0, bump_end = 0;
// Rounds the start up to alignment, which must be a power of two, and the size up to whole words.
// From 0x14, a request for 10 bytes aligned to 8 returns 0x18 and moves bump_next to 0x24. Filling
// the area exactly to bump_end is allowed.
Addr bump_alloc(uint32_t size, uint32_t alignment) {
  bump_next = (bump_next + alignment - 1) & ~(alignment - 1);
  Addr at = bump_next;
  bump_next += (size + 3) & ~3u;
  if (bump_next > bump_end) throw std::runtime_error("test code space full");
  return at;
}
// Freed blocks are not reused; SetUp rewinds bump_next for the next test.
void bump_free(uint32_t, Addr) {}

class ProfileBlocks : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    bump_next = code + 0x18000;
    bump_end = code + CODE_BYTES;
    set_code_space({bump_alloc, bump_free});
  }
  void TearDown() override {
    set_code_space({nullptr, nullptr});
    MachineTest::TearDown();
  }
  // A record with no code.
  Addr record() {
    Addr rec = code_space_alloc(40);
    for (uint32_t off = 0; off < 40; off += 4) word(rec + off) = 0;
    return rec;
  }
  // A caller with `n` one-instruction clauses (just their end marks): the
  // sites are the words behind them, each call 1 of its clause.
  std::vector<Addr> call_sites(Addr caller_record, unsigned n) {
    std::vector<Addr> blocks;
    for (unsigned i = 0; i < n; ++i) {
      Addr b = code_space_alloc(12);
      half(b + clause::OPCODE) = opcode_of_row(I_skip_header);
      half(b + clause::SIZE) = 12;
      half(b + clause::BODY) = opcode_of_row(I_clause_end);
      half(b + clause::BODY + 2) = uint16_t(-2);
      blocks.push_back(b);
    }
    Addr pred = pred_ref_of(caller_record);
    // Links the clauses once all their addresses are known. The last link holds the predicate's
    // address plus 1 instead of a clause: three clauses give block 1, block 2, pred + 1. n must be
    // at least 1, since blocks[0] is read next.
    for (unsigned i = 0; i < n; ++i) word(blocks[i] + clause::NEXT) = i + 1 < n ? blocks[i + 1] : pred + 1;
    word(pred) = blocks[0];
    half(pred + 8) = PROC_KIND_STATIC;
    std::vector<Addr> sites;
    for (Addr b : blocks) sites.push_back(b + clause::BODY + 2);
    return sites;
  }
};

TEST_F(ProfileBlocks, TheTableDoublesBeforeItIsHalfFull) {
  Addr callee = record(), caller = record();
  std::vector<Addr> sites = call_sites(caller, 9);
  // The expected sizes double when the entries already present fill at least half of the table.
  // The fourth site finds 3 of 4 used and gets 8, the fifth finds 4 of 8 and gets 16, and the
  // ninth finds 8 of 16 and gets 32.
  const uint32_t capacity_after[] = {1, 2, 4, 8, 16, 16, 16, 16, 32};
  for (unsigned i = 0; i < sites.size(); ++i) {
    add_call_site(sites[i], callee);
    // Read again on each turn, because growing may put the table in a new block. MASK holds the
    // capacity less one.
    Addr block = proc_record(callee).profile_block;
    EXPECT_EQ(word(block + profile::MASK) + 1, capacity_after[i]) << "registration " << i + 1;
    EXPECT_EQ(word(block + profile::USED), i + 1);
  }
  Addr block = proc_record(callee).profile_block;
  for (unsigned i = 0; i < sites.size(); ++i) {
    // Looked up after the last growth, so entries made in the smaller tables must have been
    // carried over.
    Addr entry = find_call_site(block, sites[i]);
    ASSERT_NE(entry, 0u) << i;
    EXPECT_EQ(word(entry + profile::CLAUSE_NUMBER), i + 1);
    EXPECT_EQ(word(entry + profile::CALL_NUMBER), 1u);
    EXPECT_EQ(word(entry + profile::CALLER), pred_ref_of(caller));
  }
}

TEST_F(ProfileBlocks, RegisteringASiteTwiceKeepsOneEntry) {
  Addr callee = record(), caller = record();
  std::vector<Addr> sites = call_sites(caller, 1);
  add_call_site(sites[0], callee);
  add_call_site(sites[0], callee);
  EXPECT_EQ(word(proc_record(callee).profile_block + profile::USED), 1u);
}

// A capacity of one means a mask of 0, so a block of zeros is already a valid empty table. Asking
// twice returns the same block.
TEST_F(ProfileBlocks, ANewBlockIsZeroedWithCapacityOne) {
  Addr rec = record();
  Addr block = ensure_profile_block(rec);
  EXPECT_EQ(ensure_profile_block(rec), block);
  for (uint32_t off = 0; off < profile::block_bytes(1); off += 4)
    EXPECT_EQ(word(block + off), 0u) << off;
}

TEST_F(ProfileBlocks, AFullSmallTableIsSearchedOnceRound) {
  Addr rec = record();
  Addr block = ensure_profile_block(rec);
  // With no empty entry to stop at, the search for an absent site must end after one pass instead
  // of circling for ever. The site is the first word of an entry.
  word(block + profile::ENTRIES) = 0x4444;  // capacity 1, full
  EXPECT_EQ(find_call_site(block, 0x8888), 0u);
  EXPECT_EQ(find_call_site(block, 0x4444), block + profile::ENTRIES);
}

// ---- the break twins ---------------------------------------------------------------

class BreakTwins : public MachineTest {};

TEST_F(BreakTwins, SwitchingIsItsOwnUndo) {
  struct Case {
    unsigned first, second;
    bool padded;
  };
  const Case cases[] = {{I_functor_hook_a, I_functor_hook_b, false}, {I_compare_hook_a, I_compare_hook_b, false},
                        {I_test_var_hook_a, I_test_var_hook_b, false},
                        {I_arith_load_general_hook_a, I_arith_load_general_hook_b, false},
                        {499, 512, false}, {499, 512, true}, {500, 513, true}};
  Addr at = code + 0x100;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << (c.padded ? " padded" : ""));
    // A row has two virtual opcodes: twice the row number, and one more for the padded form. Row
    // 499 gives 998 or 999 and its twin 512 gives 1024 or 1025, so the padding has to survive the
    // switch.
    uint16_t a_op = opcode_of_virtual(2 * c.first + c.padded), b_op = opcode_of_virtual(2 * c.second + c.padded);
    half(at) = a_op;
    // A valid pair number is below BREAK_TWIN_PAIRS; that value itself reports that nothing was
    // switched.
    int32_t pair = switch_to_break_instr(at);
    EXPECT_LT(pair, BREAK_TWIN_PAIRS);
    EXPECT_EQ(half(at), b_op);
    EXPECT_EQ(switch_to_break_instr(at), BREAK_TWIN_PAIRS);  // already switched
    EXPECT_EQ(half(at), b_op);
    EXPECT_EQ(switch_from_break_instr(at), pair);
    EXPECT_EQ(half(at), a_op);
  }
  half(at) = opcode_of_row(I_proceed);
  EXPECT_EQ(switch_to_break_instr(at), BREAK_TWIN_PAIRS);
  EXPECT_EQ(half(at), opcode_of_row(I_proceed));
}

// ---- clause and call numbers in compiled programs ------------------------------------

#ifdef VR_COMPILED_LISTS
class ClausePositions : public MachineTest {
 protected:
  CompiledProgram program;
  void SetUp() override {
    MachineTest::SetUp();
    program = lay_compiled_program(*this, code + 0x10000, VR_COMPILED_LISTS);
  }
  void TearDown() override {
    set_code_space({nullptr, nullptr});
    MachineTest::TearDown();
  }
};

TEST_F(ClausePositions, ClauseNumbersAndNthClauseAgree) {
  struct Case {
    const char* name;
    unsigned arity, clauses;
  };
  const Case cases[] = {{"app", 3, 2}, {"nrev", 2, 2}, {"mem", 2, 2}, {"d", 3, 4}, {"elements", 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Addr p = program.pred(c.name, c.arity);
    for (unsigned n = 1; n <= c.clauses; ++n) {
      Addr clause = nth_clause(p, int32_t(n));
      ASSERT_NE(clause, 0u) << n;
      EXPECT_EQ(clause_number(p, clause), int32_t(n));
    }
    // Number 0 is taken as the first clause, while one past the last gives 0.
    EXPECT_EQ(nth_clause(p, 0), nth_clause(p, 1));
    EXPECT_EQ(nth_clause(p, int32_t(c.clauses + 1)), 0u);
    // A clause of another procedure is not found.
    EXPECT_EQ(clause_number(p, nth_clause(program.pred("swap", 2), 1)), 0);
  }
}

TEST_F(ClausePositions, CallNumbersAndCallAddressesAgree) {
  // d(plus(U, V), X, ...) :- !, d(U, X, DU), d(V, X, DV): two calls of d.
  Addr d = program.pred("d", 3);
  Addr clause = nth_clause(d, 1);
  Addr operand = 0, instruction = 0;
  for (int32_t n = 1; n <= 2; ++n) {
    ASSERT_TRUE(call_address(d, clause, n, &operand, &instruction)) << n;
    // operand is the address of the word that names the called procedure; instruction is where the
    // call begins, the address that call_number expects.
    EXPECT_EQ(word(operand), d);
    EXPECT_EQ(call_number(d, clause, instruction), n);
  }
  // A failed search also clears both outputs, which still held the second call's addresses. Number
  // 0 is refused as well, unlike in nth_clause.
  EXPECT_FALSE(call_address(d, clause, 3, &operand, &instruction));
  EXPECT_EQ(operand, 0u);
  EXPECT_EQ(instruction, 0u);
  EXPECT_FALSE(call_address(d, clause, 0, &operand, &instruction));
  // An address inside an instruction is no instruction boundary: not found.
  ASSERT_TRUE(call_address(d, clause, 2, &operand, &instruction));
  EXPECT_EQ(call_number(d, clause, instruction + 2), 0);
  // nrev's second clause calls nrev once and app once.
  Addr nrev = program.pred("nrev", 2);
  Addr c2 = nth_clause(nrev, 2);
  // Calls are counted per called procedure, so the app call is number 1 although the clause also
  // calls nrev.
  ASSERT_TRUE(call_address(program.pred("app", 3), c2, 1, &operand, &instruction));
  EXPECT_EQ(call_number(program.pred("app", 3), c2, instruction), 1);
  EXPECT_FALSE(call_address(program.pred("app", 3), c2, 2, &operand, &instruction));
}
#endif

}  // namespace
}  // namespace vr::test

// ---- index selection replayed from a choice point ----------------------------------------

#ifdef VR_COMPILED_LISTS
namespace vr::test {
namespace {

class IndexReplay : public ClausePositions {
 protected:
  // A choice point in the local block whose saved A1 (word 7) is `key`.
  uint32_t choice_with_a1(TermCell key) {
    // The choice point is made up at a fixed offset in the block, and only its saved A1 is
    // written, the argument these selections depend on.
    Addr b = block_base(reg(frame::B)) + 0x4000;
    word(b - cp::A1) = key;
    engine_cells().register_block_ptr = b;
    return choice_point_ref(b);
  }
  void TearDown() override {
    engine_cells().register_block_ptr = 0;
    ClausePositions::TearDown();
  }
};

TEST_F(IndexReplay, TheSwitchSelectsAsTheInstructionsDo) {
  // Mode 0 asks for the first clause worth trying, mode 1 for a clause only if it is the sole
  // candidate. For d with minus(x, y), clauses 3 and 4 both remain, so mode 0 gives 3 and mode 1
  // gives SWITCH_NOT_SINGLE.
  struct Case {
    const char* pred;
    unsigned arity;
    const char* key;  // nullptr: unbound
    int32_t mode;
    int32_t expected;
  };
  const Case cases[] = {
      {"d", 3, "plus(x, y)", 0, 1},
      {"d", 3, "times(x, y)", 0, 2},
      {"d", 3, "times(x, y)", 1, 2},
      {"d", 3, nullptr, 0, 1},
      {"d", 3, nullptr, 1, SWITCH_NOT_SINGLE},
      {"d", 3, "minus(x, y)", 0, 3},   // no entry: the clause after the block
      {"d", 3, "minus(x, y)", 1, SWITCH_NOT_SINGLE},
      {"d", 3, "[x]", 0, 3},           // no list clauses
      {"app", 3, "[]", 0, 1},
      {"app", 3, "[a, b]", 0, 2},
      {"app", 3, "[a, b]", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pred << " " << (c.key ? c.key : "_") << " mode " << c.mode);
    Addr p = program.pred(c.pred, c.arity);
    Addr block = first_chain_element(p);
    ASSERT_TRUE(is_switch_block(block));
    uint32_t ref = choice_with_a1(c.key ? term(c.key) : heap_var());
    EXPECT_EQ(static_switch_select(block, p, ref, c.mode), c.expected);
  }
}

TEST_F(IndexReplay, ARefThatNamesNothingSelectsNothing) {
  Addr p = program.pred("d", 3);
  uint32_t ref = choice_with_a1(term("plus(x, y)"));
  // Flips high bits of the block number kept in the low 13 bits of a ref, so it no longer names
  // the choice point. The answer 0 is no clause number.
  EXPECT_EQ(static_switch_select(first_chain_element(p), p, ref ^ 0x1F00u, 0), 0);
}

}  // namespace
}  // namespace vr::test
#endif

// ---- the sites of inline built-ins in instrumented clauses ---------------------------------

#ifdef VR_COMPILED_LISTS
#include "debug/instrumentation.h"

namespace vr::test {
namespace {

class BuiltinSites : public ClausePositions {};

TEST_F(BuiltinSites, SitesAreFoundByKindAndNumberedInTheirFamily) {
  // Instrumenting comes first: the clause addresses below are fetched after the conversion, so
  // they belong to the converted procedures.
  for (auto& [name, pred] : program.procedures) convert_proc(OP_DEBUG, 0, pred);
  struct Case {
    const char* pred;
    unsigned arity, clause;
    int32_t kind, n;
    bool found;
  };
  // n counts the sites of one kind within the clause, from 1. Clause 2 of tak has three sites of
  // kind 21, so n = 3 is found and n = 4 is not.
  const Case cases[] = {
      {"classify", 2, 1, 13, 1, true},   // integer(X)
      {"classify", 2, 1, 11, 1, true},   // atom(X)
      {"classify", 2, 1, 13, 2, false},  // one integer test only
      {"classify", 2, 1, 5, 1, false},   // no var test
      {"tak", 4, 1, 27, 1, true},        // X =< Y
      {"tak", 4, 1, 22, 1, false},       // no =:=
      {"tak", 4, 2, 21, 3, true},        // the third `is`
      {"tak", 4, 2, 21, 4, false},
      {"tak", 4, 2, 27, 1, false},       // evaluations for `is` are not =<
      {"partition", 4, 2, 27, 1, true},
      {"classify", 2, 1, 28, 1, false},  // kind 28 selects nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pred << " clause " << c.clause << " kind " << c.kind << " n " << c.n);
    Addr clause = nth_clause(program.pred(c.pred, c.arity), int32_t(c.clause));
    ASSERT_NE(clause, 0u);
    // Starting at 1 makes the zeros expected on failure prove that the call wrote them.
    Addr first = 1, second = 1;
    EXPECT_EQ(builtin_site_address(clause, c.kind, c.n, &first, &second), c.found);
    if (!c.found) {
      EXPECT_EQ(first, 0u);
      EXPECT_EQ(second, 0u);
      continue;
    }
    EXPECT_NE(first, 0u);
    EXPECT_GE(second, first);
    // The site of a type test is numbered among its own family.
    if (c.kind < 15) EXPECT_EQ(builtin_site_number(first, clause), c.n);
  }
}

TEST_F(BuiltinSites, AnAddressInsideAnInstructionIsNoSite) {
  Addr p = program.pred("classify", 2);
  convert_proc(OP_DEBUG, 0, p);
  Addr clause = nth_clause(p, 1);
  Addr first = 0, second = 0;
  ASSERT_TRUE(builtin_site_address(clause, 13, 1, &first, &second));
  // Site numbers start at 1, so 0 means that no site begins at this address.
  EXPECT_EQ(builtin_site_number(first + 1, clause), 0);
}

}  // namespace
}  // namespace vr::test
#endif
