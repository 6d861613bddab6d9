// The unit's dependencies (VOF files and object files named by file
// specifications), which the writer stores in the dependency area, and the
// modification time of a file.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "compiler/backend.h"
#include "compiler/unit.h"
#include "toollib/runtime.h"
#include "toollib/status.h"
#include "vr/vof.h"

namespace vr::vrc {

using namespace vr::tool;

void record_dependency(uint32_t kind, const char* spec, const char* from_name) {
  DependencyList& list = kind == VOF_DEPENDENCY_VOF ? vof_dependencies : object_dependencies;
  for (const Dependency& d : list.entries) {
    if (d.spec == spec) return;  // each specification once per list
  }
  Dependency d{static_cast<uint8_t>(kind), spec, false, {}};
  // Kind byte, the empty path-code string's NUL, the text and its NUL.
  list.bytes += static_cast<uint32_t>(d.spec.size()) + 3;
  if (from_name && *from_name) {
    d.has_from = true;
    d.from = from_name;
    list.bytes += static_cast<uint32_t>(d.from.size()) + 2;
  }
  list.entries.push_back(std::move(d));
}

int64_t file_time(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) {
    set_error(VOF_SYSTEM_CALL);
    fatal_error(path);
  }
  if (!S_ISREG(st.st_mode)) {
    errno = EISDIR;
    if (!S_ISDIR(st.st_mode)) errno = EINVAL;
    set_error(VOF_SYSTEM_CALL);
    fatal_error(path);
  }
  return static_cast<int64_t>(st.st_mtime);
}

}  // namespace vr::vrc
