// Streams on POSIX descriptors: the record libvr allocates behind every
// Stream it hands out, and the constructor shared by VU_open, VU_fdopen and
// the console's standard streams.
#pragma once

#include <cstdint>

#include "vr/stream.h"

namespace vr::libvr {

// A Stream followed by what the callbacks need: the descriptor, the read-ahead
// window of an input stream (bytes [look_start, look_end) of the buffer not
// yet delivered) and the file offset of the window's first byte.
struct FdStream {
  Stream stream;
  int fd;
  bool owns_fd;       // close the descriptor with the stream
  bool is_terminal;   // reads return whatever one read() gives
  bool may_block;     // not a regular file: a read can wait for input
  int32_t look_start;
  int32_t look_end;
  int64_t look_offset;
  char* name_copy;    // the stream's own copy of file_name
};

// Builds a stream on `fd` from the parameters of `record`; null on failure
// with an errno value in *error. The stream owns the descriptor when
// `owns_fd` (descriptors 0 to 2 are never closed).
Stream* make_fd_stream(const Stream* record, int fd, bool owns_fd, int32_t* error);

// The read callback of a descriptor stream: one record (or part of one) per
// call, from the stream's read-ahead window or the descriptor.
int read_descriptor_records(Stream* s, unsigned char** buffer, int32_t* count);

// A call came back interrupted by a signal: lets the engine reach its safe
// point (which may leave by a non-local jump) before the call is tried again.
void deliver_interrupts();

}  // namespace vr::libvr
