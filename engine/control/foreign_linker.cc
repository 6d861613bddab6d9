// Linking object files into a shared library in a private directory and
// opening it (see foreign_linker.h).
#include "control/foreign_linker.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/foreign_libraries.h"
#include "control/installation_paths.h"
#include "control/temp_files.h"
#include "vr/libvr.h"

// Turns the object files, libraries and options gathered in one process-wide request into a shared
// library and opens it. link_request_add fills the request item by item; link_and_open then makes
// a private directory in which link_in writes the version script, runs the driver and passes the
// output to load_foreign_library. The directory is removed before the held signals are let
// through, and the request is cleared on each way out, so the next link starts empty. The request
// and the directory name are shared without a lock, so calls must not overlap.
extern char** environ;

namespace vr {
namespace {

LinkRequest request;

// The private directory while a link is in progress ("" otherwise), in
// fixed storage for the exit handler.
char live_directory[PATH_MAX];
bool exit_handler_installed = false;

// By default each of these ends the process without running its exit handlers, which would leave
// the directory behind.
constexpr int HELD_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr const char* SCRIPT_NAME = "/exports.map";
constexpr const char* LIBRARY_NAME = "/foreign.so";

// The zero result tells nftw to go on, so one entry that cannot be removed does not keep the
// others.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);
  return 0;
}

// Removes a directory and everything below it, following no link.
void remove_tree(const char* directory) {
  // FTW_DEPTH visits the contents before their directory, which must be empty when its own turn
  // comes.
  nftw(directory, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void remove_live_directory() {
  if (live_directory[0]) remove_tree(live_directory);
  // With the name emptied, a second call, such as the one at exit, does nothing.
  live_directory[0] = 0;
}

// Explicit ranges keep the answer independent of the locale: "_a1" passes, "1a" fails at its first
// character.
bool is_identifier(const std::string& name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// The child's environment: the parent's, with TMPDIR set to `directory`.
std::vector<std::string> child_environment(const std::string& directory) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
  env.push_back("TMPDIR=" + directory);
  return env;
}

// The pointers lead into the strings themselves, so `texts` must outlive the result and stay
// unchanged. The final null is the end mark that argv and envp need.
std::vector<char*> pointers_of(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Runs the driver; its exit status, or -1 (errno set) when it could not be
// started. Its standard output goes to standard error.
int run_linker(std::vector<std::string> args, std::vector<std::string> env) {
  std::vector<char*> argv = pointers_of(args);
  std::vector<char*> envp = pointers_of(env);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  posix_spawnattr_init(&attributes);
  // The child would inherit the mask set by HeldSignals; with an empty one an interrupt can still
  // end the driver while this process holds it back.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  // A program name with a "/" is taken as a path, any other is looked up
  // on PATH.
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    // posix_spawnp returns its error number instead of setting errno, which link_in reads for its
    // message.
    errno = rc;
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A driver killed by a signal counts as a failed link, not as one that never started: SIGKILL,
  // number 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool write_new_file(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  // write may take only part of the text, so `done` advances by what was accepted and the rest is
  // tried again.
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return false;
    }
    done += size_t(n);
  }
  // close can report an error held back from an earlier write, so its result counts too.
  return close(fd) == 0;
}

void report(const char* what, const std::string& detail) {
  std::fprintf(stderr, "! Foreign interface: %s%s\n", what, detail.c_str());
}

// The link itself, inside the private directory `dir`.
int32_t link_in(const std::string& dir) {
  const std::string script = dir + SCRIPT_NAME;
  const std::string output = dir + LIBRARY_NAME;
  if (!write_new_file(script, version_script(request.exports))) {
    report("cannot write the export list: ", std::strerror(errno));
    return LINK_NO_DIRECTORY;
  }
  const std::string program = linker_program();
  const int status =
      run_linker(link_arguments(program, output, script, request), child_environment(dir));
  if (status < 0) {
    report("cannot start ", "\"" + program + "\": " + std::strerror(errno));
    return LINK_NOT_STARTED;
  }
  if (status != 0) {
    report("the link failed: ",
           "\"" + program + "\" ended with status " + std::to_string(status) +
               " (object files must be compiled with -fPIC)");
    return LINK_FAILED;
  }
  const int32_t handle = load_foreign_library(output.c_str());
  // Library handles start at 1, so a handle cannot be mistaken for one of the negative LinkFailure
  // values.
  if (handle <= 0) {
    report("cannot open the linked library: ", foreign_library_error());
    return LINK_NOT_OPENED;
  }
  return handle;
}

// Holds the ending signals back for the lifetime of the object.
class HeldSignals {
 public:
  // The old mask is kept so that a signal the caller had already blocked stays blocked afterwards.
  // A signal arriving meanwhile stays pending until the destructor restores the mask.
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : HELD_SIGNALS) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &saved_);
  }
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

void link_request_clear() { request = LinkRequest{}; }

bool link_request_add(LinkItem kind, const char* text) {
  if (!text || !*text) return false;
  switch (kind) {
    case LinkItem::object:
      // Libraries and options leave this flag alone, so link_and_open refuses a request made of
      // them only.
      request.has_object = true;
      request.inputs.push_back({kind, text});
      return true;
    case LinkItem::library:
      request.inputs.push_back({kind, text});
      return true;
    case LinkItem::option:
      // An option is a word starting with "-"; anything else would be
      // taken as a file.
      if (text[0] != '-') return false;
      request.inputs.push_back({kind, text});
      return true;
    case LinkItem::export_name:
      request.exports.emplace_back(text);
      return true;
  }
  return false;
}

std::string linker_program() {
  const char* named = std::getenv(LINKER_VARIABLE);
  return named && *named ? named : "cc";
}

// Given "foo@8" and "2x", the script lists foo under global and drops 2x. The local "*" hides all
// other symbols; when no name is usable, the global section is left out and everything is hidden.
std::string version_script(const std::vector<std::string>& names) {
  std::string text = "{\n";
  bool any = false;
  for (const std::string& full : names) {
    const std::string name = full.substr(0, full.find('@'));
    if (!is_identifier(name)) continue;
    if (!any) text += "  global:\n";
    any = true;
    text += "    " + name + ";\n";
  }
  text += "  local:\n    *;\n};\n";
  return text;
}

std::vector<std::string> link_arguments(const std::string& program, const std::string& output,
                                        const std::string& script, const LinkRequest& req) {
  // -Xlinker passes the next argument on whole, where -Wl would split it at a comma in the
  // directory's name.
  std::vector<std::string> args = {program,      "-shared", "-o", output,
                                   "-Xlinker",   "--version-script=" + script};
  for (const LinkInput& input : req.inputs) {
    if (input.kind == LinkItem::option || input.text[0] == '/')
      args.push_back(input.text);
    else
      args.push_back("./" + input.text);
  }
  // The address of a function in the engine serves to find the directory of the engine's library.
  // An empty answer leaves out both the -L and the -l argument.
  const std::string engine = shared_object_directory(reinterpret_cast<const void*>(&link_and_open), "libvreng");
  if (!engine.empty()) {
    args.push_back("-L" + engine);
    args.push_back("-lvreng");
  }
  const std::string layer = shared_object_directory(reinterpret_cast<const void*>(&VU_alloc_mem), "libvr.");
  if (!layer.empty()) {
    args.push_back("-L" + layer);
    args.push_back("-lvr");
  }
  return args;
}

int32_t link_and_open() {
  if (!request.has_object) {
    link_request_clear();
    return LINK_NO_OBJECTS;
  }
  if (!exit_handler_installed) {
    exit_handler_installed = true;
    std::atexit(remove_live_directory);
  }
  int32_t result = LINK_NO_DIRECTORY;
  {
    HeldSignals held;
    std::string dir = std::string(temp_directory()) + "/vrlinkXXXXXX";
    // The length is tested first so that the strcpy below fits with its terminator. mkdtemp
    // replaces the X's in place, so `dir` then holds the real name.
    if (dir.size() < sizeof live_directory && mkdtemp(dir.data())) {
      std::strcpy(live_directory, dir.c_str());
      result = link_in(dir);
      remove_live_directory();
    } else {
      report("cannot make a private directory: ", std::strerror(errno));
    }
  }
  link_request_clear();
  return result;
}

}  // namespace vr

void VR_foreign_link_clear(void) { vr::link_request_clear(); }
int32_t VR_foreign_link_add(int32_t kind, const char* text) {
  // The range is checked before the cast, so only declared kinds reach link_request_add.
  if (kind < 0 || kind > int32_t(vr::LinkItem::export_name)) return 0;
  return vr::link_request_add(vr::LinkItem(kind), text) ? 1 : 0;
}
int32_t VR_foreign_link_open(void) { return vr::link_and_open(); }
