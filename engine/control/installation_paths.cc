// The installation paths (see installation_paths.h).
#include "control/installation_paths.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "control/image_cells.h"
#include "memory/atoms.h"
#include "vr/arena.h"
#include "vr/host_type.h"
#include "vr/image.h"

namespace vr {
namespace {

const char* path_fields[INSTALLATION_PATHS] = {};
// The texts of the paths found from the executable's location; they may be
// longer than any field of the block.
std::string derived_paths[INSTALLATION_PATHS];

// The host's name behind its '/' (path 4) and its description (path 5).
constexpr char HOST_TYPE_FIELD[] = "/" VR_HOST_TYPE;
constexpr char HOST_DESCRIPTION[] = "x86_64, Linux";

// The folder without its last component ("/" stays "/").
std::string parent_folder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path an unpatched field stands for, from the executable's location:
// the runtime directory is the executable's folder, the installation
// directory its parent; path 1 is never derived.
std::string derived_path(uint32_t i) {
  switch (i + 1) {
    case 2: return executable_directory();
    case 3: {
      std::string bin = executable_directory();
      return bin.empty() ? bin : parent_folder(bin);
    }
    case 4: return HOST_TYPE_FIELD;
    case 5: return HOST_DESCRIPTION;
    default: return "";
  }
}

}  // namespace

std::string executable_directory() {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  return parent_folder(std::string(self, size_t(n)));
}

std::string shared_object_directory(const void* code, const char* stem) {
  Dl_info info{};
  if (!dladdr(code, &info) || !info.dli_fname) return "";
  const std::string file = info.dli_fname;
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return "";
  if (stem && file.compare(slash + 1, std::strlen(stem), stem) != 0) return "";
  return file.substr(0, slash);
}

void set_installation_paths() {
  for (uint32_t i = 0; i < INSTALLATION_PATHS; ++i) {
    path_fields[i] = nullptr;
    derived_paths[i].clear();
    if (!V9003789) continue;
    const char* field = ptr<const char>(V9003789 + PATH_FIELD_OFFSET[i]);
    // A field patched without its NUL would run into the next marker (or past
    // the block): it counts as unpatched. A patched field is read where it
    // lies, so a later patch shows; an unpatched one is found from where the
    // executable lies.
    if (std::memchr(field, 0, PATH_FIELD_BYTES[i]) && field[0] != '\0') {
      path_fields[i] = field;
    } else {
      derived_paths[i] = derived_path(i);
      if (!derived_paths[i].empty()) path_fields[i] = derived_paths[i].c_str();
    }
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
