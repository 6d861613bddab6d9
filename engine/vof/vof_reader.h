// The engine's VOF routines below the level of loading: its report of the
// status cell under the program name "LoadVof", the classification of a file
// by its first bytes, and the clause-position record of the loader. The
// header reader, the status table, the byte-order conversion, the section
// readers and the file-specification parser are the tool library's
// (toollib/), the same routines the tools use.
#pragma once

#include <cstdint>

namespace vr {

// The name the engine's VOF reports are printed under.
constexpr const char* VOF_ENGINE_PROGRAM_NAME = "LoadVof";

// Prints the status cell's message under "LoadVof" (standard output is
// flushed first; the message goes to standard error).
void engine_vof_report(const char* argument);

// Classes of a file (`p_is_vof_file`).
enum FileClass : int32_t {
  FILE_CLASS_UNREADABLE = -1,
  FILE_CLASS_TEXT = 0,
  FILE_CLASS_VOF = 1,
  FILE_CLASS_SAVED_STATE = 2,
  FILE_CLASS_SPECIAL = 4,  // not a regular file, and not a terminal
  FILE_CLASS_BINARY = 5,
  FILE_CLASS_DIRECTORY = 6,
};
// A VOF file of another version or format marker gives this plus the file's
// marker times 65536 plus its version: the expected version and marker and
// the ones found, in one number.
constexpr int32_t FILE_CLASS_OTHER_VERSION = 0x47000100;

// Classifies a file by its first bytes.
int32_t is_vof_file(const char* path);

// The five position numbers of the clause the loader has just read.
void stash_clause_pos(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
void access_clause_pos(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t* e);

}  // namespace vr

extern "C" {
int32_t V9002699(const char* path);
void V9002975(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
void V9002181(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t* e);
}
