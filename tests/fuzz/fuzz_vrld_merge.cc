// Fuzz target: the link editor's merge of two VOF files. The input's first
// two bytes say where the first file ends; both files are read and checked
// as vrld reads its inputs, merged into one link state (symbols, procedure
// definitions, multifile and dynamic chains joined), and the merged file is
// written and read back. Every input must end with a status or a merged
// file, never a crash.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "link_state.h"
#include "merge.h"
#include "toollib/files.h"
#include "toollib/status.h"
#include "toollib/vof_contents.h"
#include "toollib/vof_file.h"
#include "vof_output.h"
#include "vr/instructions.h"

namespace {

struct MemoryFile {
  int fd = -1;
  std::string path;
  MemoryFile(const uint8_t* data, size_t size) {
    fd = ::memfd_create("vof", MFD_CLOEXEC);
    if (fd < 0) return;
    size_t done = 0;
    while (done < size) {
      ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  ~MemoryFile() {
    if (fd >= 0) ::close(fd);
  }
};

const std::string& output_path() {
  static const std::string path = "/tmp/fuzz_vrld_merge_" + std::to_string(::getpid()) + ".vof";
  return path;
}

void read_back(const std::string& path) {
  int fd = -1;
  if (vr::tool::open_read(&fd, path.c_str()) != vr::VOF_OK) return;
  const vr::tool::VofCodeShapes shapes{vr::OperandInfo, uint32_t(vr::kVirtualOpcodeCount), vr::operand_layouts,
                                      uint32_t(vr::kOperandClassCount)};
  vr::tool::VofFile file{};
  if (vr::tool::vof_read_file(fd, &file, &shapes) == vr::VOF_OK) vr::tool::vof_free_file(&file);
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 17)) return 0;
  size_t split = 2 + ((size_t(data[0]) << 8 | data[1]) % (size - 1));
  MemoryFile first(data + 2, split - 2), second(data + split, size - split);
  if (first.fd < 0 || second.fd < 0) return 0;
  vr::vrld::LinkState state;
  std::vector<vr::vrld::QueueNode> deps;
  int merged = 0;
  for (const MemoryFile* input : {&first, &second}) {
    vr::tool::VofFile file{};
    state.current_input = input->path;
    if (vr::vrld::read_vof_input(input->path, &file) != vr::VOF_OK) continue;
    if (vr::vrld::merge_vof_file(state, file, merged == 1, &deps) == vr::VOF_OK) ++merged;
    vr::tool::vof_free_file(&file);
  }
  if (merged > 0) {
    vr::vrld::write_merged_vof(state, output_path(), true);
    read_back(output_path());
    std::remove(output_path().c_str());
  }
  vr::tool::set_error(vr::VOF_OK);
  return 0;
}
