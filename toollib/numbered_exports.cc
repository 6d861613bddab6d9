// The tool library's numbered exports, thin aliases of the run time's
// counter routines. They live in an object of their own so that only a
// deliverable that exports them (the compiler back end) pulls them in; the
// engine, which links the same library for its VOF routines, does not.
#include "toollib/runtime.h"

extern "C" {
void V9003327(void) { vr::tool::count_error(); }
int V9003284(void) { return vr::tool::error_count(); }
}
