// Small Prolog programs hand-assembled the way the compiler lays them out:
// clause blocks added one at a time to procedure records, so the chains get
// their first-argument index blocks. Used by the engine tests and the
// benchmarks.
//
//   app([], L, L).
//   app([H|T], L, [H|R]) :- app(T, L, R).
//   nrev([], []).
//   nrev([H|T], R) :- nrev(T, RT), app(RT, [H], R).
//   copy([], []).
//   copy([H|T], [H|R]) :- copy(T, R), true.   (one environment per element)
#pragma once

#include "support/test_machine.h"

namespace vr::test {

struct Programs {
  Addr app = 0;   // pred_ref of app/3
  Addr nrev = 0;  // pred_ref of nrev/2
  Addr copy = 0;  // pred_ref of copy/2
};

// Installs a bump code space in the machine's code area (from `from`) and
// the chain sentinels, then lays the programs.
Programs lay_programs(TestMachine& m, Addr from);

// A proper list of the integers 1..n on the heap.
TermCell int_list(TestMachine& m, int n);

}  // namespace vr::test
