// File descriptor routines and chunk chains (see files.h).
#include "toollib/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "toollib/alloc.h"
#include "toollib/status.h"
#include "vr/vof.h"

namespace vr::tool {

namespace {

// One read that also retries interruptions and short reads from pipes, so
// that "fewer than n bytes" means the end of the file.
ssize_t read_fully(int fd, void* buffer, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, static_cast<char*>(buffer) + got, n - got);
    if (r < 0) {
      // A signal that arrives before any data is no failure; the same remaining range is requested
      // again.
      if (errno == EINTR) continue;
      return -1;
    }
    // Zero from read is the end of the file, and the caller sees it as a count below n. A pipe
    // that delivers 60 and then 40 of 100 bytes just takes two passes.
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

int32_t read_exactly(int fd, void* buffer, size_t n) {
  if (fd < 0 || n == 0) return VOF_OK;
  ssize_t r = read_fully(fd, buffer, n);
  if (r < 0) return set_error(VOF_SYSTEM_CALL);
  // The bytes that did arrive stay in the buffer, so its contents are partly overwritten after
  // this status.
  if (static_cast<size_t>(r) < n) return set_error(VOF_PREMATURE_EOF);
  return VOF_OK;
}

int32_t write_exactly(int fd, const void* buffer, size_t n) {
  if (n == 0) return VOF_OK;
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, static_cast<const char*>(buffer) + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, because retrying a write that makes no progress could loop
    // forever.
    if (w <= 0) return set_error(VOF_SYSTEM_CALL);
    done += static_cast<size_t>(w);
  }
  return VOF_OK;
}

int32_t write_block(int fd, const void* buffer, size_t n) {
  // The size is checked before the descriptor, so a bad length is reported even when a negative
  // descriptor would suppress the write.
  if (n % VOF_BLOCK != 0) return set_error(VOF_RECORD_FORMAT);
  if (fd < 0) return VOF_OK;
  return write_exactly(fd, buffer, n);
}

int32_t open_read(int* fd, const char* name) {
  *fd = ::open(name, O_RDONLY | O_CLOEXEC);
  // On failure *fd stays negative, a value that read_exactly and write_block accept as "do
  // nothing".
  if (*fd < 0) return set_error(VOF_SYSTEM_CALL);
  return VOF_OK;
}

int32_t open_update(int* fd, const char* name) {
  *fd = ::open(name, O_RDWR | O_CLOEXEC, 0666);
  if (*fd < 0) return set_error(VOF_SYSTEM_CALL);
  return VOF_OK;
}

// The answer holds only for this moment; a later open can still fail and needs its own check.
int file_readable(const char* name) { return ::access(name, R_OK) == 0 ? 1 : 0; }

int32_t remove_file(const char* name) {
  if (::unlink(name) != 0) return set_error(VOF_SYSTEM_CALL);
  return VOF_OK;
}

// The cursor carries no end, so the caller must know that n bytes remain.
int cursor_read(const unsigned char** cursor, void* destination, size_t n) {
  if (n) std::memcpy(destination, *cursor, n);
  *cursor += n;
  return 0;
}

int cursor_write(unsigned char** cursor, const void* source, size_t n) {
  if (n) std::memcpy(*cursor, source, n);
  *cursor += n;
  return 0;
}

// The link sits straight after the last entry, whatever its alignment, which is why next_chunk
// copies it bytewise. With 8-byte pointers, 10 entries of 12 bytes take 120 + 8 = 128 bytes.
void* new_chunk(size_t per_chunk, size_t entry_size) {
  return emalloc(per_chunk * entry_size + sizeof(void*));
}

int32_t write_chunk_list(int fd, size_t count, void* first, size_t per_chunk, size_t entry_size) {
  void* chunk = first;
  while (count > 0 && chunk) {
    // Only entries are written, never the link behind them. With 100 per chunk, 250 entries go out
    // as 100, 100 and 50.
    size_t n = count < per_chunk ? count : per_chunk;
    if (write_exactly(fd, chunk, n * entry_size) != VOF_OK) return error_cell();
    count -= n;
    chunk = next_chunk(chunk, per_chunk, entry_size);
  }
  return VOF_OK;
}

// Takes over the chain: every chunk is freed, so first is invalid afterwards, and the caller frees
// the array. A count of 0 still yields a small block rather than null.
int gather_sorted(size_t count, void* first, size_t per_chunk, size_t entry_size,
                  int (*compare)(const void*, const void*), void** array_out) {
  auto* array = static_cast<unsigned char*>(emalloc(count * entry_size));
  size_t copied = 0;
  void* chunk = first;
  while (chunk) {
    size_t n = count - copied < per_chunk ? count - copied : per_chunk;
    if (n) std::memcpy(array + copied * entry_size, chunk, n * entry_size);
    copied += n;
    // The link must be fetched before the chunk that holds it is freed.
    void* next = next_chunk(chunk, per_chunk, entry_size);
    std::free(chunk);
    chunk = copied < count ? next : nullptr;
    // Once all entries are copied the outer loop stops, so spare chunks are released here: 100
    // entries in a chain of three 100-entry chunks leave two.
    if (!chunk && next && copied >= count) {
      // Chunks past the last entry hold nothing; free them too.
      for (void* rest = next; rest;) {
        void* after = next_chunk(rest, per_chunk, entry_size);
        std::free(rest);
        rest = after;
      }
    }
  }
  // qsort is not stable, so entries that compare equal may end up in any order; compare must break
  // ties if order matters.
  if (count > 1) std::qsort(array, count, entry_size, compare);
  *array_out = array;
  return 0;
}

}  // namespace vr::tool
