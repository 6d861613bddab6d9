// C as the caller of a test machine: the state the engine is in when a C
// program has started it and calls the interface (a fresh term stack, the
// first register block above the machine's bottom choice point, no query
// running), and the undoing of that state.
#pragma once

#include "support/test_machine.h"
#include "vr/arena.h"

namespace vr::test {

// Returns the register-block pointer it sets.
Addr enter_from_c(TestMachine& tm);
void leave_from_c();

}  // namespace vr::test
