// A fresh heap and fresh tables per test (see tables_fixture.h).
#include "support/tables_fixture.h"

#include "control/errors.h"
#include "control/engine_state.h"
#include "control/services.h"

namespace vr::test {

namespace {
// Errors leave through engine control's re-entry; here it becomes an exception
// that carries the recorded error (0 for values given as the integer 0).
void throw_raised() {
  auto plain = [](TermCell v) { return v == make_small_int(0) ? 0u : v; };
  throw RaisedError{last_error.code, small_int_value(error_culprit), last_error.culprit,
                    plain(last_error.value1), plain(last_error.value2)};
}
}  // namespace

void TablesFixture::SetUp() {
  HeapFixture::SetUp();
  saved_engine_state_ = engine_state();
  engine_state() = ENGINE_IN_C;  // as when C code called from Prolog raises
  engine_services.can_reenter = [] { return true; };
  engine_services.raise_error_entry = throw_raised;
  make_standalone_pseudo();
  build_symbol_table(buckets_);
  init_atoms();
  init_dbrefs(0);
  attach_fixed_atoms();
  init_well_known_atoms();
}

void TablesFixture::TearDown() {
  engine_services.can_reenter = nullptr;
  engine_services.raise_error_entry = nullptr;
  engine_state() = saved_engine_state_;
  set_char_class_lookup(nullptr);
  set_clause_owner_lookup(nullptr);
  symbol_table_address = 0;
  shadow_stack = 0;
  V9PSEUDO_ptr = 0;
  HeapFixture::TearDown();
}

}  // namespace vr::test
