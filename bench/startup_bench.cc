// Start-up to exit: vrwin (its image placed in the arena, the engine started,
// the top level run to halt/1) side by side with `swipl -g halt`, `gprolog`
// (when installed) and a bare program, /bin/true. Each program runs `runs`
// times (default 50); the figure is the mean wall time per run.
//
// Usage: startup_bench [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

bool on_path(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p = path;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string candidate = p.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Mean milliseconds per run, or a negative number when it cannot run.
double time_runs(const std::vector<std::string>& words, int runs, const char* input) {
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) {
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return -1;
    int status;
    waitpid(pid, &status, 0);
  }
  auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double, std::milli>(end - start).count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
  struct Program {
    const char* title;
    std::vector<std::string> words;
    bool present;
  } programs[] = {
      {"vrwin (start-up to halt)", {VRWIN_PROGRAM}, true},
      {"swipl -g halt", {"swipl", "-g", "halt"}, on_path("swipl")},
      {"gprolog (halt on empty input)", {"gprolog"}, on_path("gprolog")},
      {"/bin/true (a bare program)", {"/bin/true"}, true},
  };
  std::printf("start-up to exit, mean of %d runs\n", runs);
  for (const Program& p : programs) {
    if (!p.present) {
      std::printf("  %-32s not installed\n", p.title);
      continue;
    }
    double ms = time_runs(p.words, runs, "/dev/null");
    if (ms < 0) std::printf("  %-32s cannot run\n", p.title);
    else std::printf("  %-32s %8.2f ms\n", p.title, ms);
  }
  return 0;
}
