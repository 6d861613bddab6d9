// Inline arithmetic speed: two arithmetic-heavy programs hand-assembled as
// the clause compiler lays them out (if-then-else through a comparison's
// branch form, is/2 through accumulator runs), printing logical inferences
// (procedure calls) per second.
//
//   fib(N, A, B, F) :- ( N =:= 0 -> F = A ; N1 is N - 1, C is A + B, fib(N1, B, C, F) ).
//   tak(X, Y, Z, A) :- ( X =< Y -> Z = A
//                      ; X1 is X - 1, Y1 is Y - 1, Z1 is Z - 1,
//                        tak(X1, Y, Z, A1), tak(Y1, Z, X, A2), tak(Z1, X, Y, A3),
//                        tak(A1, A2, A3, A) ).
//
// Usage: arith_bench [seconds per figure, default 1]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "support/test_machine.h"

using namespace vr;
using namespace vr::test;

namespace {

// Calls made by tak(x, y, z, _), the query's own call included.
double tak_calls(int x, int y, int z, int* result) {
  double calls = 1;
  if (x <= y) {
    *result = z;
    return calls;
  }
  int a1, a2, a3;
  calls += tak_calls(x - 1, y, z, &a1);
  calls += tak_calls(y - 1, z, x, &a2);
  calls += tak_calls(z - 1, x, y, &a3);
  calls += tak_calls(a1, a2, a3, result);
  return calls;
}

struct Bench {
  TestMachine m;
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
  // given the inferences of one run. A wrong answer fails the query.
  double measure(const char* title, Label query, double inferences, double seconds) {
    using clock = std::chrono::steady_clock;
    long runs = 0;
    auto start = clock::now();
    double elapsed = 0;
    do {
      for (int i = 0; i < 100; ++i) {
        reset_registers();
        if (m.run(query) != 0) {
          std::fprintf(stderr, "%s: wrong exit status\n", title);
          std::exit(1);
        }
      }
      runs += 100;
      elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < seconds);
    double lips = runs * inferences / elapsed;
    std::printf("%-34s %10ld runs  %8.2f M LIPS\n", title, runs, lips / 1e6);
    return lips;
  }
};

constexpr int16_t ENV_SIZE = 40;  // three words and Y1..Y7

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  Bench b;
  TestMachine& m = b.m;
  m.start();
  Assembler& a = m.a;

  // fib/4: A1 = N, A2 = A, A3 = B, A4 = F.
  Label fib_entry = a.label(), fib_base = a.label();
  Addr fib = m.procedure(4, fib_entry);
  a.align4();
  a.bind(fib_entry);
  a.op("arith_load_a1");
  a.op("arith_ne_zero_else", {Operand::to(fib_base)});
  a.op("arith_load_a2");
  a.op("arith_load2_a3");
  a.op("arith_add");
  a.op("arith_result_x", {X(5)});  // C
  a.op("arith_load_a1");
  a.op("arith_sub_small", {Imm(1)});
  a.op("arith_result_a1");  // N1
  a.op("put_value_a3_a2");
  a.op("put_value_x_a3", {X(5)});
  a.op("execute", {Proc(fib)});
  a.bind(fib_base);
  a.op("get_value_a2_a4");
  a.op("proceed");

  // tak/4: A1 = X, A2 = Y, A3 = Z, A4 = A; Y1..Y4 keep them, Y5..Y7 hold
  // A1, A2 and A3 of the clause.
  Label tak_entry = a.label(), tak_else = a.label();
  Addr tak = m.procedure(4, tak_entry);
  a.align4();
  a.bind(tak_entry);
  a.op("arith_load_a1");
  a.op("arith_load2_a2");
  a.op("arith_le_else", {Operand::to(tak_else)});
  a.op("get_value_a3_a4");
  a.op("proceed");
  a.bind(tak_else);
  a.op("allocate");
  a.op("get_variable_y1_a1");
  a.op("get_variable_y2_a2");
  a.op("get_variable_y3_a3");
  a.op("get_variable_y4_a4");
  a.op("arith_load_a1");
  a.op("arith_sub_small", {Imm(1)});
  a.op("arith_result_a1");
  a.op("put_variable_y_a4", {Y(5)});
  a.op("call", {Proc(tak), Imm(ENV_SIZE)});
  a.op("arith_load_y2");
  a.op("arith_sub_small", {Imm(1)});
  a.op("arith_result_a1");
  a.op("put_value_y3_a2");
  a.op("put_value_y1_a3");
  a.op("put_variable_y_a4", {Y(6)});
  a.op("call", {Proc(tak), Imm(ENV_SIZE)});
  a.op("arith_load_y3");
  a.op("arith_sub_small", {Imm(1)});
  a.op("arith_result_a1");
  a.op("put_value_y1_a2");
  a.op("put_value_y2_a3");
  a.op("put_variable_y_a4", {Y(7)});
  a.op("call", {Proc(tak), Imm(ENV_SIZE)});
  a.op("put_value_y_a1", {Y(5)});
  a.op("put_value_y_a2", {Y(6)});
  a.op("put_value_y_a3", {Y(7)});
  a.op("put_value_y4_a4");
  a.op("deallocate_execute", {Proc(tak)});

  // The queries: fib(40, 0, 1, F) and tak(18, 12, 6, A), with the answer
  // variable in X10 (bound by the first run; later runs check against it).
  Label fib_query = a.label(), tak_query = a.label();
  a.bind(fib_query);
  a.op("put_constant_a1", {C(make_small_int(40))});
  a.op("put_constant_a2", {C(make_small_int(0))});
  a.op("put_constant_a3", {C(make_small_int(1))});
  a.op("put_value_x_a4", {X(10)});
  a.op("execute", {Proc(fib)});
  a.bind(tak_query);
  a.op("put_constant_a1", {C(make_small_int(18))});
  a.op("put_constant_a2", {C(make_small_int(12))});
  a.op("put_constant_a3", {C(make_small_int(6))});
  a.op("put_value_x_a4", {X(11)});
  a.op("execute", {Proc(tak)});
  m.finish();

  m.A(10) = m.heap_var();
  m.A(11) = m.heap_var();
  b.h_start = m.machine.H;
  b.tr_start = m.reg(frame::TR);

  int tak_answer = 0;
  double tak_inferences = tak_calls(18, 12, 6, &tak_answer);
  b.reset_registers();
  if (m.run(fib_query) != 0 || deref(m.A(10)) != make_small_int(102334155)) {
    std::fprintf(stderr, "fib: wrong answer\n");
    return 1;
  }
  b.reset_registers();
  if (m.run(tak_query) != 0 || deref(m.A(11)) != make_small_int(tak_answer)) {
    std::fprintf(stderr, "tak: wrong answer\n");
    return 1;
  }

  std::printf("inline arithmetic benchmarks (%.1f s per figure)\n", seconds);
  b.measure("fib loop 40 (41 inferences)", fib_query, 41, seconds);
  char title[64];
  std::snprintf(title, sizeof title, "tak 18 12 6 (%.0f inferences)", tak_inferences);
  b.measure(title, tak_query, tak_inferences, seconds);
  m.stop();
  return 0;
}
