// The engine's classification of files by their first bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/vof_builder.h"
#include "vof/vof_reader.h"

namespace vr::test {
namespace {

// Files with chosen contents are written into a fresh temporary directory, and the classifier is
// then asked by path for a 32-bit class. SetUp makes the directory, write() fills it and records
// the paths, and TearDown unlinks those before calling rmdir, which takes only an empty directory.
// The VOF variants are copies of one sample, so a differing class comes from the fields changed. A
// separate test stores five numbers with one call and reads them back with another.
class VofFileClass : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/vrclassXXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    for (const std::string& f : files_) ::unlink(f.c_str());
    ::rmdir((dir_ + "/sub").c_str());
    ::rmdir(dir_.c_str());
  }
  std::string write(const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = dir_ + "/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    files_.push_back(path);
    return path;
  }
  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(VofFileClass, ClassifiesByTheFirstBytes) {
  VofBuilder vof = sample_vof();
  VofBuilder saved = vof;
  saved.saved_state_prefix = true;
  // Version 70 still counts as an ordinary VOF file, while 72 gets a class of its own whose low
  // byte, 0x48, is 72.
  VofBuilder old = vof;
  old.version = 70;
  VofBuilder newer = vof;
  newer.version = 72;
  VofBuilder newer_marker = vof;  // a damaged marker: the class wraps in 32 bits
  newer_marker.version = 72;
  // 0x47000148 + 0xFFFF0000 is 0x146FF0148, and its low 32 bits are the expected 0x46FF0148.
  newer_marker.format_marker = 0xFFFF;
  VofBuilder swapped = vof;
  swapped.other_byte_order = true;

  std::vector<uint8_t> short_text(200, 'a');
  std::vector<uint8_t> long_text(1000, 'a');
  std::vector<uint8_t> binary_late = long_text;
  binary_late[300] = 1;  // judged by bytes 256 to 383
  std::vector<uint8_t> binary_early = long_text;
  binary_early[10] = 1;  // outside the bytes judged
  // At 50 bytes the file ends before byte 256, and here a zero at byte 3 does count.
  std::vector<uint8_t> short_binary(50, 'a');
  short_binary[3] = 0;

  struct Case {
    std::string path;
    int32_t expected;
  };
  ::mkdir((dir_ + "/sub").c_str(), 0700);
  const Case cases[] = {
      {write("a.vof", vof.build()), FILE_CLASS_VOF},
      {write("saved", saved.build()), FILE_CLASS_SAVED_STATE},
      {write("old.vof", old.build()), FILE_CLASS_VOF},
      {write("new.vof", newer.build()), 0x47010148},
      {write("marker.vof", newer_marker.build()), int32_t(0x46FF0148)},
      {write("swapped.vof", swapped.build()), FILE_CLASS_VOF},
      {write("short.txt", short_text), FILE_CLASS_TEXT},
      {write("long.txt", long_text), FILE_CLASS_TEXT},
      {write("late.bin", binary_late), FILE_CLASS_BINARY},
      {write("early.bin", binary_early), FILE_CLASS_TEXT},
      {write("short.bin", short_binary), FILE_CLASS_BINARY},
      {write("empty", {}), FILE_CLASS_TEXT},  // filled with 'x' by the block reader
      {dir_ + "/sub", FILE_CLASS_DIRECTORY},
      {dir_ + "/missing", FILE_CLASS_UNREADABLE},
      {"/dev/null", FILE_CLASS_SPECIAL},
  };
  for (const Case& c : cases) EXPECT_EQ(V9002699(c.path.c_str()), c.expected) << c.path;
}

TEST(VofClausePosition, KeepsTheFiveNumbers) {
  // 40000 does not fit in a signed 16-bit field and -2 needs a sign, so narrowed storage would
  // show.
  V9002975(1, -2, 3, 40000, 5);
  int32_t a, b, c, d, e;
  V9002181(&a, &b, &c, &d, &e);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, -2);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(d, 40000);
  EXPECT_EQ(e, 5);
}

}  // namespace
}  // namespace vr::test
