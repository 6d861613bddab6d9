// Saved states: a VOF file behind a 256-byte shell-script prefix that
// starts the running program with "+L" and the file. Restoring does not load
// the file into this process: the process is replaced by a fresh start of
// the running program told to load it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vr {

// The prefix for a program path: the script text and zero bytes up to 256.
// False when the path is too long for it ("Prolog path too long.").
bool saved_state_prefix(const char* program, std::string* prefix);

// The argument vector of a restore, in order: the program path, "+L", the
// state's path, "+f" in start mode 1, "+C" and its text when the editor
// interface is on, "+T" and the trace flags in decimal when not 0, "+z",
// then the command-line arguments option parsing left.
std::vector<std::string> restore_arguments(const char* program, const char* state);

}  // namespace vr

extern "C" {
void V9002720(uint32_t state);  // p_restore: the saved state's path atom
const char* V9002673();         // p_engine_path: null when unknown
}
