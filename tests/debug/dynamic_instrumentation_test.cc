// Instrumenting dynamic procedures: every opcode of the chain, of an
// index's cells and of its clauses goes to its hooked twin and back, the
// answers stay the same in between, and the debugger leaves dynamic
// system procedures alone.
#include <utility>
#include <vector>

#include "debug/clause_inspection.h"
#include "debug/instrumentation.h"
#include "debug/index_replay.h"
#include "memory/procs.h"
#include "support/dynamic_fixture.h"
#include "vr/instructions.h"
#include "vr/symbol_table.h"

namespace vr::test {
namespace {

using K = DynKey::Kind;

// Builds a dynamic procedure whose first chain element is an index, reads its code words before
// and after convert_proc, and compares them. opcodes() gathers just the words that conversion may
// rewrite, while code_image() gathers whole records, so a stray write beside an opcode shows up
// only in the second. Both walk the same structure in a fixed order, which lets two results be
// compared position by position. The fixtures further down inherit these helpers.
class DynamicInstrumentation : public DynamicFixture {
 protected:
  // Every opcode word of the chain: elements (chain and body opcodes), an
  // index's list cells, key entries with their further cells and its
  // clauses.
  std::vector<uint16_t> opcodes(Addr pred) {
    std::vector<uint16_t> out;
    auto cells = [&](Addr cell) {
      // Cells form a list ended by address 0, unlike the clause chains, which end at an address
      // with bit 0 set.
      for (; cell; cell = word(cell + dyn_cell::NEXT)) out.push_back(half(cell + dyn_cell::OPCODE));
    };
    for (Addr e = word(pred + proc::CLAUSE_CODE); !(e & 1); e = word(e + dyn::NEXT)) {
      out.push_back(half(e));
      out.push_back(half(e + dyn::BODY_OPCODE));
      // A plain clause adds its chain and body opcodes and nothing more; the fields read below
      // exist for an index.
      if (!dyn_is_index(e)) continue;
      Addr list = word(e + dyn::LIST_ENTRY);
      // An index without list clauses holds the shared sentinel here. It is no cell, so following
      // its NEXT word would leave the procedure's own code.
      if (list != chain_sentinels.no_clauses_code) cells(list);
      Addr table = word(e + dyn::TABLE);
      // MASK is a byte mask over 4-byte slots, so the last slot is MASK / 4: a mask of 12 gives
      // slots 0 to 3.
      for (uint32_t i = 0; i <= word(e + dyn::MASK) / 4; ++i) {
        Addr slot = word(table + 4 * i);
        auto entry = [&](Addr k) {
          out.push_back(half(k + dyn_key::OPCODE));
          cells(word(k + dyn_key::FURTHER));
        };
        if (slot == 0) continue;
        // An even slot is the address of a single key entry. An odd one is the address plus 1 of a
        // chain of bucket cells, each holding an entry in its first word and the next cell at
        // offset 4.
        if (!(slot & 1)) entry(slot);
        else
          for (Addr b = slot - 1; b; b = word(b + 4)) entry(word(b));
      }
      // Clauses under the index give their chain opcode alone; their body opcodes are not
      // collected here.
      for (Addr c = word(e + dyn::FIRST_CLAUSE); !(c & 1); c = word(c + dyn::NEXT)) out.push_back(half(c));
    }
    return out;
  }
  // Every half-word of the procedure's code: its element records whole,
  // an index's table, key entries, further cells, list cells and bucket
  // cells, as (address, value) pairs.
  std::vector<std::pair<Addr, uint16_t>> code_image(Addr pred) {
    std::vector<std::pair<Addr, uint16_t>> out;
    auto region = [&](Addr from, uint32_t bytes) {
      for (uint32_t off = 0; off < bytes; off += 2) out.emplace_back(from + off, half(from + off));
    };
    auto cells = [&](Addr cell) {
      for (; cell; cell = word(cell + dyn_cell::NEXT)) region(cell, dyn_cell::BYTES);
    };
    for (Addr e = word(pred + proc::CLAUSE_CODE); !(e & 1); e = word(e + dyn::NEXT)) {
      // The region starts at dyn_record(e), not at e, so that words lying before the element's
      // address are compared too.
      region(dyn_record(e), dyn_size(e));
      if (!dyn_is_index(e)) continue;
      Addr list = word(e + dyn::LIST_ENTRY);
      if (list != chain_sentinels.no_clauses_code) cells(list);
      Addr table = word(e + dyn::TABLE);
      // The table's size in bytes is the byte mask plus one slot: a mask of 12 gives 16 bytes.
      region(table, word(e + dyn::MASK) + 4);
      for (uint32_t i = 0; i <= word(e + dyn::MASK) / 4; ++i) {
        Addr slot = word(table + 4 * i);
        auto entry = [&](Addr k) {
          region(k, dyn_key::BYTES);
          cells(word(k + dyn_key::FURTHER));
        };
        if (slot == 0) continue;
        if (!(slot & 1)) {
          entry(slot);
          continue;
        }
        // Unlike opcodes(), this also records the bucket cells themselves, so a changed link is
        // noticed even when the opcodes agree.
        for (Addr b = slot - 1; b; b = word(b + 4)) {
          region(b, dyn_cell::BUCKET_BYTES);
          entry(word(b));
        }
      }
      for (Addr c = word(e + dyn::FIRST_CLAUSE); !(c & 1); c = word(c + dyn::NEXT)) region(dyn_record(c), dyn_size(c));
    }
    return out;
  }
  // Clause ids follow the order of the keys, from 1 to 12. Atoms 1 and 3 occur twice (ids 1 and 3,
  // 7 and 11), which gives keys with further cells, and the variable key of id 6 stands between
  // keyed clauses.
  Addr filled_procedure() {
    Addr p = dynamic_procedure("p", 2);
    const DynKey keys[] = {{K::ATOM, 1}, {K::ATOM, 2}, {K::ATOM, 1}, {K::INT, 5},   {K::LIST, 1},
                           {K::VAR},     {K::ATOM, 3}, {K::FLOAT, 1}, {K::COMPOUND, 2}, {K::LIST, 2},
                           {K::ATOM, 3}, {K::BIGINT, 1}};
    int id = 1;
    for (const DynKey& k : keys) assert_clause(p, 1, k, id++);
    return p;
  }
};

TEST_F(DynamicInstrumentation, InstrumentAndRestoreEveryOpcodeAndKeepTheAnswers) {
  Addr p = filled_procedure();
  const DynKey asked[] = {{K::VAR}, {K::ATOM, 1}, {K::ATOM, 3}, {K::LIST, 7}, {K::INT, 5}, {K::FLOAT, 1}};
  std::vector<std::vector<int>> plain_answers;
  for (const DynKey& k : asked) plain_answers.push_back(all_ids(p, k));
  std::vector<uint16_t> before = opcodes(p);
  auto image = code_image(p);
  convert_proc(OP_PROFILE, 0, p);
  std::vector<uint16_t> instrumented = opcodes(p);
  // The loop below indexes both vectors with one counter, so unequal lengths must end the test
  // here.
  ASSERT_EQ(instrumented.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    // The expected twin is found through the virtual opcode, not from the raw word; the map's
    // value is cut to the 16 bits that the code holds.
    uint16_t v = virtual_opcode_of(before[i]);
    EXPECT_EQ(instrumented[i], uint16_t(instrumented_map[v])) << i;
  }
  // The loop would also pass if the map led every opcode back to itself; this demands at least one
  // real change.
  EXPECT_NE(instrumented, before);
  for (size_t i = 0; i < sizeof asked / sizeof asked[0]; ++i)
    EXPECT_EQ(all_ids(p, asked[i]), plain_answers[i]) << asked[i].text();
  convert_proc(OP_RESTORE, 0, p);
  EXPECT_EQ(opcodes(p), before);
  // Restored, the code is the same to the byte, not only in its opcodes.
  EXPECT_EQ(code_image(p), image);
  EXPECT_FALSE(proc_record(record_of(p)).flags & PROC_INSTRUMENTED);
}

TEST_F(DynamicInstrumentation, TheDebuggerLeavesDynamicSystemProceduresAlone) {
  Addr p = filled_procedure();
  // The bit is set after the clauses are in, so the procedure has the same code as in the test
  // above and differs only in its flag.
  half(p + proc::FLAGS) = uint16_t(half(p + proc::FLAGS) | PROC_SYSTEM);
  std::vector<uint16_t> before = opcodes(p);
  convert_proc(OP_DEBUG, 0, p);
  EXPECT_EQ(opcodes(p), before);
  // check = 2 skips a system procedure for the profiler as well.
  convert_proc(OP_PROFILE, 2, p);
  EXPECT_EQ(opcodes(p), before);
  // With check = 0 the same procedure is instrumented, which shows that the check value, and not
  // the procedure's shape, made the call above skip it.
  convert_proc(OP_PROFILE, 0, p);
  EXPECT_NE(opcodes(p), before);
}

TEST_F(DynamicInstrumentation, LiveClauseNumbersCountOnlyClausesAliveForTheCall) {
  Addr p = dynamic_procedure("q", 2);
  Addr c1 = assert_clause(p, 1, {K::VAR}, 1);
  Addr c2 = assert_clause(p, 1, {K::VAR}, 2);
  Addr c3 = assert_clause(p, 1, {K::VAR}, 3);
  // The generation is taken before the kill, so that it stands for a call that began while c2 was
  // alive.
  uint32_t g = generation();
  EXPECT_EQ(live_clause_number(p, c3, g), 3);
  kill(c2);
  // A call of the old generation still counts c2; a new call does not.
  EXPECT_EQ(live_clause_number(p, c3, g), 3);
  EXPECT_EQ(live_clause_number(p, c3, generation()), 2);
  EXPECT_EQ(live_clause_number(p, c1, generation()), 1);
  // A clause of another procedure is never met on p's chain, and the answer is 0; numbers of found
  // clauses start at 1.
  Addr other = dynamic_procedure("r", 2);
  Addr stranger = assert_clause(other, 1, {K::VAR}, 9);
  EXPECT_EQ(live_clause_number(p, stranger, generation()), 0);
}

}  // namespace
}  // namespace vr::test

// ---- entries redirected to the debugger stubs ----------------------------------------------

#include "memory/debugger_entries.h"
#include "memory/pseudo_cells.h"

namespace vr::test {
namespace {

// Gives the four stub words distinct values, so that an entry tells by its address which stub was
// chosen. The tests compare these addresses and never run code at them.
class DebuggerEntries : public DynamicInstrumentation {
 protected:
  static constexpr Addr STUB = 0x1000, STUB4 = 0x2000, STUB800 = 0x3000, STUB100 = 0x4000;
  void SetUp() override {
    DynamicInstrumentation::SetUp();
    pseudo_word(PSEUDO_DEBUG_STUB_1) = STUB;
    pseudo_word(PSEUDO_DEBUG_STUB_2) = STUB4;
    pseudo_word(PSEUDO_DEBUG_STUB_3) = STUB800;
    pseudo_word(PSEUDO_DEBUG_STUB_4) = STUB100;
  }
};

TEST_F(DebuggerEntries, TheModeAndTheClassBitsChooseTheStub) {
  struct Case {
    const char* title;
    uint32_t mode;
    uint16_t flags;  // besides the dynamic kind
    Addr entry;      // 0: the direct entry
  };
  const Case cases[] = {
      {"profiling: the general stub", 9, PROC_SYSTEM, STUB},
      {"nodebug: direct", 1, 0, 0},
      {"trace: the general stub", 2, 0, STUB},
      {"a system procedure stays direct", 2, PROC_SYSTEM, 0},
      {"class 800", 2, PROC_DEBUG_CLASS_800, STUB800},
      {"class 800 in nodebug keeps what it had", 1, PROC_DEBUG_CLASS_800, 0},
      {"class 4 (spied)", 3, PROC_DEBUG_CLASS_4, STUB4},
      {"class 100 whatever the mode", 1, PROC_DEBUG_CLASS_100, STUB100},
      {"callable from C: never redirected", 2, PROC_CALLABLE_FROM_C, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Addr p = dynamic_procedure(c.title, 1);
    ProcRecord& r = proc_record(record_of(p));
    // The direct entry must be read before the redirection overwrites it; later checks compare
    // against this copy.
    Addr direct = r.entry;
    r.flags = uint16_t(r.flags | c.flags);
    pseudo_word(PSEUDO_DEBUG_ENTRY_MODE) = c.mode;
    redirect_debugger_entry(p);
    EXPECT_EQ(r.entry, c.entry ? c.entry : direct);
    EXPECT_EQ((r.flags & PROC_REDIRECTED) != 0, c.entry != 0);
    if (c.entry) EXPECT_EQ(r.saved_entry, direct);
    // Going back to the direct entry first makes the exported call below start from the same state
    // as the first call did.
    restore_direct_entry(p);
    EXPECT_EQ(r.entry, direct);
    EXPECT_FALSE(r.flags & PROC_REDIRECTED);
    V9002253(p);  // the export chooses the same entry
    EXPECT_EQ(r.entry, c.entry ? c.entry : direct);
    EXPECT_EQ((r.flags & PROC_REDIRECTED) != 0, c.entry != 0);
  }
}

TEST_F(DebuggerEntries, NodebugUndoesARedirectionButKeepsTheAdviceStub) {
  Addr plain = dynamic_procedure("plain", 1), advised = dynamic_procedure("advised", 1);
  proc_record(record_of(advised)).flags |= PROC_DEBUG_CLASS_100;
  Addr direct = proc_record(record_of(plain)).entry;
  pseudo_word(PSEUDO_DEBUG_ENTRY_MODE) = 2;
  redirect_debugger_entry(plain);
  redirect_debugger_entry(advised);
  // Redirecting again under mode 1 is what undoes the trace stub of `plain`; `advised` keeps its
  // stub because class 100 applies in that mode too.
  pseudo_word(PSEUDO_DEBUG_ENTRY_MODE) = 1;
  redirect_debugger_entry(plain);
  redirect_debugger_entry(advised);
  EXPECT_EQ(proc_record(record_of(plain)).entry, direct);
  EXPECT_EQ(proc_record(record_of(advised)).entry, STUB100);
}

TEST_F(DebuggerEntries, WithoutStubsEveryEntryStaysDirect) {
  // Only the general stub is cleared. The procedure has no class bits, so in mode 2 this is the
  // stub it would otherwise get.
  pseudo_word(PSEUDO_DEBUG_STUB_1) = 0;
  Addr p = dynamic_procedure("p", 1);
  Addr direct = proc_record(record_of(p)).entry;
  pseudo_word(PSEUDO_DEBUG_ENTRY_MODE) = 2;
  V9003035(2);
  EXPECT_EQ(proc_record(record_of(p)).entry, direct);
}

}  // namespace
}  // namespace vr::test

// ---- a dynamic index's selection replayed from a choice point -------------------------------

namespace vr::test {
namespace {

class DynamicIndexReplay : public DynamicInstrumentation {
 protected:
  uint32_t choice_with_goal(DynKey key) {
    // The choice point is made up in the block well above the current one, and only its first
    // argument is filled in, as the goal to select by.
    Addr b = block_base(reg(frame::B)) + 0x4000;
    word(b - cp::A1) = goal_term(key);
    engine_cells().register_block_ptr = b;
    return choice_point_ref(b);
  }
  void TearDown() override {
    // The pointer refers to this test's made-up choice point and must not outlast it.
    engine_cells().register_block_ptr = 0;
    DynamicInstrumentation::TearDown();
  }
};

TEST_F(DynamicIndexReplay, TheIndexSelectsAsTheSwitchDoes) {
  Addr p = filled_procedure();
  Addr index = word(p + proc::CLAUSE_CODE);
  // The selection below reads index fields from this element, so the test must stop if the chain
  // begins with a plain clause.
  ASSERT_TRUE(dyn_is_index(index)) << chain_text(p);
  struct Case {
    DynKey key;
    int32_t result;
    int id;  // of the clause selected; 0: the index's next word
  };
  const Case cases[] = {
      {{K::ATOM, 1}, 2, 1}, {{K::ATOM, 2}, 2, 2}, {{K::INT, 5}, 2, 4},
      {{K::LIST, 9}, 2, 5}, {{K::VAR}, 2, 1},     {{K::ATOM, 7}, 1, 0},
  };
  // Result 2 comes with a selected clause, result 1 with the index's next word. List 9 selects id
  // 5, whose key is list 1, so lists are not told apart by their number; atom 7 has no entry and
  // passes on to NEXT.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.text());
    uint32_t out = 0;
    EXPECT_EQ(dynamic_index_select(index, choice_with_goal(c.key), &out), c.result);
    if (c.id) EXPECT_EQ(id_of(out), c.id);
    else EXPECT_EQ(out, word(index + dyn::NEXT));
  }
}

}  // namespace
}  // namespace vr::test
