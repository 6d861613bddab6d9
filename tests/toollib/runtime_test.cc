// The tools' exit rules, seen from outside: each case runs the probe tool
// with one scenario and checks its status, its messages and its files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct ProbeRun {
  int status;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test a directory of its own. The probe's stdout and stderr go to files there, and the
// path of `target` is passed as its second argument, so a test can check afterwards whether that
// file survived.
class ToollibRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vrprobeXXXXXX";
    dir_ = ::mkdtemp(tmpl);
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    // The names must match those used in run, because rmdir removes only an empty directory.
    for (const char* f : {"/out", "/err", "/target"}) ::unlink((dir_ + f).c_str());
    ::rmdir(dir_.c_str());
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }

  ProbeRun run(const std::string& scenario) {
    std::string out = path("out"), err = path("err"), target = path("target");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC lets one test call run several times without reading the output of an earlier
    // scenario.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> env_texts;
    // An inherited ASAN_OPTIONS is dropped so that the one added below is the only setting. With
    // it the sanitizer's allocator returns null for a request it cannot meet instead of aborting,
    // so the tool's own out-of-memory exit can be seen.
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env_texts.emplace_back(*e);
    env_texts.emplace_back("ASAN_OPTIONS=allocator_may_return_null=1");
    std::vector<char*> env;
    // These pointers lead into the strings of `env_texts`, so that vector must be complete first;
    // growing it later could move the texts.
    for (std::string& t : env_texts) env.push_back(t.data());
    env.push_back(nullptr);
    const char* argv[] = {TOOLLIB_PROBE, scenario.c_str(), target.c_str(), nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, TOOLLIB_PROBE, &actions, nullptr, const_cast<char**>(argv), env.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // A probe killed by a signal fails here, since WEXITSTATUS has a meaning only after a normal
    // exit.
    EXPECT_TRUE(WIFEXITED(wstatus)) << scenario;
    return {WEXITSTATUS(wstatus), slurp(out), slurp(err)};
  }
  bool target_exists() const {
    struct stat st;
    return ::stat(path("target").c_str(), &st) == 0;
  }

  std::string dir_;
};

TEST_F(ToollibRuntime, CountedReportsDecideTheStatus) {
  struct Case {
    const char* scenario;
    int status;
    const char* err;
    bool tail_only = false;  // the sanitizer build may print its own line first
  };
  const Case cases[] = {
      // The last counted non-zero code survives a later report with 0.
      {"two-errors", 36, "vrld: Module multiply loaded: m\n"},  // code 0 prints nothing
      // Errors counted without a code end with 1, never 0.
      {"counted-only", 1, ""},
      {"fatal", 16, "vrld: Argument missing: -o\n"},
      {"check", 1, "vrld: Execution aborted: Errors in input files\n"},
      // A code that the parent would read as 0 ends with 1.
      {"wide-code", 1, ""},
      {"no-memory", 18, "vrc: Unable to allocate more memory: emalloc\n", true},
  };
  for (const Case& c : cases) {
    ProbeRun r = run(c.scenario);
    EXPECT_EQ(r.status, c.status) << c.scenario;
    // When more was printed than expected, only the last strlen(c.err) bytes are compared; shorter
    // output is compared whole.
    std::string err = c.tail_only && r.err.size() > std::strlen(c.err) ? r.err.substr(r.err.size() - std::strlen(c.err)) : r.err;
    EXPECT_EQ(err, c.err) << c.scenario;
  }
}

// The output is deleted although the status is 0, so success alone does not keep a registered
// file.
TEST_F(ToollibRuntime, ExitDeletesRegisteredOutputsThenCallsTheHook) {
  ProbeRun r = run("output");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "vrld: File deleted: " + path("target") + "\n");
  EXPECT_EQ(r.out, "exit hook 0 0\n");
  EXPECT_FALSE(target_exists());
}

// The empty stderr also shows that no deletion was reported.
TEST_F(ToollibRuntime, ClosedOutputsStay) {
  ProbeRun r = run("closed-output");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(target_exists());
}

// Signal 2 is SIGINT. The probe must still exit normally with 1, and the signal is reported before
// the deletion.
TEST_F(ToollibRuntime, InterruptWithoutHookDeletesOutputsAndEndsWithOne) {
  ProbeRun r = run("interrupt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vofdump: Termination signal received: 2\nvofdump: File deleted: " + path("target") + "\n");
  EXPECT_FALSE(target_exists());
}

// Signal 15 is SIGTERM. With a hook the status is 5 instead of the 1 seen without one, and stderr
// holds no deletion line.
TEST_F(ToollibRuntime, TerminationGoesToTheSignalHook) {
  ProbeRun r = run("terminate-hook");
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "vof2obj: Termination signal received: 15\n");
  EXPECT_EQ(r.out, "signal hook 15\n");
}

}  // namespace
