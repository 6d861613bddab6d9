// Writing a unit of the back end to a file in a private directory and reading
// it back with the tool library's reader.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/back_end_fixture.h"
#include "toollib/files.h"
#include "toollib/vof_chain.h"
#include "toollib/vof_contents.h"
#include "toollib/vof_file.h"

namespace vr::test {

// Gives each test a private directory that SetUp makes and TearDown empties and removes. A test
// writes a unit to path(), then compares raw bytes through bytes_of or decoded fields through
// read_back. Cleanup is flat: a subdirectory or a dot file would stay and make rmdir fail
// unnoticed.
class VofFileTest : public BackEndTest {
 protected:
  std::string dir;
  void SetUp() override {
    BackEndTest::SetUp();
    std::string t = ::testing::TempDir() + "vrcXXXXXX";
    // mkdtemp replaces the six X in place, so dir is copied from t only after this call.
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir = t;
  }
  void TearDown() override {
    for (const std::string& name : files_in_dir()) ::unlink((dir + "/" + name).c_str());
    ::rmdir(dir.c_str());
    BackEndTest::TearDown();
  }
  std::vector<std::string> files_in_dir() const {
    std::vector<std::string> out;
    // A directory that can't be opened gives an empty list. readdir promises no order, so sort
    // before comparing several names.
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') out.emplace_back(e->d_name);
      closedir(d);
    }
    return out;
  }
  std::string path(const char* name) const { return dir + "/" + name; }

  static std::vector<uint8_t> bytes_of(const std::string& p) {
    std::vector<uint8_t> out;
    int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) return out;
    uint8_t buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    ::close(fd);
    return out;
  }

  // Reads, decodes and checks a file; the reader's statuses must be 0.
  struct ReadBack {
    // Zeroed because the destructor hands it to vof_free_file even when read_back stopped early.
    tool::VofFile file{};
    tool::VofContents contents;
    ~ReadBack() { tool::vof_free_file(&file); }
  };
  // A failed ASSERT returns from this helper only; the calling test goes on.
  static void read_back(const std::string& p, ReadBack* r) {
    int fd = -1;
    ASSERT_EQ(tool::open_read(&fd, p.c_str()), 0);
    ASSERT_EQ(tool::vof_read_file(fd, &r->file, nullptr), 0);
    ::close(fd);
    ASSERT_EQ(tool::vof_decode(r->file, &r->contents), 0);
    ASSERT_EQ(tool::vof_check_file(r->file), 0);
  }

  // The places of a chain, in walk order.
  static std::vector<uint32_t> chain_places(const tool::VofFile& f, tool::VofChainKind kind,
                                            uint32_t head) {
    std::vector<uint32_t> places;
    tool::vof_walk_chain(
        f, kind, head,
        [](void* ctx, uint32_t place) {
          static_cast<std::vector<uint32_t>*>(ctx)->push_back(place);
        },
        &places);
    return places;
  }
};

}  // namespace vr::test
