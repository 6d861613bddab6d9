// The engine's five installation paths. A field of the patchable block of
// the executable's data (vr/image.h) that an installer has overwritten in
// the executable file wins; an unpatched field is found from where the
// executable lies: the runtime directory is the executable's own folder (bin/),
// the installation directory its parent, the host type and description are
// this platform's. So a tree works where it was built and wherever it is
// installed or moved, with paths of any length. The executable names the
// block in V9003789 and calls V9003787 before start-up.
#pragma once

#include <cstdint>
#include <string>

namespace vr {

// Sets the five paths from the block named by V9003789 (above); with no
// block every path stays unset.
void set_installation_paths();

// The folder of the running executable, symlinks resolved ("" when the
// system cannot say).
std::string executable_directory();

// The folder of the shared object (or the executable) that holds `code`,
// when its file name starts with `stem` (any name when `stem` is null); ""
// otherwise or when the dynamic loader cannot say. The engine's library
// finds the libraries it ships beside it (libvr, libvrc) this way.
std::string shared_object_directory(const void* code, const char* stem = nullptr);

// Path 1, 2, 3 or 5: the field, or null when it is empty or unset. Path 4:
// the field without its first character (the '/' before the platform's
// name), or null when empty. Any other number: null.
const char* installation_path(int which);

// The atom of path 2 (the runtime directory) and of path 3 (the installation
// directory); the empty atom when the path is unset.
uint32_t runtime_directory_atom();
uint32_t installation_directory_atom();

}  // namespace vr

extern "C" {
void V9003787(void);                   // set_installation_paths
const char* VR_get_vrpath(int which);  // installation_path
uint32_t V9002866(void);               // runtime_directory_atom
uint32_t V9002810(void);               // installation_directory_atom
}
