// The tools' utilities: status texts and report formats, exact reads and
// writes, path joining, temporary names and chunk chains.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "toollib/alloc.h"
#include "toollib/files.h"
#include "toollib/paths.h"
#include "toollib/status.h"

namespace vr::tool {
namespace {

// Checks the tool library's helpers by their return values and by the strings, files and memory
// they leave behind. The status calls share one error cell: set_error and a refused write_block
// fill it, and vof_report_as prints from it, so the report test puts VOF_OK back. The file and
// chunk tests each get a fresh temporary file from the ToollibFiles fixture. Blocks from the
// allocation helpers and names from make_temp_name are released with std::free.
TEST(ToollibStatus, TableHasFortyThreeRowsWithTheirTexts) {
  EXPECT_STREQ(vof_status_text(0), "Normal successful completion");
  EXPECT_STREQ(vof_status_text(8), "Premature end of file");
  EXPECT_STREQ(vof_status_text(27), "Termination signal received");
  EXPECT_STREQ(vof_status_text(42), "Can not use -D and -E flags simultaneously");
  // 20, 21, 28, 32 and 35 lie inside the table but have no text, while -1 and 43 are just outside
  // it. Both kinds give null, so a caller must check before printing.
  for (int silent : {20, 21, 28, 32, 35, -1, 43}) EXPECT_EQ(vof_status_text(silent), nullptr) << silent;
}

TEST(ToollibStatus, ReportFormatsByCode) {
  struct Case {
    int32_t status;
    const char* printed;
  };
  const Case cases[] = {
      {VOF_OK, ""},
      {VOF_SILENT, ""},
      {VOF_FILE_NOT_FOUND, "vrld: File not found: "},
      {VOF_SYSTEM_CALL, "vrld: out.vof: No such file or directory\n"},
      {VOF_USAGE, "usage: vrld out.vof\n"},
      {VOF_MESSAGE, "vrld: out.vof\n"},
      {VOF_BAD_MAGIC, "vrld: Bad magic number; not a VOF file: out.vof\n"},
  };
  for (const Case& c : cases) {
    char line[256];
    format_report(line, sizeof line, "vrld", c.status, "out.vof", ENOENT);
    EXPECT_STREQ(line, c.printed) << c.status;
  }
  char small[8];
  // Seven characters and the terminator fill the 8 bytes; the result is the length kept, not the
  // full length that snprintf would return.
  EXPECT_EQ(format_report(small, sizeof small, "vrld", VOF_BAD_MAGIC, "x", 0), 7u);  // cut, never overrun
}

TEST(ToollibStatus, ReportFlushesOutputFirstAndGoesToStandardError) {
  set_error(VOF_WRONG_VERSION);
  testing::internal::CaptureStderr();
  vof_report_as("LoadVof", "a.vof");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "LoadVof: Wrong VOF version: a.vof\n");
  set_error(VOF_OK);
}

class ToollibFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vrfilesXXXXXX";
    fd_ = ::mkstemp(tmpl);
    // mkstemp has replaced the X's in tmpl by now, so the name has to be copied after the call.
    name_ = tmpl;
  }
  void TearDown() override {
    ::close(fd_);
    ::unlink(name_.c_str());
  }
  int fd_;
  std::string name_;
};

TEST_F(ToollibFiles, ExactReadsAndBlockWrites) {
  char block[128] = {};
  // A block of 100 bytes is refused before anything reaches the file, while write_exactly below
  // accepts the same count.
  EXPECT_EQ(write_block(fd_, block, 100), VOF_RECORD_FORMAT);
  EXPECT_EQ(error_cell(), VOF_RECORD_FORMAT);
  EXPECT_EQ(::lseek(fd_, 0, SEEK_END), 0);  // nothing written
  // Descriptor -1 counts as success here and in read_exactly below, not as a failed system call.
  EXPECT_EQ(write_block(-1, block, 128), VOF_OK);
  EXPECT_EQ(write_exactly(fd_, block, 100), VOF_OK);
  ::lseek(fd_, 0, SEEK_SET);
  EXPECT_EQ(read_exactly(fd_, block, 128), VOF_PREMATURE_EOF);
  EXPECT_EQ(read_exactly(-1, block, 128), VOF_OK);
  EXPECT_EQ(read_exactly(fd_, block, 0), VOF_OK);
  int bad = -1;
  EXPECT_EQ(open_read(&bad, "/nonexistent/file"), VOF_SYSTEM_CALL);
  EXPECT_EQ(file_readable(name_.c_str()), 1);
  EXPECT_EQ(file_readable("/nonexistent/file"), 0);
  EXPECT_EQ(remove_file("/nonexistent/file"), VOF_SYSTEM_CALL);
}

TEST(ToollibAlloc, ZeroSizesStillGiveBlocks) {
  auto* a = static_cast<uint32_t*>(emalloc(0));
  EXPECT_EQ(*a, 0u);  // four zeroed bytes
  std::free(a);
  auto* b = static_cast<uint32_t*>(ecalloc(3, 0));
  // b[2] covers bytes 8 to 11, so an element size of zero must still give at least four zeroed
  // bytes per element.
  EXPECT_EQ(b[2], 0u);
  std::free(b);
  char* c = concat_strings("ab", "cd");
  EXPECT_STREQ(c, "abcd");
  std::free(c);
}

TEST(ToollibPaths, JoinPath) {
  struct Case {
    const char* directory;
    const char* relative;
    const char* joined;
  };
  // Empty and "." parts vanish, and ".." removes the part before it or, with none left, does
  // nothing: "a" with "../../b" gives "b". A name such as ".hidden" is kept whole.
  const Case cases[] = {
      {"C:/temp/", "vrXXXXXX", "C:/temp/vrXXXXXX"},
      {"/a/b", "../c", "/a/c"},
      {"/", "..", "/"},
      {"/", "../../x", "/x"},
      {"dir", nullptr, "dir"},
      {"/a", "./b//.hidden/c", "/a/b/c"},
      {"a", "../../b", "b"},
      {nullptr, "x/y", "x/y"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(join_path(c.directory, c.relative), c.joined)
        << (c.directory ? c.directory : "null") << " " << (c.relative ? c.relative : "null");
  }
  std::string long_name(10000, 'n');
  EXPECT_LT(std::strlen(join_path("/", long_name.c_str())), 4096u);  // cut, never overrun
}

TEST(ToollibPaths, TempNamesAreCreatedInTmpdir) {
  char tmpl[] = "/tmp/vrtmpdirXXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  const char* saved = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer from getenv; after this, saved
  // only tells whether TMPDIR was set.
  std::string saved_value = saved ? saved : "";
  ::setenv("TMPDIR", dir.c_str(), 1);
  char* a = make_temp_name("obj");
  char* b = make_temp_name("obj");
  EXPECT_EQ(std::string(a).rfind(dir + "/vr", 0), 0u) << a;
  EXPECT_EQ(std::string(a).substr(std::strlen(a) - 4), ".obj");
  EXPECT_STRNE(a, b);
  struct stat st;
  EXPECT_EQ(::stat(a, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::unlink(a), ::unlink(b);
  std::free(a), std::free(b);
  ::setenv("TMPDIR", "/nonexistent/dir", 1);
  // With a TMPDIR that does not exist, the file is created in /tmp instead.
  char* c = make_temp_name("o");
  EXPECT_EQ(std::string(c).rfind("/tmp/vr", 0), 0u) << c;
  ::unlink(c);
  std::free(c);
  if (saved) ::setenv("TMPDIR", saved_value.c_str(), 1);
  else ::unsetenv("TMPDIR");
  ::rmdir(dir.c_str());
}

int compare_u32(const void* a, const void* b) {
  uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
  // A subtraction would wrap: 0 - 0xFFFFFFFF is 1 in 32 bits, which would sort 0 after the largest
  // value.
  return x < y ? -1 : x > y;
}

// A chain of count 4-byte entries, 1024 per chunk, holding count - 1 down to 0.
void* make_chain(size_t count) {
  void* first = new_chunk(1024, 4);
  void* chunk = first;
  for (size_t i = 0; i < count; ++i) {
    if (i && i % 1024 == 0) {
      void* next = new_chunk(1024, 4);
      // The link to the next chunk lies right after the entries, at byte 1024 * 4 = 4096.
      std::memcpy(static_cast<char*>(chunk) + 4096, &next, sizeof next);
      chunk = next;
    }
    uint32_t v = static_cast<uint32_t>(count - 1 - i);
    std::memcpy(static_cast<char*>(chunk) + (i % 1024) * 4, &v, 4);
  }
  return first;
}

TEST_F(ToollibFiles, ChunkChainsWriteAndSort) {
  // 2500 entries fill two chunks and 452 places of a third. The file then gets 2500 * 4 = 10000
  // bytes, the entries without the links between chunks.
  void* chain = make_chain(2500);
  EXPECT_EQ(write_chunk_list(fd_, 2500, chain, 1024, 4), VOF_OK);
  EXPECT_EQ(::lseek(fd_, 0, SEEK_END), 10000);
  void* array = nullptr;
  EXPECT_EQ(gather_sorted(2500, chain, 1024, 4, compare_u32, &array), 0);
  auto* v = static_cast<uint32_t*>(array);
  for (uint32_t i = 0; i < 2500; ++i) ASSERT_EQ(v[i], i);
  std::free(array);
  void* empty = nullptr;
  EXPECT_EQ(gather_sorted(0, new_chunk(1024, 4), 1024, 4, compare_u32, &empty), 0);
  std::free(empty);
}

}  // namespace
}  // namespace vr::tool
