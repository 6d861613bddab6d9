// The editor launch (see editor_launch.h).
#include "control/editor_launch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/errors.h"
#include "control/host_paths.h"
#include "control/host_services.h"
#include "control/installation_paths.h"
#include "control/messages.h"
#include "control/options.h"

namespace vr {
namespace {

// Replaces the running process by an editor that loads a start file and calls a Lisp function. The
// paths, the program text and the argument vector are built and checked in turn, and the first
// failure prints its message and gives -2. What the new program needs must be in its arguments or
// the environment by the time of the exec, since nothing else in memory survives it.
constexpr int MSG_PATH_TOO_LONG = 1032;
constexpr int MSG_EDITOR_LINE_TOO_LONG = 1033;
constexpr int MSG_EDITOR_ENVIRONMENT = 1034;
constexpr int MSG_EDITOR_ARGUMENTS = 1035;
constexpr int MSG_EDITOR_NOT_STARTED = 1037;
constexpr int MSG_NO_INSTALLATION_PATH = 1038;

constexpr char START_FILE[] = "vrstart.el";
constexpr char INSTALLED_EDITOR_DIRECTORY[] = "/editor3.4/gnu/";
constexpr char EDITOR_FUNCTION[] = "run-prolog";

int launch_error(int message, const char* argument = nullptr) {
  VR_errno = message;
  print_numbered_message(message, argument);
  return -2;
}

}  // namespace

int prepare_exec(const char*, char**) { return 0; }

int launch_editor(int argc, char** argv, int plus_index) {
  // get_env's buffer is shared: every value is copied at once.
  const char* value = get_env("VANTREL_EDITOR_PATH");
  const std::string editor = value ? value : "emacs";
  if (editor.size() > EDITOR_TEXT_MAX) return launch_error(MSG_PATH_TOO_LONG);

  std::string start_file;
  // When this variable is set, the installation path is not looked up, so a missing installation
  // is no error.
  if ((value = get_env("VANTREL_LISP_PATH"))) {
    start_file = std::string(value) + "/" + START_FILE;
  } else {
    const char* installation = installation_path(3);
    if (!installation) return launch_error(MSG_NO_INSTALLATION_PATH, argv[0]);
    start_file = std::string(installation) + INSTALLED_EDITOR_DIRECTORY + START_FILE;
  }
  if (start_file.size() > EDITOR_TEXT_MAX) return launch_error(MSG_PATH_TOO_LONG);

  char program[PATH_BUFFER_BYTES];
  if (!find_program(argv[0], program, sizeof program)) return launch_error(MSG_PATH_TOO_LONG);
  std::string program_text = program;
  // With the arguments "p a b + x" and plus_index 3, the text is the path found for p followed by
  // " a b"; x goes to the editor instead.
  for (int i = 1; i < plus_index; ++i) {
    program_text += " ";
    program_text += argv[i] ? argv[i] : "";
    if (program_text.size() > EDITOR_PROGRAM_TEXT_MAX)
      return launch_error(MSG_EDITOR_LINE_TOO_LONG);
  }
  // Covers the case of no arguments before the "+", where the loop and its test never run.
  if (program_text.size() > EDITOR_PROGRAM_TEXT_MAX) return launch_error(MSG_EDITOR_LINE_TOO_LONG);
  if (setenv("VANTREL_PROLOG_PATH", program_text.c_str(), 1) != 0)
    return launch_error(MSG_EDITOR_ENVIRONMENT);

  // The entries point into editor and start_file, so neither string may change or go out of scope
  // before the exec.
  std::vector<char*> arguments = {const_cast<char*>(editor.c_str()), const_cast<char*>("-l"),
                                  const_cast<char*>(start_file.c_str()), const_cast<char*>("-f"),
                                  const_cast<char*>(EDITOR_FUNCTION)};
  for (int i = plus_index + 1; i < argc; ++i) arguments.push_back(argv[i]);
  arguments.push_back(nullptr);
  // Five fixed entries and the null leave room for 249 arguments after the "+".
  if (arguments.size() > EDITOR_ARGUMENTS_MAX) return launch_error(MSG_EDITOR_ARGUMENTS);

  if (int hook = prepare_exec(editor.c_str(), arguments.data())) return hook;
  std::printf("Loading %s with %s ...\n", editor.c_str(), start_file.c_str());
  // The exec discards unflushed stdio buffers, so without this the line could be lost.
  std::fflush(stdout);
  execvp(editor.c_str(), arguments.data());
  // Reached only when execvp fails, since on success it does not return.
  return launch_error(MSG_EDITOR_NOT_STARTED, editor.c_str());
}

}  // namespace vr
