// The "+" option parser and the command-line services (see options.h).
#include "control/options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include "control/editor_launch.h"
#include "control/engine_cells.h"
#include "control/errors.h"
#include "control/host_paths.h"
#include "control/host_services.h"
#include "control/image_cells.h"
#include "control/messages.h"
#include "control/report.h"
#include "control/services.h"
#include "control/startup.h"
#include "debug/instrumentation.h"
#include "io/stream_table.h"
#include "memory/atoms.h"
#include "vr/libvr_errors.h"

namespace vr {

// Parses the "+" arguments at start-up and keeps their results for later callers.
// parse_plus_options installs the stream hooks, finds the program's path and takes options out of
// argv by nulling their slots; compact_arguments then closes the gaps before VR_argv and VR_argc
// are set. Effects go to PSEUDO, the trace flags, the "+C" text, this flag and load_list, which
// file_to_restore hands out from the front. The parser must therefore run before the lookup
// functions can report what the command line asked for.
int32_t tty_option_flag = 0;

namespace {

// Start modes (PSEUDO word 0x0b8).
constexpr uint32_t START_NORMAL = 0;
constexpr uint32_t START_NO_PROLOG_INI = 1;
constexpr uint32_t START_BOOT = 2;

// Engine messages of the option parser.
constexpr int MSG_NEEDS_FILE_NAME = 1026;
constexpr int MSG_NEEDS_STRING = 1027;
constexpr int MSG_NEEDS_NUMBER = 1028;
constexpr int MSG_FILE_NAME_TOO_LONG = 1030;
constexpr int MSG_UNKNOWN_OPTION = 1031;

struct LoadEntry {
  std::string name;
  LoadKind kind;
};

// The load list; entries are handed out in order from the front and the
// list is released once the last one has been read.
std::deque<LoadEntry> load_list;
std::string current_load_name;  // the name handed out last; stays valid until the next call

char program_path_text[PROGRAM_PATH_MAX + 1] = "";
bool program_path_known = false;
std::string command_text;
Addr trace_flags_cell = 0;

// The option fills the conversion in the message text. The -2 is passed on unchanged as the result
// of parse_plus_options.
int option_error(int message, const char* option) {
  VR_errno = message;
  print_numbered_message(message, option);
  return -2;
}

bool terminal_mode() { return tty_option_flag != 0 || editor_interface_on(); }

void reset_runtime_baseline() {
  int32_t total = 0, delta = 0;
  runtime_statistic(&total, &delta);
}

// What the stream layer's start-up needs of the options and the host.
void install_option_services() {
  stream_services.terminal_mode = terminal_mode;
  stream_services.editor_interface = [] { return editor_interface_on(); };
  // After an interrupt under the editor the signal handler asks the editor
  // to read terms again.
  engine_services.editor_restore_reading = editor_restore_reading_mode;
  // An already installed reset hook is kept, whereas the hooks above are overwritten on every
  // call.
  if (!stream_services.reset_statistics) stream_services.reset_statistics = reset_runtime_baseline;
}

// The directory test is needed because X_OK also succeeds for a directory that may be searched.
bool is_executable_file(const std::string& candidate) {
  struct stat st;
  return access(candidate.c_str(), X_OK) == 0 && stat(candidate.c_str(), &st) == 0 &&
         !S_ISDIR(st.st_mode);
}

// Needs one byte more than the text for the terminator: 8 characters need an out_size of at least
// 9. On failure out becomes the empty string, if it has any room, and never a cut-off name.
bool copy_text(std::string_view text, char* out, uint32_t out_size) {
  if (out_size == 0 || text.size() >= out_size) {
    if (out_size) out[0] = '\0';
    return false;
  }
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return true;
}

// Drops the null entries of argv[1..argc-1], keeping the order; a null
// follows the last kept entry when anything was dropped. Returns the count
// kept, argv[0] included.
int compact_arguments(int argc, char** argv) {
  int kept = argc > 0 ? 1 : 0;
  for (int i = 1; i < argc; ++i)
    if (argv[i]) argv[kept++] = argv[i];
  // With argc 4 and {"p", null, "a", null}, "a" moves to index 1, kept is 2 and the null goes to
  // index 2. When nothing was dropped, argv[argc] is left alone.
  if (kept < argc) argv[kept] = nullptr;
  return kept;
}

}  // namespace

// The cell is allocated on first use and the same address is returned from then on, which matters
// because PSEUDO holds that address.
uint32_t trace_flags_cell_address() {
  if (!trace_flags_cell) trace_flags_cell = engine_cell_block(4);
  return trace_flags_cell;
}

bool find_program(char* name, char* out, uint32_t out_size) {
  unix_path(name);
  const char* path = get_env("PATH");
  if (std::strchr(name, '/') || !path) return copy_text(name, out, out_size);
  const std::string entries = path;  // get_env's buffer is shared
  size_t start = 0;
  for (;;) {
    size_t end = entries.find(':', start);
    // For PATH "/bin::/opt" and name "p" the candidates are "/bin/p", "p" and "/opt/p"; the empty
    // entry gets no slash, so it stays relative to the working directory. An end of npos takes the
    // rest of the string.
    std::string candidate = entries.substr(start, end == std::string::npos ? end : end - start);
    if (!candidate.empty()) candidate.push_back('/');
    candidate.append(name);
    if (is_executable_file(candidate)) return copy_text(candidate, out, out_size);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return copy_text(name, out, out_size);
}

void compute_program_path(char** argv) {
  if (program_path_known || !argv || !argv[0]) return;
  char found[PATH_BUFFER_BYTES];
  char absolute[PATH_BUFFER_BYTES];
  // A name that does not fit the buffers is as fatal as a long result: the
  // program could not be found again by its path.
  const bool fits = find_program(argv[0], found, sizeof found) &&
                    expand_path(found, absolute, sizeof absolute) &&
                    std::strlen(absolute) <= PROGRAM_PATH_MAX;
  if (!fits) {
    engine_printf(ENGINE_STDERR, "Error: %s\n exceeds limit of %d characters\n", argv[0],
                  int(PROGRAM_PATH_MAX));
    fatal_engine_error("Path for Prolog is too long");
  }
  // The length check above guarantees room, since the buffer holds PROGRAM_PATH_MAX characters and
  // the terminator.
  std::strcpy(program_path_text, absolute);
  program_path_known = true;
}

const char* program_path() { return program_path_text; }

const char* prolog_command_text() { return command_text.c_str(); }

bool append_load_entry(const char* name, LoadKind kind) {
  if (std::strlen(name) > LOAD_NAME_MAX) return false;
  load_list.push_back({name, kind});
  return true;
}

// The "+T" flags word: decimal, or hexadecimal after "0x" as the flags are
// listed; false for anything else, a number past 32 bits included.
static bool parse_trace_flags(const char* text, uint32_t* flags) {
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  // strtoull would skip blanks and accept a sign, turning "-1" into a huge value, so the first
  // character must be a digit. A letter in a decimal number passes here but stops strtoull early
  // and fails the end test below.
  if (!std::isxdigit(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, base);
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return false;
  *flags = uint32_t(value);
  return true;
}

// Options take effect as they are met, so an error leaves the effects of earlier ones in place and
// returns before VR_argv and VR_argc are set. A runtime system skips both scans but still gets its
// arguments published.
int parse_plus_options(int argc, char** argv) {
  install_option_services();
  compute_program_path(argv);
  const uint32_t system_type = uint32_t(V9002826);
  pseudo_set(PSEUDO_SYSTEM_TYPE, system_type);
  pseudo_set(PSEUDO_START_MODE, START_NORMAL);
  pseudo_set(PSEUDO_TRACE_FLAGS, trace_flags_cell_address());

  if (system_type != SYSTEM_TYPE_RUNTIME) {
    // A lone "+" before "+z" hands the whole run to the editor.
    for (int i = 1; i < argc; ++i) {
      if (!argv[i]) continue;
      if (std::strcmp(argv[i], "+z") == 0) break;
      if (std::strcmp(argv[i], "+") == 0) {
        // This scan comes before the one that removes options, so the editor launch sees them all
        // still in argv. A result of 0 lets the scan go on.
        int result = launch_editor(argc, argv, i);
        if (result != 0) return result;
      }
    }
    pseudo_set(PSEUDO_EDITOR_INTERFACE, 0);

    for (int i = 1; i < argc; ++i) {
      char* arg = argv[i];
      if (!arg || arg[0] != '+') continue;
      if (arg[1] == '+') {
        // Only the pointer moves, so "++z" stays in argv as the ordinary argument "+z". The loop
        // then steps past it and does not read it as an option.
        argv[i] = arg + 1;
        continue;
      }
      // The slot is emptied before the option is recognised; arg still points at the text for the
      // error messages.
      argv[i] = nullptr;
      const std::string_view option(arg);
      // A null slot counts as no argument, but a next argument that begins with '+' is accepted as
      // one.
      const bool has_next = i + 1 < argc && argv[i + 1];
      auto take_next = [&]() -> char* {
        char* next = argv[i + 1];
        // Advancing i here keeps the loop from examining the consumed argument as an option of its
        // own.
        argv[++i] = nullptr;
        return next;
      };
      if (option == "+l" || option == "+L") {
        if (!has_next) return option_error(MSG_NEEDS_FILE_NAME, arg);
        char* file = take_next();
        char resolved[PATH_BUFFER_BYTES];
        const char* name = file;
        if (option == "+L") {
          find_program(file, resolved, sizeof resolved);
          name = resolved;
        }
        // The entry copies the name, which is needed because resolved goes out of scope with this
        // branch.
        if (!append_load_entry(name, LOAD_FILE)) return option_error(MSG_FILE_NAME_TOO_LONG, arg);
      } else if (option == "+C") {
        if (!has_next) return option_error(MSG_NEEDS_STRING, arg);
        command_text = take_next();
        if (command_text.compare(0, 6, "Emacs:") == 0) pseudo_set(PSEUDO_EDITOR_INTERFACE, 1);
      } else if (option == "+T") {
        if (!has_next) return option_error(MSG_NEEDS_NUMBER, arg);
        uint32_t flags = 0;
        if (!parse_trace_flags(take_next(), &flags)) return option_error(MSG_NEEDS_NUMBER, arg);
        // The flags are kept twice, in the variable and in the arena cell that PSEUDO names, and
        // both must be written together.
        trace_flags = flags;
        word(trace_flags_cell_address()) = trace_flags;
      } else if (option == "+z") {
        // Leaves the option loop. "+z" itself is already removed, and everything after it stays in
        // argv untouched.
        break;
      } else if (option == "+f") {
        // Changes only the normal mode, so "+B" wins over "+f" in either order.
        if (pseudo_get(PSEUDO_START_MODE) == START_NORMAL)
          pseudo_set(PSEUDO_START_MODE, START_NO_PROLOG_INI);
      } else if (option == "+tty") {
        tty_option_flag = 1;
      } else if (option == "+B" && system_type == 0) {
        // For any other system type the condition fails and "+B" ends as an unknown option.
        pseudo_set(PSEUDO_START_MODE, START_BOOT);
      } else if (option == "+p" || option == "+P") {
        const char* alias = has_next ? take_next() : "";
        if (!append_load_entry(alias, option == "+p" ? LOAD_SEARCH_PATH : LOAD_ABSOLUTE_PATH))
          return option_error(MSG_FILE_NAME_TOO_LONG, arg);
      } else {
        return option_error(MSG_UNKNOWN_OPTION, arg);
      }
    }
  }
  VR_argv = argv;
  VR_argc = compact_arguments(argc, argv);
  return 0;
}

// Numbers are shifted by one to skip the program name: n = 0 yields VR_argv[1] and returns 1.
// Passing each result back as the next n walks the arguments until 0 comes back.
int cmdline_argument(int n, const char** arg) {
  if (n + 1 > 0 && n + 1 < VR_argc && VR_argv && VR_argv[n + 1]) {
    *arg = VR_argv[n + 1];
    return n + 1;
  }
  *arg = "";
  return 0;
}

AtomWord prolog_command(AtomWord* empty, AtomWord* command) {
  *empty = atom_from_cstring("");
  *command = atom_from_cstring(command_text.c_str());
  return *command;
}

// The name handed out points into current_load_name, so the next call changes it and a caller that
// needs it longer must copy it.
int file_to_restore(const char** name) {
  if (load_list.empty()) {
    current_load_name.clear();
    *name = current_load_name.c_str();
    return LOAD_END;
  }
  current_load_name = load_list.front().name;
  // Name and kind are read before pop_front, which destroys the entry.
  const LoadKind kind = load_list.front().kind;
  load_list.pop_front();
  *name = current_load_name.c_str();
  return kind;
}

void reset_options_for_tests() {
  load_list.clear();
  current_load_name.clear();
  program_path_text[0] = '\0';
  program_path_known = false;
  command_text.clear();
  tty_option_flag = 0;
}

}  // namespace vr

extern "C" {
int V9002264(int n, const char** arg) { return vr::cmdline_argument(n, arg); }
uint32_t V9002778(uint32_t* empty, uint32_t* command) { return vr::prolog_command(empty, command); }
int V9002675(const char** name) { return vr::file_to_restore(name); }
}
