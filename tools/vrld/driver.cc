// The phases of the link editor, its child processes and its clean-up.
#include "driver.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "merge.h"
#include "search_paths.h"
#include "toollib/files.h"
#include "toollib/installation.h"
#include "toollib/runtime.h"
#include "toollib/status.h"
#include "vof_output.h"

extern char** environ;

namespace vr::vrld {
namespace {

// The names the clean-up may delete, copied where a signal handler can
// read them without allocating.
struct CleanupNames {
  char vof[PATH_MAX] = {0};
  char object[PATH_MAX] = {0};
  char output[PATH_MAX] = {0};
  char object_directory[PATH_MAX] = {0};  // removed when empty
  bool vof_temporary = false, object_temporary = false;
  // An object or output named on the command line is ours to delete only
  // once this run (or its child) has written it: a file that stood there
  // before and was not touched stays.
  bool object_ours = false, output_ours = false;
  bool keep = false;
};
CleanupNames cleanup;

void copy_name(char* to, const std::string& from) {
  std::strncpy(to, from.c_str(), PATH_MAX - 1);
  to[PATH_MAX - 1] = 0;
}

void remove_named(const char* name) {
  if (name[0]) ::unlink(name);
}

// The temporary object's folder goes once it is empty (a kept object
// keeps it).
void remove_object_directory() {
  if (cleanup.object_directory[0]) ::rmdir(cleanup.object_directory);
}

// The exit hook: removes the intermediate files of this run (all of them
// when it fails) unless they are kept, and on a failure the object or
// output files this run wrote; then ends with the status.
void cleanup_temporaries(int code, int errors) {
  const bool failed = code != 0 || errors != 0;
  if (!cleanup.keep) {
    if (cleanup.vof_temporary) remove_named(cleanup.vof);
    if (cleanup.object_temporary || (failed && cleanup.object_ours)) remove_named(cleanup.object);
  }
  remove_object_directory();
  if (failed && cleanup.output_ours) remove_named(cleanup.output);
  tool::exit_with_status(code);
}

// An interrupt: everything this run made goes, and the process ends with
// the signal number.
void cleanup_on_signal(int signal) {
  if (!cleanup.keep) {
    if (cleanup.vof_temporary) remove_named(cleanup.vof);
    if (cleanup.object_temporary || cleanup.object_ours) remove_named(cleanup.object);
  }
  remove_object_directory();
  if (cleanup.output_ours) remove_named(cleanup.output);
  ::_exit(signal);
}

void delete_intermediate(const std::string& name) {
  if (options.keep) return;
  if (tool::remove_file(name.c_str()) == VOF_OK) {
    tool::set_error(VOF_FILE_DELETED);
    if (options.verbose) std::printf("File deleted: %s\n", name.c_str());
  }
}

// The identity of a file, to tell whether a child wrote it.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  off_t size = 0;
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};
FileStamp stamp(const char* name) {
  FileStamp s;
  struct stat st;
  if (::stat(name, &st) == 0) {
    s.exists = true;
    s.dev = st.st_dev, s.ino = st.st_ino, s.mtime = st.st_mtim, s.size = st.st_size;
  }
  return s;
}

// Runs a program with an argument vector (never through a shell) and
// waits for it. A program that cannot be started ends the run with the
// status 30 after the clean-up; one that fails ends it with status 1.
void run_tool(const std::string& program, const std::vector<std::string>& words, const char* watched,
              bool* ours) {
  if (options.verbose) {
    std::printf("%s", program.c_str());
    for (size_t i = 1; i < words.size(); ++i) std::printf(" %s", words[i].c_str());
    std::printf("\n");
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  FileStamp before = stamp(watched);
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    errno = rc;
    tool::set_error(VOF_SYSTEM_CALL);
    tool::fatal_error(program.c_str());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      tool::set_error(VOF_SYSTEM_CALL);
      tool::fatal_error(program.c_str());
    }
  }
  if (watched[0] && !(stamp(watched) == before)) *ours = true;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    tool::set_error(VOF_ABORTED);
    tool::fatal_error(program.c_str());
  }
}

// A program of the runtime directory found through the search paths.
std::string runtime_program(const char* spec) {
  std::string found = resolve_file_spec("", "", spec, nullptr, true);
  if (found.empty()) tool::tool_exit(tool::error_cell());
  return found;
}

void run_converter(const std::string& vof_name, const std::string& object_name) {
  std::vector<std::string> words = {"vof2obj"};
  if (options.no_warnings) words.push_back("-w");
  if (options.uncalled) words.push_back("-x");
  words.insert(words.end(), {vof_name, "-o", object_name});
  run_tool(runtime_program("runtime(vof2obj)"), words, cleanup.object, &cleanup.object_ours);
}

// The link step: vrlink puts the converted image, the engine and the
// object inputs into an executable.
void run_linker(const std::string& object_name, const std::string& output) {
  std::vector<std::string> words = {"vrlink", "-o", output};
  // A program linked with the runtime kernel (or the extended one) is a
  // runtime system; with the development kernel, or with the caller's own
  // kernel, a development system.
  if (!options.no_kernel && !options.development) words.insert(words.begin() + 1, {"-k", "2"});
  std::string runtime = resolve_file_spec("", "", "runtime(.)", nullptr, true);
  (void)runtime;
  if (!object_name.empty()) words.push_back(object_name);
  for (const QueueNode& n : input_queue) {
    if (n.kind == 0) continue;
    if (n.resolved.empty()) tool::tool_exit(1);
    words.push_back(n.resolved);
  }
  words.insert(words.end(), options.pass_through.begin(), options.pass_through.end());
  if (tool::error_count() != 0) tool::tool_exit(tool::error_cell());
  run_tool(runtime_program("runtime(vrlink)"), words, cleanup.output, &cleanup.output_ours);
}

}  // namespace

std::string runtime_directory() { return tool::tool_directory(); }

void vrld_main(int argc, char** argv) {
  tool::tool_start(tool::TOOL_VRLD, cleanup_on_signal, cleanup_temporaries);
  set_default_search_paths(runtime_directory());
  parse_link_options(argc, argv);
  LinkOptions& o = options;
  copy_name(cleanup.vof, o.vof_name);
  copy_name(cleanup.object, o.object_name);
  copy_name(cleanup.output, o.output_name);
  copy_name(cleanup.object_directory, o.object_directory);
  cleanup.vof_temporary = o.vof_temporary;
  cleanup.object_temporary = o.object_temporary;
  cleanup.keep = o.keep;

  LinkState state;
  if (o.merge_only || o.merge_only_no_deps) {
    link_vof_files(state, o.vof_name);
    tool::tool_exit(0);
  }
  if (!o.no_kernel) {
    const char* kernel = o.development ? "runtime(vrrel.vof)"
                         : o.extended  ? "runtime(vrrex.vof)"
                                       : "runtime(vrrte.vof)";
    if (o.extended && resolve_file_spec("", "", "runtime(vrrex.vof)", nullptr, false).empty()) {
      tool::set_error(VOF_MESSAGE);
      tool::fatal_error("-E option requires installation of Extended Runtime Kernel");
    }
    // The kernel's libraries are linked by vrlink itself on this platform.
    QueueNode n;
    n.kind = 1;
    n.spec = kernel;
    input_queue.insert(input_queue.begin(), n);
  }
  if (o.development && !o.link_vof_deps) {
    QueueNode n;
    n.kind = 1;
    n.spec = "messages(language(VU_messages.vof))";
    input_queue.push_back(n);
  }
  link_vof_files(state, o.vof_name);
  if (o.merge_and_stop || tool::error_count() != 0) tool::tool_exit(0);
  std::string object = o.object_name;
  if (state.merged != 0) {
    run_converter(o.vof_name, object);
    delete_intermediate(o.vof_name);
  } else {
    if (o.object_temporary) remove_named(cleanup.object);
    object.clear();
    cleanup.object[0] = 0;
  }
  if (o.object_only) tool::tool_exit(0);
  bool queue_empty = true;
  for (const QueueNode& n : input_queue) queue_empty = queue_empty && n.kind == 0;
  if (o.object_with_deps && queue_empty) {
    // The object becomes an output: the usual permissions, not those of a
    // temporary.
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (!object.empty()) ::chmod(object.c_str(), 0666 & ~mask);
    if (object.empty() || std::rename(object.c_str(), o.output_name.c_str()) != 0) {
      tool::set_error(VOF_SYSTEM_CALL);
      tool::fatal_error(o.output_name.c_str());
    }
    cleanup.object[0] = 0;
    cleanup.output_ours = true;
    tool::tool_exit(0);
  }
  run_linker(object, o.output_name);
  if (!object.empty()) delete_intermediate(object);
  tool::tool_exit(0);
}

}  // namespace vr::vrld
