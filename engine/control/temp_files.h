// Temporary files of the Prolog side: unique names in the temporary
// directory and the registry of files deleted when the system closes down.
//
// A name is reserved by creating the file (empty, mode 0600, with mkstemps),
// never handed out as a predictable name that another process could claim
// first; the new file is registered at once. Registered files are deleted by
// the exit event, by any other exit() of the process, and when SIGINT,
// SIGTERM or SIGHUP ends the process while no handler of the engine has
// taken that signal over.
#pragma once

#include <signal.h>

#include <cstdint>

#include "vr/term.h"

namespace vr {

constexpr int MAX_TEMP_FILES = 20;

// The temporary directory: TMPDIR when it names a directory that may be read
// and written, else "/tmp".
const char* temp_directory();

// Creates "<dir>/vr<prefix><pid><six unique characters><suffix>" and
// registers it; the name as an atom, or the empty atom when no file could be
// made. A "/" in the prefix or suffix becomes "_" so that the file stays in
// the temporary directory.
AtomWord temp_file_name(AtomWord prefix, AtomWord suffix);

// Registry operations.
enum TempOperation : int32_t {
  TEMP_ADD = 1,         // register (no duplicates; beyond 20 names, ignored)
  TEMP_REMOVE = 2,      // forget the first entry of that name
  TEMP_DELETE = 3,      // delete the file, then forget it
  TEMP_DELETE_ALL = 4,  // delete every registered file, empty the registry
};
void manage_temp_file(int32_t operation, const char* name);
// Operation 4: at exit and before a saved state is restored.
void remove_temp_files();

// The registered names in registration order (for tests and reports).
int temp_file_count();
const char* temp_file_at(int index);

// True for the registry's own signal handler: the engine's signal set-up
// treats it as the default action and installs its own handling over it.
bool is_temp_file_signal_handler(const struct sigaction& action);

}  // namespace vr

extern "C" {
uint32_t V9003022(uint32_t prefix, uint32_t suffix);  // temp_file_name
int V9003023(int32_t operation, uint32_t name);       // manage_temp_file
}
