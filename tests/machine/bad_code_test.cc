// Code that is no instruction, met by a machine that has an error procedure:
// the dispatch faults that end a machine without one (control_test.cc)
// arrive at the error procedure as system_error(Text), Text naming what was
// found and where.
#include "machine/term_fixture.h"
#include "vr/instructions.h"

namespace vr::test {
namespace {

class BadCode : public TermMachine {};

TEST_F(BadCode, EachDispatchFaultArrivesAtTheErrorProcedure) {
  Label missing = a.label(), zero = a.label(), illegal = a.label(), trap = a.label(),
        unknown = a.label();
  a.bind(missing);  // write mode running into an instruction without an alternate entry
  a.op("put_list_a1");
  a.op("apply");
  a.bind(zero);
  a.op("proceed");
  a.bind(illegal);
  a.op("illegal");
  a.bind(trap);  // write mode running into an instruction illegal in write mode
  a.op("put_list_a1");
  a.op("pop_choice_fail");
  a.bind(unknown);
  a.op("noop");
  finish();
  half(a.address(unknown)) = 0xFFFF;
  struct Case {
    Label at;
    const char* text;
  } cases[] = {
      {missing, "Dispatch through a missing alternate entry at "},
      {zero, "Continuation at "},
      {illegal, "Illegal instruction at "},
      {trap, "Illegal instruction at "},
      {unknown, "Unknown opcode 65535 at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    A(MARK_REGISTER) = atom("none");
    // The continuation cell of the fallback calls: a size word 1032, then opcode 0.
    reg(frame::CP) = static_cell_address(STATIC_SIZE_1032);
    ASSERT_EQ(run(c.at), 0);
    EXPECT_EQ(reached(), "error");
    EXPECT_EQ(A(1), make_small_int(0));  // no goal: the code names no procedure
    EXPECT_EQ(A(4), make_small_int(16));
    EXPECT_EQ(engine_cells().register_block_ptr, 0u);
    TermCell cells = term("t(C, V1, V2)") - 1;
    V9002316(cells + 4, cells + 8, cells + 12);
    TermCell culprit = word(cells + 4);
    ASSERT_TRUE(mentions_atom(culprit));
    std::string text(atom_cstring(culprit), atom_length(culprit));
    EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
  }
}

}  // namespace
}  // namespace vr::test
