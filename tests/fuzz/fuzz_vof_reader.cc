// Fuzz target: a whole VOF file as the engine and the tools read it. The
// input is the file; its header decides the byte order, so both orders and
// the conversion are reached. A file that reads is decoded, its chains
// walked, and its module information read through the module reader.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "support/vof_builder.h"
#include "toollib/status.h"
#include "toollib/vof_chain.h"
#include "toollib/vof_contents.h"
#include "toollib/vof_file.h"
#include "toollib/vof_module_info.h"
#include "vr/instructions.h"

namespace {

int memory_file(const uint8_t* data, size_t size) {
  int fd = ::memfd_create("vof", MFD_CLOEXEC);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

void visit(void* context, uint32_t place) { *static_cast<uint32_t*>(context) += place & 1; }

void read_module_info(int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (vr::tool::vof_module_info_open(path, "fuzz") != vr::VOF_OK) return;
  char* name = nullptr;
  int32_t exports = 0, metas = 0;
  vr::tool::vof_module_info_module(&name, &exports, &metas);
  for (int32_t i = 0; i < exports && i < 1000; ++i) {
    int32_t arity = 0;
    vr::tool::vof_module_info_export(&name, &arity);
  }
  for (int32_t i = 0; i < metas && i < 1000; ++i) {
    int32_t count = 0;
    vr::tool::vof_module_info_meta(&name, &count);
    for (int32_t k = 0; k < count && k < 256; ++k) {
      char* spec = nullptr;
      vr::tool::vof_module_info_meta_arg(&spec);
    }
  }
  vr::tool::vof_module_info_end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vr::test::TestShapes shapes;
  int fd = memory_file(data, size);
  if (fd < 0) return 0;
  vr::tool::VofCodeShapes s{shapes.classes, 2200u, vr::operand_layouts, uint32_t(vr::kOperandClassCount)};
  vr::tool::VofFile file;
  if (vr::tool::vof_read_file(fd, &file, &s) == vr::VOF_OK) {
    vr::tool::VofContents contents;
    if (vr::tool::vof_decode(file, &contents) == vr::VOF_OK) {
      uint32_t odd = 0;
      for (const auto& atom : contents.atoms) {
        if (atom.has_text) vr::tool::vof_walk_chain(file, vr::tool::VOF_TEXT_CHAIN, atom.text_head, visit, &odd);
        if (atom.has_data) vr::tool::vof_walk_chain(file, vr::tool::VOF_DATA_CHAIN, atom.data_head, visit, &odd);
      }
    }
    vr::tool::vof_free_file(&file);
  }
  ::lseek(fd, 0, SEEK_SET);
  read_module_info(fd);
  ::close(fd);
  return 0;
}
