// Programs compiled by the stage-0 clause compiler (docs/stage0.md), laid
// into the test machine's code space from their item stream: one clause
// block per clause record, added to its procedure one at a time so the
// chains get their first-argument index blocks, as the loader will do.
// Every instruction's length is checked against its operand class, so a
// compiler that writes the wrong operands fails here.
#pragma once

#include <map>
#include <string>

#include "support/test_machine.h"

namespace vr::test {

struct CompiledProgram {
  std::map<std::string, Addr> procedures;  // "name/arity" -> pred_ref
  // The pred_ref of a procedure the program defines or calls.
  Addr pred(const std::string& name, unsigned arity) const;
};

// Installs a bump code space from `from` in the machine's code area (and the
// chain sentinels), then lays every clause of the item stream at `path`.
// Throws std::runtime_error for a stream it cannot lay.
CompiledProgram lay_compiled_program(TestMachine& m, Addr from, const std::string& path);

}  // namespace vr::test
