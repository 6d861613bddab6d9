// Lookups in the generated stub table (control/foreign_stubs.h).
#include "control/foreign_stubs.h"

#include <array>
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

namespace {

// The numbered engine exports lie in one short range: their stubs are found
// by a direct table, which every foreign call of the system consults; any
// other handle goes through the map.
constexpr uint32_t DIRECT_FIRST = ENGINE_EXPORT_HANDLE | 9000000u;
constexpr uint32_t DIRECT_COUNT = 4096;

// The hashed handles of the named exports (VR_univ_list, ...) are found
// through a direct-mapped table by their low bits, which every call of
// such a stub consults (twice); a handle whose slot another holds goes
// through the map.
constexpr uint32_t HASHED_SLOTS = 1024;

struct StubIndex {
  std::array<const ForeignStubDecl*, DIRECT_COUNT> direct{};
  std::array<const ForeignStubDecl*, HASHED_SLOTS> hashed{};
  std::unordered_map<uint32_t, const ForeignStubDecl*> others;
};

const StubIndex& stub_index() {
  static const StubIndex index = [] {
    StubIndex x;
    for (const ForeignStubDecl& d : foreign_stub_table()) {
      if (d.handle - DIRECT_FIRST >= DIRECT_COUNT) {
        auto [it, fresh] = x.others.emplace(d.handle, &d);
        const ForeignStubDecl*& slot = x.hashed[d.handle % HASHED_SLOTS];
        if (fresh && slot == nullptr) slot = &d;
      }
      else if (x.direct[d.handle - DIRECT_FIRST] == nullptr)
        x.direct[d.handle - DIRECT_FIRST] = &d;  // the first declaration holds, as in the map
    }
    return x;
  }();
  return index;
}

}  // namespace

const ForeignStubDecl* stub_of_handle(uint32_t handle) {
  const StubIndex& index = stub_index();
  if (handle - DIRECT_FIRST < DIRECT_COUNT) return index.direct[handle - DIRECT_FIRST];
  const ForeignStubDecl* d = index.hashed[handle % HASHED_SLOTS];
  if (d && d->handle == handle) return d;
  auto it = index.others.find(handle);
  return it == index.others.end() ? nullptr : it->second;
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
