// Memory streams for the stream-layer tests (see memory_stream.h).
#include "support/memory_stream.h"

#include <cerrno>

#include "vr/vr_streams.h"

namespace vr::testing {

namespace {

// Implements stream callbacks that answer reads from a script and collect writes in a string. The
// make_ functions build a MemoryStream, set its callbacks and prepare the embedded Stream; each
// callback gets back to the whole object through memory_of. Reads and writes both hand the stream
// its buffer from the storage vector. The object lives until memory_close or free_memory_stream
// deletes it.
int memory_read(Stream* s, unsigned char** buffer, int32_t* count) {
  MemoryStream& m = memory_of(s);
  if (m.next_step >= m.script.size()) return -1;
  const ReadStep& step = m.script[m.next_step++];
  if (step.result == -2) {
    s->last_error = step.error;
    return -2;
  }
  if (step.result == -1) return -1;
  m.storage.assign(step.bytes.begin(), step.bytes.end());
  // The spare byte gives an empty step a real buffer address too; count leaves it out.
  m.storage.resize(step.bytes.size() + 1);
  *buffer = m.storage.data();
  *count = static_cast<int32_t>(step.bytes.size());
  return step.result;
}

// A failed write returns before buffer and bytes change. After success the stream gets the storage
// start again, with buffer_size bytes of room.
int memory_write(Stream* s, unsigned char** buffer, int32_t* bytes, bool flush) {
  MemoryStream& m = memory_of(s);
  if (m.fail_writes) {
    s->last_error = ENOSPC;
    return -2;
  }
  m.written.append(reinterpret_cast<const char*>(*buffer), static_cast<size_t>(*bytes));
  if (flush) ++m.flushes;
  else ++m.records;
  *buffer = m.storage.data();
  *bytes = s->buffer_size;
  return 0;
}

int memory_record(Stream* s, unsigned char** buffer, int32_t* bytes) { return memory_write(s, buffer, bytes, false); }
int memory_flush(Stream* s, unsigned char** buffer, int32_t* bytes) { return memory_write(s, buffer, bytes, true); }

int memory_close(Stream* s) {
  MemoryStream& m = memory_of(s);
  if (m.closed_flag) *m.closed_flag = true;
  // The output must be copied out before the delete, since written dies with the object.
  if (m.written_at_close) *m.written_at_close = m.written;
  delete &m;
  return 0;
}

MemoryStream* make(int mode, int format, int eol_char, int buffer_size) {
  auto* m = new MemoryStream{};
  Stream& s = m->stream;
  s.mode = static_cast<uint8_t>(mode);
  s.format = static_cast<uint8_t>(format);
  s.eol_char = eol_char;
  s.eof_code = -1;
  s.buffer_size = buffer_size;
  s.file_name = "";
  s.prompt = "";
  s.read = memory_read;
  s.write = memory_record;
  s.flush = memory_flush;
  s.close = memory_close;
  // Two bytes more than the stream is told about, so 66 for a buffer_size of 64.
  m->storage.resize(static_cast<size_t>(buffer_size) + 2);
  return m;
}

}  // namespace

Stream* make_memory_input(std::vector<ReadStep> script, int format, int eol_char, int eof_action, int buffer_size) {
  MemoryStream* m = make(OPEN_READ, format, eol_char, buffer_size);
  m->script = std::move(script);
  m->stream.eof_action = static_cast<uint8_t>(eof_action);
  return VR_prepare_stream(&m->stream, m->storage.data());
}

Stream* make_memory_output(int format, int buffer_size, int overflow, int flush_type, int eol_char) {
  MemoryStream* m = make(OPEN_WRITE, format, eol_char, buffer_size);
  m->stream.overflow = static_cast<uint8_t>(overflow);
  m->stream.flush_type = static_cast<uint8_t>(flush_type);
  return VR_prepare_stream(&m->stream, m->storage.data());
}

// Not for a stream whose close callback has run, because that has already deleted the object.
void free_memory_stream(Stream* s) { delete &memory_of(s); }

}  // namespace vr::testing
