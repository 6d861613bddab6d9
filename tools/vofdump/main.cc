// vofdump: lists VOF files.
// Usage: vofdump [-ADFPU] [[-m module] [-n name] [-a arity] [-f file#]] [-p proc#] [-o] filename...
#include <cstdio>

#include "dump.h"
#include "toollib/runtime.h"

int main(int argc, char** argv) {
  using namespace vr;
  tool::tool_start(tool::TOOL_VOFDUMP, nullptr, nullptr);
  vofdump::DumpOptions options = vofdump::parse_dump_options(argc, argv);
  for (const std::string& name : options.files) {
    if (options.several && !options.prefix) std::printf("\n%s:\n", name.c_str());
    vofdump::dump_file(options, name);
  }
  std::fflush(stdout);
  // Errors counted on the command line make the status non-zero.
  tool::tool_exit(0);
}
