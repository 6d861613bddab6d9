// Dynamic clauses at 100,000 facts p(kN, N): asserts at the back through
// V9002667 (the index takes every clause), calls through the index for one
// key each (apply_interpreted, the switch, the clause copy and its
// unification), a call over the whole chain by backtracking, and retracts
// (stamping each clause dead) followed by the physical removal of the dead
// records, which shrinks the index. Prints clauses a second.
//
// Usage: dynamic_bench [facts, default 100000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "control/engine_cells.h"
#include "machine/instruction_set.h"
#include "memory/alloc.h"
#include "memory/dynamic_clauses.h"
#include "memory/procs.h"
#include "support/test_machine.h"

using namespace vr;
using namespace vr::test;

namespace {

using clock_type = std::chrono::steady_clock;
double seconds_since(clock_type::time_point t) {
  return std::chrono::duration<double>(clock_type::now() - t).count();
}

constexpr FunctorWord CLAUSE_FUNCTOR = functor_word(atom_word(300), 2);  // (Head :- Body)
constexpr FunctorWord P_FUNCTOR = functor_word(atom_word(301), 2);
constexpr AtomWord TRUE_ATOM = atom_word(302);
AtomWord key_atom(int n) { return atom_word(1000 + uint32_t(n)); }

// p(kN, N) :- true, stored as the assert built-ins store it.
Addr make_fact(int n) {
  const uint32_t words[] = {CLAUSE_FUNCTOR - 2, P_FUNCTOR - 2, key_atom(n), make_small_int(n), TRUE_ATOM};
  uint32_t size = uint32_t(sizeof(DynRecordHead) + sizeof(words));
  Addr rec = code_space_alloc(size);
  *ptr<DynRecordHead>(rec) = DynRecordHead{size, 0, 0, opcode_of(I_dynamic_clause),
                                           engine_cells().db_generation, engine_cells().live_death_stamp, 0};
  for (uint32_t i = 0; i < 5; ++i) word(rec + sizeof(DynRecordHead) + 4 * i) = words[i];
  return rec + dyn::HEAD_BYTES;
}

}  // namespace

int main(int argc, char** argv) {
  int facts = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (init_memory(0x100000, 0x10000) != 1) {
    std::fprintf(stderr, "dynamic_bench: no initial chunk\n");
    return 1;
  }
  TestMachine m;
  m.start();
  chain_sentinels.undefined_code = m.a.op("fail");
  chain_sentinels.no_clauses_code = m.a.op("fail");
  m.a.align4();
  Addr call = m.a.op("apply_interpreted");
  m.finish();
  engine_cells().db_generation = 1;
  engine_cells().live_death_stamp = 0x7FFFFFFF;

  // A procedure record p/2 (dynamic, no clauses): only its functor and
  // clause-code words are read here.
  Addr rec = code_space_alloc(sizeof(ProcRecord));
  *ptr<ProcRecord>(rec) = ProcRecord{};
  proc_record(rec).key = P_FUNCTOR;
  proc_record(rec).clause_code = chain_sentinels.no_clauses_code;
  proc_record(rec).flags = PROC_KIND_DYNAMIC;
  Addr pred = rec + PRED_REF_OFFSET;

  std::vector<Addr> clauses(size_t(facts), 0);
  auto t = clock_type::now();
  for (int i = 0; i < facts; ++i) {
    clauses[size_t(i)] = make_fact(i);
    V9002667(1, pred, clauses[size_t(i)]);
  }
  double assert_s = seconds_since(t);

  // p(kN, Id) for every N: one clause each through the index.
  Addr h0 = m.machine.H, tr0 = m.reg(frame::TR);
  auto run_goal = [&](TermCell key) {
    m.machine.H = h0;
    m.reg(frame::TR) = tr0;
    m.reg(frame::B) = m.bottom_b;
    m.reg(frame::HB) = h0;
    m.reg(frame::E) = m.bottom_e;
    m.reg(frame::CP) = m.continuation;
    Addr head = m.machine.H;
    word(head) = P_FUNCTOR;
    word(head + 4) = key;
    word(head + 8) = head + 8;
    word(head + 12) = CLAUSE_FUNCTOR;
    word(head + 16) = make_struct_ptr(head);
    word(head + 20) = head + 20;
    m.machine.H += 24;
    m.A(1) = make_struct_ptr(head + 12);
    m.A(2) = fits_small_int(pred) ? make_small_int(int32_t(pred)) : 0;
    return m.run(call);
  };
  if (!fits_small_int(pred)) {
    std::fprintf(stderr, "dynamic_bench: procedure beyond the small integers\n");
    return 1;
  }
  t = clock_type::now();
  for (int i = 0; i < facts; ++i) {
    if (run_goal(key_atom(i)) != 0 || small_int_value(deref(word(h0 + 8))) != i) {
      std::fprintf(stderr, "dynamic_bench: wrong answer for k%d\n", i);
      return 1;
    }
  }
  double call_s = seconds_since(t);

  // p(_, Id) over the whole chain by backtracking: each retry takes the
  // heap back to the choice point's H, so no copy is kept.
  t = clock_type::now();
  long solutions = 0;
  for (int status = run_goal(h0 + 4); status == 0; status = m.run(m.next_solution)) {
    ++solutions;
  }
  double scan_s = seconds_since(t);
  if (solutions != facts) {
    std::fprintf(stderr, "dynamic_bench: %ld solutions over the chain\n", solutions);
    return 1;
  }

  t = clock_type::now();
  for (Addr c : clauses) {
    word(c + dyn::DEATH) = engine_cells().db_generation;
    engine_cells().db_generation += 1;
  }
  double retract_s = seconds_since(t);
  Addr index = word(pred + proc::CLAUSE_CODE);
  t = clock_type::now();
  for (Addr c : clauses) V9002670(c, index);
  double remove_s = seconds_since(t);

  std::printf("dynamic clauses, %d facts p(kN, N):\n", facts);
  std::printf("  assert at the back (indexed)     %12.0f clauses/s\n", facts / assert_s);
  std::printf("  call by key through the index    %12.0f calls/s\n", facts / call_s);
  std::printf("  backtracking over the chain      %12.0f clauses/s\n", facts / scan_s);
  std::printf("  retract (death stamp)            %12.0f clauses/s\n", facts / retract_s);
  std::printf("  remove dead records (index)      %12.0f clauses/s\n", facts / remove_s);
  return 0;
}
