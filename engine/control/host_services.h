// Host services for built-ins: the environment, files and directories,
// commands, and the three statistics timers.
//
// Each service is a thin layer over the C library with the result convention
// the Prolog side expects: file services return 0 or -1 and leave errno for
// the Prolog side, which turns it into an error term. Commands are started
// from argument vectors; only the user's own shell command (system/2,
// shell/2) goes through the shell, because running it is the job.
//
// Engine thread only: the environment buffer and the timer memories are
// process-wide and unsynchronised.
#pragma once

#include <cstdint>

#include "vr/arena.h"
#include "vr/term.h"

namespace vr {

// The value of an environment variable in a static buffer that the next call
// overwrites, or null when the variable is unset or empty. A value longer
// than the buffer is cut at its end (the buffer is never overrun).
constexpr uint32_t ENV_BUFFER_BYTES = 512;
const char* get_env(const char* name);

// File and directory services: 0, or -1 with errno.
int change_directory(const char* directory);
int rename_file(const char* old_name, const char* new_name);
int delete_file(const char* name);

// Runs the user's command through the shell (/bin/sh -c) and waits for it:
// the command's exit code, 128 + the signal number when a signal ended it,
// -1 when no shell could be started.
int run_shell_command(const char* command);
// shell/2: as run_shell_command, but the empty command runs the user's
// interactive shell (SHELL, else /bin/sh).
int run_user_shell(const char* command);

// Runs a program file: its permission becomes owner read, write and execute
// (0700), then it runs with no arguments (a file without a "#!" line runs
// as a shell script). -1 when the permission cannot be set or nothing could
// be started; otherwise its status as run_shell_command gives it.
int run_program_file(const char* name);

// The value of a variable as an atom; the empty atom when unset or empty.
AtomWord getenv_atom(AtomWord variable);

// The file-type bits of a file's mode (S_IFDIR, S_IFREG, ...), 0 when the
// file does not exist.
uint32_t file_type(const char* name);

// Modification time in seconds since 1970, or minus errno.
int32_t file_timestamp(const char* name);

// The process's user and system CPU time in milliseconds (and two further
// words, zeroed). Returns 0.
struct ProcessTimes {
  int32_t user_ms;
  int32_t system_ms;
  int32_t reserved[2];
};
int read_process_times(ProcessTimes* times);

// The three timers: the total and its increase since the previous call of
// the same timer.
void runtime_statistic(int32_t* total, int32_t* delta);
void system_time_statistic(int32_t* total, int32_t* delta);
void real_time_statistic(int32_t* total, int32_t* delta);

// 1 when 4 bytes at the arena address can be written, else 0. The probe
// reads the bytes and writes the same bytes back through the kernel, so it
// never faults and changes nothing.
int is_writable_ptr(Addr address);

}  // namespace vr

extern "C" {
int V9003049(const char* directory);                       // change_directory
int V9003051(const char* old_name, const char* new_name);  // rename_file
int V9003053(const char* name);                            // delete_file
int V9003052(const char* command);                         // run_shell_command (system/2)
int V9002940(const char* command);                         // run_user_shell (shell/2)
uint32_t V9003050(uint32_t variable);                      // getenv_atom
int32_t V9002403(const char* name);                        // file_timestamp
int V9002387(const char* name);                            // run_program_file
void V9003019(int32_t* total, int32_t* delta);             // runtime_statistic
void V9003007(int32_t* total, int32_t* delta);             // system_time_statistic
void V9002827(int32_t* total, int32_t* delta);             // real_time_statistic
}
