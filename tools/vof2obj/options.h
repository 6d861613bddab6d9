// The converter's command line: [-wx] voffile -o objfile.
#pragma once

#include <string>

#include "converter.h"

namespace vr::vof2obj {

struct CommandLine {
  Options options;
  std::string vof_name, object_name;
};

// Reads the words after the program name. Errors are fatal through the tool
// run time: "-o" without a word (16), an unknown option letter (31), a
// missing VOF or object name (32, the usage line); a second VOF name is
// reported (9) and ignored.
CommandLine parse_converter_options(int argc, char** argv);

}  // namespace vr::vof2obj
