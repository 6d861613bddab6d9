// Test support: streams whose callbacks work on memory, so that the buffer
// discipline can be driven record by record and its output inspected.
#pragma once

#include <string>
#include <vector>

#include "vr/stream.h"

namespace vr::testing {

// One answer of the scripted read callback: a result (0 complete record,
// 1 part of a record, -1 end of file, -2 error) and the bytes delivered.
struct ReadStep {
  int result;
  std::string bytes;
  int error = 0;  // last_error set with result -2
};

// A Stream followed by its buffer and script. Make one with
// make_memory_input or make_memory_output; the close callback frees it.
struct MemoryStream {
  Stream stream;
  std::vector<ReadStep> script;   // input: answers in order; after the last, end of file
  size_t next_step = 0;
  std::string written;            // output: every byte handed to write/flush
  int records = 0;                // output: write calls (records ended)
  int flushes = 0;                // output: flush calls
  bool fail_writes = false;       // write and flush answer -2 with last_error ENOSPC
  bool* closed_flag = nullptr;    // set when the close callback runs
  std::string* written_at_close = nullptr;  // gets `written` when the close callback runs
  std::vector<unsigned char> storage;
};

// An input stream with the given format and end-of-line character whose
// read callback answers the script. Not registered.
Stream* make_memory_input(std::vector<ReadStep> script, int format = FORMAT_LF, int eol_char = '\n',
                          int eof_action = 1, int buffer_size = 64);
// An output stream with the given format, buffer size and overflow byte.
Stream* make_memory_output(int format = FORMAT_LF, int buffer_size = 64, int overflow = 2, int flush_type = 1,
                           int eol_char = '\n');

inline MemoryStream& memory_of(Stream* s) { return *reinterpret_cast<MemoryStream*>(s); }

// Frees a memory stream that was never registered (or was unregistered).
void free_memory_stream(Stream* s);

}  // namespace vr::testing
