// Writes records.vof, the lister's golden file of every record kind,
// through the compiler back end: a module table with exports and a
// meta-predicate, VOF and object dependencies, static, multifile, locked,
// dynamic and undefined procedures, a source-file record, a foreign
// reference and an atom used only in data. The file is checked in; the
// GoldenRecordsReproducible test writes it again and compares the bytes.
//
// Usage: vof_golden_records OUTPUT.vof
#include <cstdio>

#include "compiler/vrc.h"
#include "vr/instructions.h"

namespace {

constexpr uint32_t vop(unsigned row) { return 2 * row; }

// One static clause: proceed, then the source-file half-word.
void static_clause(vrc_handle p, uint32_t arity, uint32_t file) {
  vrc_select_code();
  vrc_align();
  vrc_link_static_clause(p, arity, 0);
  uint32_t start = vrc_offset();
  vrc_emit_opcode(vop(vr::I_proceed));
  vrc_emit16(file);
  vrc_patch16(start - 8 + 2, 8 + (vrc_offset() - start));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vof_golden_records OUTPUT.vof\n");
    return 2;
  }
  vrc_tool_start("vrc");
  vrc_start_unit();
  vrc_handle user = vrc_new_atom("user");
  vrc_handle lists = vrc_new_atom("lists");
  uint32_t file = vrc_new_file(vrc_new_atom("records.pl"));

  vrc_new_module("lists", 2);
  vrc_add_export("append", 3);
  vrc_add_export("member", 2);
  vrc_add_meta("maplist", 2);
  vrc_add_meta_arg(":");
  vrc_add_meta_arg("+");
  vrc_record_dependency(1, "library(lists)", "records.pl");
  vrc_record_dependency(1, "helpers", nullptr);
  vrc_record_dependency(2, "native.obj", nullptr);

  // append/3 in lists: static, calls the undefined helper/0 and a foreign
  // function.
  vrc_handle append = vrc_new_procedure(vrc_new_functor(vrc_new_atom("append"), 3), lists);
  vrc_handle helper = vrc_new_procedure(vrc_new_functor(vrc_new_atom("helper"), 0), user);
  vrc_set_kind(append, 1);
  vrc_set_file(append, file);
  vrc_select_code();
  vrc_align();
  vrc_link_static_clause(append, 3, 0);
  uint32_t start = vrc_offset();
  vrc_emit_opcode(vop(vr::I_execute));
  vrc_emit_use(helper);
  vrc_emit_opcode(vop(vr::I_foreign_call_2));
  vrc_new_foreign_ref(vrc_new_atom("_native_sum"));
  vrc_emit32(0);
  vrc_emit16(file);
  vrc_patch16(start - 8 + 2, 8 + (vrc_offset() - start));

  // count/1 in user: multifile, two clauses.
  vrc_handle count = vrc_new_procedure(vrc_new_functor(vrc_new_atom("count"), 1), user);
  vrc_set_kind(count, 1);
  vrc_set_flags(count, 0x10);
  vrc_set_file(count, file);
  static_clause(count, 1, file);
  static_clause(count, 1, file);

  // locked/0: a system procedure that survives a clear.
  vrc_handle locked = vrc_new_procedure(vrc_new_functor(vrc_new_atom("locked"), 0), user);
  vrc_set_kind(locked, 1);
  vrc_set_flags(locked, 0x1000);
  static_clause(locked, 0, 0);

  // declared/2: no clauses, details written.
  vrc_handle declared = vrc_new_procedure(vrc_new_functor(vrc_new_atom("declared"), 2), user);
  vrc_set_flags(declared, 0x4000);

  // fact/1: dynamic, one clause whose stored term names an atom.
  vrc_handle fact = vrc_new_procedure(vrc_new_functor(vrc_new_atom("fact"), 1), user);
  vrc_set_kind(fact, 3);
  vrc_select_data();
  uint32_t at = vrc_link_dynamic_clause(fact, 0);
  vrc_emit_use(vrc_new_atom("stored"));
  vrc_emit16(0);
  vrc_emit16(file);
  vrc_patch32(at, vrc_offset() - at);

  vrc_sort_atoms();
  vrc_end_unit();
  vrc_write_unit(argv[1]);
  return 0;
}
