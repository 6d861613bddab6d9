// Exact reads and writes on file descriptors with VofStatus results, file
// tests, and lists of fixed-size entries kept in chained chunks. Every
// failing routine stores its status in the error cell and returns it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vr::tool {

// A negative descriptor or n = 0 reads nothing (0); a read error gives 30,
// fewer than n bytes give 8.
int32_t read_exactly(int fd, void* buffer, size_t n);
// n = 0 gives 0; a write that does not write n bytes gives 30.
int32_t write_exactly(int fd, const void* buffer, size_t n);
// n not a multiple of 64 gives 25 and writes nothing; a negative descriptor
// writes nothing (0).
int32_t write_block(int fd, const void* buffer, size_t n);
// Opens for reading / for reading and writing an existing file; 30 on failure.
// Any descriptor the system gives is accepted, 0 included (standard input
// may be closed).
int32_t open_read(int* fd, const char* name);
int32_t open_update(int* fd, const char* name);
// 1 when the file exists and may be read.
int file_readable(const char* name);
// Deletes the file; 30 on failure.
int32_t remove_file(const char* name);

// Copy n bytes from / to where the cursor points and advance the cursor. 0.
int cursor_read(const unsigned char** cursor, void* destination, size_t n);
int cursor_write(unsigned char** cursor, const void* source, size_t n);

// A chunk chain: chunks of per_chunk entries of entry_size bytes, each
// followed by a pointer to the next chunk.
inline void* next_chunk(void* chunk, size_t per_chunk, size_t entry_size) {
  void* next;
  __builtin_memcpy(&next, static_cast<unsigned char*>(chunk) + per_chunk * entry_size, sizeof next);
  return next;
}
// A new zeroed chunk (its next pointer null).
void* new_chunk(size_t per_chunk, size_t entry_size);

// Writes count entries of a chunk chain: each full chunk with one
// write_exactly, then the rest of the last. The first failure's status.
int32_t write_chunk_list(int fd, size_t count, void* first, size_t per_chunk, size_t entry_size);
// Copies the entries into one new array, freeing every chunk, and sorts it
// with the comparison. 0.
int gather_sorted(size_t count, void* first, size_t per_chunk, size_t entry_size,
                  int (*compare)(const void*, const void*), void** array_out);

}  // namespace vr::tool
