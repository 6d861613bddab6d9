// The profiled twins of the clause-chain headers and the hooked headers:
// they behave as their plain forms, count tries and retries in the
// procedure's profile block, keep the call site with the choice point, and
// stop in the head hook when it is set.
#include "debug/clause_inspection.h"
#include "debug/instrumentation.h"
#include "debug/profile_blocks.h"
#include "machine/hook_entry.h"
#include "support/machine_fixture.h"
#include "vr/symbol_table.h"

namespace vr::test {
namespace {

class MachineProfiled : public MachineTest {
 protected:
  // A query p(X, ...): the answer is left in Y1 of the query's environment.
  Label query_of(Addr p, unsigned arity) {
    Label q = a.label();
    a.bind(q);
    a.op("allocate");
    a.op("put_variable_y1_a1");
    for (unsigned k = 2; k <= arity; ++k) {
      if (k <= 4) a.op("put_constant_a" + std::to_string(k), {C(integer(int(k)))});
      else a.op("put_constant_x", {X(k), C(integer(int(k)))});
    }
    a.op("call", {Proc(p), Imm(16)});
    a.op("put_value_y1_x", {X(20)});
    a.op("deallocate_proceed");
    return q;
  }
  std::function<void()> fact(const char* c) {
    return [this, c] {
      a.op("get_constant_a1", {C(atom(c))});
      a.op("proceed");
    };
  }
  // A zeroed profile block of capacity 1 in the code area.
  Addr give_profile_block(Addr pred) {
    Addr block = code + 0x1E000 + 0x100 * blocks_++;
    for (uint32_t off = 0; off < profile::block_bytes(1); off += 4) word(block + off) = 0;
    word(pred + 20) = block;
    return block;
  }
  // Maps every chain header of a procedure through the instrumented map.
  void instrument_headers(Addr pred) {
    for (Addr e = word(pred); !(e & 1); e = word(e + 4)) convert_instr(e, 2);
  }
  uint32_t blocks_ = 0;
};

TEST_F(MachineProfiled, ProfiledHeadersGiveThePlainAnswersAndCount) {
  struct Case {
    unsigned arity;
    bool profiled;
  };
  const Case cases[] = {{1, true}, {1, false}, {2, true}, {7, true}, {7, false}, {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "arity " << c.arity << (c.profiled ? " profiled" : " plain"));
    reset();
    std::vector<std::function<void()>> clauses;
    const char* names[] = {"a", "b", "c"};
    for (const char* n : names) {
      if (c.arity == 0) clauses.push_back([this] { a.op("proceed"); });
      else clauses.push_back(fact(n));
    }
    Addr p = chain(c.arity, clauses);
    Label q = query_of(p, c.arity == 0 ? 0 : c.arity);
    finish();
    Addr block = give_profile_block(p);
    if (c.profiled) instrument_headers(p);
    std::vector<std::string> got = solutions(q, [&] {
      std::string s = c.arity ? show(A(20)) : "";
      for (unsigned k = 2; k <= c.arity; ++k) s += "," + show(A(k));
      return s;
    });
    ASSERT_EQ(got.size(), 3u);
    if (c.arity >= 1) EXPECT_EQ(got[2].substr(0, 1), "c");
    EXPECT_EQ(word(block + profile::TRIES), c.profiled ? 1u : 0u);
    EXPECT_EQ(word(block + profile::RETRIES), c.profiled ? 2u : 0u);
  }
}

TEST_F(MachineProfiled, RetriesRestoreTheCallSiteOfTheTry) {
  Addr p = chain(1, {fact("a"), fact("b")});
  Label q = query_of(p, 1);
  finish();
  give_profile_block(p);
  instrument_headers(p);
  engine_cells().call_site = 0x1234;
  std::vector<Addr> sites;
  solutions(q, [&] {
    sites.push_back(engine_cells().call_site);
    engine_cells().call_site = 0x9999;  // changed by work after the call
    return std::string();
  });
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_EQ(sites[1], 0x1234u);
}

TEST_F(MachineProfiled, AProfiledRetryOnAPlainChoicePointCountsNothing) {
  // The try stays plain; the retry and trust are profiled.
  Addr p = chain(1, {fact("a"), fact("b"), fact("c")});
  Label q = query_of(p, 1);
  finish();
  Addr block = give_profile_block(p);
  Addr first = word(p);
  for (Addr e = word(first + 4); !(e & 1); e = word(e + 4)) convert_instr(e, 2);
  engine_cells().call_site = 0x1234;
  std::vector<Addr> sites;
  solutions(q, [&] {
    sites.push_back(engine_cells().call_site);
    return std::string();
  });
  ASSERT_EQ(sites.size(), 3u);
  EXPECT_EQ(sites[1], 0u);
  EXPECT_EQ(sites[2], 0u);
  EXPECT_EQ(word(block + profile::RETRIES), 0u);
}

TEST_F(MachineProfiled, HookedHeadersBehaveAsTheirPlainForms) {
  Addr one = chain(1, {fact("a")});  // skip_header
  Label q = query_of(one, 1);
  finish();
  convert_instr(word(one), 2);
  EXPECT_EQ(half(word(one)), opcode("skip_header_hooked"));
  std::vector<std::string> got = solutions(q, [&] { return show(A(20)); });
  EXPECT_EQ(got, std::vector<std::string>{"a"});
}

TEST_F(MachineProfiled, TheHeadHookRunsBeforeEveryProfiledHeader) {
  // The hook: a counted call of d (which counts into d's profile block, a
  // count no backtracking takes back), then fail_to_hook resumes the header.
  Label d_entry = a.label(), hook_entry = a.label();
  a.align4();
  a.bind(d_entry);
  a.op("proceed");
  Addr d = procedure(0, d_entry);
  a.align4();
  a.bind(hook_entry);
  a.op("allocate");
  Addr call_at = a.op("call_counted", {Proc(d), Imm(12)});
  a.op("deallocate");
  a.op("fail_to_hook");
  Addr hook = procedure(0, hook_entry);
  Addr p = chain(1, {fact("a"), fact("b"), fact("c")});
  Label q = query_of(p, 1);
  finish();
  Addr pblock = give_profile_block(p);
  Addr dblock = give_profile_block(d);
  Addr entry = dblock + profile::ENTRIES;  // capacity 1: every site's home slot
  word(entry + profile::SITE) = call_at + 2;
  instrument_headers(p);
  head_hook_cell() = hook;
  std::vector<std::string> got = solutions(q, [&] { return show(A(20)); });
  head_hook_cell() = 0;
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(word(entry + profile::CALLS), 3u);  // try, retry, trust
  EXPECT_EQ(word(pblock + profile::TRIES), 1u);
  EXPECT_EQ(word(pblock + profile::RETRIES), 2u);
  EXPECT_EQ(machine_cells().hook_frame_active, 0u);
}

TEST_F(MachineProfiled, AHookThatFailsPlainlyStillResumesTheHeader) {
  Label hook_entry = a.label();
  a.align4();
  a.bind(hook_entry);
  a.op("fail");
  Addr hook = procedure(0, hook_entry);
  Addr p = chain(1, {fact("a"), fact("b")});
  Label q = query_of(p, 1);
  finish();
  give_profile_block(p);
  instrument_headers(p);
  head_hook_cell() = hook;
  std::vector<std::string> got = solutions(q, [&] { return show(A(20)); });
  head_hook_cell() = 0;
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(machine_cells().hook_frame_active, 0u);
}

}  // namespace
}  // namespace vr::test

// ---- hook twins of inline built-ins --------------------------------------------------

namespace vr::test {
namespace {

class MachineHookTwins : public MachineProfiled {
 protected:
  // A hook procedure that makes a counted call of a procedure whose profile
  // block counts it (backtracking does not take the count back), then fails
  // into the hook frame. Returns its pred_ref; *calls is the count's word.
  Addr counting_hook(Addr* calls) {
    Label d_entry = a.label(), hook_entry = a.label();
    a.align4();
    a.bind(d_entry);
    a.op("proceed");
    Addr d = procedure(0, d_entry);
    a.align4();
    a.bind(hook_entry);
    a.op("allocate");
    Addr call_at = a.op("call_counted", {Proc(d), Imm(12)});
    a.op("deallocate");
    a.op("fail_to_hook");
    Addr hook = procedure(0, hook_entry);
    pending_site_ = call_at + 2;
    pending_d_ = d;
    calls_ = calls;
    return hook;
  }
  // After finish(): the counting procedure's profile block.
  void arm_counter() {
    Addr block = give_profile_block(pending_d_);
    word(block + profile::ENTRIES + profile::SITE) = pending_site_;
    *calls_ = block + profile::ENTRIES + profile::CALLS;
  }
  Addr pending_site_ = 0, pending_d_ = 0;
  Addr* calls_ = nullptr;
};

TEST_F(MachineHookTwins, TypeTestTwinsStopInTheirHookThenTest) {
  struct Case {
    const char* twin;
    bool hook_a_set, hook_b_set;
    bool argument_unbound;
    int status;            // 0 success, -1 failure
    uint32_t hook_calls;
  };
  const Case cases[] = {
      {"test_var_hook_a", true, false, true, 0, 1},
      {"test_var_hook_a", true, false, false, -1, 1},
      {"test_var_hook_a", false, true, true, 0, 0},   // only the _hook_b twins stop
      {"test_var_hook_b", false, true, false, -1, 1},
      {"test_var_hook_b", false, false, true, 0, 0},
      {"test_atom_hook_a", true, true, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.twin << " a=" << c.hook_a_set << " b=" << c.hook_b_set);
    reset();
    Addr calls = 0;
    Addr hook = counting_hook(&calls);
    Label start = listing({{"load_acc_a1"}, {c.twin}, {"put_constant_x", {X(9), C(atom("passed"))}}});
    finish();
    arm_counter();
    A(1) = c.argument_unbound ? heap_var() : atom("abc");
    engine_cells().hook_5 = c.hook_a_set ? hook : 0;
    engine_cells().hook_4 = c.hook_b_set ? hook : 0;
    EXPECT_EQ(run(start), c.status);
    engine_cells().hook_5 = engine_cells().hook_4 = 0;
    EXPECT_EQ(word(calls), c.hook_calls);
    if (c.status == 0) EXPECT_EQ(A(9), atom("passed"));
    EXPECT_EQ(machine_cells().hook_frame_active, 0u);
  }
}

}  // namespace
}  // namespace vr::test
