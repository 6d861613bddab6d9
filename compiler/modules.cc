// The module table of the unit: one record per module with its exports and
// meta-predicate declarations, and the running byte count of the table's
// records as the writer lays them out.
#include <cstring>

#include "compiler/backend.h"
#include "compiler/unit.h"

namespace vr::vrc {

namespace {

uint32_t text_bytes(const char* text) { return static_cast<uint32_t>(std::strlen(text)) + 1; }

// Starts a module record: the table's records begin on 4-byte boundaries.
void open_module(const char* name, uint32_t export_count) {
  unit.modules.push_back(ModuleRec{name, export_count, {}, {}});
  unit.modules.back().exports.reserve(export_count);
  unit.module_count += 1;
  unit.module_table_bytes = ((unit.module_table_bytes + 3) & ~3u) + 12 + text_bytes(name);
}

}  // namespace

uint32_t new_module(const char* name, uint32_t export_count) {
  open_module(name, export_count);
  return unit.module_table_bytes;
}

void add_export(const char* name, uint32_t arity) {
  if (unit.modules.empty()) return;
  unit.modules.back().exports.emplace_back(name, arity);
  unit.module_table_bytes += text_bytes(name) + 1;
}

void add_meta(const char* name, uint32_t arity) {
  if (unit.modules.empty()) open_module("", 0);
  unit.modules.back().metas.push_back(MetaDeclaration{name, arity, {}});
  unit.module_table_bytes += text_bytes(name) + 1;
}

void add_meta_arg(const char* spec) {
  if (unit.modules.empty() || unit.modules.back().metas.empty()) return;
  unit.modules.back().metas.back().specs.emplace_back(spec);
  unit.module_table_bytes += text_bytes(spec);
}

}  // namespace vr::vrc
