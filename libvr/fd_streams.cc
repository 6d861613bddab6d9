// Low-level streams on POSIX descriptors: default parameters, opening, and
// the read, write, flush, seek and close callbacks.
//
// An input stream delivers one record per read callback: the bytes up to
// and including the next line feed (the engine strips the terminator by the
// stream's format). A line longer than the buffer, or the last bytes of a
// file without a line feed, come as part of a record. A binary stream (no
// end-of-line character) delivers whatever is read, always as part of a
// record. A read callback never reports a part of 0 bytes: with nothing
// read it reports end of file or an error.
#include "fd_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vr/libvr_streams.h"

namespace vr::libvr {

namespace {

constexpr int32_t FILE_BUFFER_SIZE = 4096;
constexpr int32_t TERMINAL_BUFFER_SIZE = 1024;
// Room for a record terminator even in the smallest buffer a caller asks for.
constexpr int32_t MIN_BUFFER_SIZE = 16;

FdStream* fd_stream(Stream* s) { return reinterpret_cast<FdStream*>(s); }

void (*interrupt_hook)(void) = nullptr;
int (*interrupt_wake_fd)(void) = nullptr;

// A read or write came back interrupted: let the engine reach its safe
// point, then try again.
void interrupted() {
  if (interrupt_hook) interrupt_hook();
}

// Before a read that may block (a terminal, a pipe): waits until the
// descriptor has input, delivering the interrupts recorded meanwhile. A
// signal that arrives after the engine's last safe point but before the
// read starts interrupts no system call; without this wait it would stay
// recorded until the next input came. The engine's wake descriptor is
// readable while a signal is recorded and not yet delivered.
void wait_for_input(int fd) {
  const int wake = interrupt_wake_fd ? interrupt_wake_fd() : -1;
  if (wake < 0) return;
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno != EINTR) return;  // the read itself reports the trouble
      interrupted();
      continue;
    }
    if (fds[0].revents != 0 || !(fds[1].revents & POLLIN)) return;
    interrupted();
    // Delivery can be held (a critical region, another thread): the signal
    // then waits, and the read goes ahead as it would have.
    pollfd again = {wake, POLLIN, 0};
    if (::poll(&again, 1, 0) != 0) return;
  }
}

// read() that retries when a signal interrupts it; a descriptor that may
// block is waited on first (wait_for_input).
ssize_t read_some(int fd, void* to, size_t n, bool may_block) {
  for (;;) {
    if (may_block) wait_for_input(fd);
    ssize_t got = ::read(fd, to, n);
    if (got >= 0 || errno != EINTR) return got;
    interrupted();
  }
}

// Writes all n bytes; false with errno set on failure.
bool write_all(int fd, const unsigned char* from, size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd, from, n);
    if (put < 0) {
      if (errno != EINTR) return false;
      interrupted();
      continue;
    }
    from += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

int fd_read(Stream* s, unsigned char** buffer, int32_t* count) {
  FdStream* f = fd_stream(s);
  unsigned char* base = reinterpret_cast<unsigned char*>(f + 1);
  const int32_t size = f->stream.buffer_size;
  const bool text = s->eol_char >= 0;
  bool at_end = false;      // the descriptor reported end of file
  bool deliver_part = false;  // a terminal read ended without a line feed
  for (;;) {
    if (text) {
      auto* nl = static_cast<unsigned char*>(
          std::memchr(base + f->look_start, '\n', static_cast<size_t>(f->look_end - f->look_start)));
      if (nl) {
        int32_t n = static_cast<int32_t>(nl - (base + f->look_start)) + 1;
        *buffer = base + f->look_start;
        *count = n;
        s->file_position = static_cast<int32_t>(f->look_offset);
        f->look_start += n;
        f->look_offset += n;
        return 0;
      }
    }
    int32_t held = f->look_end - f->look_start;
    // Part of a record: the window is full, the file ended, the stream is
    // binary, or a terminal read ended without a line feed.
    if (held > 0 && (held == size || at_end || deliver_part || !text)) {
      *buffer = base + f->look_start;
      *count = held;
      s->file_position = static_cast<int32_t>(f->look_offset);
      f->look_start = f->look_end = 0;
      f->look_offset += held;
      return 1;
    }
    if (at_end) {
      s->file_position = static_cast<int32_t>(f->look_offset);
      return -1;
    }
    if (f->look_start > 0) {
      std::memmove(base, base + f->look_start, static_cast<size_t>(held));
      f->look_start = 0;
      f->look_end = held;
    }
    ssize_t got = read_some(f->fd, base + f->look_end, static_cast<size_t>(size - f->look_end), f->may_block);
    if (got < 0) {
      s->last_error = errno;
      return -2;
    }
    if (got == 0) {
      at_end = true;
      continue;
    }
    f->look_end += static_cast<int32_t>(got);
    // A terminal hands over a line at a time; bytes without a line feed
    // mean the user ended the input with the end-of-file key mid-line.
    if (f->is_terminal && text && !std::memchr(base + f->look_end - got, '\n', static_cast<size_t>(got)))
      deliver_part = true;
  }
}

int fd_write(Stream* s, unsigned char** buffer, int32_t* bytes) {
  FdStream* f = fd_stream(s);
  if (*bytes > 0 && !write_all(f->fd, *buffer, static_cast<size_t>(*bytes))) {
    s->last_error = errno;
    return -2;
  }
  s->file_position += *bytes;
  *bytes = s->buffer_size;
  return 0;
}

int fd_seek(Stream* s, int32_t* offset, int whence, unsigned char** buffer, int32_t* bytes) {
  FdStream* f = fd_stream(s);
  int64_t target;
  if (whence == SEEK_SET) {
    target = *offset;
  } else if (whence == SEEK_CUR) {
    target = static_cast<int64_t>(s->file_position) + *offset;
  } else if (whence == SEEK_END) {
    off_t end = ::lseek(f->fd, 0, SEEK_END);
    if (end < 0) {
      s->last_error = errno;
      return -2;
    }
    target = static_cast<int64_t>(end) + *offset;
  } else {
    s->last_error = ERR_BAD_ARGUMENT;
    return -2;
  }
  if (target < 0 || target > INT32_MAX) {
    s->last_error = ERR_BAD_ARGUMENT;
    return -2;
  }
  if (::lseek(f->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
    s->last_error = errno;
    return -2;
  }
  f->look_start = f->look_end = 0;
  f->look_offset = target;
  s->file_position = static_cast<int32_t>(target);
  *offset = static_cast<int32_t>(target);
  *buffer = reinterpret_cast<unsigned char*>(f + 1);
  *bytes = is_input(s) ? 0 : s->buffer_size;
  return 0;
}

int fd_close(Stream* s) {
  FdStream* f = fd_stream(s);
  int result = 0;
  if (f->owns_fd && f->fd > 2 && ::close(f->fd) != 0) result = errno;
  std::free(f->name_copy);
  std::free(f);
  return result;
}

}  // namespace

int read_descriptor_records(Stream* s, unsigned char** buffer, int32_t* count) {
  return fd_read(s, buffer, count);
}

void deliver_interrupts() { interrupted(); }

Stream* make_fd_stream(const Stream* record, int fd, bool owns_fd, int32_t* error) {
  int32_t size = record->buffer_size > 0 ? record->buffer_size : FILE_BUFFER_SIZE;
  if (size < MIN_BUFFER_SIZE) size = MIN_BUFFER_SIZE;
  void* block = std::calloc(1, sizeof(FdStream) + static_cast<size_t>(size));
  const char* name = record->file_name ? record->file_name : "";
  char* name_copy = strdup(name);
  if (!block || !name_copy) {
    std::free(block);
    std::free(name_copy);
    *error = ENOMEM;
    return nullptr;
  }
  auto* f = new (block) FdStream{};
  Stream* s = &f->stream;
  *s = *record;
  s->buffer_size = size;
  s->file_name = name_copy;
  s->prompt = "";
  s->path_atom = 0;
  s->last_error = 0;
  s->read = fd_read;
  s->write = fd_write;
  s->flush = fd_write;
  s->close = fd_close;
  s->seek = fd_seek;
  f->fd = fd;
  f->owns_fd = owns_fd;
  f->name_copy = name_copy;
  f->is_terminal = ::isatty(fd) == 1;

  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!regular) s->seek_type = 0;  // pipes and devices cannot be repositioned
  f->may_block = !regular;
  off_t here = regular ? ::lseek(fd, 0, SEEK_CUR) : 0;
  f->look_offset = here > 0 ? here : 0;

  // Ready for registration: the buffer discipline's starting state.
  s->buffer = s->cursor = reinterpret_cast<unsigned char*>(f + 1);
  s->id = 0;
  s->tty_group = nullptr;
  s->next_in_group = nullptr;
  s->eof_state = 0;
  s->char_count = 0;
  s->line_count = 1;
  s->line_position = 0;
  s->file_position = static_cast<int32_t>(f->look_offset);
  if (is_input(s)) {
    s->partial = 1;
    s->avail = s->buffer_bytes = 0;
  } else {
    s->partial = 0;
    s->avail = s->buffer_bytes = size;
  }
  return s;
}

}  // namespace vr::libvr

using namespace vr;

extern "C" {

void VU_set_interrupt_hook(void (*hook)(void)) { libvr::interrupt_hook = hook; }

void VU_set_interrupt_wake_fd(int (*wake_fd)(void)) { libvr::interrupt_wake_fd = wake_fd; }

int VU_is_terminal_path(const char* path) {
  if (!path || !*path) return 0;
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  int tty = ::isatty(fd);
  ::close(fd);
  return tty == 1;
}

int VU_stream_param(const char* path, int open_mode, int hint, Stream* record) {
  const bool input = open_mode == OPEN_READ;
  record->mode = static_cast<uint8_t>(open_mode);
  record->eof_code = -1;
  record->trim = 0;
  record->overflow = 2;
  record->flush_type = input ? 0 : 1;
  if (hint == HINT_TERMINAL) {
    record->format = FORMAT_TTY;
    record->buffer_size = libvr::TERMINAL_BUFFER_SIZE;
    record->eol_char = '\n';
    record->eof_action = 2;  // after the end-of-file key the terminal reads on
    record->seek_type = 0;
  } else if (hint == HINT_NULL_STREAM) {
    record->format = FORMAT_BINARY;
    record->buffer_size = libvr::FILE_BUFFER_SIZE;
    record->eol_char = -1;
    record->eof_action = 1;
    record->seek_type = 0;
  } else {
    record->format = FORMAT_LF;
    record->buffer_size = libvr::FILE_BUFFER_SIZE;
    record->eol_char = '\n';
    record->eof_action = 1;
    // Named files can be repositioned; a descriptor without a name is
    // checked again when the stream is made.
    record->seek_type = path && *path ? 3 : 0;
  }
  return 0;
}

Stream* VU_open(const Stream* record, const char* options, int32_t* error) {
  (void)options;  // no open options are known to this layer
  const char* path = record->file_name;
  if (!path || !*path) {
    *error = ENOENT;
    return nullptr;
  }
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (record->mode) {
    case OPEN_READ: flags |= O_RDONLY; break;
    case OPEN_WRITE: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case OPEN_APPEND: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    default: *error = EINVAL; return nullptr;
  }
  int fd = ::open(path, flags, 0666);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    *error = EISDIR;
    return nullptr;
  }
  Stream* s = libvr::make_fd_stream(record, fd, true, error);
  if (!s) ::close(fd);
  return s;
}

Stream* VU_fdopen(const Stream* record, const char* options, int32_t* error, int fd) {
  (void)options;
  if (fd < 0 || ::fcntl(fd, F_GETFD) < 0) {
    *error = EBADF;
    return nullptr;
  }
  return libvr::make_fd_stream(record, fd, true, error);
}

}  // extern "C"
