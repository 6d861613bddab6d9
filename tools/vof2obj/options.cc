// The converter's command line (see options.h).
#include "options.h"

#include "toollib/runtime.h"
#include "toollib/status.h"

namespace vr::vof2obj {

// Walks the words once, reading a word that starts with '-' as a run of option letters and another
// word as the VOF name. The settings gather in one CommandLine, while two flags record which names
// were given. The names are checked after the last word, so options and names may come in any
// order.
CommandLine parse_converter_options(int argc, char** argv) {
  CommandLine line;
  bool have_vof = false, have_object = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (word[0] == '-') {
      for (const char* c = word + 1;; ++c) {
        if (*c == 0) break;
        if (*c == 'o') {
          if (i + 1 >= argc) {
            tool::set_error(VOF_ARGUMENT_MISSING);
            tool::fatal_error("-o");
          }
          line.object_name = argv[++i];
          have_object = true;
        } else if (*c == 'w') {
          line.options.no_warnings = true;
        } else if (*c == 'x') {
          line.options.extended = true;
        } else {
          tool::set_error(VOF_UNKNOWN_OPTION);
          tool::fatal_error(c);
        }
      }
    } else if (have_vof && word[0] != 0) {
      tool::set_error(VOF_EXTRANEOUS_ARGUMENT);
      tool::vof_report(word);
    } else {
      line.vof_name = word;
      have_vof = word[0] != 0;
    }
  }
  // Settled after the loop, so -x overrides -w in either order: -wx and -xw both leave no_warnings
  // false.
  if (line.options.extended) line.options.no_warnings = false;
  if (!have_vof || !have_object || line.object_name.empty()) {
    tool::set_error(VOF_USAGE);
    tool::fatal_error("[-wx] voffile -o objfile");
  }
  return line;
}

}  // namespace vr::vof2obj
