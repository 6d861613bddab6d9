// The host-information entry of the Prolog side (version/0 and the
// host_type flag): the engine's release text and number, the platform's
// descriptive name (installation path 5) and an empty extra text.
#include "control/host_version.h"
#include "control/installation_paths.h"
#include "control/startup.h"

namespace vr {

void host_version(const char** text, int32_t* number, const char** path, const char** extra) {
  static const char empty[] = "";
  if (text) *text = release_record.text;
  if (number) *number = release_record.number;
  if (path) {
    const char* p = installation_path(5);
    *path = p ? p : empty;
  }
  if (extra) *extra = empty;
}

}  // namespace vr

extern "C" {
void V9002506(const char** text, int32_t* number, const char** path, const char** extra) {
  vr::host_version(text, number, path, extra);
}
}
