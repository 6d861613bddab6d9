// The console's line editing on a pseudo-terminal: a reader of the engine's
// standard input (console_edit_probe.cc) runs on the terminal's slave side,
// the test types on the master side as a user would, and compares the lines
// the engine read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#ifdef VR_CONSOLE_EDIT_PROBE
namespace {

class ConsoleEditing : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/vrconsoleXXXXXX";
    int fd = mkstemp(templ);
    ASSERT_GE(fd, 0);
    close(fd);
    results_ = templ;
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    unlink(results_.c_str());
  }

  // Starts the reader on a new terminal of the given type ("" for none).
  void start(const char* term) {
    child_ = forkpty(&master_, nullptr, nullptr, nullptr);
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      if (*term)
        setenv("TERM", term, 1);
      else
        unsetenv("TERM");
      execl(VR_CONSOLE_EDIT_PROBE, VR_CONSOLE_EDIT_PROBE, results_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  // What the terminal has shown once `wanted` has appeared `times` times
  // (or 20 seconds pass: a loaded machine may be slow to echo).
  std::string screen_until(const std::string& wanted, int times = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (count(screen_, wanted) < times && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) == 1) {
        char buf[512];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) screen_.append(buf, static_cast<size_t>(n));
      }
    }
    return screen_;
  }
  // Waits until the reader's line editor has the terminal (its raw mode is
  // on), so that keys typed next reach the editor and not the terminal's own
  // line discipline. False after 20 seconds.
  bool wait_until_editing() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      termios t{};
      if (tcgetattr(master_, &t) == 0 && !(t.c_lflag & ICANON)) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      drain();
      usleep(5000);
    }
  }
  // Waits until the reader sleeps in a read of its standard input, so that
  // an interrupt key typed next interrupts that read. (A signal that comes
  // while the editor is between two reads is seen only at the next key.)
  // False after 20 seconds.
  bool wait_until_reading() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::string path = "/proc/" + std::to_string(child_) + "/syscall";
    for (;;) {
      std::ifstream in(path);
      std::string call, fd;
      in >> call >> fd;
      if (call == "0" && fd == "0x0") return true;  // read(0, ...)
      if (std::chrono::steady_clock::now() > deadline) return false;
      drain();
      usleep(2000);
    }
  }
  // Types a line for the editor once it is ready for it, and waits until the
  // reader has reported `lines` lines in all.
  void enter(const std::string& keys, int lines) {
    ASSERT_TRUE(wait_until_editing());
    type(keys);
    report(lines);
  }
  // Takes what the terminal shows now, without waiting.
  void drain() {
    pollfd p{master_, POLLIN, 0};
    char buf[512];
    while (poll(&p, 1, 0) == 1) {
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
  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // The reader's report once it holds `lines` lines (or 20 seconds pass).
  std::string report(int lines) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string text;
    do {
      std::ifstream in(results_);
      std::stringstream s;
      s << in.rdbuf();
      text = s.str();
      if (count(text, "\n") >= lines) break;
      usleep(20000);
    } while (std::chrono::steady_clock::now() < deadline);
    return text;
  }
  // The reader's exit status; -1 when it did not end within 20 seconds (it
  // is then killed) or ended by a signal.
  int exit_status() {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(child_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child_, SIGKILL);
        waitpid(child_, &status, 0);
        child_ = 0;
        return -1;
      }
      // Keep the terminal's output drained so the reader never blocks on it.
      drain();
      usleep(20000);
    }
    child_ = 0;
    return WIFEXITED(status) && !WIFSIGNALED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t child_ = 0;
  int master_ = -1;
  std::string results_, screen_;
};

const char* const kLeft = "\x1b[D";
const char* const kUp = "\x1b[A";
const char* const kBackspace = "\x7f";

// Typing plainly, editing with the arrow keys and backspace, and recalling
// the previous line with the up arrow give the lines a user means; the
// prompt is shown before each line; the end-of-file key on an empty line
// ends the input.
TEST_F(ConsoleEditing, EditedAndRecalledLinesReadAsTyped) {
  start("xterm");
  EXPECT_NE(screen_until("| ?- ").find("| ?- "), std::string::npos) << "the prompt is shown";
  enter("foo(X).\r", 1);
  // bar -> baz: four steps left to before "(Y).", a backspace, a "z".
  enter(std::string("bar(Y).") + kLeft + kLeft + kLeft + kLeft + kBackspace + "z\r", 2);
  enter(std::string(kUp) + "\r", 3);        // the line before, again
  enter(std::string(kUp) + kUp + "\r", 4);  // two back: foo(X).
  enter("\x04", 5);
  EXPECT_EQ(report(5), "[foo(X).]\n[baz(Y).]\n[baz(Y).]\n[foo(X).]\n<eof>\n");
  EXPECT_EQ(exit_status(), 0);
}

// The interrupt key at the line reaches the program's interrupt handling,
// and the line is then read again with its prompt.
TEST_F(ConsoleEditing, InterruptKeyAtTheLineThenTheLineIsReadAgain) {
  start("xterm");
  ASSERT_TRUE(wait_until_editing());
  type("half");
  screen_until("half");
  ASSERT_TRUE(wait_until_reading());
  type("\x03");
  report(1);
  // The editor may still hold the terminal from before the interrupt: wait
  // for the prompt shown again, which the editor writes once it reads anew.
  screen_until("| ?- ", 2);
  enter("whole.\r", 2);
  enter("\x04", 3);
  EXPECT_EQ(report(3), "<interrupt>\n[whole.]\n<eof>\n");
  EXPECT_EQ(exit_status(), 0);
}

// A line longer than the stream's buffer arrives whole.
TEST_F(ConsoleEditing, ALongLineArrivesWhole) {
  start("xterm");
  std::string long_line(3000, 'a');
  enter(long_line + "\r", 1);
  enter("\x04", 2);
  EXPECT_EQ(report(2), "[" + long_line + "]\n<eof>\n");
  EXPECT_EQ(exit_status(), 0);
}

// Without a usable terminal type the terminal is read plainly, as before:
// the prompt is written and an escape sequence stays in the line.
TEST_F(ConsoleEditing, NoTerminalTypeReadsPlainly) {
  for (const char* term : {"", "dumb", "no-such-terminal-type"}) {
    SCOPED_TRACE(term);
    screen_.clear();
    start(term);
    screen_until("| ?- ");
    type(std::string("ab") + kLeft + "c\n");
    report(1);
    screen_until("| ?- ", 2);
    type("\x04");
    EXPECT_EQ(report(2), "[ab\x1b[Dc]\n<eof>\n");
    EXPECT_EQ(exit_status(), 0);
    close(master_);
    master_ = -1;
  }
}

}  // namespace
#endif
