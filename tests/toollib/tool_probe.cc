// A tiny tool built on the tool library, run by the run-time tests: each
// scenario named on the command line reports, registers outputs, receives a
// signal or fails, and ends through the exit rules, so that the tests see
// the real process status, messages and files.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "toollib/alloc.h"
#include "toollib/runtime.h"
#include "toollib/status.h"

using namespace vr;
using namespace vr::tool;

namespace {

void exit_hook(int code, int errors) {
  char line[64];
  int n = std::snprintf(line, sizeof line, "exit hook %d %d\n", code, errors);
  ::write(STDOUT_FILENO, line, static_cast<size_t>(n));
}

void signal_hook(int signal) {
  char line[32];
  int n = std::snprintf(line, sizeof line, "signal hook %d\n", signal);
  ::write(STDOUT_FILENO, line, static_cast<size_t>(n));
  ::_exit(5);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 99;
  const char* scenario = argv[1];
  const char* file = argc > 2 ? argv[2] : "";
  int fd = -1;

  if (!std::strcmp(scenario, "two-errors")) {
    tool_start(TOOL_VRLD, nullptr, nullptr);
    set_error(VOF_MODULE_MULTIPLY_LOADED);
    report_error("m");
    set_error(VOF_OK);
    report_error("n");
    tool_exit(0);
  }
  if (!std::strcmp(scenario, "counted-only")) {
    tool_start(TOOL_VRLD, nullptr, nullptr);
    V9003327();
    tool_exit(0);
  }
  if (!std::strcmp(scenario, "output")) {
    tool_start(TOOL_VRLD, nullptr, exit_hook);
    if (create_output(&fd, file) != VOF_OK) return 98;
    tool_exit(0);
  }
  if (!std::strcmp(scenario, "closed-output")) {
    tool_start(TOOL_VRLD, nullptr, exit_hook);
    if (create_output(&fd, file) != VOF_OK || close_output(fd) != VOF_OK) return 98;
    tool_exit(0);
  }
  if (!std::strcmp(scenario, "interrupt")) {
    tool_start(TOOL_VOFDUMP, nullptr, nullptr);
    if (create_output(&fd, file) != VOF_OK) return 98;
    ::raise(SIGINT);
    return 97;  // not reached: the handler ends the tool
  }
  if (!std::strcmp(scenario, "terminate-hook")) {
    tool_start(TOOL_VOF2OBJ, signal_hook, exit_hook);
    ::raise(SIGTERM);
    return 97;
  }
  if (!std::strcmp(scenario, "fatal")) {
    tool_start(TOOL_VRLD, nullptr, nullptr);
    set_error(VOF_ARGUMENT_MISSING);
    fatal_error("-o");
  }
  if (!std::strcmp(scenario, "check")) {
    tool_start(TOOL_VRLD, nullptr, nullptr);
    count_error();
    check_error_count();
    return 96;
  }
  if (!std::strcmp(scenario, "wide-code")) {
    tool_start(TOOL_VRLD, nullptr, nullptr);
    tool_exit(256);
  }
  if (!std::strcmp(scenario, "no-memory")) {
    tool_start(TOOL_VRC, nullptr, nullptr);
    volatile size_t huge = SIZE_MAX / 2;
    emalloc(huge);
    return 95;
  }
  return 99;
}
