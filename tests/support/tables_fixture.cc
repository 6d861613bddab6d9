// A fresh heap and fresh tables per test (see tables_fixture.h).
#include "support/tables_fixture.h"

namespace vr::test {

namespace {
void throw_raised(int code, int argument, uint32_t culprit, uint32_t v1, uint32_t v2) {
  throw RaisedError{code, argument, culprit, v1, v2};
}
}  // namespace

void TablesFixture::SetUp() {
  HeapFixture::SetUp();
  set_error_raiser(throw_raised);
  make_standalone_pseudo();
  build_symbol_table(buckets_);
  init_atoms();
  init_dbrefs(0);
  attach_fixed_atoms();
  init_well_known_atoms();
}

void TablesFixture::TearDown() {
  set_error_raiser(nullptr);
  set_char_class_lookup(nullptr);
  set_clause_owner_lookup(nullptr);
  symbol_table_address = 0;
  shadow_stack = 0;
  pseudo_record_address = 0;
  HeapFixture::TearDown();
}

}  // namespace vr::test
