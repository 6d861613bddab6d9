// The quick answer to the module system's import lookup (resolve_import/4
// in src/kernel/module_lookup.pl): whether Name in module M can be
// imported at all. The lookup asks three tables of modsys_data, by the
// name (has_module_property/4, imported/4) and by the importing module
// (imports_module/2); when none of them holds a clause whose first
// argument is that atom or a variable, every one of its calls fails, and
// the name resolves to M itself without them. Any doubt (a table missing,
// of another kind, or with a long chain outside its index) answers that
// the lookup must run.
#include <cstdint>

#include "machine/dynamic_select.h"
#include "memory/atoms.h"
#include "memory/procs.h"

namespace vr {
namespace {

// A chain of the tables longer than this is not walked.
constexpr uint32_t CHAIN_LIMIT = 16;

struct ImportTables {
  Addr has_module_property = 0;
  Addr imported = 0;
  Addr imports_module = 0;
};

// The tables' procedure records never move or go away once made.
bool find_tables(ImportTables& t) {
  if (t.has_module_property && t.imported && t.imports_module) return true;
  AtomWord data = atom_from_cstring("modsys_data");
  Addr a = find_proc(atom_from_cstring("has_module_property"), 4, data, 0);
  Addr b = find_proc(atom_from_cstring("imported"), 4, data, 0);
  Addr c = find_proc(atom_from_cstring("imports_module"), 2, data, 0);
  if (!a || !b || !c) return false;
  t = {pred_ref_of(a), pred_ref_of(b), pred_ref_of(c)};
  return true;
}

}  // namespace

bool import_tables_silent(AtomWord name, AtomWord module) {
  static ImportTables tables;
  if (!find_tables(tables)) return false;
  return !dynamic_atom_key_may_match(tables.has_module_property, name, CHAIN_LIMIT) &&
         !dynamic_atom_key_may_match(tables.imported, name, CHAIN_LIMIT) &&
         !dynamic_atom_key_may_match(tables.imports_module, module, CHAIN_LIMIT);
}

}  // namespace vr

extern "C" {
int32_t V9003092(uint32_t name, uint32_t module) { return vr::import_tables_silent(name, module) ? 1 : 0; }
}
