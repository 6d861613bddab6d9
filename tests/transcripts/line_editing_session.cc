// vrwin's top level on a terminal that can edit (TERM=xterm): a query typed
// plainly, the same query edited with the arrow keys and backspace, and the
// query recalled with the up arrow give the same answers; the interrupt key
// at the line shows the interruption question and then the line is read
// again under its prompt; the end-of-file key at the prompt leaves vrwin.
//
//   vr_line_editing_test VRWIN
//
// The keys are typed on the master side of a pseudo-terminal as a user
// types them, each only once the line editor has the terminal (its raw mode
// is on), so that nothing races with the terminal's own line discipline.
// What the screen shows is searched for the answers; the editor's redisplay
// sequences between them are not compared.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

namespace {

const char* vrwin_program = nullptr;

const char* const kLeft = "\x1b[D";
const char* const kUp = "\x1b[A";
const char* const kBackspace = "\x7f";
const char* const kPrompt = "| ?- ";

class LineEditing : public ::testing::Test {
 protected:
  void SetUp() override {
    char home[] = "/tmp/vr_line_editing_XXXXXX";
    ASSERT_NE(mkdtemp(home), nullptr);
    home_ = home;
    child_ = forkpty(&master_, nullptr, nullptr, nullptr);
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      setenv("TERM", "xterm", 1);
      setenv("HOME", home_.c_str(), 1);  // no start file of the user's
      // The interrupt key as a user's shell gives it, even when this test
      // was started with it ignored (vrwin leaves such a signal alone).
      signal(SIGINT, SIG_DFL);
      execl(vrwin_program, vrwin_program, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    rmdir(home_.c_str());
  }

  // Takes what the terminal shows, for at most `ms` milliseconds of quiet.
  void drain(int ms = 0) {
    pollfd p{master_, POLLIN, 0};
    char buf[1024];
    while (poll(&p, 1, ms) == 1) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      screen_.append(buf, static_cast<size_t>(n));
    }
  }
  static int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  }
  // Waits until `wanted` has been shown `times` times in all; false after
  // 20 seconds.
  bool shown(const std::string& wanted, int times) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (count(screen_, wanted) < times) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      drain(20);
    }
    return true;
  }
  // Waits until the line editor has the terminal; false after 20 seconds.
  bool editing() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      termios t{};
      if (tcgetattr(master_, &t) == 0 && !(t.c_lflag & ICANON)) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      drain(5);
    }
  }
  // Waits until vrwin sleeps in a read of its standard input, so that an
  // interrupt key typed next interrupts that read; false after 20 seconds.
  bool reading() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::string path = "/proc/" + std::to_string(child_) + "/syscall";
    for (;;) {
      std::ifstream in(path);
      std::string call, fd;
      in >> call >> fd;
      if (call == "0" && fd == "0x0") return true;  // read(0, ...)
      if (std::chrono::steady_clock::now() > deadline) return false;
      drain(2);
    }
  }
  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Types a query at the editor, then RETURN at the answer's question, and
  // waits for the prompt after it (the prompt's `prompts`-th showing).
  void query(const std::string& keys, const std::string& answer, int answers, int prompts) {
    ASSERT_TRUE(editing());
    type(keys);
    ASSERT_TRUE(shown(answer, answers)) << screen_;
    type("\r");
    ASSERT_TRUE(shown(kPrompt, prompts)) << screen_;
  }
  // vrwin's exit status; -1 when it did not end within 20 seconds.
  int exit_status() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (waitpid(child_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      drain(20);
    }
    child_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t child_ = 0;
  int master_ = -1;
  std::string home_, screen_;
};

TEST_F(LineEditing, EditedAndRecalledQueriesGiveTheSameAnswers) {
  ASSERT_TRUE(shown(kPrompt, 1)) << screen_;
  query("X is 2*3.\r", "X = 6", 1, 2);
  // 2+3 becomes 2*3: two steps left to before "3.", a backspace, a "*".
  query(std::string("X is 2+3.") + kLeft + kLeft + kBackspace + "*\r", "X = 6", 2, 3);
  query(std::string(kUp) + "\r", "X = 6", 3, 4);  // the line before, again
  EXPECT_EQ(count(screen_, "X = 5"), 0) << screen_;
  ASSERT_TRUE(editing());
  type("\x04");
  EXPECT_EQ(exit_status(), 0);
}

TEST_F(LineEditing, InterruptKeyAtTheLineAsksThenReadsTheLineAgain) {
  ASSERT_TRUE(shown(kPrompt, 1)) << screen_;
  ASSERT_TRUE(editing());
  type("hal");
  ASSERT_TRUE(shown("hal", 1)) << screen_;
  ASSERT_TRUE(reading());
  type("\x03");
  ASSERT_TRUE(shown("(h for help)? ", 1)) << screen_;
  type("c\r");
  // The line is read again under its own prompt, edited as before.
  ASSERT_TRUE(shown(kPrompt, 2)) << screen_;
  query(std::string("X = ab") + kBackspace + "c.\r", "X = ac", 1, 3);
  ASSERT_TRUE(editing());
  type("\x04");
  EXPECT_EQ(exit_status(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: vr_line_editing_test VRWIN\n");
    return 2;
  }
  vrwin_program = argv[1];
  return RUN_ALL_TESTS();
}
