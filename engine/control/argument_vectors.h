// Running a program from an argument vector given as a Prolog list.
//
// The command runner and the pager of the kernel hand the engine a list of
// items (atoms or code lists); each item becomes one argument, untouched by
// any shell, so names with spaces or shell characters reach the program as
// they are. The program is the first item, found through PATH.
#pragma once

#include <string>
#include <vector>

#include "vr/term.h"

namespace vr {

// Longest argument vector and longest single argument accepted.
constexpr size_t ARGV_MAX_ITEMS = 1024;
constexpr size_t ARGV_MAX_ITEM_BYTES = 65536;

// The texts of the items of `list`; false when it is not a proper,
// non-empty list of atoms and code lists (codes 1 to 255) within the limits.
bool argument_vector_from_list(TermCell list, std::vector<std::string>* argv);

// Runs the program of `argv` and waits for it: its exit status, 128 + the
// signal that ended it, or -1 when it could not be started.
int run_argument_vector(const std::vector<std::string>& argv);

// The service: the exit status, -1 when the program could not be started,
// -2 when the list is not an argument vector.
int run_argument_list(TermCell list);

}  // namespace vr

extern "C" {
int VR_run_argument_vector(uint32_t list);  // run_argument_list
}
