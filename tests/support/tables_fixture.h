// A fresh heap with a stand-in PSEUDO record, an empty symbol table and an
// empty database-reference table, started as the engine starts its tables:
// atoms, database references, the fixed atoms, the well-known atoms.
// Errors raised by the tables arrive as RaisedError exceptions.
#pragma once

#include "memory/atoms.h"
#include "memory/dbrefs.h"
#include "memory/procs.h"
#include "memory/pseudo_cells.h"
#include "memory/table_services.h"
#include "support/heap_fixture.h"

namespace vr::test {

struct RaisedError {
  int code, argument;
  uint32_t culprit, value1, value2;
};

class TablesFixture : public HeapFixture {
 protected:
  explicit TablesFixture(uint32_t buckets = 1) : HeapFixture(0x100000), buckets_(buckets) {}
  int32_t saved_engine_state_ = 0;
  void SetUp() override;
  void TearDown() override;

  AtomWord atom(const char* text) { return atom_from_cstring(text); }
  // A new procedure-table record of the given arity in module system, under
  // a fresh name: what a test machine's record maker gives when its
  // pred_refs go to the C interface.
  Addr new_procedure_record(unsigned arity) {
    std::string name = "$test_procedure_" + std::to_string(records_made_++);
    return find_proc(atom(name.c_str()), arity, atom("system"), 1);
  }
  unsigned records_made_ = 0;
  std::string text_of(AtomWord w) { return std::string(atom_cstring(w), atom_length(w)); }

  uint32_t buckets_;
};

}  // namespace vr::test
