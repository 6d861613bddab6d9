// Host services against a private temporary directory: directories, files,
// commands, the environment, file types and times, the timers and the
// write probe.
#include "control/host_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "control/host_paths.h"
#include "support/tables_fixture.h"
#include "vr/libvr.h"

namespace vr {
namespace {

// Gives each test its own directory, and path(), write() and exists() take names relative to it.
class HostServicesTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be an array and not a pointer to
    // a literal.
    char dir[] = "/tmp/vr_host_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // A failed ASSERT in here returns from this helper only; the calling test goes on.
  void write(const std::string& name, const std::string& text) const {
    FILE* f = std::fopen(path(name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  bool exists(const std::string& name) const { return access(path(name).c_str(), F_OK) == 0; }

  std::string dir_;
};

TEST_F(HostServicesTest, DirectoriesAndFiles) {
  write("a", "x");
  EXPECT_EQ(V9003051(path("a").c_str(), path("b").c_str()), 0);
  EXPECT_FALSE(exists("a"));
  EXPECT_TRUE(exists("b"));
  // Cleared first so that an ENOENT left by an earlier call cannot satisfy the check below.
  errno = 0;
  EXPECT_EQ(V9003051(path("a").c_str(), path("c").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(V9003053(path("b").c_str()), 0);
  EXPECT_FALSE(exists("b"));
  errno = 0;
  EXPECT_EQ(V9003053(path("b").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);

  char old_dir[PATH_MAX];
  // The working directory belongs to the whole process. It is saved here and put back below,
  // before TearDown removes the directory and other tests run.
  ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
  ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
  EXPECT_EQ(V9003049(path("sub").c_str()), 0);
  char now[PATH_MAX];
  ASSERT_NE(getcwd(now, sizeof now), nullptr);
  // Only the ending is compared, since getcwd resolves symbolic links and may name the directory
  // differently from path().
  EXPECT_EQ(std::string(now).substr(std::string(now).size() - 4), "/sub");
  EXPECT_EQ(V9003049(old_dir), 0);
  errno = 0;
  EXPECT_EQ(V9003049(path("none").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(HostServicesTest, FileTypesAndTimes) {
  write("f", "x");
  ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
  // Access time first, modification time second. They differ so that returning the wrong one would
  // fail.
  struct utimbuf times = {1000000, 123456789};
  ASSERT_EQ(utime(path("f").c_str(), &times), 0);
  // A time of 0 means the time is not checked. A missing file has type 0, and its time is the
  // negated error number.
  const struct {
    std::string name;
    uint32_t type;
    int32_t time;
  } cases[] = {
      {path("f"), S_IFREG, 123456789},
      {path("d"), S_IFDIR, 0},
      {"/dev/null", S_IFCHR, 0},
      {path("missing"), 0, -ENOENT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_type(c.name.c_str()), c.type) << c.name;
    if (c.time) {
      EXPECT_EQ(V9002403(c.name.c_str()), c.time) << c.name;
    }
  }
}

TEST_F(HostServicesTest, ShellCommandsReturnTheirStatus) {
  // A shell ended by a signal reports 128 plus the signal number, so SIGTERM (15) gives 143.
  const struct {
    std::string command;
    int status;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"true; exit 7", 7},
      {"kill -TERM $$", 128 + SIGTERM},
      {"echo made > '" + path("out") + "'", 0},
  };
  // Both functions run every command and must agree on its status.
  for (const auto& c : cases) {
    EXPECT_EQ(V9003052(c.command.c_str()), c.status) << c.command;
    EXPECT_EQ(V9002940(c.command.c_str()), c.status) << c.command;
  }
  EXPECT_TRUE(exists("out"));
}

TEST_F(HostServicesTest, TheEmptyShellCommandRunsTheUsersShell) {
  // The blank in the file name shows that SHELL is taken as one program path, and status 5 shows
  // that this script ran.
  write("my shell", "#!/bin/sh\nexit 5\n");
  chmod(path("my shell").c_str(), 0700);
  const char* saved = std::getenv("SHELL");
  // Copied before the setenv below, which may invalidate the pointer from getenv.
  const std::string old = saved ? saved : "";
  setenv("SHELL", path("my shell").c_str(), 1);
  EXPECT_EQ(V9002940(""), 5);
  EXPECT_EQ(V9002940("exit 2"), 2);  // a command still goes to /bin/sh -c
  if (saved) setenv("SHELL", old.c_str(), 1);
  else unsetenv("SHELL");
}

TEST_F(HostServicesTest, ProgramFilesRunWithoutAShellLine) {
  // A file name full of shell syntax is one argument, never a command line.
  const std::string name = "run me; touch pwned";
  // The file has no "#!" line and, after the chmod, no execute permission. It still has to run and
  // return 4.
  write(name, "exit 4\n");
  chmod(path(name).c_str(), 0600);
  EXPECT_EQ(V9002387(path(name).c_str()), 4);
  struct stat st;
  ASSERT_EQ(stat(path(name).c_str(), &st), 0);
  // The call has added execute permission for the owner: 0600 became 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(exists("pwned"));
  // A shell given the name as a command line would have run "touch pwned" in the working
  // directory, so that place is checked as well as the test's own directory.
  EXPECT_FALSE(access("pwned", F_OK) == 0);

  write("script", "#!/bin/sh\nexit 6\n");
  EXPECT_EQ(V9002387(path("script").c_str()), 6);
  errno = 0;
  // A missing file is reported as -1 with errno set, not as an exit status from a shell.
  EXPECT_EQ(V9002387(path("missing").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(HostServicesTest, EnvironmentBufferIsBoundedAndEmptyMeansUnset) {
  setenv("VR_TEST_SET", "value", 1);
  setenv("VR_TEST_EMPTY", "", 1);
  unsetenv("VR_TEST_UNSET");
  const std::string long_value(ENV_BUFFER_BYTES + 100, 'v');
  setenv("VR_TEST_LONG", long_value.c_str(), 1);
  EXPECT_STREQ(get_env("VR_TEST_SET"), "value");
  EXPECT_EQ(get_env("VR_TEST_EMPTY"), nullptr);
  EXPECT_EQ(get_env("VR_TEST_UNSET"), nullptr);
  EXPECT_EQ(get_env(nullptr), nullptr);
  // An overlong value is cut, not refused; one byte of the buffer goes to the terminator.
  EXPECT_EQ(std::string(get_env("VR_TEST_LONG")), long_value.substr(0, ENV_BUFFER_BYTES - 1));
  unsetenv("VR_TEST_SET");
  unsetenv("VR_TEST_EMPTY");
  unsetenv("VR_TEST_LONG");
}

TEST(HostTimers, DeltasFollowTheTotals) {
  int32_t total = 0, delta = 0;
  for (auto timer : {V9003019, V9003007, V9002827}) {
    // This first call sets the starting point: the next delta counts from here.
    timer(&total, &delta);
    int32_t second_total = 0, second_delta = 0;
    // Some work between the calls, so that the clocks may move.
    volatile double x = 0;
    for (int i = 0; i < 200000; ++i) x = x + i * 0.5;
    timer(&second_total, &second_delta);
    // Subtracting as unsigned keeps the delta right when the total passes the largest int32_t:
    // 0x80000005 - 0x7FFFFFFB is still 10.
    EXPECT_EQ(second_delta, int32_t(uint32_t(second_total) - uint32_t(total)));
    EXPECT_GE(second_delta, 0);
  }
  // The walltime is milliseconds since 1970, modulo 2^32.
  V9002827(&total, &delta);
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  const uint32_t now = uint32_t(uint64_t(tv.tv_sec) * 1000 + uint64_t(tv.tv_usec / 1000));
  // The clock is read after the timer, so the difference is small and, being unsigned, survives a
  // wrap of the 32-bit count. A total ahead of the clock would give a huge number and fail.
  EXPECT_LE(now - uint32_t(total), 1000u);
}

TEST(HostProbe, WritableOnlyWhereTheArenaIsCommitted) {
  uint32_t got = 0;
  // The size actually granted comes back in got, and VU_free_mem below is given that size rather
  // than the one requested.
  const Addr chunk = VU_alloc_mem(0x10000, 0, &got);
  ASSERT_NE(chunk, 0u);
  word(chunk + 16) = 0x12345678;
  EXPECT_EQ(is_writable_ptr(chunk + 16), 1);
  EXPECT_EQ(word(chunk + 16), 0x12345678u);  // the probe changes nothing
  EXPECT_EQ(is_writable_ptr(0), 0);
  EXPECT_EQ(is_writable_ptr(0x7FFFFFFE), 0);
  EXPECT_EQ(is_writable_ptr(0xFFFFFFF0), 0);
  VU_free_mem(chunk, got);
  // The same address stops being writable once the chunk is freed. The probe has to answer 0 here
  // without crashing.
  EXPECT_EQ(is_writable_ptr(chunk + 16), 0);
}

class HostAtomsTest : public test::TablesFixture {};

// Unlike get_env, which returns null, this call gives an atom with empty text for both an empty
// and an unset variable.
TEST_F(HostAtomsTest, EnvironmentValuesAsAtoms) {
  setenv("VR_TEST_ATOM", "some value", 1);
  setenv("VR_TEST_EMPTY", "", 1);
  unsetenv("VR_TEST_UNSET");
  EXPECT_EQ(text_of(V9003050(atom("VR_TEST_ATOM"))), "some value");
  EXPECT_EQ(text_of(V9003050(atom("VR_TEST_EMPTY"))), "");
  EXPECT_EQ(text_of(V9003050(atom("VR_TEST_UNSET"))), "");
  unsetenv("VR_TEST_ATOM");
  unsetenv("VR_TEST_EMPTY");
}

TEST_F(HostAtomsTest, AbsolutePathAtoms) {
  const char* old = std::getenv("HOME");
  const std::string saved = old ? old : "";
  setenv("HOME", "/home/atoms", 1);
  EXPECT_EQ(text_of(V9002180("~/x/../y")), "/home/atoms/y");
  // A named user's home is not looked up; the refusal arrives as an atom with empty text.
  EXPECT_EQ(text_of(V9002180("~nobody/y")), "");
  if (old)
    setenv("HOME", saved.c_str(), 1);
  else
    unsetenv("HOME");
}

}  // namespace
}  // namespace vr
