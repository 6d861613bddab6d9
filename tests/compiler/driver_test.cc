// The compiler driver: tool identity and exit statuses, the link editor's
// argument vector and the hand-over by exec, file times.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "compiler/backend.h"
#include "compiler/vof_file_fixture.h"
#include "toollib/status.h"

namespace vr::test {
namespace {

using namespace vr::vrc;

// Compares the compiler driver's return values in process, its fatal paths in death-test children,
// and the exec hand-over in a forked child whose output lands in a file. The argument vector is
// state kept between calls: new_arguments starts it, add_argument appends, argument_vector exposes
// it. The character total outlives a vector, so the tests that exhaust a limit do so in a child
// and leave this process's total alone.
TEST(VrcDriver, ExitStatusIsTheErrorCountAndNeverWrapsToZero) {
  // With no errors a nonzero code gives 1, whatever its value (27 gives 1). Otherwise the error
  // count is the status, capped at 255: a process status keeps 8 bits, so 256 errors would read as
  // 0, success.
  struct Case {
    int code, errors, status;
  } cases[] = {
      {0, 0, 0},  {1, 0, 1}, {27, 0, 1},    {30, 1, 1},
      {30, 3, 3}, {0, 2, 2}, {1, 256, 255}, {1, 70000, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compiler_exit_status(c.code, c.errors), c.status) << c.code << " " << c.errors;
  }
}

void start_and_name(const char* name) {
  compiler_tool_start(name);
  // Goes to stderr because EXPECT_EXIT matches its pattern against that stream. The brackets stop
  // a longer name from matching.
  std::fprintf(stderr, "[%s]", tool::program_name());
  std::exit(0);
}

TEST(VrcDriver, ToolNameChoosesTheProgramName) {
  EXPECT_EXIT(start_and_name("vrbatch"), testing::ExitedWithCode(0), "\\[vrbatch\\]");
  EXPECT_EXIT(start_and_name("vrc"), testing::ExitedWithCode(0), "\\[vrc\\]");
  EXPECT_EXIT(start_and_name("other"), testing::ExitedWithCode(0), "\\[vrc\\]");
}

TEST(VrcDriver, ArgumentVector) {
  new_arguments(3);
  EXPECT_EQ(add_argument("-o"), 1u);
  EXPECT_EQ(add_argument("x"), 2u);
  // Shell metacharacters and spaces stay inside one element; nothing is quoted or split.
  EXPECT_EQ(add_argument("a;b $(y) 'z'"), 3u);
  char* const* argv = argument_vector();
  EXPECT_STREQ(argv[0], "vrld");
  EXPECT_STREQ(argv[1], "-o");
  EXPECT_STREQ(argv[2], "x");
  EXPECT_STREQ(argv[3], "a;b $(y) 'z'");
  // exec needs the null terminator after the last argument.
  EXPECT_EQ(argv[4], nullptr);
  // A second vector counts from 1 again but keeps the character total.
  uint32_t used = argument_characters_used();
  new_arguments(1);
  EXPECT_EQ(add_argument("q"), 1u);
  // One character plus its NUL; new_arguments itself takes nothing from the total.
  EXPECT_EQ(argument_characters_used(), used + 2);
  EXPECT_EQ(argument_vector()[2], nullptr);
}

void fill_characters_to(uint32_t total, bool one_more) {
  compiler_tool_start("vrc");
  // Characters used by earlier tests are inherited by the child, so they are deducted. The total
  // must not be below them, or the unsigned difference wraps.
  uint32_t left = total - argument_characters_used();
  new_arguments(100);
  while (left > 0) {
    // An argument costs its length plus a NUL. With 14500 left, fourteen strings of 999 take 14000
    // and one of 499 takes the last 500, so left ends at exactly 0 and far fewer than 100 slots
    // are used.
    uint32_t len = left > 1000 ? 999 : left - 1;
    add_argument(std::string(len, 'a').c_str());
    left -= len + 1;
  }
  // Even an empty argument costs its NUL, the smallest possible overflow.
  if (one_more) add_argument("");
  std::exit(0);
}

TEST(VrcDriver, ArgumentCharactersAreLimited) {
  EXPECT_EXIT(fill_characters_to(14500, false), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(fill_characters_to(14500, true), testing::ExitedWithCode(1),
              "vrc: : Argument list too long");
}

TEST(VrcDriver, MoreArgumentsThanTheVectorHoldsIsFatal) {
  // Has no exit of its own: if the second add_argument returned, the death test would fail.
  auto overfill = [] {
    compiler_tool_start("vrc");
    new_arguments(1);
    add_argument("a");
    add_argument("b");
  };
  EXPECT_EXIT(overfill(), testing::ExitedWithCode(1), "more link-editor arguments");
}

class VrcHandOver : public VofFileTest {
 protected:
  // Runs the hand-over in a child whose standard output goes to a file;
  // returns that output and the child's status.
  std::string hand_over(const char* program, bool verbose, const std::vector<const char*>& args,
                        int* status) {
    std::string out = path("stdout.txt");
    // Buffered output would otherwise be copied into the child by fork and could appear twice.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      // Both streams share one file offset, so the echoed vector and an error message keep their
      // order.
      dup2(fd, 2);
      compiler_tool_start("vrc");
      new_arguments(static_cast<uint32_t>(args.size()));
      for (const char* a : args) add_argument(a);
      // The child ends in this call: the program replaces it, or the failed exec exits with status
      // 1.
      exec_link_editor(program, verbose);
    }
    // Waiting first makes the output complete before it is read. The status is the raw wait value,
    // to be taken apart with WIFEXITED and WEXITSTATUS.
    waitpid(pid, status, 0);
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(VrcHandOver, ExecRunsTheProgramWithTheVectorAndNoShell) {
  int status = 0;
  std::string text = hand_over("/bin/echo", false, {"-o", "x y", "$(z);w"}, &status);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // A shell would have run $(z) and cut the command at the semicolon.
  EXPECT_EQ(text, "-o x y $(z);w\n");
}

TEST_F(VrcHandOver, VerboseShowsTheVectorAndAFailedExecIsFatal) {
  int status = 0;
  std::string text = hand_over((dir + "/no-such-vrld").c_str(), true, {"-o", "x", "y"}, &status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The echo puts a space after every argument, the last included, and the error names argv[0],
  // not the path tried.
  EXPECT_EQ(text, "vrld -o x y \nvrc: vrld: No such file or directory\n");
}

TEST_F(VrcHandOver, FileTimes) {
  std::string f = path("t.pl");
  { std::ofstream(f) << "x."; }
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(file_time(f.c_str()), static_cast<int64_t>(st.st_mtime));
  // A directory has a time too, but it is refused like a missing file, with status 30.
  EXPECT_EXIT(file_time(dir.c_str()), testing::ExitedWithCode(30), "Is a directory");
  EXPECT_EXIT(file_time(path("none").c_str()), testing::ExitedWithCode(30), "No such file");
}

}  // namespace
}  // namespace vr::test
