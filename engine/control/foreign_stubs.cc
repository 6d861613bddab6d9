// Lookups in the generated stub table (control/foreign_stubs.h).
#include "control/foreign_stubs.h"

#include <unordered_map>

namespace vr {

uint32_t export_handle_of_name(std::string_view name) {
  if (name.size() == 8 && name.substr(0, 2) == "V9") {
    uint32_t n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return 0;
      n = n * 10 + uint32_t(c - '0');
    }
    return ENGINE_EXPORT_HANDLE | n;
  }
  uint32_t h = 2166136261u;  // FNV-1a, as stubgen computes it
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return 0xC0000000u | (h & 0x3FFFFFFFu);
}

const ForeignStubDecl* stub_of_handle(uint32_t handle) {
  static const std::unordered_map<uint32_t, const ForeignStubDecl*> by_handle = [] {
    std::unordered_map<uint32_t, const ForeignStubDecl*> m;
    for (const ForeignStubDecl& d : foreign_stub_table()) m.emplace(d.handle, &d);
    return m;
  }();
  auto it = by_handle.find(handle);
  return it == by_handle.end() ? nullptr : it->second;
}

const ForeignStubDecl* stub_of_export(std::string_view export_name) {
  for (const ForeignStubDecl& d : foreign_stub_table())
    if (export_name == d.export_name) return &d;
  return nullptr;
}

const char* stub_mode_text(StubMode m) {
  static const char* const texts[] = {
      "+integer",   "+address",   "+atom",   "+string",   "+single",   "+double",   "+term",
      "-integer",   "-address",   "-atom",   "-string",   "-single",   "-double",   "-term",
      "[-integer]", "[-address]", "[-atom]", "[-string]", "[-single]", "[-double]", "[-term]"};
  return texts[unsigned(m)];
}

}  // namespace vr
