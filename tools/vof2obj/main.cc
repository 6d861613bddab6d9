// vof2obj: converts one VOF file into the i386 COFF object of a ready-to-run
// image. Usage: vof2obj [-wx] voffile -o objfile
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>

#include "build_time.h"
#include "coff_writer.h"
#include "converter.h"
#include "options.h"
#include "toollib/files.h"
#include "toollib/runtime.h"
#include "toollib/status.h"
#include "vr/instructions.h"

namespace {

constexpr uint32_t VOP_END_LABEL = 2 * vr::I_handler_area_end;

void converter_exit(int code) { vr::tool::exit_with_status(code); }
void converter_exit_hook(int code, int) { converter_exit(code); }

// The converter writes the opcodes of the instruction table it was built
// with; a table whose end label is not a 16-bit opcode is no engine build.
void check_engine_build() {
  uint32_t last = reinterpret_cast<const uint32_t*>(&V9000061)[VOP_END_LABEL];
  if (last >= 0x10000) {
    std::printf("Bad engine: last = %8x\n", last);
    std::fflush(stdout);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vr;
  check_engine_build();
  tool::tool_start(tool::TOOL_VOF2OBJ, converter_exit, converter_exit_hook);
  vof2obj::CommandLine line = vof2obj::parse_converter_options(argc, argv);

  int fd = -1;
  if (tool::open_read(&fd, line.vof_name.c_str()) != VOF_OK) tool::fatal_error(line.vof_name.c_str());
  vof2obj::Converter image(line.options);
  if (image.load(fd, line.vof_name.c_str()) != VOF_OK) tool::fatal_error(line.vof_name.c_str());
  ::close(fd);

  std::string error;
  uint32_t stamp = 0;
  if (!vof2obj::header_time_stamp(std::getenv("SOURCE_DATE_EPOCH"), &stamp, &error)) {
    tool::set_error(VOF_MESSAGE);
    tool::fatal_error(error.c_str());
  }
  std::vector<uint8_t> object =
      vof2obj::write_coff(vof2obj::coff_contents(image), line.object_name, stamp, &error);
  if (object.empty()) {
    tool::set_error(VOF_MESSAGE);
    tool::fatal_error(error.c_str());
  }
  int out = -1;
  if (tool::create_output(&out, line.object_name.c_str()) != VOF_OK)
    tool::fatal_error(line.object_name.c_str());
  if (tool::write_exactly(out, object.data(), object.size()) != VOF_OK)
    tool::fatal_error(line.object_name.c_str());
  if (tool::close_output(out) != VOF_OK) tool::fatal_error(line.object_name.c_str());
  tool::tool_exit(0);
}
