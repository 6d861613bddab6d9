// libvr's descriptor streams: parameters, the read callback's records and
// parts, writing, seeking and the standard streams.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/ci_skips.h"

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "vr/libvr_streams.h"

namespace vr {
namespace {

// Every answer of the read callback until end of file, as (result, bytes).
std::vector<std::pair<int, std::string>> read_records(Stream* s) {
  // The negative answer that ends the list is kept as its last entry, with empty text. So
  // "abc\nde" gives (0, "abc\n"), (1, "de"), (-1, "").
  std::vector<std::pair<int, std::string>> got;
  // The bound of 100 ends the loop even if the callback fails to report end of file.
  for (int i = 0; i < 100; ++i) {
    // If the callback succeeds without setting the count, -1 becomes a huge size_t and the string
    // constructor throws, so the omission shows.
    int32_t count = -1;
    const int r = s->read(s, &s->buffer, &count);
    got.emplace_back(r, r >= 0 ? std::string(reinterpret_cast<char*>(s->buffer), static_cast<size_t>(count)) : "");
    if (r < 0) break;
  }
  return got;
}

// The bytes are written before anyone reads, so they must fit in the pipe's buffer or the write
// blocks. Closing the write end makes end of file follow the last byte. A failed pipe or write
// gives a null stream.
Stream* pipe_reader(const std::string& bytes, int buffer_size = 0, bool binary = false) {
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  if (write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return nullptr;
  close(fds[1]);
  Stream record{};
  VU_stream_param("", OPEN_READ, binary ? HINT_NULL_STREAM : HINT_NONE, &record);
  // The size has to be set before VU_fdopen takes the record; 0 keeps the default.
  if (buffer_size) record.buffer_size = buffer_size;
  record.file_name = "";
  int32_t error = 0;
  return VU_fdopen(&record, "", &error, fds[0]);
}

TEST(LibvrStreams, DefaultParameters) {
  Stream r{};
  VU_stream_param("file.pl", OPEN_READ, HINT_NONE, &r);
  EXPECT_EQ(r.mode, OPEN_READ);
  EXPECT_EQ(r.format, FORMAT_LF);
  EXPECT_EQ(r.eol_char, '\n');
  EXPECT_EQ(r.eof_code, -1);
  EXPECT_EQ(r.seek_type, 3);
  EXPECT_EQ(r.flush_type, 0);
  Stream w{};
  VU_stream_param("file.pl", OPEN_APPEND, HINT_NONE, &w);
  EXPECT_EQ(w.mode, OPEN_APPEND);
  EXPECT_EQ(w.flush_type, 1);
  EXPECT_EQ(w.overflow, 2);
  Stream t{};
  VU_stream_param("/dev/tty", OPEN_READ, HINT_TERMINAL, &t);
  EXPECT_EQ(t.format, FORMAT_TTY);
  EXPECT_EQ(t.eof_action, 2);
  EXPECT_EQ(t.seek_type, 0);
}

TEST(LibvrStreams, ReadCallbackDeliversLinesAndParts) {
  struct Case {
    std::string bytes;
    int buffer_size;
    std::vector<std::pair<int, std::string>> records;
  } cases[] = {
      {"abc\ndef\n", 0, {{0, "abc\n"}, {0, "def\n"}, {-1, ""}}},
      {"abc\nde", 0, {{0, "abc\n"}, {1, "de"}, {-1, ""}}},
      {"", 0, {{-1, ""}}},
      {"\n\n", 0, {{0, "\n"}, {0, "\n"}, {-1, ""}}},
      {"0123456789abcdefXY\n", 16, {{1, "0123456789abcdef"}, {0, "XY\n"}, {-1, ""}}},
  };
  // Result 0 marks a record that ends in a newline, 1 a part without one. With a 16-byte buffer
  // the 19 bytes of the last case arrive as a full buffer with result 1 and then "XY\n" with
  // result 0.
  for (const Case& c : cases) {
    Stream* s = pipe_reader(c.bytes, c.buffer_size);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(read_records(s), c.records) << c.bytes;
    EXPECT_EQ(s->close(s), 0);
  }
}

TEST(LibvrStreams, ReadCallbackNeverReportsAnEmptyPart) {
  Stream* s = pipe_reader("xy", 0, true);
  ASSERT_NE(s, nullptr);
  auto records = read_records(s);
  // Fatal, because both entries are indexed next.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], (std::pair<int, std::string>{1, "xy"}));
  EXPECT_EQ(records[1].first, -1);
  int32_t count = -1;
  EXPECT_EQ(s->read(s, &s->buffer, &count), -1) << "end of file again, not an empty part";
  s->close(s);
}

TEST(LibvrStreams, OpenWriteSeekAndClose) {
  char dir[] = "/tmp/vrlibvrXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/f.txt";
  Stream record{};
  VU_stream_param(file.c_str(), OPEN_WRITE, HINT_NONE, &record);
  record.file_name = file.c_str();
  int32_t error = 0;
  Stream* w = VU_open(&record, "", &error);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w->file_name, file.c_str());
  // This compares pointers, not text.
  EXPECT_NE(w->file_name, file.c_str()) << "the stream keeps its own copy of the name";
  EXPECT_EQ(w->avail, w->buffer_size);
  std::memcpy(w->buffer, "hello\n", 6);
  // The count goes both ways: going in it is the number of bytes to write, coming back it is the
  // room in the emptied buffer.
  int32_t bytes = 6;
  EXPECT_EQ(w->write(w, &w->buffer, &bytes), 0);
  EXPECT_EQ(bytes, w->buffer_size);
  EXPECT_EQ(w->file_position, 6);
  EXPECT_EQ(w->close(w), 0);

  VU_stream_param(file.c_str(), OPEN_READ, HINT_NONE, &record);
  Stream* r = VU_open(&record, "", &error);
  ASSERT_NE(r, nullptr);
  // Two bytes from the start skip "he", so the reads that follow give "llo\n".
  int32_t offset = 2;
  EXPECT_EQ(r->seek(r, &offset, SEEK_SET, &r->buffer, &bytes), 0);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(r->file_position, 2);
  EXPECT_EQ(read_records(r), (std::vector<std::pair<int, std::string>>{{0, "llo\n"}, {-1, ""}}));
  offset = -1;
  EXPECT_EQ(r->seek(r, &offset, SEEK_SET, &r->buffer, &bytes), -2);
  EXPECT_EQ(r->last_error, ERR_BAD_ARGUMENT);
  EXPECT_EQ(r->close(r), 0);

  // Opening a directory read-only succeeds at the system call, so EISDIR has to come from a
  // further check.
  record.file_name = dir;
  EXPECT_EQ(VU_open(&record, "", &error), nullptr);
  EXPECT_EQ(error, EISDIR);
  const std::string missing = std::string(dir) + "/none/x";
  record.file_name = missing.c_str();
  EXPECT_EQ(VU_open(&record, "", &error), nullptr);
  EXPECT_EQ(error, ENOENT);
  // The file goes first, because rmdir removes only empty directories.
  unlink(file.c_str());
  rmdir(dir);
}

TEST(LibvrStreams, TerminalPathProbe) {
  EXPECT_EQ(VU_is_terminal_path("/dev/null"), 0);
  EXPECT_EQ(VU_is_terminal_path("/no/such/file"), 0);
  EXPECT_EQ(VU_is_terminal_path(""), 0);
  EXPECT_EQ(VU_is_terminal_path(nullptr), 0);
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  // The other side can be opened only after grantpt and unlockpt.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) VR_SKIP_WITHOUT("no pseudo-terminals");
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  EXPECT_EQ(VU_is_terminal_path(ptsname(master)), 1);
  close(master);
}

std::atomic<int> interrupt_calls{0};
void count_interrupt() { interrupt_calls.fetch_add(1); }
// An empty handler rather than SIG_IGN: an ignored signal would not interrupt the read.
void ignore_signal(int) {}

// A second thread blocks in the read callback on an empty pipe while this one sends it signals.
// Input is written only after the hook has been seen or five seconds have passed, so the reader
// can still finish and be joined if the hook is never called.
TEST(LibvrStreams, InterruptedReadsReachTheInterruptHook) {
  struct sigaction action = {}, old = {};
  action.sa_handler = ignore_signal;  // no SA_RESTART: the read comes back with EINTR
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  VU_set_interrupt_hook(count_interrupt);
  interrupt_calls = 0;

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Stream record{};
  VU_stream_param("", OPEN_READ, HINT_NONE, &record);
  record.file_name = "";
  int32_t error = 0;
  Stream* s = VU_fdopen(&record, "", &error, fds[0]);
  ASSERT_NE(s, nullptr);
  std::vector<std::pair<int, std::string>> got;
  std::thread reader([&] { got = read_records(s); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The signal is repeated because a single one could arrive before the thread is blocked in its
  // read.
  while (interrupt_calls == 0 && std::chrono::steady_clock::now() < deadline) {
    pthread_kill(reader.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(write(fds[1], "ok\n", 3), 3);
  close(fds[1]);
  reader.join();
  EXPECT_GT(interrupt_calls.load(), 0);
  EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{0, "ok\n"}, {-1, ""}})) << "the read went on";
  s->close(s);
  // The hook and the signal action outlive this test, so both are put back for the tests that
  // follow.
  VU_set_interrupt_hook(nullptr);
  sigaction(SIGUSR1, &old, nullptr);
}

// A signal recorded after the engine's last safe point and before the read
// starts interrupts no system call: the read must see it through the wake
// descriptor and reach the interrupt hook while no input comes. The hook
// here takes the signal (empties the wake pipe) and types a line; a late
// line from a watchdog shows a read that slept through the signal.
int wake_pipe[2] = {-1, -1};
int input_pipe[2] = {-1, -1};
int wake_descriptor() { return wake_pipe[0]; }
// The draining loop relies on the wake pipe being non-blocking: once it is empty, read returns -1
// and the loop ends. The line goes into the pipe that the waiting stream reads, which lets the
// read complete.
void take_signal_and_type() {
  char c;
  while (read(wake_pipe[0], &c, 1) == 1) {
  }
  interrupt_calls.fetch_add(1);
  if (write(input_pipe[1], "typed\n", 6) != 6) std::abort();
}

TEST(LibvrStreams, ASignalRecordedBeforeTheReadIsDeliveredWithoutInput) {
  ASSERT_EQ(pipe2(wake_pipe, O_NONBLOCK), 0);
  ASSERT_EQ(pipe(input_pipe), 0);
  VU_set_interrupt_hook(take_signal_and_type);
  VU_set_interrupt_wake_fd(wake_descriptor);
  interrupt_calls = 0;
  Stream record{};
  VU_stream_param("", OPEN_READ, HINT_NONE, &record);
  record.file_name = "";
  int32_t error = 0;
  Stream* s = VU_fdopen(&record, "", &error, input_pipe[0]);
  ASSERT_NE(s, nullptr);
  // The byte is in the pipe before the read starts, so the wake descriptor is already readable
  // when the callback begins to wait.
  ASSERT_EQ(write(wake_pipe[1], "s", 1), 1);  // the signal, recorded
  // Without this thread a read that misses the signal would hang the test. After three seconds it
  // gets "late\n", and the comparison with "typed\n" fails instead.
  std::thread watchdog([] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (interrupt_calls == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (interrupt_calls == 0 && write(input_pipe[1], "late\n", 5) != 5) std::abort();
  });
  unsigned char* buffer = nullptr;
  int32_t count = 0;
  const int r = s->read(s, &buffer, &count);
  watchdog.join();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(count)), "typed\n");
  // Exactly one call: the hook emptied the wake pipe, so nothing is left to report the same signal
  // again.
  EXPECT_EQ(interrupt_calls.load(), 1);
  s->close(s);
  VU_set_interrupt_hook(nullptr);
  VU_set_interrupt_wake_fd(nullptr);
  // The read end of the input pipe is missing from the list because it was handed to the stream,
  // which is closed above.
  for (int fd : {wake_pipe[0], wake_pipe[1], input_pipe[1]}) close(fd);
}

TEST(LibvrStreams, StandardStreamsUseTheFirstDescriptors) {
  Stream *in = nullptr, *out = nullptr, *err = nullptr;
  int32_t error = 0;
  ASSERT_EQ(VU_initio(&in, &out, &err, 1, &error), 0);
  EXPECT_EQ(in->mode, OPEN_READ);
  EXPECT_NE(out->mode, OPEN_READ);
  EXPECT_NE(err->mode, OPEN_READ);
  for (Stream* s : {in, out, err}) EXPECT_EQ(s->format, FORMAT_TTY) << "terminal treatment was asked for";
  for (Stream* s : {in, out, err}) EXPECT_EQ(s->close(s), 0) << "closing never closes descriptors 0 to 2";
  // F_GETFD gives -1 for a closed descriptor, so this shows that descriptor 1 survived the close
  // callbacks.
  EXPECT_NE(fcntl(1, F_GETFD), -1);
}

}  // namespace
}  // namespace vr
