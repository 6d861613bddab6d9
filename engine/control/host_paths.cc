// Path services (see host_paths.h).
#include "control/host_paths.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "control/host_services.h"
#include "control/installation_paths.h"
#include "memory/atoms.h"

namespace vr {
namespace {

// Rewrites and completes path names as text: separators, 8.3 short forms, the home directory,
// absolute paths and the directories to search for libraries. Results go through copy_if_fits,
// which gives an empty string rather than a cut path when the buffer is too small. expand_path
// picks a starting prefix from the path's first characters and lets append_components resolve the
// rest; the file system is not asked whether the result exists. dos_path and
// library_search_directory answer in static buffers, so a caller must use or copy the text before
// the next call of the same function.
constexpr unsigned long SHORT_NAME_COMPONENT = 12;  // an 8.3 volume's longest component
// Anything other than SHORT_NAME_COMPONENT makes dos_path leave the names as they are.
constexpr unsigned long LONG_NAME_COMPONENT = 255;

char dos_path_buffer[PATH_BUFFER_BYTES];
char search_directory_buffer[PATH_BUFFER_BYTES];

bool is_separator(char c) { return c == '/'; }

// One byte is needed for the terminator: a buffer of 12 takes at most 11 characters.
bool copy_if_fits(std::string_view text, char* out, size_t out_size) {
  if (!out || out_size == 0) return false;
  if (text.size() >= out_size) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return true;
}

// The longest file-name component of the volume that holds the path: asked
// of the path, else of the nearest directory above it that exists; when no
// answer comes, long names are assumed.
unsigned long longest_component(const char* path) {
  std::string probe = path && *path ? path : ".";
  // For "/a/b/c" the probes are "/a/b/c", "/a/b", "/a" and "/"; a relative "x/y" ends at ".". Each
  // round shortens the text or reaches one of these two ends, so the loop stops.
  for (;;) {
    struct statvfs vfs;
    if (statvfs(probe.c_str(), &vfs) == 0) return vfs.f_namemax;
    size_t slash = probe.find_last_of('/');
    if (slash == std::string::npos)
      probe = ".";
    else if (slash == 0)
      probe = "/";
    else
      probe.resize(slash);
    if (probe == "." || probe == "/") {
      if (statvfs(probe.c_str(), &vfs) == 0) return vfs.f_namemax;
      return LONG_NAME_COMPONENT;
    }
  }
}

// Appends a path's components to `out` (which ends with '/' and whose first
// `root` characters are never removed): "." dropped, ".." removing the last
// component, runs of separators as one.
void append_components(std::string& out, size_t root, std::string_view rest) {
  size_t i = 0;
  while (i < rest.size()) {
    if (is_separator(rest[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < rest.size() && !is_separator(rest[j])) ++j;
    std::string_view component = rest.substr(i, j - i);
    if (component == "..") {
      // With `out` "/a/b/" and root 1, the search starts at the "b", finds the "/" at index 2 and
      // leaves "/a/". At the root itself ".." has no effect, so a path cannot climb above it.
      if (out.size() > root) {
        // out ends with '/': drop it, then back to the '/' before the last component.
        size_t cut = out.find_last_of('/', out.size() - 2);
        out.resize(cut == std::string::npos || cut + 1 < root ? root : cut + 1);
      }
    } else if (component != ".") {
      out.append(component);
      out.push_back('/');
    }
    i = j;
  }
}

}  // namespace

void unix_path(char* path) {
  if (!path) return;
  for (char* c = path; *c; ++c)
    if (*c == '\\') *c = '/';
}

// `path` must not be null; dos_path replaces a null before calling. Separators are copied one by
// one, so runs of them survive here, unlike in expand_path.
bool short_path_form(const char* path, char* out, size_t out_size) {
  std::string r;
  size_t i = 0;
  const size_t n = std::strlen(path);
  if (n >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    r.append(path, 2);
    i = 2;
  } else if (n >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    // "//server/share" is copied as it is.
    for (int part = 0; part < 2; ++part) {
      while (i < n && is_separator(path[i])) r.push_back(path[i++]);
      while (i < n && !is_separator(path[i])) r.push_back(path[i++]);
    }
  }
  while (i < n) {
    if (is_separator(path[i])) {
      r.push_back('/');
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && !is_separator(path[j])) ++j;
    std::string_view component(path + i, j - i);
    if (component == "." || component == "..") {
      r.append(component);
    } else {
      // The first dot divides the name: up to 8 characters before it, then the dot and up to 3
      // more. "longfilename.html" becomes "longfile.htm", and "a.tar.gz" becomes "a.tar".
      size_t dot = component.find('.');
      r.append(component.substr(0, dot).substr(0, 8));
      if (dot != std::string_view::npos) r.append(component.substr(dot).substr(0, 4));
    }
    i = j;
  }
  return copy_if_fits(r, out, out_size);
}

const char* dos_path(const char* path) {
  if (!path) path = "";
  if (longest_component(path) == SHORT_NAME_COMPONENT) {
    short_path_form(path, dos_path_buffer, sizeof dos_path_buffer);
  } else {
    copy_if_fits(path, dos_path_buffer, sizeof dos_path_buffer);
  }
  return dos_path_buffer;
}

// HOME wins even when it does not fit, in which case the call fails instead of trying the next
// source. HOMEDRIVE and HOMEPATH count only together, with a drive of exactly two characters such
// as "C:"; otherwise the home is "/".
bool home_directory(char* out, size_t out_size) {
  if (const char* home = get_env("HOME")) return copy_if_fits(home, out, out_size);
  std::string drive;
  if (const char* d = get_env("HOMEDRIVE")) drive = d;
  const char* home_path = get_env("HOMEPATH");
  if (drive.size() == 2 && home_path) return copy_if_fits(drive + home_path, out, out_size);
  return copy_if_fits("/", out, out_size);
}

// Only a buffer holding exactly "~" is replaced, and it must have room for HOME_BUFFER_BYTES. The
// checks come before the copy, so on a null result the text is unchanged.
char* home_directory_in_place(char* buffer) {
  if (!buffer || std::strcmp(buffer, "~") != 0) return nullptr;
  char home[PATH_BUFFER_BYTES];
  if (!home_directory(home, sizeof home) || std::strlen(home) >= HOME_BUFFER_BYTES) return nullptr;
  std::strcpy(buffer, home);
  return buffer;
}

bool expand_path(const char* path, char* out, size_t out_size) {
  if (out && out_size) out[0] = '\0';
  if (!path || !out || out_size == 0) return false;
  std::string_view rest(path);
  std::string result;
  size_t root = 1;
  if (rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1])) {
    // "//server/": the server belongs to the root, the share is the first component.
    size_t i = 0;
    while (i < rest.size() && is_separator(rest[i])) ++i;
    size_t j = i;
    while (j < rest.size() && !is_separator(rest[j])) ++j;
    result = "//";
    result.append(rest.substr(i, j - i));
    result.push_back('/');
    // "//srv/share/../x" gives the root "//srv/", so the ".." removes the share but not the
    // server, and the result is "//srv/x".
    root = result.size();
    rest.remove_prefix(j);
  } else if (!rest.empty() && is_separator(rest[0])) {
    result = "/";
  } else {
    char prefix[PATH_BUFFER_BYTES];
    if (!rest.empty() && rest[0] == '~') {
      size_t end = 0;
      while (end < rest.size() && !is_separator(rest[end])) ++end;
      if (end != 1) return false;  // "~name": no named users
      if (!home_directory(prefix, sizeof prefix)) return false;
      rest.remove_prefix(end);
    } else if (!getcwd(prefix, sizeof prefix)) {
      return false;
    }
    result = prefix;
    // A prefix may already end with "/", as the directory "/" does; removing it first keeps the
    // separator single.
    if (!result.empty() && result.back() == '/') result.pop_back();
    result.push_back('/');
    // Only the leading "/" is protected, so ".." can climb out of the home or current directory:
    // "~/../x" with the home "/home/u" gives "/home/x".
    root = result[0] == '/' ? 1 : 0;
  }
  append_components(result, root, rest);
  // The text ends with '/': it goes, unless the text is the root "/" itself.
  if (result.size() > 1) result.pop_back();
  return copy_if_fits(result, out, out_size);
}

AtomWord absolute_path_atom(const char* path) {
  char out[PATH_BUFFER_BYTES];
  // The result can go unchecked because a failed expansion leaves `out` empty, which yields the
  // atom of the empty string.
  expand_path(path, out, sizeof out);
  return atom_from_cstring(out);
}

// Numbers 0 to 3 stand for fixed places, and 4 upwards for the elements of the colon-separated
// list in `variable`. A result of 0 means there is no directory for that number, which for 0
// itself can happen although later numbers have one.
int library_search_directory(int n, const char* variable, const char** out) {
  *out = nullptr;
  std::string directory;
  if (n == 0) {
    directory = executable_directory();
    if (directory.empty()) return 0;
  } else if (n == 1) {
    *out = ".";
    return 1;
  } else if (n == 2) {
    directory = "/lib";
  } else if (n == 3) {
    directory = "/usr/lib";
  } else if (n >= 4) {
    const char* value = variable ? std::getenv(variable) : nullptr;
    if (!value || !*value) return 0;
    std::string_view list(value);
    // With the list "/a:/b", n = 5 skips one colon and gives "/b", while n = 6 finds no further
    // colon and returns 0. An empty element, as in "/a::/b", is returned as an empty directory
    // with result 1.
    int element = n - 4;
    size_t start = 0;
    for (; element > 0; --element) {
      size_t colon = list.find(':', start);
      if (colon == std::string_view::npos) return 0;
      start = colon + 1;
    }
    size_t end = list.find(':', start);
    directory = list.substr(start, end == std::string_view::npos ? end : end - start);
  } else {
    return 0;
  }
  if (!copy_if_fits(directory, search_directory_buffer, sizeof search_directory_buffer)) return 0;
  unix_path(search_directory_buffer);
  *out = search_directory_buffer;
  return 1;
}

}  // namespace vr

extern "C" {
void VR_unix_path(char* path) { vr::unix_path(path); }
const char* VR_dos_path(const char* path) { return vr::dos_path(path); }
char* V9002492(char* buffer) { return vr::home_directory_in_place(buffer); }
uint32_t V9002180(const char* path) { return vr::absolute_path_atom(path); }
int V9002477(int n, const char* variable, const char** out) {
  return vr::library_search_directory(n, variable, out);
}
}
