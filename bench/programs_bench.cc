// The Prolog benchmark programs of bench/prolog/ on the engine: each
// program's stage-0 item stream laid into a test machine of its own, its
// query run repeatedly for about `seconds`, printing the milliseconds per
// run (one line a program: name, runs, ms/run). bench/prolog_bench.sh puts
// these figures beside SWI-Prolog's.
//
// The query is bench(X), as the SWI-Prolog harness runs it, except for
// queens, whose bench/1 collects the solutions with findall/3 (not in the
// test machine): there every solution of queens(8, Q) is found by
// backtracking.
//
// Usage: programs_bench [seconds per program, default 1] [program...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "memory/clause_chains.h"
#include "support/compiled_program.h"

using namespace vr;
using namespace vr::test;

namespace {

struct Program {
  const char* name;
  bool all_solutions;  // queens(8, Q), fail instead of bench(X)
};

const Program kPrograms[] = {
    {"nrev", false}, {"tak", false}, {"quicksort", false}, {"crypt", false}, {"deriv", false}, {"queens", true},
};

// Runs one program; returns false when its query does not end as expected.
bool time_program(const Program& p, double seconds) {
  TestMachine m;
  m.start();
  std::string path = std::string(VR_BENCH_PROLOG_DIR) + "/" + p.name + ".items";
  CompiledProgram compiled = lay_compiled_program(m, m.code + 0x10000, path);
  Assembler& a = m.a;
  Label query = a.label();
  a.bind(query);
  int expected = 0;
  if (p.all_solutions) {
    a.op("allocate");
    a.op("put_constant_a1", {C(make_small_int(8))});
    a.op("put_variable_y1_a2");
    a.op("call", {Proc(compiled.pred("queens", 2)), Imm(16)});
    a.op("fail");
    expected = -1;
  } else {
    a.op("put_variable_a1");
    a.op("execute", {Proc(compiled.pred("bench", 1))});
  }
  m.finish();
  Addr h_start = m.machine.H, tr_start = m.reg(frame::TR);

  using clock = std::chrono::steady_clock;
  long runs = 0;
  auto start = clock::now();
  double elapsed = 0;
  do {
    m.machine.H = h_start;
    m.reg(frame::TR) = tr_start;
    m.reg(frame::E) = m.bottom_e;
    m.reg(frame::B) = m.bottom_b;
    m.reg(frame::B0) = m.bottom_b;
    m.reg(frame::HB) = h_start;
    m.reg(frame::CP) = m.continuation;
    if (m.run(query) != expected) {
      std::fprintf(stderr, "%s: wrong exit status\n", p.name);
      m.stop();
      return false;
    }
    ++runs;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < seconds);
  std::printf("%-10s %8ld runs %12.4f ms/run\n", p.name, runs, elapsed * 1000 / double(runs));
  m.stop();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  bool ok = true;
  for (const Program& p : kPrograms) {
    bool chosen = argc <= 2;
    for (int i = 2; i < argc; ++i) chosen = chosen || std::strcmp(argv[i], p.name) == 0;
    if (chosen) ok = time_program(p, seconds) && ok;
  }
  return ok ? 0 : 1;
}
