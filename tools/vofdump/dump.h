// vofdump: lists the contents of VOF files for people. The options select
// one listing (procedures, atoms, the file count, dependencies, the module
// table or the raw header) and filter the procedures listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vr::vofdump {

enum Mode {
  MODE_PROCEDURES = 0,  // every procedure
  MODE_ATOMS = 1,       // -A
  MODE_FILE_COUNT = 2,  // -F
  MODE_DEPENDENCIES = 3,  // -D
  MODE_ONE_PROCEDURE = 4,  // -p N
  MODE_FILTERED = 5,    // -n, -a, -m, -f
  MODE_HEADER = 6,      // -h: the file is not loaded
  MODE_MODULES = 7,     // -M
};

// A filter that matches any procedure, and one that matches none.
constexpr int64_t ANY = -1;
constexpr int64_t NONE = -2;

struct DumpOptions {
  Mode mode = MODE_PROCEDURES;
  bool undefined_only = false;  // -U
  bool prefix = false;          // -o
  int64_t proc_number = 0;      // -p
  bool have_name = false, have_module = false, have_arity = false, have_file = false;
  std::string name_text, module_text;  // -n, -m: looked up in each file
  int64_t arity = ANY, file = ANY;
  std::vector<std::string> files;
  bool several = false;  // a heading before each file's listing
};

// Reads the whole command line (argv[0] is the program). Wrong-context
// options are reported and counted; unknown options, and a command line
// without a file, are fatal.
DumpOptions parse_dump_options(int argc, char** argv);

// Lists one file by the options on standard output; a file that cannot be
// read is fatal with its name.
void dump_file(const DumpOptions& options, const std::string& name);

}  // namespace vr::vofdump
