// The tools' installation (see installation.h).
#include "toollib/installation.h"

#include <unistd.h>

#include <climits>

namespace vr::tool {
namespace {

// Finds the installation from the running program itself: the kernel's link to its executable
// gives the path, one cut yields the tool's folder and a second its parent. "/opt/vr/bin/vrc"
// gives "/opt/vr/bin", then "/opt/vr".
std::string parent_folder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string tool_directory() {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  return parent_folder(std::string(self, size_t(n)));
}

std::string installation_directory() { return parent_folder(tool_directory()); }

}  // namespace vr::tool
