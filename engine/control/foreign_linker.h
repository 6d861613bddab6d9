// Linking object files into a shared library and opening it.
//
// load_foreign_files/2 and the foreign dependencies of a VOF file turn
// object files and libraries into a shared library with the C compiler
// driver ("cc -shared") and open it. The Prolog side collects one request
// (object files, libraries, linker options, the names to export) and asks
// for it to be linked and opened in one call:
//
// - the link runs in a private directory made with mkdtemp (mode 0700) in
//   the temporary directory; the version script (the list of exported
//   names) is created there exclusively, the library is written there, and
//   the child's TMPDIR points there too, so its own scratch files stay
//   inside;
// - the driver is spawned with an argument vector: no shell, no response
//   file; every name reaches it as one argument, blanks, quotes and ";"
//   included. The driver is "cc" found on PATH, or the one program named
//   by the variable VR_CC (a path, never split into words);
// - its output and diagnostics go to standard error;
// - the library is opened with RTLD_NOW, so a missing symbol fails the
//   load rather than the first call;
// - the directory and everything in it is removed before the call returns,
//   whether the link succeeded or not (the opened library stays mapped),
//   and at exit should the process end inside the call. The ending signals
//   are held back while the directory exists, so an interrupt is taken
//   only once it is gone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vr {

// What one item of a link request is.
enum class LinkItem : int32_t {
  object = 0,       // an object file
  library = 1,      // a library file (archive or shared library)
  option = 2,       // a linker option, passed as it is
  export_name = 3,  // a name the library exports
};

// Why a link and open failed (the negative results of link_and_open).
enum LinkFailure : int32_t {
  LINK_NO_OBJECTS = -1,    // the request names no object file
  LINK_NO_DIRECTORY = -2,  // the private directory or a file in it could not be made
  LINK_NOT_STARTED = -3,   // the driver could not be started
  LINK_FAILED = -4,        // the driver ended with a non-zero status
  LINK_NOT_OPENED = -5,    // the linked library could not be opened
};

// The request being collected.
struct LinkInput {
  LinkItem kind;
  std::string text;
};
struct LinkRequest {
  std::vector<LinkInput> inputs;     // object files, libraries and options, in order
  std::vector<std::string> exports;  // names to export
  bool has_object = false;
};

// The environment variable naming the driver program.
constexpr const char* LINKER_VARIABLE = "VR_CC";

// Starts a new request.
void link_request_clear();
// Adds one item; false for an unknown kind or an empty text.
bool link_request_add(LinkItem kind, const char* text);
// Links the request into a shared library, opens it and removes the
// private directory: the library's handle (as dlopen/3 gives it), or a
// LinkFailure. The request is cleared either way.
int32_t link_and_open();

// The parts of a link, for the tests.
// The driver: VR_CC's value when set and not empty, else "cc".
std::string linker_program();
// The version script exporting `names` (cut at "@"; a name that is not a
// C identifier is left out, it can name no function of an object file).
std::string version_script(const std::vector<std::string>& names);
// The driver's argument vector: -shared, the output, the version script,
// the inputs (a file name not starting with "/" is given as "./name" so
// that no name reads as an option or a response file), then the engine's
// and the platform layer's libraries.
std::vector<std::string> link_arguments(const std::string& program, const std::string& output,
                                        const std::string& script, const LinkRequest& request);

}  // namespace vr

extern "C" {
void VR_foreign_link_clear(void);                         // foreign_link_clear/0
int32_t VR_foreign_link_add(int32_t kind, const char* text);  // foreign_link_add/3
int32_t VR_foreign_link_open(void);                       // foreign_link_open/1
}
