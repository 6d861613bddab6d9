// The numbered exports that open streams and test files: default
// parameters, opening with parameters, the null stream, and file access.
//
// Only character devices are opened to learn whether a path is a terminal
// (without waiting and without taking it as the controlling terminal), so
// asking about a FIFO never blocks.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/io_builtins.h"
#include "io/stream_layer.h"
#include "io/stream_table.h"
#include "vr/libvr_streams.h"

namespace vr {

namespace {

// The parameter record that V9002732 fills and V9002705 takes back.
Stream parameter_record{};

// Result code of a failed open by the error number the library left.
int open_failure_result(int32_t error) {
  if (error >= 1000 && error <= 1044) return IO_WRONG_KIND;
  switch (error) {
    case 0: case EPERM: case EACCES: case EEXIST: case ENOTDIR: case EISDIR: case ENOTTY: case EROFS:
      return IO_WRONG_KIND;
    case ENOENT: case ENXIO: case EBADF: return IO_NO_STREAM;
    case ENOMEM: case ENFILE: case EMFILE: case ENOSPC: return IO_NO_RESOURCE;
    case EINVAL: case 38: return IO_BAD_ARGUMENT;
    default: return IO_SYSTEM_ERROR;
  }
}

int access_result(int error) {
  switch (error) {
    case 0: return IO_OK;
    case ENOENT: return IO_NO_STREAM;
    case EACCES: case ENOTDIR: case EISDIR: return IO_WRONG_KIND;
    case 38: return IO_BAD_ARGUMENT;
    default: return IO_SYSTEM_ERROR;
  }
}

// Access flags of the file access test.
enum AccessFlag : int {
  ACCESS_EXECUTE = 1,
  ACCESS_WRITE = 2,
  ACCESS_READ = 4,
  ACCESS_CREATE = 8,
  ACCESS_DIRECTORY = 0x10,
};

// The error number of the file access test (0 when access is allowed).
int access_error(const char* path, int flags) {
  struct stat st;
  std::string target = path;
  if (::stat(path, &st) != 0) {
    const int error = errno;
    if (!(flags & ACCESS_CREATE) || error != ENOENT) return error;
    // The file may be created: the directory that would hold it must exist
    // and be writable.
    for (char& c : target)
      if (c == '\\') c = '/';
    const size_t slash = target.rfind('/');
    target = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    if (::stat(target.c_str(), &st) != 0) return errno;
    flags = ACCESS_WRITE;
  } else {
    const bool directory = S_ISDIR(st.st_mode);
    if (directory && !(flags & ACCESS_DIRECTORY)) return EISDIR;
    if (!directory && (flags & ACCESS_DIRECTORY)) return ENOTDIR;
    if (flags & ACCESS_CREATE) flags = (flags & ~ACCESS_CREATE) | ACCESS_WRITE;
  }
  // The permission bits asked for, as they apply to this process.
  const int mode = flags & (ACCESS_READ | ACCESS_WRITE | ACCESS_EXECUTE);
  if (mode != 0 && ::access(target.c_str(), mode) != 0) return EACCES;
  return 0;
}

int null_write(Stream* s, unsigned char** buffer, int32_t* bytes) {
  *buffer = reinterpret_cast<unsigned char*>(s + 1);
  *bytes = 256;
  return 0;
}

int null_close(Stream* s) {
  std::free(s);
  return 0;
}

}  // namespace

int file_is_executable(const char* path) {
  struct stat st;
  if (!path || ::stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  return ::access(path, X_OK) == 0 ? 1 : 0;
}

}  // namespace vr

using namespace vr;

extern "C" {

int V9002732(const char* path, int open_mode, int32_t* format, int32_t* buffer_size, int32_t* eol_char,
             int32_t* eof_code, int32_t* eof_action, int32_t* overflow, int32_t* seek_type, int32_t* flush_type,
             int32_t* trim, int32_t* record) {
  const int hint = VU_is_terminal_path(path) ? HINT_TERMINAL : HINT_NONE;
  parameter_record = Stream{};
  VU_stream_param(path ? path : "", open_mode, hint, &parameter_record);
  *format = parameter_record.format;
  *buffer_size = parameter_record.buffer_size;
  *eol_char = parameter_record.eol_char;
  *eof_code = parameter_record.eof_code;
  *eof_action = parameter_record.eof_action;
  *overflow = parameter_record.overflow;
  *seek_type = parameter_record.seek_type;
  *flush_type = parameter_record.flush_type;
  *trim = parameter_record.trim;
  *record = PARAMETER_RECORD_HANDLE;
  return 0;
}

int V9002736(const char* path, int flags, int32_t* error) {
  const int e = path && *path ? access_error(path, flags) : ENOENT;
  *error = e;
  return access_result(e);
}

int V9002705(const char* path, int mode, int format, int buffer_size, int eol_char, int eof_code, int eof_action,
             int overflow, int seek_type, int flush_type, int trim, const char* options, int32_t record,
             int32_t* error) {
  *error = 0;
  if (record != PARAMETER_RECORD_HANDLE || !path) {
    *error = EINVAL;
    return IO_BAD_ARGUMENT;
  }
  // A reference on the path's atom keeps the text while the stream is open.
  uint32_t atom = 0;
  if (stream_services.atom_from_string) {
    atom = stream_services.atom_from_string(path);
    if (atom && stream_services.register_atom) stream_services.register_atom(atom);
  }
  Stream& p = parameter_record;
  p.mode = static_cast<uint8_t>(mode);
  p.format = static_cast<uint8_t>(format);
  p.buffer_size = buffer_size;
  p.eol_char = eol_char;
  p.eof_code = eof_code;
  p.eof_action = static_cast<uint8_t>(eof_action);
  p.overflow = static_cast<uint8_t>(overflow);
  p.seek_type = static_cast<uint8_t>(seek_type);
  p.flush_type = static_cast<uint8_t>(flush_type);
  p.trim = static_cast<uint8_t>(trim);
  p.file_name = path;
  Stream* s = VU_open(&p, options ? options : "", error);
  if (s) {
    s->path_atom = atom;
    const int32_t id = register_stream(s);
    if (id != -2) {
      if (s->format == FORMAT_TTY) add_tty(s, s->file_name);
      *error = id;
      return IO_OK;
    }
    *error = VR_errno;
    s->path_atom = 0;
    s->close(s);
    if (atom && stream_services.unregister_atom) stream_services.unregister_atom(atom);
    return IO_WRONG_KIND;
  }
  if (atom && stream_services.unregister_atom) stream_services.unregister_atom(atom);
  return open_failure_result(*error);
}

int V9002706(int32_t* id) {
  constexpr int32_t NULL_BUFFER = 256;
  auto* s = static_cast<Stream*>(std::calloc(1, sizeof(Stream) + NULL_BUFFER));
  if (!s) {
    *id = ERR_NO_MEMORY;
    return IO_NO_RESOURCE;
  }
  VU_stream_param("", OPEN_WRITE, HINT_NULL_STREAM, s);
  s->file_name = "";
  s->prompt = "";
  s->buffer_size = NULL_BUFFER;
  s->eol_char = '\n';
  s->trim = 0;
  s->seek_type = 0;
  s->write = null_write;
  s->flush = null_write;
  s->close = null_close;
  VR_prepare_stream(s, reinterpret_cast<unsigned char*>(s + 1));
  const int32_t registered = register_stream(s);
  if (registered == -2) {
    *id = VR_errno;
    std::free(s);
    return IO_WRONG_KIND;
  }
  *id = registered;
  return IO_OK;
}

int V9002401(const char* path) { return path && ::access(path, F_OK) == 0 ? 1 : 0; }

int V9002646(const char* path) { return path && ::access(path, R_OK) == 0 ? 1 : -1; }

}  // extern "C"
