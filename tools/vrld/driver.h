// The link editor's driver: the command line, the input queue, the merge
// of the VOF inputs, the converter and linker run as child processes, and
// the clean-up of intermediate files on every way out.
#pragma once

#include <string>
#include <vector>

#include "link_state.h"

namespace vr::vrld {

struct LinkOptions {
  bool object_only = false;        // c
  bool object_with_deps = false;   // C
  bool link_vof_deps = false;      // d
  bool development = false;        // D
  bool extended = false;           // E
  bool debug = false;              // g
  bool hide = false;               // h
  bool keep = false;               // k
  bool no_kernel = false;          // N
  bool path_printed = false;       // p, P
  bool merge_and_stop = false;     // q
  bool merge_only = false;         // r
  bool merge_only_no_deps = false; // R
  bool strip = false;              // s
  bool static_link = false;        // S
  bool verbose = false;            // v
  bool no_warnings = false;        // w
  bool windows = false;            // W
  bool uncalled = false;           // x
  bool shared = false;             // Y
  bool have_output = false;
  std::string vof_name, object_name, output_name;
  bool vof_temporary = false, object_temporary = false;
  // The private folder of a temporary object (empty when the object is
  // named): the object gets a fixed name in it, so that no temporary name
  // reaches the object's `.file` record and the executable that embeds it.
  std::string object_directory;
  std::vector<std::string> pass_through;  // after -LD
};

extern LinkOptions options;
extern std::vector<QueueNode> input_queue;

// The directory the tools are installed in (the folder of this program).
std::string runtime_directory();

// Options, input queueing, output names, banner.
void parse_link_options(int argc, char** argv);

// The merge of the queued VOF files into the named VOF file.
void link_vof_files(LinkState& s, const std::string& vof_name);

[[noreturn]] void vrld_main(int argc, char** argv);

}  // namespace vr::vrld
