// Host services for built-ins (see host_services.h).
#include "control/host_services.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "memory/atoms.h"

// Commands are started with posix_spawn under the engine's own environment, and the caller blocks
// until the child ends, its wait status reduced to one integer. Each timer takes a new reading and
// subtracts the total remembered from its own previous call, so reading one leaves the others'
// deltas alone. The extern "C" functions at the end only forward to the functions in vr.
extern char** environ;

namespace vr {
namespace {

char env_buffer[ENV_BUFFER_BYTES];

// The totals last reported, one per timer. Starting at 0 makes the first delta equal the total:
// run times of 120 and then 150 ms give deltas of 120 and 30.
int32_t last_runtime = 0;
int32_t last_system_time = 0;
int32_t last_walltime = 0;

// Waits for a child and turns its wait status into the service's status.
int wait_status_of(pid_t pid) {
  int status = 0;
  // A signal handler can interrupt the wait with EINTR while the child still runs. Returning then
  // would lose its status and leave it unreaped.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Exit code 3 gives 3, while a child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int spawn_and_wait(const char* program, char* const argv[]) {
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program, nullptr, nullptr, argv, environ);
  // posix_spawn returns its error number instead of setting errno, so it is copied there for
  // callers that look at errno after -1.
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return wait_status_of(pid);
}

int32_t to_ms(const struct timeval& tv) {
  // The seconds are widened before the multiplication, and part milliseconds are dropped: 2 s and
  // 345678 us give 2345.
  return int32_t(int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000);
}

}  // namespace

const char* get_env(const char* name) {
  if (!name) return nullptr;
  const char* value = std::getenv(name);
  if (!value || !*value) return nullptr;
  std::strncpy(env_buffer, value, ENV_BUFFER_BYTES - 1);
  // strncpy writes no terminator when the value has 511 characters or more, so the last byte is
  // set here.
  env_buffer[ENV_BUFFER_BYTES - 1] = '\0';
  return env_buffer;
}

int run_user_shell(const char* command) {
  if (command && *command) return run_shell_command(command);
  // The empty command is the user's own shell, interactive, on the
  // terminal: SHELL when it names one, else /bin/sh.
  const char* shell = std::getenv("SHELL");
  if (!shell || !*shell) shell = "/bin/sh";
  // With no further arguments the shell reads the inherited standard input. posix_spawn does not
  // search PATH, so SHELL has to be a path.
  char* argv[] = {const_cast<char*>(shell), nullptr};
  return spawn_and_wait(shell, argv);
}

int change_directory(const char* directory) { return chdir(directory) == 0 ? 0 : -1; }

int rename_file(const char* old_name, const char* new_name) {
  return std::rename(old_name, new_name) == 0 ? 0 : -1;
}

int delete_file(const char* name) { return unlink(name) == 0 ? 0 : -1; }

int run_shell_command(const char* command) {
  if (!command) return -1;
  char shell[] = "/bin/sh", dash_c[] = "-c";
  // The whole command is one argument after -c, which leaves quotes, pipes and expansions to the
  // shell.
  char* argv[] = {shell, dash_c, const_cast<char*>(command), nullptr};
  return spawn_and_wait(shell, argv);
}

int run_program_file(const char* name) {
  if (!name || !*name) {
    errno = ENOENT;
    return -1;
  }
  // The mode is set before the spawn, because a file without execute permission could not be
  // started.
  if (chmod(name, S_IRWXU) != 0) return -1;
  // The name is a file, never a command line: it reaches the program (or
  // the shell reading it as a script) as one argument.
  char* argv[] = {const_cast<char*>(name), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, name, nullptr, nullptr, argv, environ);
  // ENOEXEC means the kernel knows no format for the file, as with a script lacking "#!". No child
  // is running then, so the shell can be started with the file instead.
  if (rc == ENOEXEC) {
    char shell[] = "/bin/sh";
    char* script_argv[] = {shell, const_cast<char*>(name), nullptr};
    return spawn_and_wait(shell, script_argv);
  }
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return wait_status_of(pid);
}

AtomWord getenv_atom(AtomWord variable) {
  const char* value = get_env(atom_cstring(variable));
  return atom_from_cstring(value ? value : "");
}

uint32_t file_type(const char* name) {
  struct stat st;
  if (!name || stat(name, &st) != 0) return 0;
  // stat follows symbolic links, so a link reports the type of its target.
  return st.st_mode & S_IFMT;
}

int32_t file_timestamp(const char* name) {
  struct stat st;
  if (!name) return -EINVAL;
  if (stat(name, &st) != 0) return -errno;
  return int32_t(st.st_mtime);
}

int read_process_times(ProcessTimes* times) {
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) == 0) {
    times->user_ms = to_ms(usage.ru_utime);
    times->system_ms = to_ms(usage.ru_stime);
  } else {
    // With CLOCKS_PER_SEC at 1000000 the divisor is 1000 ticks a millisecond. clock() does not
    // separate user from system time, so everything counts as user time.
    times->user_ms = int32_t(std::clock() / (CLOCKS_PER_SEC / 1000));
    times->system_ms = 0;
  }
  times->reserved[0] = times->reserved[1] = 0;
  return 0;
}

void runtime_statistic(int32_t* total, int32_t* delta) {
  ProcessTimes t;
  read_process_times(&t);
  const int32_t now = t.user_ms;
  *total = now;
  *delta = now - last_runtime;
  last_runtime = now;
}

void system_time_statistic(int32_t* total, int32_t* delta) {
  ProcessTimes t;
  read_process_times(&t);
  *total = t.system_ms;
  *delta = t.system_ms - last_system_time;
  last_system_time = t.system_ms;
}

void real_time_statistic(int32_t* total, int32_t* delta) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // Seconds times 1000 plus milliseconds, kept modulo 2^32: the delta is
  // right across one wrap.
  uint32_t now = uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec / 1000000));
  *total = int32_t(now);
  *delta = int32_t(now - uint32_t(last_walltime));
  // The bits survive the signed storage and are read back as unsigned: 4294967290 followed by 10
  // gives a delta of 16.
  last_walltime = int32_t(now);
}

int is_writable_ptr(Addr address) {
  // The 64-bit sum cannot wrap near the top of the address range; the last address accepted is
  // ARENA_END - 4.
  if (address < ARENA_FIRST || uint64_t(address) + 4 > ARENA_END || !vu_arena_base) return 0;
  unsigned char bytes[4];
  struct iovec local = {bytes, sizeof bytes};
  struct iovec remote = {ptr<unsigned char>(address), sizeof bytes};
  // An unmapped page makes this call fail instead of raising a signal, and a read-only page fails
  // at the write below.
  if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != ssize_t(sizeof bytes)) return 0;
  return process_vm_writev(getpid(), &local, 1, &remote, 1, 0) == ssize_t(sizeof bytes) ? 1 : 0;
}

}  // namespace vr

extern "C" {
int V9003049(const char* directory) { return vr::change_directory(directory); }
int V9003051(const char* old_name, const char* new_name) {
  return vr::rename_file(old_name, new_name);
}
int V9003053(const char* name) { return vr::delete_file(name); }
int V9003052(const char* command) { return vr::run_shell_command(command); }
int V9002940(const char* command) { return vr::run_user_shell(command); }
uint32_t V9003050(uint32_t variable) { return vr::getenv_atom(variable); }
int32_t V9002403(const char* name) { return vr::file_timestamp(name); }
int V9002387(const char* name) { return vr::run_program_file(name); }
void V9003019(int32_t* total, int32_t* delta) { vr::runtime_statistic(total, delta); }
void V9003007(int32_t* total, int32_t* delta) { vr::system_time_statistic(total, delta); }
void V9002827(int32_t* total, int32_t* delta) { vr::real_time_statistic(total, delta); }
}
