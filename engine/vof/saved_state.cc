// Saved states: the prefix and the restore (see saved_state.h).
#include "vof/saved_state.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "control/editor_launch.h"
#include "control/errors.h"
#include "control/host_paths.h"
#include "control/options.h"
#include "control/report.h"
#include "control/startup.h"
#include "control/temp_files.h"
#include "memory/atoms.h"
#include "memory/pseudo_cells.h"
#include "vr/vof.h"

namespace vr {
namespace {

// Builds the script head of a saved state and restores a state by replacing the running process.
// V9002720 takes the program path from V9002673, has restore_arguments build the argument list and
// hands it to execv. When that succeeds, nothing after it runs; a failed restore ends in
// restore_failed, which does not return.
constexpr const char* PREFIX_TEXT = "exec %s +L $0 $*\n#\n# Vantrel Prolog saved state (unprintable!)\n\n\f\n\n";
// Characters the prefix text takes besides the path.
constexpr uint32_t PREFIX_OVERHEAD = 67;
constexpr int ERROR_SAVE_RESTORE = 16;

[[noreturn]] void restore_failed() {
  raise_error(ERROR_SAVE_RESTORE, 0, atom_from_cstring("Restore failed"), 0, 0);
}

}  // namespace

bool saved_state_prefix(const char* program, std::string* prefix) {
  size_t n = std::strlen(program);
  // With 256 prefix bytes, a path of 189 characters is accepted and one of 190 refused.
  if (n + PREFIX_OVERHEAD > VOF_PREFIX_BYTES) return false;
  char text[VOF_PREFIX_BYTES + 1] = {};
  std::snprintf(text, sizeof text, PREFIX_TEXT, program);
  // Copies the full length, so the buffer's zero bytes pad the text.
  prefix->assign(text, VOF_PREFIX_BYTES);
  return true;
}

std::vector<std::string> restore_arguments(const char* program, const char* state) {
  std::vector<std::string> v{program, "+L", state};
  if (pseudo_word(PSEUDO_START_MODE) == 1) v.push_back("+f");
  if (pseudo_word(PSEUDO_EDITOR_INTERFACE) == 1) {
    v.push_back("+C");
    v.push_back(prolog_command_text());
  }
  if (trace_flags != 0) {
    v.push_back("+T");
    v.push_back(std::to_string(int32_t(trace_flags)));
  }
  v.push_back("+z");
  for (int n = 0;; ++n) {
    const char* arg = nullptr;
    if (cmdline_argument(n, &arg) == 0) break;
    v.push_back(arg);
  }
  return v;
}

}  // namespace vr

using namespace vr;

extern "C" const char* V9002673() {
  const char* p = program_path();
  return p && *p ? p : nullptr;
}

extern "C" void V9002720(uint32_t state) {
  const char* program = V9002673();
  if (!program) restore_failed();
  std::string path(atom_cstring(state), atom_length(state));
  std::vector<std::string> args = restore_arguments(program, path.c_str());
  std::vector<char*> argv;
  // These pointers reach into the strings of args, which must stay unchanged until execv.
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  // Done before the exec, since a replaced process runs no exit handlers; the files are gone even
  // if the restore then fails.
  remove_temp_files();
  if (prepare_exec(program, argv.data()) != 0) restore_failed();
  ::execv(VR_dos_path(program), argv.data());
  // execv returns only on failure, with the reason in errno.
  std::perror("execv");
  restore_failed();
}
