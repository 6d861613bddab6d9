// A test-only loader of the static code in a VOF file, as the compiler back
// end writes it, into a TestMachine: the engine cannot load VOF files yet,
// so the tests that run back-end output use this.
//
// It reads the file with the tool library's reader, gives every atom of the
// atom block the test machine's atom word and every functor its functor
// word, makes an engine procedure record for each procedure, and writes
// these values and the pred_refs into every place of their relocation
// chains. Then it walks each procedure's clause chain in the file (outer
// elements and the sub-chains of switch blocks), turns the virtual opcodes of
// each clause into opcodes and hands the clauses, in chain order, to the
// engine's clause chaining, which builds its own first-argument index.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/test_machine.h"

namespace vr::test {

struct LoadedVof {
  std::string error;                       // empty when the load succeeded
  std::map<std::string, Addr> procedures;  // "name/arity" -> pred_ref
  // Per procedure: the code-area offsets of its clause blocks in chain order.
  std::map<std::string, std::vector<uint32_t>> clauses;
};

// Loads into a bump code space that starts at `from` in the machine's code
// area (the chain sentinels are made there too).
LoadedVof load_vof_code(TestMachine& m, const std::string& path, Addr from);

}  // namespace vr::test
