// The profiler's counters: the reset that keeps sites, freeing, and the
// report of every type built through the C interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/profile_counters.h"
#include "memory/alloc.h"
#include "support/c_caller.h"
#include "support/tables_fixture.h"
#include "support/test_machine.h"
#include "vr/vr.h"

namespace vr::test {
namespace {

class ProfileCounters : public TablesFixture {
 protected:
  Addr proc(const char* name, unsigned arity = 0, const char* module = "mine") {
    return find_proc(atom(name), arity, atom(module), 1);
  }
  // Gives the record a block of the capacity with the sites in their home
  // slots (distinct modulo the capacity), as instrumenting leaves it.
  static Addr block_with(Addr record, uint32_t capacity, const std::vector<CallSiteEntry>& sites) {
    uint32_t bytes = profile_block_bytes(capacity);
    Addr block = raw_get_space(bytes);
    for (uint32_t off = 0; off < bytes; off += 4) word(block + off) = 0;
    profile_header(block).mask = capacity - 1;
    profile_header(block).used = uint32_t(sites.size());
    for (const CallSiteEntry& e : sites) call_site_entry(block, e.site & (capacity - 1)) = e;
    proc_record(record).profile_block = block;
    return block;
  }
  static const CallSiteEntry& entry_in(Addr record, uint32_t slot) {
    return call_site_entry(profile_block_of(record), slot);
  }
};

TEST_F(ProfileCounters, AResetClearsCountsAndKeepsSites) {
  Addr r = proc("p"), bare = proc("bare");
  Addr caller = pred_ref_of(proc("q"));
  std::vector<CallSiteEntry> sites;
  for (uint32_t k = 0; k < 3; ++k) sites.push_back({0x40000 + k, 4, 4, 2, k + 1, caller, {}});
  Addr block = block_with(r, 8, sites);
  ProfileBlockHeader& h = profile_header(block);
  h.base_calls = h.tries = h.retries = h.other_calls = 9;
  reset_profile_counters();
  ASSERT_EQ(profile_block_of(r), block);
  EXPECT_EQ(h.base_calls + h.tries + h.retries + h.other_calls, 0u);
  EXPECT_EQ(h.used, 3u);
  EXPECT_EQ(profile_capacity(block), 8u);
  for (uint32_t k = 0; k < 3; ++k) {
    const CallSiteEntry& e = entry_in(r, k);
    EXPECT_EQ(e.site, 0x40000 + k);
    EXPECT_EQ(e.calls + e.other_count, 0u);
    EXPECT_EQ(e.clause_number, 2u);
    EXPECT_EQ(e.call_number, k + 1);
    EXPECT_EQ(e.caller, caller);
  }
  // A procedure without a block gets a new empty one of capacity 1.
  Addr fresh = profile_block_of(bare);
  ASSERT_NE(fresh, 0u);
  EXPECT_EQ(profile_capacity(fresh), 1u);
  EXPECT_EQ(profile_header(fresh).used + profile_header(fresh).tries, 0u);
  EXPECT_EQ(call_site_entry(fresh, 0).site, 0u);
  // A second reset keeps the blocks it made.
  reset_profile_counters();
  EXPECT_EQ(profile_block_of(bare), fresh);
}

TEST_F(ProfileCounters, FreeingLeavesNoBlockAndGivesTheMemoryBack) {
  Addr r = proc("p"), s = proc("s");
  block_with(r, 16, {{0x40002, 0, 3, 1, 1, 0, {}}});
  block_with(s, 1, {});
  int32_t used_before = 0, free_before = 0;
  memory_statistic(&used_before, &free_before);
  free_profile_counters();
  int32_t used_after = 0, free_after = 0;
  memory_statistic(&used_after, &free_after);
  EXPECT_EQ(profile_block_of(r), 0u);
  EXPECT_EQ(profile_block_of(s), 0u);
  EXPECT_EQ(free_after - free_before, int32_t(profile_block_bytes(16) + profile_block_bytes(1)));
  EXPECT_EQ(check_heap_consistency(), 1);
}

// The report, built through the C interface as the profiler's foreign stub
// does.
class ProfileReport : public ProfileCounters {
 protected:
  TestMachine tm;
  void SetUp() override {
    ProfileCounters::SetUp();
    tm.start();
    tm.atom_maker = [this](const std::string& name) { return atom(name.c_str()); };
    tm.atom("proc");
    tm.atom("calledby");
    enter_from_c(tm);
  }
  void TearDown() override {
    leave_from_c();
    tm.stop();
    ProfileCounters::TearDown();
  }
  std::string report(int32_t type) {
    VR_term out = VR_new_term_ref();
    EXPECT_EQ(V9002487(type, out), 0);
    return tm.show(word(out));
  }
  static std::string n(uint32_t v) { return std::to_string(v); }
};

TEST_F(ProfileReport, TypesSelectTheProceduresReported) {
  Addr called = proc("called"), tried = proc("tried"), retried = proc("retried");
  Addr others = proc("others"), idle = proc("idle");
  Addr q = pred_ref_of(proc("q"));
  // Two sites of `called` (slots 0 and 1), one unused slot, one site never
  // called since the last reset.
  block_with(called, 4, {{0x50000, 0, 3, 1, 1, q, {}}, {0x50001, 0, 2, 2, 1, q, {}},
                         {0x50003, 0, 0, 4, 1, q, {}}});
  profile_header(profile_block_of(called)).base_calls = 10;
  block_with(others, 1, {{0x50020, 7, 1, 3, 1, q, {}}});
  profile_header(block_with(tried, 1, {})).tries = 4;
  profile_header(block_with(retried, 1, {})).retries = 6;
  block_with(idle, 1, {});
  // The report lists the procedures from the last of the table walk to the
  // first, and each one's callers from the last slot to the first.
  std::vector<Addr> walk;
  for (Addr r = first_proc_record(); r != PROC_CHAIN_END && r != 0; r = next_proc_record(r))
    if (profile_block_of(r)) walk.push_back(r);
  ASSERT_EQ(walk.size(), 5u);
  auto text = [&](Addr r, int32_t type) -> std::string {
    std::string p = "proc(" + n(pred_ref_of(r)) + ",";
    if (r == called)
      return p + "15,0,0,0,[" +
             (type == 1 ? "calledby(0,2," + n(q) + ",2,1),calledby(0,3," + n(q) + ",1,1)" : "") +
             "])";
    if (r == others) return p + "1,0,0,7,[calledby(7,1," + n(q) + ",3,1)])";
    if (r == tried) return p + "0,4,0,0,[])";
    if (r == retried) return p + "0,0,6,0,[])";
    return p + "0,0,0,0,[])";
  };
  auto expected = [&](int32_t type) {
    std::string out;
    for (Addr r : walk) {
      bool kept = type == 1   ? r == called || r == others
                  : type == 2 ? r == others
                  : type == 3 ? r == tried
                  : type == 4 ? r == retried
                              : true;
      if (kept) out = out.empty() ? text(r, type) : text(r, type) + "," + out;
    }
    return "[" + out + "]";
  };
  for (int32_t type : {1, 2, 3, 4, 5}) EXPECT_EQ(report(type), expected(type)) << "type " << type;
}

// The system's own modules are the atoms 3 to 15 (words 31 to 126): their
// procedures are reported only as built-in predicates, and this machine
// defines no _built_in_predicate/2 to say so.
TEST_F(ProfileReport, SystemProceduresThatAreNoBuiltInsAreLeftOut) {
  struct Case {
    uint32_t module_index;
    bool reported;
  };
  const Case cases[] = {{3, false}, {14, false}, {15, true}};
  for (const Case& c : cases) {
    AtomWord module = atom_word(c.module_index);
    Addr r = find_proc(atom("helper"), 0, module, 1);
    profile_header(block_with(r, 1, {})).tries = 1;
    std::string expected = c.reported ? "[proc(" + n(pred_ref_of(r)) + ",0,1,0,0,[])]" : "[]";
    EXPECT_EQ(report(3), expected) << "module word " << module;
    free_profile_counters();
  }
}

TEST_F(ProfileReport, FreedBlocksReportNothing) {
  Addr r = proc("p");
  block_with(r, 1, {{0x50002, 0, 1, 1, 1, 0, {}}});
  EXPECT_NE(report(5), "[]");
  free_profile_counters();
  EXPECT_EQ(report(5), "[]");
}

}  // namespace
}  // namespace vr::test
