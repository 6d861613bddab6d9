// vr_editor_exchange: plays the editor's side of a recorded exchange with
// vrwin over pipes and compares, byte for byte, what vrwin writes.
//
//   vr_editor_exchange BINDIR EXCHANGE
//
// An exchange is made of sections, each begun by a line "@@ NAME":
//   args      vrwin's arguments, one a line
//   files     files made in the run's folder before the start: a line
//             "> NAME" begins a file (NAME may hold one folder), the lines
//             after it are its text
//   input     the lines sent, in order; "@wait TEXT" waits until standard
//             output holds TEXT (after what earlier waits matched)
//   stdout, stderr   the expected output and error
//   packets   the packets of standard output alone, one a line (each
//             packet's text between its framing bytes)
//   status    the expected exit status
//   editor-file   "deleted" or "kept": the editor's file after the run
//   after     "NAME kept" or "NAME deleted" for files of the run's folder,
//             one a line, in the order given
// In every section "^]" stands for the byte 29 (the editor's command mark
// and a packet's end), "^^" for the byte 30 (a packet's start), "@DIR@"
// for the run's folder, "@INSTALL@" for the installation directory (the
// parent of BINDIR, as vrwin finds it) and "@EDITOR@" for the editor's file, which is
// "@DIR@/editor.pl" (made before the start). vrwin runs in the run's
// folder with HOME and TMPDIR set to it, so no start file is read and the
// editor's file lies in the temporary directory. A run longer than 20
// seconds is stopped and fails.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct Exchange {
  std::vector<std::string> args, input;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> after;  // names whose state is reported
  std::map<std::string, std::string> expected;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string installation;  // the parent of BINDIR, symlinks resolved

std::string expanded(const std::string& line, const std::string& dir) {
  std::string text = replaced(line, "@EDITOR@", dir + "/editor.pl");
  text = replaced(text, "@INSTALL@", installation);
  text = replaced(text, "@DIR@", dir);
  text = replaced(text, "^]", std::string(1, '\x1d'));
  return replaced(text, "^^", std::string(1, '\x1e'));
}

bool read_exchange(const char* path, const std::string& dir, Exchange& x) {
  std::ifstream in(path);
  if (!in) return false;
  std::string raw, section;
  while (std::getline(in, raw)) {
    if (raw.rfind("@@ ", 0) == 0) {
      section = raw.substr(3);
      if (section != "args" && section != "input" && section != "files") x.expected[section];
      continue;
    }
    const std::string line = expanded(raw, dir);
    if (section == "args") {
      if (!line.empty()) x.args.push_back(line);
    } else if (section == "input") {
      x.input.push_back(line);
    } else if (section == "after") {
      if (!line.empty()) {
        x.after.push_back(line.substr(0, line.find(' ')));
        x.expected[section] += line + "\n";
      }
    } else if (section == "files") {
      if (line.rfind("> ", 0) == 0)
        x.files.emplace_back(line.substr(2), "");
      else if (!x.files.empty())
        x.files.back().second += line + "\n";
    } else if (!section.empty()) {
      x.expected[section] += line + "\n";
    }
  }
  return true;
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return bool(out);
}

// Reads what is ready on the two descriptors, waiting at most ms.
bool pump(int out_fd, int err_fd, std::string& out, std::string& err, int ms) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  if (poll(fds, 2, ms) <= 0) return false;
  bool open = false;
  char buffer[4096];
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) {
      open = open || fds[i].fd >= 0;
      continue;
    }
    ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      (i == 0 ? out : err).append(buffer, size_t(n));
      open = true;
    }
  }
  return open;
}

// The texts between the bytes 30 and 29 of out, one a line.
std::string packet_lines(const std::string& out) {
  std::string lines;
  for (size_t open = out.find('\x1e'); open != std::string::npos; open = out.find('\x1e', open + 1)) {
    const size_t close = out.find('\x1d', open + 1);
    if (close == std::string::npos) {
      lines += out.substr(open + 1) + "<unended>\n";
      break;
    }
    lines += out.substr(open + 1, close - open - 1) + "\n";
    open = close;
  }
  return lines;
}

std::string visible(const std::string& s) {
  std::string v;
  for (unsigned char c : s) {
    if (c == 29) v += "^]";
    else if (c == 30) v += "^^";
    else v += char(c);
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vr_editor_exchange BINDIR EXCHANGE\n");
    return 2;
  }
  char dir_buffer[] = "/tmp/vr_editor_XXXXXX";
  if (!mkdtemp(dir_buffer)) {
    std::perror("vr_editor_exchange: mkdtemp");
    return 2;
  }
  const std::string dir = dir_buffer;
  char bin[PATH_MAX];
  if (realpath(argv[1], bin)) {
    installation = bin;
    installation.resize(installation.find_last_of('/'));
  }
  Exchange x;
  if (!read_exchange(argv[2], dir, x)) {
    std::fprintf(stderr, "vr_editor_exchange: cannot read %s\n", argv[2]);
    return 2;
  }
  const std::string editor_file = dir + "/editor.pl";
  bool made = write_file(editor_file, "");
  for (const auto& [name, text] : x.files) {
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) mkdir((dir + "/" + name.substr(0, slash)).c_str(), 0700);
    made = made && write_file(dir + "/" + name, text);
  }
  if (!made) {
    std::fprintf(stderr, "vr_editor_exchange: cannot make the run's files\n");
    return 2;
  }

  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return 2;
  char bindir[PATH_MAX];
  if (!realpath(argv[1], bindir)) {
    std::perror("vr_editor_exchange: BINDIR");
    return 2;
  }
  const std::string program = std::string(bindir) + "/vrwin";
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("HOME", dir.c_str(), 1);
    setenv("TMPDIR", dir.c_str(), 1);
    setenv("TERM", "dumb", 1);
    std::vector<char*> args{const_cast<char*>(program.c_str())};
    for (const std::string& a : x.args) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(program.c_str(), args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto late = [&] { return std::chrono::steady_clock::now() > deadline; };
  std::string got_out, got_err;
  size_t seen = 0;
  bool timed_out = false;
  for (const std::string& line : x.input) {
    if (line.rfind("@wait ", 0) == 0) {
      const std::string text = line.substr(6);
      for (;;) {
        const size_t at = got_out.find(text, seen);
        if (at != std::string::npos) {
          seen = at + text.size();
          break;
        }
        if (late()) {
          timed_out = true;
          break;
        }
        pump(out[0], err[0], got_out, got_err, 100);
      }
      if (timed_out) break;
      continue;
    }
    const std::string sent = line + "\n";
    if (write(in[1], sent.data(), sent.size()) < 0) break;
  }
  close(in[1]);
  int status = 0;
  for (;;) {
    if (late()) {
      timed_out = true;
      kill(pid, SIGKILL);
    }
    if (!pump(out[0], err[0], got_out, got_err, 100)) {
      if (waitpid(pid, &status, WNOHANG) == pid) break;
    }
  }
  while (pump(out[0], err[0], got_out, got_err, 0)) {
  }

  std::map<std::string, std::string> got = {
      {"stdout", got_out}, {"stderr", got_err}, {"packets", packet_lines(got_out)}};
  got["status"] = std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + "\n";
  struct stat st;
  got["editor-file"] = stat(editor_file.c_str(), &st) == 0 ? "kept\n" : "deleted\n";
  for (const std::string& name : x.after)
    got["after"] += name + (stat((dir + "/" + name).c_str(), &st) == 0 ? " kept\n" : " deleted\n");

  int failures = timed_out ? 1 : 0;
  if (timed_out) std::fprintf(stderr, "vr_editor_exchange: the run took too long\n");
  for (const auto& [section, expected] : x.expected) {
    if (got[section] == expected) continue;
    ++failures;
    std::fprintf(stderr, "--- %s expected:\n%s--- %s got:\n%s", section.c_str(),
                 visible(expected).c_str(), section.c_str(), visible(got[section]).c_str());
  }
  std::string remove = "rm -rf '" + dir + "'";
  if (std::system(remove.c_str()) != 0) std::fprintf(stderr, "vr_editor_exchange: %s left\n", dir.c_str());
  return failures ? 1 : 0;
}
