// Clause records through the engine's VOF writer and loader: interpreted
// (consulted) procedures travel like dynamic ones, a stored body goal bound
// to its procedure finds it again, a volatile procedure keeps the clauses
// the running system holds, and file records carry the names add_index/2
// gave their file numbers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/engine_state.h"
#include "control/foreign_libraries.h"
#include "control/services.h"
#include "machine/instruction_set.h"
#include "support/vof_load_fixture.h"
#include "toollib/vof_contents.h"
#include "toollib/vof_file.h"
#include "vof/vof_loader.h"
#include "vof/vof_writer.h"

namespace vr::test {
namespace {

FunctorWord functor_of(const char* name, unsigned arity) {
  return functor_word(atom_from_cstring(name), arity);
}

class VofClauseRecords : public VofLoadFixture {
 protected:
  int32_t save(std::vector<Addr> listed) {
    const char* what = "";
    return write_vof_file(SAVE_LISTED, listed, scratch, "", &what);
  }

  void set_kind(Addr pred, unsigned kind) {
    ProcRecord& r = proc_record(record_of(pred));
    r.flags = uint16_t((r.flags & ~PROC_KIND_MASK) | kind);
  }

  // b(Id) :- '$Vantrel: bound'(High, Low, g): a clause record whose body is
  // a goal bound to the procedure whose address the two halves give.
  Addr bound_goal_clause(int id, int32_t high, int32_t low) {
    std::vector<uint32_t> w{functor_of(":-", 2) - 2, functor_of("b", 1) - 2, make_small_int(id),
                            bound_goal_functor() - 2,  make_small_int(high),  make_small_int(low),
                            atom_from_cstring("g")};
    uint32_t size = uint32_t(sizeof(DynRecordHead) + 4 * w.size());
    Addr rec = code_space_alloc(size);
    *ptr<DynRecordHead>(rec) =
        DynRecordHead{size, 0, 0, opcode_of(I_dynamic_clause), generation(), engine_cells().live_death_stamp, 0};
    for (size_t i = 0; i < w.size(); ++i) word(rec + sizeof(DynRecordHead) + 4 * uint32_t(i)) = w[i];
    return rec + dyn::HEAD_BYTES;
  }

  void attach(Addr pred, Addr clause) {
    int32_t state = engine_state();
    push_service_block(machine);
    V9002667(1, pred, clause);
    pop_register_block(machine);
    engine_state() = state;
  }

  // The two small integers after the bound-goal functor of the procedure's
  // first clause.
  std::pair<int32_t, int32_t> bound_halves(Addr pred) {
    Addr c = word(pred + proc::CLAUSE_CODE);
    if (c == chain_sentinels.no_clauses_code) return {-1, -1};
    if (dyn_is_index(c)) c = word(c + dyn::FIRST_CLAUSE);
    for (Addr at = c + dyn::TERM; at + 12 <= c - 8 + word(c + dyn::SIZE); at += 4)
      if (word(at) == bound_goal_functor() - 2)
        return {small_int_value(word(at + 4)), small_int_value(word(at + 8))};
    return {-1, -1};
  }

  tool::VofContents contents_of_scratch() {
    tool::VofFile f{};
    tool::VofContents contents;
    int fd = ::open(scratch.c_str(), O_RDONLY);
    EXPECT_EQ(tool::vof_read_file(fd, &f, nullptr), 0);
    ::close(fd);
    EXPECT_EQ(tool::vof_decode(f, &contents), 0);
    tool::vof_free_file(&f);
    return contents;
  }
};

TEST_F(VofClauseRecords, ClausesAnswerAsBeforeAndTheKindStays) {
  struct Case {
    const char* name;
    unsigned kind;
  };
  const Case cases[] = {{"interpreted", 2}, {"dynamic", 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Addr p = dynamic_procedure(k.name, 2);
    set_kind(p, k.kind);
    assert_clause(p, 1, {DynKey::ATOM, 1}, 1);
    assert_clause(p, 1, {DynKey::INT, 2}, 2);
    assert_clause(p, 1, {DynKey::ATOM, 1}, 3);
    Addr first_before = word(p + proc::CLAUSE_CODE);
    ASSERT_EQ(save({record_of(p)}), 0);
    ASSERT_EQ(load(scratch), 0);
    EXPECT_NE(word(p + proc::CLAUSE_CODE), first_before);
    EXPECT_EQ(proc_record(record_of(p)).flags & PROC_KIND_MASK, k.kind);
    EXPECT_EQ(all_ids(p, {DynKey::ATOM, 1}), (std::vector<int>{1, 3}));
    EXPECT_EQ(all_ids(p, {DynKey::INT, 2}), (std::vector<int>{2}));
  }
}

TEST_F(VofClauseRecords, ABoundBodyGoalTravelsAsAUseOfItsProcedure) {
  Addr target = dynamic_procedure("q", 0);
  Addr b = dynamic_procedure("b", 1);
  set_kind(b, 2);
  attach(b, bound_goal_clause(1, int32_t(target >> 16), int32_t(target & 0xFFFF)));
  ASSERT_EQ(save({record_of(b)}), 0);
  // The file names q (a record without a definition) as used from the data
  // area: the address itself is not written.
  bool q_used = false;
  for (const tool::VofProcedure& pr : contents_of_scratch().procedures)
    if (pr.has_data && !pr.has_details) q_used = true;
  EXPECT_TRUE(q_used);
  ASSERT_EQ(load(scratch), 0);
  EXPECT_EQ(bound_halves(b), (std::pair<int32_t, int32_t>{int32_t(target >> 16), int32_t(target & 0xFFFF)}));
}

TEST_F(VofClauseRecords, IntegersThatNameNoProcedureStayIntegers) {
  Addr b = dynamic_procedure("b", 1);
  set_kind(b, 2);
  attach(b, bound_goal_clause(1, 0, 12));
  ASSERT_EQ(save({record_of(b)}), 0);
  ASSERT_EQ(load(scratch), 0);
  EXPECT_EQ(bound_halves(b), (std::pair<int32_t, int32_t>{0, 12}));
}

TEST_F(VofClauseRecords, AVolatileProcedureKeepsTheRunningClauses) {
  Addr v = dynamic_procedure("v", 2);
  ProcRecord& r = proc_record(record_of(v));
  r.flags = uint16_t(r.flags | PROC_DECLARED);
  assert_clause(v, 1, {DynKey::ATOM, 1}, 1);
  ASSERT_EQ(save({record_of(v)}), 0);
  assert_clause(v, 1, {DynKey::ATOM, 1}, 2);  // added after the save
  Addr first = word(v + proc::CLAUSE_CODE);
  ASSERT_EQ(load(scratch), 0);
  EXPECT_EQ(word(v + proc::CLAUSE_CODE), first);
  EXPECT_EQ(all_ids(v, {DynKey::ATOM, 1}), (std::vector<int>{1, 2}));
}

TEST_F(VofClauseRecords, FileRecordsCarryTheNamesAddIndexGave) {
  Addr m = dynamic_procedure("m", 2);
  ProcRecord& r = proc_record(record_of(m));
  r.flags = uint16_t(r.flags | PROC_MULTIFILE);
  r.file_number = 7;
  attach(m, make_clause({DynKey::ATOM, 1}, 1, 7));
  attach(m, make_clause({DynKey::ATOM, 2}, 2, 9));
  V9002187(atom_from_cstring("/src/seven.pl"), 7);
  V9002187(atom_from_cstring("/src/nine.pl"), 9);
  ASSERT_EQ(save({record_of(m)}), 0);
  V9002260();
  V9002538();
  ASSERT_EQ(V9002573(scratch.c_str()), 0);
  std::vector<std::string> names;
  for (uint32_t a : vof_load().file_names) names.push_back(text_of(a));
  V9002845();
  V9003014();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"/src/nine.pl", "/src/seven.pl"}));
}

}  // namespace
}  // namespace vr::test
