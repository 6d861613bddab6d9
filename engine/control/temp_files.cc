// Temporary files and their registry (see temp_files.h).
#include "control/temp_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "control/host_services.h"
#include "control/services.h"
#include "memory/atoms.h"

namespace vr {
namespace {

// The registry lives in fixed storage so that the signal handler can walk it
// without allocating. `count` changes only after an entry is complete.
char registered[MAX_TEMP_FILES][PATH_MAX];
volatile sig_atomic_t count = 0;
bool exit_cleanup_installed = false;

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void delete_registered_files_on_signal(int sig) {
  // Only async-signal-safe calls: unlink, signal, raise.
  for (int i = 0; i < count; ++i) unlink(registered[i]);
  count = 0;
  signal(sig, SIG_DFL);
  raise(sig);
}

// On the first registration: the files go at every exit(), and a signal
// that would end the process with its default action deletes them first.
void install_exit_cleanup() {
  if (exit_cleanup_installed) return;
  exit_cleanup_installed = true;
  engine_services.delete_temp_files = remove_temp_files;
  std::atexit(remove_temp_files);
  for (int sig : CLEANUP_SIGNALS) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
    struct sigaction action = {};
    action.sa_handler = delete_registered_files_on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

int find_registered(const char* name) {
  for (int i = 0; i < count; ++i)
    if (std::strcmp(registered[i], name) == 0) return i;
  return -1;
}

void add_temp_file(const char* name) {
  if (find_registered(name) >= 0 || count >= MAX_TEMP_FILES) return;
  if (std::strlen(name) >= PATH_MAX) return;  // cannot be a file name
  install_exit_cleanup();
  std::strcpy(registered[count], name);
  count = count + 1;
}

void forget_temp_file(const char* name) {
  int i = find_registered(name);
  if (i < 0) return;
  const int last = count - 1;
  // Shrink first: a signal meanwhile never sees a half-moved entry.
  count = i;
  for (int j = i; j < last; ++j) std::strcpy(registered[j], registered[j + 1]);
  count = last;
}

// Copies text into out with every "/" replaced, so that a prefix or a
// suffix cannot lead out of the temporary directory.
std::string name_part(const char* text) {
  std::string part = text ? text : "";
  for (char& c : part)
    if (c == '/') c = '_';
  return part;
}

}  // namespace

const char* temp_directory() {
  static char directory[PATH_MAX];
  const char* tmpdir = get_env("TMPDIR");
  struct stat st;
  if (tmpdir && std::strlen(tmpdir) < sizeof directory && stat(tmpdir, &st) == 0 &&
      S_ISDIR(st.st_mode) && access(tmpdir, R_OK | W_OK) == 0) {
    std::strcpy(directory, tmpdir);
    return directory;
  }
  return "/tmp";
}

AtomWord temp_file_name(AtomWord prefix, AtomWord suffix) {
  const std::string suffix_text = name_part(atom_cstring(suffix));
  std::string path = std::string(temp_directory()) + "/vr" + name_part(atom_cstring(prefix)) +
                     std::to_string(getpid()) + "XXXXXX" + suffix_text;
  if (path.size() >= PATH_MAX || suffix_text.size() > INT_MAX) return atom_from_cstring("");
  int fd = mkstemps(path.data(), int(suffix_text.size()));
  if (fd < 0) return atom_from_cstring("");
  close(fd);
  add_temp_file(path.c_str());
  return atom_from_cstring(path.c_str());
}

void manage_temp_file(int32_t operation, const char* name) {
  if (!name) return;
  switch (operation) {
    case TEMP_ADD:
      add_temp_file(name);
      break;
    case TEMP_REMOVE:
      forget_temp_file(name);
      break;
    case TEMP_DELETE:
      unlink(name);
      forget_temp_file(name);
      break;
    case TEMP_DELETE_ALL:
      remove_temp_files();
      break;
    default:
      break;
  }
}

void remove_temp_files() {
  for (int i = 0; i < count; ++i) unlink(registered[i]);
  count = 0;
}

int temp_file_count() { return count; }

const char* temp_file_at(int index) {
  return index >= 0 && index < count ? registered[index] : nullptr;
}

bool is_temp_file_signal_handler(const struct sigaction& action) {
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == delete_registered_files_on_signal;
}

}  // namespace vr

extern "C" {
uint32_t V9003022(uint32_t prefix, uint32_t suffix) { return vr::temp_file_name(prefix, suffix); }
int V9003023(int32_t operation, uint32_t name) {
  vr::manage_temp_file(operation, vr::atom_cstring(name));
  return 0;
}
}
