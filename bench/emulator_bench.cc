// Emulator speed: naive reverse of a 30-element list and append/3 forwards
// (deterministic, through the first-argument index) and backwards (every
// split of a 30-element list by backtracking). The programs are those of
// bench/prolog/nrev.pl, compiled by the stage-0 clause compiler and laid as
// indexed clause chains. Prints logical inferences (procedure calls) per
// second.
//
// Usage: emulator_bench [seconds per figure, default 1]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "memory/clause_chains.h"
#include "support/compiled_program.h"
#include "support/programs.h"

using namespace vr;
using namespace vr::test;

namespace {

struct Bench {
  TestMachine m;
  Addr app = 0, nrev = 0;
  Addr h_start = 0, tr_start = 0;

  void reset_registers() {
    m.machine.H = h_start;
    m.reg(frame::TR) = tr_start;
    m.reg(frame::E) = m.bottom_e;
    m.reg(frame::B) = m.bottom_b;
    m.reg(frame::B0) = m.bottom_b;
    m.reg(frame::HB) = h_start;
    m.reg(frame::CP) = m.continuation;
  }

  // Runs `query` repeatedly for about `seconds`; returns calls per second
  // given the inferences of one run.
  double measure(const char* title, Label query, int expected_status, double inferences, double seconds) {
    using clock = std::chrono::steady_clock;
    long runs = 0;
    auto start = clock::now();
    double elapsed = 0;
    do {
      for (int i = 0; i < 1000; ++i) {
        reset_registers();
        if (m.run(query) != expected_status) {
          std::fprintf(stderr, "%s: wrong exit status\n", title);
          std::exit(1);
        }
      }
      runs += 1000;
      elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < seconds);
    double lips = runs * inferences / elapsed;
    std::printf("%-34s %10ld runs  %8.2f M LIPS\n", title, runs, lips / 1e6);
    return lips;
  }
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  Bench b;
  b.m.start();
  CompiledProgram compiled = lay_compiled_program(b.m, b.m.code + 0x10000, VR_BENCH_NREV_ITEMS);
  b.app = compiled.pred("app", 3);
  b.nrev = compiled.pred("nrev", 2);
  Assembler& a = b.m.a;

  Label nrev = a.label(), app_fwd = a.label(), app_bwd = a.label();
  a.bind(nrev);  // nrev(L30, R)
  a.op("put_value_x_a1", {X(10)});
  a.op("put_variable_a2");
  a.op("execute", {Proc(b.nrev)});
  a.bind(app_fwd);  // app(L30, [x], R)
  a.op("put_value_x_a1", {X(10)});
  a.op("put_list_a2");
  a.op("unify_constant", {C(b.m.atom("x"))});
  a.op("unify_nil");
  a.op("put_variable_a3");
  a.op("execute", {Proc(b.app)});
  a.bind(app_bwd);  // app(X, Y, L30), fail
  a.op("allocate");
  a.op("put_variable_y1_a1");
  a.op("put_variable_y2_a2");
  a.op("put_value_x_a3", {X(10)});
  a.op("call", {Proc(b.app), Imm(20)});
  a.op("fail");
  b.m.finish();

  b.m.A(10) = int_list(b.m, 30);
  b.h_start = b.m.machine.H;
  b.tr_start = b.m.reg(frame::TR);

  std::printf("emulator benchmarks (%.1f s per figure)\n", seconds);
  b.measure("nrev 30 (496 inferences)", nrev, 0, 496, seconds);
  b.measure("append 30 forwards (31 inferences)", app_fwd, 0, 31, seconds);
  b.measure("append 30 backwards, 31 solutions", app_bwd, -1, 31, seconds);
  b.m.stop();
  return 0;
}
