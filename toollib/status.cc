// The error cell, the status texts and the report formats (see status.h).
#include "toollib/status.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace vr {

namespace {

// One row per VofStatus code; null where the code has no text.
constexpr const char* kStatusTexts[VOF_STATUS_COUNT] = {
    "Normal successful completion",
    "Execution aborted",
    "Alignment error",
    "Bad VOF file",
    "Bad magic number; not a VOF file",
    "File conversion needed",
    "File being converted",
    "File deleted",
    "Premature end of file",
    "Extraneous argument ignored",
    "Has clauses; (re)declaration ignored",
    "Illegal file specification",
    "Option used in wrong context",
    "Redeclaration ignored",
    "Redefinition ignored",
    "File multiply loaded",
    "Argument missing",
    "File not found",
    "Unable to allocate more memory",
    "Can not add new clauses without multifile declaration",
    nullptr,  // 20: reserved
    nullptr,  // 21: reserved
    "Not used",
    "Can not add static clauses to dynamic multifile procedure",
    "Can not add dynamic clauses to static multifile procedure",
    "Record format error",
    "Can not reload clauses from same file for multifile procedure",
    "Termination signal received",
    nullptr,  // 28: silent
    "Undefined",
    "UNIX system call error",
    "Unknown option",
    nullptr,  // 32: usage line
    "Wrong VOF version",
    "VMS system call error",
    nullptr,  // 35: free-form message
    "Module multiply loaded",
    "Unknown byte swapping",
    "Multiple -o flags",
    "Mismatched parentheses in file specification",
    "Syntax error in file specification",
    "Undefined file_search_path",
    "Can not use -D and -E flags simultaneously",
};

// Indexed directly by path code, so the order must match the PATH_ constants; path_code_alias
// checks the range before it looks here.
constexpr const char* kPathAliases[] = {nullptr, "vantrel", "library", "system", "language"};

}  // namespace

// Null means either a code outside the table or a row without text, so a caller needs a fallback,
// as in the default case of format_report.
const char* vof_status_text(int status) {
  if (status < 0 || status >= VOF_STATUS_COUNT) return nullptr;
  return kStatusTexts[status];
}

const char* path_code_alias(int code) {
  if (code < PATH_VANTREL || code > PATH_LANGUAGE) return nullptr;
  return kPathAliases[code];
}

namespace tool {

namespace {

// Written by signal handlers' callers only through whole-word stores.
volatile int32_t the_error_cell = 0;
// The pointer is volatile, not the text. set_program_name stores the caller's pointer without
// copying, so the name must live as long as reports can be made.
const char* volatile the_program_name = "?";

// Appends text to a bounded buffer; keeps the NUL.
struct Out {
  char* buf;
  size_t size;
  size_t len = 0;
  void put(const char* s) {
    // An argument may be null, and a report still has to come out.
    if (!s) s = "(null)";
    while (*s && len + 1 < size) buf[len++] = *s++;
    // With size 8 at most seven characters are kept, and the NUL is at index 7 or before.
    if (size) buf[len] = '\0';
  }
};

}  // namespace

int32_t error_cell() { return the_error_cell; }
// Returns its argument so that a failing routine can fill the cell and return the status in one
// statement, as create_output does.
int32_t set_error(int32_t status) {
  the_error_cell = status;
  return status;
}

const char* program_name() { return the_program_name; }
void set_program_name(const char* name) { the_program_name = name ? name : "?"; }

// Works only in the caller's buffer, which lets the signal path share it with vof_report_as. The
// result counts the characters kept after any cut, without the NUL; 0 means there is nothing to
// print.
size_t format_report(char* buf, size_t size, const char* name, int32_t status, const char* argument,
                     int system_errno) {
  Out out{buf, size};
  if (size) buf[0] = '\0';
  switch (status) {
    case VOF_OK:
    case VOF_SILENT:
      break;
    case VOF_FILE_NOT_FOUND:
      out.put(name), out.put(": "), out.put(vof_status_text(status)), out.put(": ");
      break;
    case VOF_SYSTEM_CALL:
      // strerror is not async-signal-safe in general; glibc's strerrordesc_np
      // reads a constant table and is.
      out.put(name), out.put(": "), out.put(argument), out.put(": ");
      // The description is null for a number the library does not know, hence the fallback. With
      // ENOENT the line reads "vrld: a.o: No such file or directory".
      out.put(strerrordesc_np(system_errno) ? strerrordesc_np(system_errno) : "Unknown error");
      out.put("\n");
      break;
    case VOF_USAGE:
      out.put("usage: "), out.put(name), out.put(" "), out.put(argument), out.put("\n");
      break;
    case VOF_MESSAGE:
      out.put(name), out.put(": "), out.put(argument), out.put("\n");
      break;
    default: {
      // Reserved and out-of-range codes have no text and print as "Undefined". Code 27 with
      // argument "15" gives "vrld: Termination signal received: 15".
      const char* text = vof_status_text(status);
      out.put(name), out.put(": "), out.put(text ? text : "Undefined"), out.put(": ");
      out.put(argument), out.put("\n");
      break;
    }
  }
  return out.len;
}

void vof_report_as(const char* name, const char* argument) {
  int saved_errno = errno;  // flushing may change it; code 30 reports the caller's error
  // Output already printed must leave first, or the report could appear ahead of it when both
  // streams go to one place.
  std::fflush(stdout);
  char line[8192];
  size_t n = format_report(line, sizeof line, name, the_error_cell, argument, saved_errno);
  if (n) {
    std::fwrite(line, 1, n, stderr);
    std::fflush(stderr);
  }
  // Writing the report may have changed errno as well; the caller gets back the value it had
  // before.
  errno = saved_errno;
}

void vof_report(const char* argument) { vof_report_as(the_program_name, argument); }

}  // namespace tool
}  // namespace vr
