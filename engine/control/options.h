// The development executable's "+" options.
//
// During start-up the option parser takes the "+" options out of the
// argument vector, records their effects in PSEUDO and in a load list that
// the Prolog start-up code reads, and leaves the remaining arguments in
// VR_argc / VR_argv. A lone "+" replaces the process by the editor
// (editor_launch.h). The parser also finds the running program's path.
//
// Options (the next argument is the option's argument where one is taken):
//   "+l" file, "+L" file   load the file ("+L" finds it through PATH first)
//   "+C" text              the "+C" string; "Emacs:..." turns the editor
//                          interface on
//   "+T" number            the trace flags word
//   "+z"                   the end of the options
//   "+f"                   start without the start file (start mode 1)
//   "+tty"                 treat the standard streams as a terminal
//   "+B"                   boot start mode (executables of kind 0 only)
//   "+p" [alias], "+P" [alias]  print the file search path of the alias
//                          (as absolute paths for "+P")
//   "++text"               the ordinary argument "+text"
// A runtime system (kind 2) parses no options.
#pragma once

#include <cstdint>

#include "vr/term.h"

namespace vr {

// Kinds of load-list entries.
enum LoadKind : int32_t {
  LOAD_END = 0,
  LOAD_FILE = 1,           // "+l", "+L"
  LOAD_SEARCH_PATH = 2,    // "+p"
  LOAD_ABSOLUTE_PATH = 3,  // "+P"
};

// Longest name of a load-list entry (its field holds one byte more).
constexpr uint32_t LOAD_NAME_MAX = 259;
// Longest program path: the host's own limit (the path buffers hold one
// byte more), so an installation may lie at any depth the file system allows.
constexpr uint32_t PROGRAM_PATH_MAX = 4095;

// Parses the options: 0, or -2 after an option error or a failed editor
// launch (VR_errno holds the message number, the message was printed).
int parse_plus_options(int argc, char** argv);

// Computes the running program's absolute path from argv[0] once; a path of
// more than PROGRAM_PATH_MAX characters (one the host cannot name) is a fatal
// error.
void compute_program_path(char** argv);
// The program's path ("" until computed).
const char* program_path();

// Resolves a program or file name through PATH into out: every '\' of name
// becomes '/' (in place); a name with a '/' is taken as it is; otherwise the
// first entry of PATH (':'-separated, an empty entry is the working
// directory) holding an executable file of that name that is not a
// directory; else the name itself. False when out is too small.
bool find_program(char* name, char* out, uint32_t out_size);

// Set by "+tty".
extern int32_t tty_option_flag;
// The "+C" string ("" when none was given).
const char* prolog_command_text();
// The "+T" flags word's arena cell, whose address PSEUDO names.
uint32_t trace_flags_cell_address();

// cmdline_argument: when 0 < n+1 < VR_argc, *arg := VR_argv[n+1] and n+1 is
// returned; otherwise *arg := "" and 0.
int cmdline_argument(int n, const char** arg);
// prolog_command: the atoms of "" and of the "+C" string; returns the latter.
AtomWord prolog_command(AtomWord* empty, AtomWord* command);
// file_to_restore: the next load-list entry's name and kind; at the end the
// list is released and 0 returned (again on every later call).
int file_to_restore(const char** name);

// Appends an entry (copied; at most LOAD_NAME_MAX characters) to the load
// list. False when the name is too long.
bool append_load_entry(const char* name, LoadKind kind);

// Test support: forgets the program path, the load list, the "+C" string
// and the flags the parser set.
void reset_options_for_tests();

}  // namespace vr

extern "C" {
int V9002264(int n, const char** arg);                  // cmdline_argument
uint32_t V9002778(uint32_t* empty, uint32_t* command);  // prolog_command
int V9002675(const char** name);                        // file_to_restore
}
