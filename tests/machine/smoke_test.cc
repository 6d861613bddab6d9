// First runs of hand-assembled code: a fact called from a query, a failing
// head, and building a term in write mode.
#include "support/machine_fixture.h"

namespace vr::test {
namespace {

class MachineSmoke : public MachineTest {};

TEST_F(MachineSmoke, CallOfAFactReturnsThroughTheContinuation) {
  Label fact = a.label(), query = a.label();
  a.align4();
  a.bind(fact);  // p(a).
  a.op("get_constant_a1", {C(atom("a"))});
  a.op("proceed");
  Addr p = procedure(1, fact);
  a.bind(query);
  a.op("put_constant_a1", {C(atom("a"))});
  a.op("execute", {Proc(p)});
  finish();
  EXPECT_EQ(run(query), 0);
  A(1) = atom("b");
  EXPECT_EQ(run(a.address(fact)), -1);
}

TEST_F(MachineSmoke, PutStructureBuildsInWriteMode) {
  Label start = a.label();
  a.bind(start);
  a.op("put_structure_a1", {F(functor("f", 2))});
  a.op("unify_constant", {C(atom("x"))});
  a.op("unify_list");
  a.op("unify_constant", {C(integer(1))});
  a.op("unify_nil");
  a.op("proceed");
  finish();
  EXPECT_EQ(run(start), 0);
  EXPECT_EQ(show(A(1)), "f(x,[1])");
}

}  // namespace
}  // namespace vr::test
