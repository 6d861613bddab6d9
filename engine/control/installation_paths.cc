// The installation paths (see installation_paths.h).
#include "control/installation_paths.h"

#include <cstring>

#include "control/image_cells.h"
#include "memory/atoms.h"
#include "vr/arena.h"
#include "vr/image.h"

namespace vr {
namespace {

const char* path_fields[INSTALLATION_PATHS] = {};

}  // namespace

void set_installation_paths() {
  for (uint32_t i = 0; i < INSTALLATION_PATHS; ++i) {
    path_fields[i] = nullptr;
    if (!V9003789) continue;
    const char* field = ptr<const char>(V9003789 + PATH_FIELD_OFFSET[i]);
    // A field patched without its NUL would run into the next marker (or past
    // the block): it counts as unset.
    if (std::memchr(field, 0, PATH_FIELD_BYTES[i])) path_fields[i] = field;
  }
}

const char* installation_path(int which) {
  if (which < 1 || which > int(INSTALLATION_PATHS)) return nullptr;
  const char* field = path_fields[which - 1];
  if (!field || field[0] == '\0') return nullptr;
  return which == 4 ? field + 1 : field;
}

namespace {
uint32_t path_atom(int which) {
  const char* path = installation_path(which);
  return atom_from_cstring(path ? path : "");
}
}  // namespace

uint32_t runtime_directory_atom() { return path_atom(2); }
uint32_t installation_directory_atom() { return path_atom(3); }

}  // namespace vr

extern "C" {
void V9003787(void) { vr::set_installation_paths(); }
const char* VR_get_vrpath(int which) { return vr::installation_path(which); }
uint32_t V9002866(void) { return vr::runtime_directory_atom(); }
uint32_t V9002810(void) { return vr::installation_directory_atom(); }
}
