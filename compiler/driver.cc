// The compiler's tool run time and the hand-over to the link editor: the
// argument vector is built here and the process is replaced by the link
// editor through execv (no shell, no search of PATH).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compiler/backend.h"
#include "toollib/alloc.h"
#include "toollib/runtime.h"
#include "toollib/status.h"
#include "vr/vof.h"

namespace vr::vrc {

using namespace vr::tool;

namespace {

constexpr uint32_t kArgumentCharacterLimit = 14500;

// Slot 0 for the program name, then the arguments, then a null. The copies
// of the arguments belong to the vector and go with it, also at exit.
struct ArgumentSlots : std::vector<char*> {
  ~ArgumentSlots() {
    for (size_t i = 1; i < size(); ++i) std::free((*this)[i]);
  }
};
ArgumentSlots arguments;
uint32_t argument_capacity = 0;
uint32_t argument_count = 0;
// Characters of every argument added since the library was loaded.
uint32_t argument_characters = 0;

void compiler_exit_hook(int exit_code, int errors) {
  // Async-signal-safe: the signal path of the run time runs this too.
  ::_exit(compiler_exit_status(exit_code, errors));
}

void free_arguments() {
  for (size_t i = 1; i < arguments.size(); ++i) std::free(arguments[i]);
  arguments.clear();
}

}  // namespace

int compiler_exit_status(int exit_code, int errors) {
  if (errors <= 0) return exit_code == 0 ? 0 : 1;
  // The count is the status, but a status past 255 would wrap (256 reads as 0).
  return errors > 255 ? 255 : errors;
}

void compiler_tool_start(const char* program_name) {
  int id = std::strcmp(program_name, "vrbatch") == 0 ? TOOL_VRBATCH : TOOL_VRC;
  tool_start(id, nullptr, compiler_exit_hook);
}

void new_arguments(uint32_t n) {
  free_arguments();
  arguments.assign(static_cast<size_t>(n) + 2, nullptr);
  argument_capacity = n;
  argument_count = 0;
}

uint32_t add_argument(const char* argument) {
  argument_characters += static_cast<uint32_t>(std::strlen(argument)) + 1;
  if (argument_characters > kArgumentCharacterLimit) {
    errno = E2BIG;
    set_error(VOF_SYSTEM_CALL);
    fatal_error(argument);
  }
  if (argument_count >= argument_capacity) {
    set_error(VOF_MESSAGE);
    fatal_error("more link-editor arguments than the vector was made for");
  }
  argument_count += 1;
  arguments[argument_count] = estrdup(argument);
  return argument_count;
}

uint32_t argument_characters_used() { return argument_characters; }

char* const* argument_vector() {
  if (arguments.empty()) new_arguments(0);
  arguments[0] = const_cast<char*>("vrld");
  arguments[argument_count + 1] = nullptr;
  return arguments.data();
}

void exec_link_editor(const char* program_path, int32_t verbose) {
  char* const* argv = argument_vector();
  if (verbose) {
    for (uint32_t i = 0; i <= argument_count; ++i) std::printf("%s ", argv[i]);
    std::printf("\n");
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // Paths have one form on this platform: the caller's path is used as given.
  ::execv(program_path, argv);
  set_error(VOF_SYSTEM_CALL);
  fatal_error("vrld");
}

}  // namespace vr::vrc
