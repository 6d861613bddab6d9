// Banner, path joining and temporary names (see paths.h).
#include "toollib/paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "toollib/alloc.h"
#include "toollib/runtime.h"
#include "toollib/status.h"
#include "vr/vof.h"

namespace vr::tool {

namespace {

// Prints the tools' banner, joins paths as plain text and reserves temporary names. join_path
// builds its result in one static buffer through join_append, so a caller that keeps the text must
// copy it before the next join. The two make_temp functions do that, then let the system replace
// the X's in their own copy, and end the tool through fatal_error when it cannot.
constexpr const char* kRelease = "3.4";
constexpr size_t kJoinBytes = 4096;
char join_buffer[kJoinBytes];

// Appends text to the join buffer, cutting what does not fit.
void join_append(size_t& len, const char* text, size_t n) {
  // One byte stays free for the NUL: at len 4090 a text of 10 is cut to 5, which puts the NUL at
  // index 4095.
  if (len + n >= kJoinBytes) n = kJoinBytes - 1 - len;
  std::memcpy(join_buffer + len, text, n);
  len += n;
  join_buffer[len] = '\0';
}

}  // namespace

void print_banner(const char* title) {
  std::printf("\nVantrel %s, Release %s\n", title, kRelease);
  std::printf("Copyright (C) the Vantrel developers. All rights reserved.\n");
  std::printf("\n");
}

const char* join_path(const char* directory, const char* relative) {
  size_t len = 0;
  join_buffer[0] = '\0';
  if (directory) join_append(len, directory, std::strlen(directory));
  if (len > 0 && join_buffer[len - 1] != '/') join_append(len, "/", 1);
  if (!relative || !*relative) {
    if (len > 0) join_buffer[--len] = '\0';
    return join_buffer;
  }
  // The buffer's root: a leading "/" is never stepped over by "..".
  const size_t root = (len > 0 && join_buffer[0] == '/') ? 1 : 0;
  const char* p = relative;
  while (*p) {
    while (*p == '/') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != '/') ++p;
    size_t n = static_cast<size_t>(p - start);
    if (n >= 2 && start[0] == '.' && start[1] == '.') {
      // Step back to just after the "/" before the last component.
      if (len > root) {
        // With "/a/b/" in the buffer, cut goes from 4 to 3, where the byte before it is a "/", and
        // "/a/" remains.
        size_t cut = len - 1;  // the buffer ends in "/"
        while (cut > root && join_buffer[cut - 1] != '/') --cut;
        len = cut;
        join_buffer[len] = '\0';
      }
    } else if (start[0] == '.') {
      // "." and hidden names are dropped.
    } else {
      join_append(len, start, n);
      join_append(len, "/", 1);
    }
  }
  if (len > 1 && join_buffer[len - 1] == '/') join_buffer[--len] = '\0';
  return join_buffer;
}

char* make_temp_name(const char* extension) {
  const char* dir = std::getenv("TMPDIR");
  if (!dir || !*dir || ::access(dir, R_OK | W_OK) != 0) dir = "/tmp";
  const char* joined = join_path(dir, "vrXXXXXX");
  bool has_extension = extension && *extension;
  char* name = has_extension ? concat_strings(joined, ".") : estrdup(joined);
  if (has_extension) {
    char* with = concat_strings(name, extension);
    std::free(name);
    name = with;
  }
  // mkstemps must be told how many characters follow the X's: extension "c" gives 2, for ".c".
  int suffix = has_extension ? static_cast<int>(std::strlen(extension) + 1) : 0;
  int fd = ::mkstemps(name, suffix);
  if (fd < 0) {
    // set_error leaves errno alone, so the report made by fatal_error still describes the failed
    // mkstemps.
    set_error(VOF_SYSTEM_CALL);
    fatal_error(name);
  }
  ::close(fd);
  return name;
}

char* make_temp_directory() {
  const char* dir = std::getenv("TMPDIR");
  if (!dir || !*dir || ::access(dir, R_OK | W_OK) != 0) dir = "/tmp";
  char* name = estrdup(join_path(dir, "vrXXXXXX"));
  if (!::mkdtemp(name)) {
    set_error(VOF_SYSTEM_CALL);
    fatal_error(name);
  }
  return name;
}

}  // namespace vr::tool
