// vr_transcript: runs a program on a transcript and compares what it
// writes and its exit status with the transcript's.
//
//   vr_transcript pty|pipe BINDIR TRANSCRIPT
//
// The program is BINDIR/vrwin unless the transcript's program section
// names another executable of BINDIR.
//
// pipe: standard input, output and error are pipes; the output and the
// error are compared separately. pty: all three are one pseudo-terminal
// with echo off (so only the program's own output is seen) and TERM=dumb
// (plain line reading); everything the terminal shows is compared, with
// its line ends as newlines.
//
// A transcript is made of sections, each begun by a line "@@ NAME":
//   program   the executable's name in BINDIR (vrwin when absent)
//   args      the program's arguments, one a line
//   env       NAME=VALUE lines set in the program's environment
//   input     the lines typed, in order; a line "@wait TEXT" waits until
//             the program has written TEXT (since the last wait) before the
//             lines after it are sent (a text that never comes fails the
//             run as soon as the program's output ends); "@interrupt" sends the interrupt key
//             (pty) or SIGINT (pipe) once the program runs the lines sent
//             before it (it has used some processor time and does not wait
//             in a read of its standard input; at most 5 seconds), so that
//             the interrupt comes while they run; "@eof" ends the input
//             (the end-of-file key at the start of a line, or the pipe
//             closed). The input of a pipe is closed after its last line.
//   stdout, stderr   the expected output and error on pipes
//   terminal  the expected output on the pseudo-terminal
//   status    the expected exit status (every transcript gives one)
// Fresh variables print as "_N" on both sides of a comparison (their numbers
// change with the machine), so a transcript may write them so.
// A line "@no-newline" in an expected section takes the newline off the
// line before it (output that ends inside a line).
// An output section absent from the transcript is not compared. The program runs
// with HOME set to an empty folder, so that no start file of the user's is
// read. A run that takes more than 50 seconds (VR_TRANSCRIPT_SECONDS when
// set, in the runner's environment or, to give more, in the env section) is
// stopped and fails: a run of about a second alone may take tens of seconds
// on a two-core machine running the whole suite in parallel.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Transcript {
  std::string program = "vrwin";
  std::vector<std::string> args, input, env;
  std::map<std::string, std::string> expected;  // stdout, stderr, terminal, status
};

bool read_transcript(const char* path, Transcript& t) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.rfind("@@ ", 0) == 0) {
      section = line.substr(3);
      if (section != "args" && section != "input" && section != "program" && section != "env")
        t.expected[section];
      continue;
    }
    if (section == "program") {
      if (!line.empty()) t.program = line;
    } else if (section == "args") {
      if (!line.empty()) t.args.push_back(line);
    } else if (section == "env") {
      if (line.find('=') != std::string::npos) t.env.push_back(line);
    } else if (section == "input") {
      t.input.push_back(line);
    } else if (line == "@no-newline" && !section.empty()) {
      std::string& e = t.expected[section];
      if (!e.empty() && e.back() == '\n') e.pop_back();
    } else if (!section.empty()) {
      t.expected[section] += line + "\n";
    }
  }
  return true;
}

struct Child {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;  // pty: all the master
};

void child_environment(const std::string& home) {
  setenv("HOME", home.c_str(), 1);
  setenv("TERM", "dumb", 1);
  // The program gets the interrupt and quit keys as a user's shell gives
  // them, even when the runner itself was started with them ignored (vrwin
  // leaves a signal that is not at its default alone).
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
}

bool start_pipe(const std::string& program, const std::vector<std::string>& args,
                const std::string& home, Child& c) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return false;
  c.pid = fork();
  if (c.pid < 0) return false;
  if (c.pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    child_environment(home);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  c.in = in[1];
  c.out = out[0];
  c.err = err[0];
  signal(SIGPIPE, SIG_IGN);
  return true;
}

bool start_pty(const std::string& program, const std::vector<std::string>& args,
               const std::string& home, Child& c) {
  struct termios tio;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  tcgetattr(slave, &tio);
  tio.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL);
  tcsetattr(slave, TCSANOW, &tio);
  c.pid = fork();
  if (c.pid < 0) return false;
  if (c.pid == 0) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    child_environment(home);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(slave);
  c.in = c.out = master;
  return true;
}

// Reads what is ready (waiting at most timeout_ms) into out and err;
// false once every output is closed.
bool drain(Child& c, std::string& out, std::string& err, int timeout_ms) {
  std::vector<pollfd> fds;
  if (c.out >= 0) fds.push_back({c.out, POLLIN, 0});
  if (c.err >= 0) fds.push_back({c.err, POLLIN, 0});
  if (fds.empty()) return false;
  if (poll(fds.data(), fds.size(), timeout_ms) <= 0) return true;
  for (const pollfd& p : fds) {
    if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[4096];
    ssize_t n = read(p.fd, buf, sizeof buf);
    bool is_out = p.fd == c.out;
    if (n > 0) {
      (is_out ? out : err).append(buf, size_t(n));
    } else if (n == 0 || errno != EINTR) {
      // End of output (a pty reports EIO once the child has gone).
      close(p.fd);
      if (c.in == p.fd) c.in = -1;
      (is_out ? c.out : c.err) = -1;
    }
  }
  return true;
}

void send(int fd, const std::string& text) {
  size_t done = 0;
  while (fd >= 0 && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += size_t(n);
  }
}

std::string terminal_text(const std::string& s) {
  std::string t;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    t += s[i];
  }
  return t;
}

// A fresh variable's printed name (_ and digits, not inside a longer name)
// depends on where the machine's stacks happen to be, so both sides show
// every one as "_N" before they are compared.
std::string fresh_variables_named_alike(const std::string& s) {
  std::string t;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool starts = s[i] == '_' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
                        (i == 0 || !(std::isalnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '_'));
    if (!starts) {
      t += s[i];
      continue;
    }
    t += "_N";
    while (i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) ++i;
  }
  return t;
}

bool compare(const char* what, const std::string& expected0, const std::string& actual0) {
  const std::string expected = fresh_variables_named_alike(expected0);
  const std::string actual = fresh_variables_named_alike(actual0);
  if (expected == actual) return true;
  std::fprintf(stderr, "--- %s differs\n--- expected:\n%s--- actual:\n%s--- end\n", what,
               expected.c_str(), actual.c_str());
  return false;
}

// The processor time the program has used, in clock ticks (user and
// system, fields 14 and 15 of /proc/PID/stat); -1 when unreadable.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');  // the command name may hold spaces
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long user = -1, system = -1;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::atol(field.c_str());
    if (i == 15) system = std::atol(field.c_str());
  }
  return user < 0 || system < 0 ? -1 : user + system;
}

// Waits until the program runs the lines sent to it: its main thread has
// used some processor time (5 ticks) since the wait began and is not
// sleeping in a read of its standard input (read is system call 0 on
// x86-64), taking its output meanwhile; at most 5 seconds. Leaving a read
// is not enough: a program between its prompt and its next read has not
// taken the line yet, and the interrupt key would throw the line away.
void wait_until_busy(pid_t pid, Child& c, std::string& out, std::string& err) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  const long start = cpu_ticks(pid);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(path);
    std::string call, fd;
    in >> call >> fd;
    const long now = cpu_ticks(pid);
    if (!(call == "0" && fd == "0x0") && start >= 0 && now >= start + 5) return;
    drain(c, out, err, 5);
  }
}

// The seconds a run may take: 50 (within CTest's 60 for a plain build), or
// VR_TRANSCRIPT_SECONDS (1 to 3600).
int run_seconds() {
  const char* v = std::getenv("VR_TRANSCRIPT_SECONDS");
  int n = v ? std::atoi(v) : 0;
  return n >= 1 && n <= 3600 ? n : 50;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "pty") != 0 && std::strcmp(argv[1], "pipe") != 0)) {
    std::fprintf(stderr, "usage: vr_transcript pty|pipe BINDIR TRANSCRIPT\n");
    return 2;
  }
  const bool pty = std::strcmp(argv[1], "pty") == 0;
  Transcript t;
  if (!read_transcript(argv[3], t)) {
    std::fprintf(stderr, "vr_transcript: cannot read %s\n", argv[3]);
    return 2;
  }
  // The program inherits the runner's environment. A transcript's own
  // VR_TRANSCRIPT_SECONDS may give its run more time than the runner's
  // setting, never less (a slow build raises the setting for every run).
  const int outer_seconds = run_seconds();
  for (const std::string& e : t.env) {
    size_t eq = e.find('=');
    setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  char home[] = "/tmp/vr_transcript_XXXXXX";
  if (!mkdtemp(home)) {
    std::perror("vr_transcript: mkdtemp");
    return 2;
  }
  if (t.program.find('/') != std::string::npos) {
    std::fprintf(stderr, "vr_transcript: the program is named without a folder: %s\n", t.program.c_str());
    return 2;
  }
  const std::string program = std::string(argv[2]) + "/" + t.program;
  Child c;
  if (!(pty ? start_pty(program, t.args, home, c) : start_pipe(program, t.args, home, c))) {
    std::perror("vr_transcript: cannot start the program");
    return 2;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(outer_seconds, run_seconds()));
  auto late = [&] { return std::chrono::steady_clock::now() > deadline; };
  std::string out, err;
  size_t seen = 0;  // combined output already matched by waits
  bool timed_out = false;
  bool wait_failed = false;
  for (const std::string& line : t.input) {
    if (wait_failed) break;
    if (line.rfind("@wait ", 0) == 0) {
      const std::string text = line.substr(6);
      for (;;) {
        std::string all = out + err;
        size_t at = all.find(text, seen);
        if (at != std::string::npos) {
          seen = at + text.size();
          break;
        }
        if (late() || !drain(c, out, err, 100)) {
          // The text can no longer come (the program has closed its output)
          // or did not come in time: the rest of the input is not sent.
          timed_out = late();
          wait_failed = true;
          std::fprintf(stderr, "--- the program never wrote the awaited text: %s\n", text.c_str());
          break;
        }
      }
    } else if (line == "@interrupt") {
      wait_until_busy(c.pid, c, out, err);
      if (pty) send(c.in, "\x03");
      else kill(c.pid, SIGINT);
    } else if (line == "@eof") {
      if (pty) {
        send(c.in, "\x04");
      } else if (c.in >= 0) {
        close(c.in);
        c.in = -1;
      }
    } else {
      send(c.in, line + "\n");
    }
  }
  if (!pty && c.in >= 0) {
    close(c.in);
    c.in = -1;
  }
  int status = 0;
  for (;;) {
    drain(c, out, err, 50);
    pid_t r = waitpid(c.pid, &status, WNOHANG);
    if (r == c.pid) break;
    if (late()) {
      timed_out = true;
      kill(c.pid, SIGKILL);
      waitpid(c.pid, &status, 0);
      break;
    }
  }
  while (drain(c, out, err, 50)) {
    if (late()) break;
  }
  rmdir(home);
  bool ok = !timed_out && !wait_failed;
  if (timed_out) std::fprintf(stderr, "--- the program did not end in time\n");
  std::string code = WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) + "\n"
                                       : "signal " + std::to_string(WTERMSIG(status)) + "\n";
  if (pty) {
    if (t.expected.count("terminal")) ok &= compare("terminal", t.expected["terminal"], terminal_text(out));
  } else {
    if (t.expected.count("stdout")) ok &= compare("stdout", t.expected["stdout"], out);
    if (t.expected.count("stderr")) ok &= compare("stderr", t.expected["stderr"], err);
  }
  if (t.expected.count("status")) {
    ok &= compare("status", t.expected["status"], code);
  } else {
    const std::string ended = code.substr(0, code.size() - 1);
    std::fprintf(stderr, "--- the transcript gives no status section (the program ended with %s)\n",
                 ended.c_str());
    ok = false;
  }
  return ok ? 0 : 1;
}
