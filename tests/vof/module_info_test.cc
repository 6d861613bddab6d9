// The module-information reader: items come in table order, out-of-order
// calls give nothing, and the buffer goes as soon as the last item is read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/vof_builder.h"
#include "toollib/status.h"
#include "toollib/vof_module_info.h"

namespace vr::test {
namespace {

using namespace vr::tool;

// A built VOF file is opened by path, which returns its module count, and its table is then pulled
// one item per call: a module, its exports, then its meta declarations with their arguments. No
// call takes a handle, so the reading position is state shared by all of them. Names come back as
// heap strings that the caller frees. TearDown ends any reading a test left part way before it
// unlinks the files.
class VofModuleInfo : public ::testing::Test {
 protected:
  void TearDown() override {
    vof_module_info_end();
    for (const std::string& f : files_) ::unlink(f.c_str());
  }
  std::string write(const VofBuilder& b) {
    char tmpl[] = "/tmp/vrmodinfoXXXXXX";
    // mkstemp both opens the file and writes the final name into tmpl, which is why tmpl serves as
    // the path afterwards.
    int fd = ::mkstemp(tmpl);
    std::vector<uint8_t> bytes = b.build();
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    files_.emplace_back(tmpl);
    return tmpl;
  }
  // Reads everything in table order into one line per item.
  std::vector<std::string> read_all() {
    std::vector<std::string> lines;
    for (;;) {
      char* name;
      int32_t exports, metas;
      vof_module_info_module(&name, &exports, &metas);
      // A null name marks the end of the table, and there is then nothing to free.
      if (!name) break;
      lines.push_back("module " + std::string(name) + " " + std::to_string(exports) + " " + std::to_string(metas));
      // The same pointer receives the export and meta names next, so it has to be freed before it
      // is overwritten.
      std::free(name);
      for (int32_t e = 0; e < exports; ++e) {
        int32_t arity;
        vof_module_info_export(&name, &arity);
        lines.push_back("export " + std::string(name) + "/" + std::to_string(arity));
        std::free(name);
      }
      for (int32_t m = 0; m < metas; ++m) {
        int32_t count;
        vof_module_info_meta(&name, &count);
        lines.push_back("meta " + std::string(name) + " " + std::to_string(count));
        std::free(name);
        for (int32_t a = 0; a < count; ++a) {
          char* spec = nullptr;
          vof_module_info_meta_arg(&spec);
          lines.push_back("arg " + std::string(spec));
          std::free(spec);
        }
      }
    }
    return lines;
  }
  std::vector<std::string> files_;
};

TEST_F(VofModuleInfo, ReadsModulesInTableOrderInBothByteOrders) {
  for (bool swapped : {false, true}) {
    VofBuilder b = sample_vof();
    b.other_byte_order = swapped;
    // This module has one export and no meta declarations, so the table's last item is an export
    // and the buffer must go during that call.
    b.modules.push_back({"second", {{"r", 0}}, {}});
    EXPECT_EQ(vof_module_info_open(write(b).c_str(), nullptr), 2);
    EXPECT_EQ(read_all(), (std::vector<std::string>{"module mymod 2 1", "export p/1", "export qq/3", "meta mp 2",
                                                    "arg +", "arg :", "module second 1 0", "export r/0"}));
    EXPECT_FALSE(vof_module_info_held());  // freed after the last export
  }
}

TEST_F(VofModuleInfo, OutOfOrderCallsGiveNothingAndMoveNothing) {
  EXPECT_EQ(vof_module_info_open(write(sample_vof()).c_str(), nullptr), 1);
  char* name;
  int32_t a, b;
  vof_module_info_meta(&name, &a);  // no module read yet: no declaration is due
  EXPECT_EQ(name, nullptr);
  vof_module_info_module(&name, &a, &b);
  EXPECT_STREQ(name, "mymod");
  std::free(name);
  vof_module_info_module(&name, &a, &b);  // the exports come first
  EXPECT_EQ(name, nullptr);
  // The call before left 2 and 1 in these variables, so the zeros show that a refused call clears
  // its counts as well as the name.
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  vof_module_info_meta(&name, &a);
  EXPECT_EQ(name, nullptr);
  // The first export is still the next item, so the refused calls before it did not move the
  // position.
  vof_module_info_export(&name, &a);
  EXPECT_STREQ(name, "p");
  EXPECT_EQ(a, 1);
  std::free(name);
}

TEST_F(VofModuleInfo, LoneEmptyModuleIsFreedByTheFirstCall) {
  VofBuilder b = sample_vof();
  // With no exports or declarations to follow, the module's own call reads the last item.
  b.modules = {{"empty", {}, {}}};
  EXPECT_EQ(vof_module_info_open(write(b).c_str(), nullptr), 1);
  EXPECT_TRUE(vof_module_info_held());
  // read_all() calls once more after the buffer has gone and gets a null name, so asking past the
  // end is allowed.
  EXPECT_EQ(read_all(), std::vector<std::string>{"module empty 0 0"});
  EXPECT_FALSE(vof_module_info_held());
}

// Opening returns 0 both for a file without modules and for a failure; the text on stderr tells
// them apart, headed by the name passed as second argument.
TEST_F(VofModuleInfo, FilesWithoutModulesAndFailures) {
  VofBuilder none = sample_vof();
  none.modules.clear();
  testing::internal::CaptureStderr();
  EXPECT_EQ(vof_module_info_open(write(none).c_str(), nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no modules is no error

  testing::internal::CaptureStderr();
  EXPECT_EQ(vof_module_info_open("/nonexistent/x.vof", "LoadVof"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "LoadVof: /nonexistent/x.vof: No such file or directory\n");

  VofBuilder newer = sample_vof();
  newer.version = 72;
  std::string path = write(newer);
  testing::internal::CaptureStderr();
  EXPECT_EQ(vof_module_info_open(path.c_str(), "LoadVof"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "LoadVof: Wrong VOF version: " + path + "\n");
}

TEST_F(VofModuleInfo, DamagedTableEndsTheReading) {
  VofBuilder b = sample_vof();
  b.modules[0].exports.push_back({std::string(100, 'x'), 1});
  std::vector<uint8_t> bytes = b.build();
  // Claim more exports than the record holds; the names then run off the table.
  uint32_t lots = 60;
  // The header's 32 words take 128 bytes, and the export count lies 8 bytes further on. It is
  // copied in the host's byte order, which suits a sample built without the swapped order.
  std::memcpy(bytes.data() + 128 + 8, &lots, 4);
  char tmpl[] = "/tmp/vrmodinfoXXXXXX";
  int fd = ::mkstemp(tmpl);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  files_.emplace_back(tmpl);
  // Opening still succeeds, because the damage comes to light only as the items are read.
  EXPECT_EQ(vof_module_info_open(tmpl, nullptr), 1);
  char* name;
  int32_t exports, metas, arity;
  vof_module_info_module(&name, &exports, &metas);
  std::free(name);
  int given = 0;
  for (int i = 0; i < exports; ++i) {
    vof_module_info_export(&name, &arity);
    // The loop is bounded by the false count of 60, so the null name is what stops it early.
    if (!name) break;
    ++given;
    std::free(name);
  }
  EXPECT_LT(given, 60);
  EXPECT_EQ(error_cell(), VOF_BAD_FILE);
  // The reader drops its buffer itself on meeting the damage, with no call to end the reading.
  EXPECT_FALSE(vof_module_info_held());
}

}  // namespace
}  // namespace vr::test
