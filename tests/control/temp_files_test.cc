// Temporary files: the registry's operations, unique names in the
// temporary directory, and that nothing registered is left behind after a
// normal exit, an error exit, SIGINT or SIGTERM.
#include "control/temp_files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/events.h"
#include "control/interrupt_bridge.h"
#include "control/services.h"
#include "control/signals.h"
#include "support/tables_fixture.h"

namespace vr {
namespace {

// The tests compare two views of the same files: registry(), which reads back the registered names
// in order, and TempDirectory::names(), which lists what is really on disk. The registry belongs
// to the whole process, so both fixtures empty it before and after a test. How a process ends is
// tested in a forked child that registers files and dies, while the parent waits, then checks its
// status and, in two of the three such tests, the directory. TempNamesTest also changes TMPDIR and
// puts it back.
class TempDirectory {
 public:
  // mkdtemp writes the chosen name over the X's, so the template has to be a writable array. If it
  // fails, dir_ stays empty, which SetUp and the destructor test for.
  TempDirectory() {
    char dir[] = "/tmp/vr_temp_XXXXXX";
    if (mkdtemp(dir)) dir_ = dir;
  }
  ~TempDirectory() {
    if (!dir_.empty()) (void)std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string make(const std::string& name) const {
    std::string p = path(name);
    if (FILE* f = std::fopen(p.c_str(), "w")) std::fclose(f);
    return p;
  }
  // The order is whatever readdir gives, so a caller that expects several names sorts them first.
  // A directory that cannot be opened yields an empty list.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
          out.push_back(e->d_name);
      closedir(d);
    }
    return out;
  }

 private:
  std::string dir_;
};

std::vector<std::string> registry() {
  std::vector<std::string> out;
  for (int i = 0; i < temp_file_count(); ++i) out.push_back(temp_file_at(i));
  return out;
}

class TempFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.dir().empty());
    remove_temp_files();
  }
  void TearDown() override { remove_temp_files(); }
  TempDirectory tmp_;
};

TEST_F(TempFilesTest, RegistryOperations) {
  const std::string a = tmp_.make("a"), b = tmp_.make("b"), c = tmp_.make("c");
  using Names = std::vector<std::string>;
  struct Step {
    int32_t operation;
    std::string name;
    Names registry;
    Names files;  // left in the directory
  };
  // The rows share one registry, so each depends on those before it. File b shows how the
  // operations differ: TEMP_REMOVE drops its name in the sixth row, so the later TEMP_DELETE_ALL
  // deletes c and leaves b on disk.
  const Step steps[] = {
      {TEMP_ADD, a, {a}, {"a", "b", "c"}},
      {TEMP_ADD, a, {a}, {"a", "b", "c"}},  // no duplicates
      {TEMP_ADD, b, {a, b}, {"a", "b", "c"}},
      {TEMP_ADD, c, {a, b, c}, {"a", "b", "c"}},
      {TEMP_REMOVE, tmp_.path("unknown"), {a, b, c}, {"a", "b", "c"}},
      {TEMP_REMOVE, b, {a, c}, {"a", "b", "c"}},  // forgotten, not deleted; the rest move up
      {7, a, {a, c}, {"a", "b", "c"}},            // other operations do nothing
      {0, a, {a, c}, {"a", "b", "c"}},
      {TEMP_DELETE, a, {c}, {"b", "c"}},
      {TEMP_DELETE, tmp_.path("unknown"), {c}, {"b", "c"}},
      {TEMP_DELETE_ALL, "", {}, {"b"}},
      {TEMP_DELETE_ALL, "", {}, {"b"}},
  };
  for (const Step& s : steps) {
    manage_temp_file(s.operation, s.name.c_str());
    EXPECT_EQ(registry(), s.registry) << s.operation << " " << s.name;
    Names files = tmp_.names();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, s.files) << s.operation << " " << s.name;
  }
}

TEST_F(TempFilesTest, TheTwentyFirstNameIsIgnored) {
  std::vector<std::string> names;
  // One file more than fits: with the limit at 20 these are f0 to f19 plus f20. The extra name is
  // dropped without pushing out an older one, so f19 stays last and f20, unregistered, survives
  // the removal.
  for (int i = 0; i < MAX_TEMP_FILES + 1; ++i) names.push_back(tmp_.make("f" + std::to_string(i)));
  for (const std::string& n : names) manage_temp_file(TEMP_ADD, n.c_str());
  EXPECT_EQ(temp_file_count(), MAX_TEMP_FILES);
  EXPECT_EQ(registry().back(), names[MAX_TEMP_FILES - 1]);
  remove_temp_files();
  EXPECT_EQ(tmp_.names(), std::vector<std::string>{"f20"});
}

// How a child process that registered files ends.
enum class Ending { normal_exit, error_exit, exit_event, sigint, sigterm };

TEST_F(TempFilesTest, NothingIsLeftBehindHoweverTheProcessEnds) {
  const struct {
    const char* what;
    Ending ending;
    bool signalled;
    int code;
  } cases[] = {
      {"normal exit", Ending::normal_exit, false, 0}, {"error exit", Ending::error_exit, false, 1},
      {"exit event", Ending::exit_event, false, 0},   {"SIGINT", Ending::sigint, true, SIGINT},
      {"SIGTERM", Ending::sigterm, true, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory dir;
    // Output still buffered at the fork would be copied into the child and written a second time
    // when std::exit flushes it.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (const char* name : {"one", "two", "three"})
        manage_temp_file(TEMP_ADD, dir.make(name).c_str());
      switch (c.ending) {
        case Ending::normal_exit:
          std::exit(0);
        case Ending::error_exit:
          std::exit(1);
        case Ending::exit_event:
          // No image here: the exit has no cleanup callbacks to run.
          engine_services.pop_cleanup = nullptr;
          shutdown_engine();
        case Ending::sigint:
          raise(SIGINT);
          break;
        case Ending::sigterm:
          raise(SIGTERM);
          break;
      }
      // Reached if raise returns; 99 matches none of the expected endings. The child must end
      // inside this block: std::exit, _exit and death by a signal all skip the destructor of dir,
      // which would remove the directory before the parent looks at it.
      _exit(99);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (c.signalled) {
      // Cleaning up must not turn a death by signal into an ordinary exit, so the status still has
      // to name the signal.
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), c.code);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), c.code);
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
  }
}

TEST_F(TempFilesTest, ASignalWithAHandlerOfItsOwnIsLeftAlone) {
  TempDirectory dir;
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Installed before the first registration, which therefore has to leave it in place. Status 42
    // shows that this handler ran, and since _exit skips exit-time cleanup the file stays.
    signal(SIGINT, [](int) { _exit(42); });
    manage_temp_file(TEMP_ADD, dir.make("kept").c_str());
    raise(SIGINT);
    _exit(99);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"kept"});
}

TEST_F(TempFilesTest, TheEngineTakesSigintOverFromTheRegistry) {
  TempDirectory dir;
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    manage_temp_file(TEMP_ADD, dir.make("f").c_str());
    SavedSignals saved;
    init_events(saved);
    // The answer travels as the exit status, because a failed expectation in the child would not
    // reach the parent's test result.
    _exit(bridge_handler_installed(SIGINT) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

class TempNamesTest : public test::TablesFixture {
 protected:
  void SetUp() override {
    test::TablesFixture::SetUp();
    // A later setenv may invalidate the pointer from getenv, so the value is copied; the flag
    // tells an unset variable from an empty one.
    const char* old = std::getenv("TMPDIR");
    had_tmpdir_ = old != nullptr;
    if (old) saved_tmpdir_ = old;
    remove_temp_files();
  }
  void TearDown() override {
    remove_temp_files();
    if (had_tmpdir_)
      setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    test::TablesFixture::TearDown();
  }
  bool had_tmpdir_ = false;
  std::string saved_tmpdir_;
};

TEST_F(TempNamesTest, NamesAreCreatedInTheTemporaryDirectoryAndRegistered) {
  TempDirectory dir;
  const std::string plain_file = dir.make("plain");
  const std::string missing_dir = dir.path("missing");
  const std::string pid = std::to_string(getpid());
  // A TMPDIR that is unset, missing or not a directory falls back to /tmp. In the last row each
  // slash in prefix and suffix becomes an underscore, so the name stays inside the directory:
  // ../../a/b turns into .._.._a_b.
  const struct {
    const char* tmpdir;  // null: unset
    const char* prefix;
    const char* suffix;
    std::string directory;
    std::string start;
  } cases[] = {
      {dir.dir().c_str(), "man", ".txt", dir.dir(), "vrman" + pid},
      {nullptr, "man", ".txt", "/tmp", "vrman" + pid},
      {plain_file.c_str(), "man", ".txt", "/tmp", "vrman" + pid},
      {missing_dir.c_str(), "x", "", "/tmp", "vrx" + pid},
      {dir.dir().c_str(), "../../a/b", "/.c", dir.dir(), "vr.._.._a_b" + pid},
  };
  for (const auto& c : cases) {
    if (c.tmpdir)
      setenv("TMPDIR", c.tmpdir, 1);
    else
      unsetenv("TMPDIR");
    const std::string name = text_of(V9003022(atom(c.prefix), atom(c.suffix)));
    const std::string suffix = std::string(c.suffix) == "/.c" ? "_.c" : c.suffix;
    SCOPED_TRACE(name);
    ASSERT_GT(name.size(), c.directory.size() + 1);
    EXPECT_EQ(name.substr(0, c.directory.size() + 1), c.directory + "/");
    const std::string base = name.substr(c.directory.size() + 1);
    EXPECT_EQ(base.substr(0, c.start.size()), c.start);
    // Six characters stand between the process id and the suffix: with pid 1234 the first row
    // gives vrman1234, six more and .txt, so 9 + 6 + 4 = 19.
    EXPECT_EQ(base.size(), c.start.size() + 6 + suffix.size());
    EXPECT_EQ(base.substr(base.size() - suffix.size()), suffix);
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(registry().back(), name);
  }
  // Two names in a row differ.
  setenv("TMPDIR", dir.dir().c_str(), 1);
  EXPECT_NE(V9003022(atom("p"), atom(".s")), V9003022(atom("p"), atom(".s")));
  // Also deletes the names made in /tmp. The file plain was never registered and remains.
  remove_temp_files();
  EXPECT_EQ(dir.names(), std::vector<std::string>{"plain"});
}

TEST_F(TempNamesTest, RegistryByAtoms) {
  TempDirectory dir;
  const std::string f = dir.make("f");
  // Takes the same operation codes as manage_temp_file, with the path passed as an atom.
  V9003023(TEMP_ADD, atom(f.c_str()));
  EXPECT_EQ(registry(), std::vector<std::string>{f});
  V9003023(TEMP_DELETE, atom(f.c_str()));
  EXPECT_EQ(registry(), std::vector<std::string>{});
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vr
