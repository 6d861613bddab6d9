// Path services: conversion between the system's path form and the host's,
// the home directory, the expansion of any path to an absolute normalised
// one, and the directories of the host's library search order.
//
// Inside the system every path uses '/'. On this host that is the host form
// too: there are no drive letters, and a path names one file system whose
// longest file-name component statvfs reports. Only a volume that allows no
// more than 12 characters a component (an 8.3 volume) gets short names.
//
// The static result buffers are shared by all callers (engine thread only):
// a caller copies a result before the next call. No buffer is ever overrun:
// a result that would not fit is the empty text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vr/term.h"

namespace vr {

constexpr size_t PATH_BUFFER_BYTES = 4096;
// The caller's buffer of home_directory_in_place holds at least this much.
constexpr size_t HOME_BUFFER_BYTES = 256;

// Every '\' of the path becomes '/', in place.
void unix_path(char* path);

// The host form of a path in a static buffer: the path itself, or its 8.3
// short form on a volume whose longest component is 12 characters.
const char* dos_path(const char* path);

// The 8.3 short form of a path (separators '/'), as an 8.3 volume needs it:
// each component but "." and ".." keeps at most 8 characters before its
// first '.' and at most 4 from that '.' on ("longfilename.text" becomes
// "longfile.tex"). False when out (of out_size bytes) is too small.
bool short_path_form(const char* path, char* out, size_t out_size);

// The home directory: HOME when set; else HOMEDRIVE (exactly two characters)
// followed by HOMEPATH when both are set; else "/". False when it does not
// fit out_size bytes.
bool home_directory(char* out, size_t out_size);

// The buffer must hold exactly "~" (a named user such as "~ann" is not
// known): it receives the home directory and is returned; else null. The
// buffer has room for HOME_BUFFER_BYTES; a longer home gives null.
char* home_directory_in_place(char* buffer);

// The absolute, normalised form of a path: relative to the working
// directory, "~" expanded, "." dropped, ".." removing a component but never
// the root, runs of '/' as one, no final '/' (except the root itself). A path
// that begins with two separators keeps "//server" as its root. On failure
// (unknown user, no working directory, a result that does not fit) out holds
// the empty text and false is returned.
bool expand_path(const char* path, char* out, size_t out_size);

// The atom of expand_path of the path (the empty atom on failure).
AtomWord absolute_path_atom(const char* path);

// The directories of the host's library search order: 0 the running
// executable's directory, 1 ".", 2 "/lib", 3 "/usr/lib", n >= 4 element n-4
// of the ':'-separated value of the environment variable. 1 with *out set
// (a static buffer), or 0 with *out null.
int library_search_directory(int n, const char* variable, const char** out);

}  // namespace vr

extern "C" {
void VR_unix_path(char* path);                                // unix_path
const char* VR_dos_path(const char* path);                    // dos_path
char* V9002492(char* buffer);                                 // home_directory_in_place
uint32_t V9002180(const char* path);                          // absolute_path_atom
int V9002477(int n, const char* variable, const char** out);  // library_search_directory
}
