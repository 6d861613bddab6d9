// The editor launch of a lone "+" on the command line: the process is
// replaced by the editor (GNU Emacs), started with the system's lisp
// start-up file and the function "run-prolog", with the program's path and
// the arguments before the "+" in the environment variable
// VANTREL_PROLOG_PATH, from which the start-up file runs the system under
// the editor. The editor is VANTREL_EDITOR_PATH, else "emacs" found through
// PATH; the start-up file is VANTREL_LISP_PATH/vrstart.el, else the one of
// the installation directory.
#pragma once

namespace vr {

// Longest editor, start-up file and function text, and the longest program
// text (the program path and the arguments before the "+").
constexpr unsigned EDITOR_TEXT_MAX = 255;
constexpr unsigned EDITOR_PROGRAM_TEXT_MAX = 65534;
// Most entries of the editor's argument vector, its null included.
constexpr unsigned EDITOR_ARGUMENTS_MAX = 255;

// Replaces the process by the editor; plus_index is the index of the lone
// "+" in argv. Returns only on failure: -2 with VR_errno set and the
// message printed, or prepare_exec's non-zero result.
int launch_editor(int argc, char** argv, int plus_index);

// Run just before the process is replaced by another program (the editor, a
// restored saved state); returns 0 to go on.
int prepare_exec(const char* path, char** argv);

}  // namespace vr
