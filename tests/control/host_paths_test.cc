// Path services: expansion to absolute paths ("~", ".", "..", "//server"),
// the home directory, short names of 8.3 volumes, and the library search
// directories.
#include "control/host_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vr {
namespace {

// Sets environment variables for one test and puts the old values back.
class Environment {
 public:
  void set(const char* name, const char* value) {
    // Only the first call for a name stores its old value. A second set() of the same name would
    // otherwise save the test's own value and the destructor would put that back.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    // A null value removes the variable, which setenv cannot do. The tables below rely on this to
    // tell an unset variable from one set to "".
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Restoring in the destructor also covers a test that leaves early through a failed ASSERT.
  ~Environment() {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

std::string working_directory() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// The result of expand_path is ignored, so a refused path shows up as the text left in the buffer.
// The "~ann/p" case expects that text to be empty.
std::string expanded(const char* path) {
  char out[PATH_BUFFER_BYTES];
  expand_path(path, out, sizeof out);
  return out;
}

TEST(HostPaths, ExpandPath) {
  Environment env;
  env.set("HOME", "/home/tester");
  const std::string cwd = working_directory();
  ASSERT_FALSE(cwd.empty());
  // Cutting before the last slash leaves "" when the working directory is "/" or sits directly
  // below it, so the ".." case then expects "/" instead.
  const std::string parent = cwd.substr(0, cwd.find_last_of('/'));
  // A ".." stops at the root, and for a "//server" path at the server: "//srv/share/../../x" loses
  // "share" with the first "..", the second has nothing left to remove, and "//srv/x" remains.
  // Leading slashes beyond two shrink to two.
  const struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {"a/./b/../c", cwd + "/a/c"},
      {"", cwd},
      {".", cwd},
      {"a/", cwd + "/a"},
      {"..", parent.empty() ? "/" : parent},
      {"/", "/"},
      {"/..", "/"},
      {"/../../x", "/x"},
      {"/x//y/", "/x/y"},
      {"/x/./y/..", "/x"},
      {"~", "/home/tester"},
      {"~/p", "/home/tester/p"},
      {"~/../q", "/home/q"},
      {"~ann/p", ""},
      {"//srv/share/d", "//srv/share/d"},
      {"//srv/share/../../x", "//srv/x"},
      {"///srv//share", "//srv/share"},
  };
  for (const auto& c : cases) EXPECT_EQ(expanded(c.path), c.expected) << c.path;
}

TEST(HostPaths, ExpandPathNeverOverrunsItsBuffer) {
  char out[8];
  EXPECT_FALSE(expand_path("/abcdefghij", out, sizeof out));
  EXPECT_STREQ(out, "");
  // The input has 9 characters and would not fit in 8 bytes with its terminator, yet the call
  // succeeds: what counts is the space the path needs as it is resolved, not the input's length.
  EXPECT_TRUE(expand_path("/abc/../d", out, sizeof out));
  EXPECT_STREQ(out, "/d");
}

TEST(HostPaths, HomeDirectory) {
  // An empty HOME counts as unset. HOMEDRIVE and HOMEPATH are then joined, but only if both are
  // there and the drive is plain: "C:x" or a missing HOMEPATH falls back to "/".
  const struct {
    const char* home;
    const char* drive;
    const char* home_path;
    const char* expected;
  } cases[] = {
      {"/home/a", "C:", "/users/b", "/home/a"},
      {nullptr, "C:", "/users/b", "C:/users/b"},
      {"", "C:", "/users/b", "C:/users/b"},
      {nullptr, "C:x", "/users/b", "/"},
      {nullptr, "C:", nullptr, "/"},
      {nullptr, nullptr, nullptr, "/"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that each case starts from the real environment.
    Environment env;
    env.set("HOME", c.home);
    env.set("HOMEDRIVE", c.drive);
    env.set("HOMEPATH", c.home_path);
    char out[HOME_BUFFER_BYTES];
    ASSERT_TRUE(home_directory(out, sizeof out));
    EXPECT_STREQ(out, c.expected) << (c.home ? c.home : "(unset)");
    // The call takes no size and overwrites the "~" with the longer result, so the array must have
    // the full HOME_BUFFER_BYTES.
    char buffer[HOME_BUFFER_BYTES] = "~";
    EXPECT_EQ(V9002492(buffer), buffer);
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST(HostPaths, HomeInPlaceRefusesNamedUsersAndLongHomes) {
  Environment env;
  env.set("HOME", "/home/a");
  char named[HOME_BUFFER_BYTES] = "~ann";
  EXPECT_EQ(V9002492(named), nullptr);
  char other[HOME_BUFFER_BYTES] = "x";
  EXPECT_EQ(V9002492(other), nullptr);
  // One character longer than the whole buffer, so it cannot fit even without a terminator.
  const std::string long_home = "/" + std::string(HOME_BUFFER_BYTES, 'h');
  env.set("HOME", long_home.c_str());
  char buffer[HOME_BUFFER_BYTES] = "~";
  EXPECT_EQ(V9002492(buffer), nullptr);
  EXPECT_EQ(expanded("~/x"), long_home + "/x");  // expansion has room for it
}

TEST(HostPaths, ShortNamesOfEightDotThreeVolumes) {
  // Each component keeps at most 8 characters before its first dot and 3 after it. "Program Files"
  // becomes "Program " with the blank as its eighth character, ".profile" has an empty stem and
  // keeps "pro", and "name.with.dots" loses everything after "wit".
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"c:/Program Files/readme.text", "c:/Program /readme.tex"},
      {"../a.b/c", "../a.b/c"},
      {"longfilename.text", "longfile.tex"},
      {".profile", ".pro"},
      {"/a/./b", "/a/./b"},
      {"//server/share/longdirectory/x", "//server/share/longdire/x"},
      {"name.with.dots", "name.wit"},
  };
  for (const auto& c : cases) {
    char out[PATH_BUFFER_BYTES];
    ASSERT_TRUE(short_path_form(c.path, out, sizeof out));
    EXPECT_STREQ(out, c.expected) << c.path;
  }
  char small[4];
  EXPECT_FALSE(short_path_form("/abcdef", small, sizeof small));
}

TEST(HostPaths, HostFormOnALongNameVolumeIsThePathItself) {
  EXPECT_STREQ(VR_dos_path("/tmp/some long name.text"), "/tmp/some long name.text");
  EXPECT_STREQ(VR_dos_path("relative/x"), "relative/x");
  // This many characters leave no room for the terminator. The result is then an empty string,
  // neither null nor a shortened path.
  const std::string too_long(PATH_BUFFER_BYTES, 'x');
  EXPECT_STREQ(VR_dos_path(too_long.c_str()), "");
}

TEST(HostPaths, UnixPathTurnsBackslashes) {
  // A writable array, because the conversion happens in place.
  char path[] = "C:\\a\\b/c";
  VR_unix_path(path);
  EXPECT_STREQ(path, "C:/a/b/c");
}

TEST(HostPaths, LibrarySearchDirectories) {
  Environment env;
  env.set("VR_TEST_LIBS", "/a:/b\\c");
  env.set("VR_TEST_EMPTY", "");
  env.set("VR_TEST_UNSET", nullptr);
  char exe[PATH_MAX];
  // readlink does not terminate its result, so the string below is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  std::string exe_dir(exe, size_t(n));
  exe_dir.resize(exe_dir.find_last_of('/'));
  // Indexes 0 to 3 are fixed directories and ignore the variable. From 4 on they count the entries
  // of its ":"-separated list, with backslashes turned: "/a:/b\c" gives "/a" at 4, "/b/c" at 5 and
  // nothing at 6.
  const struct {
    int n;
    const char* variable;
    int result;
    std::string expected;
  } cases[] = {
      {0, "VR_TEST_LIBS", 1, exe_dir}, {1, "VR_TEST_LIBS", 1, "."},
      {2, "VR_TEST_LIBS", 1, "/lib"},  {3, "VR_TEST_LIBS", 1, "/usr/lib"},
      {4, "VR_TEST_LIBS", 1, "/a"},    {5, "VR_TEST_LIBS", 1, "/b/c"},
      {6, "VR_TEST_LIBS", 0, ""},      {4, "VR_TEST_EMPTY", 0, ""},
      {4, "VR_TEST_UNSET", 0, ""},     {-1, "VR_TEST_LIBS", 0, ""},
  };
  for (const auto& c : cases) {
    // A non-null start value proves that a failing call itself stores null.
    const char* out = "untouched";
    EXPECT_EQ(V9002477(c.n, c.variable, &out), c.result) << c.n << " " << c.variable;
    if (c.result) {
      EXPECT_EQ(std::string(out), c.expected) << c.n;
    } else {
      EXPECT_EQ(out, nullptr) << c.n;
    }
  }
}

}  // namespace
}  // namespace vr
