// Streams on real descriptors: files, pipes, a FIFO and a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "io/io_builtins.h"
#include "io/stream_layer.h"
#include "io/stream_table.h"
#include "support/ci_skips.h"
#include "support/stream_fixture.h"
#include "vr/vr_streams.h"

namespace vr {
namespace {

// The file tests compare two views of the same bytes: what a stream writes is closed and then read
// raw through read_file, and what write_file puts down is read back through a stream.
class IoFileTest : public testing::StreamFixture {
 protected:
  // Stops at the first negative result, so an error ends the text just as end of file does; a zero
  // byte is kept because only c < 0 ends the loop.
  static std::string read_all(Stream* s) {
    std::string got;
    for (int c = VR_fgetc(s); c >= 0; c = VR_fgetc(s)) got.push_back(static_cast<char>(c));
    return got;
  }
};

TEST_F(IoFileTest, WriteThenReadLines) {
  Stream* out = VR_fopen(path("a.txt").c_str(), "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->format, FORMAT_LF);
  EXPECT_GT(out->id, 2);
  VR_fprintf(out, "first %d\nsecond\n", 1);
  VR_fputs("third, unended", out);
  // The close must come before read_file, since text may still wait in the stream's buffer until
  // then.
  EXPECT_EQ(VR_close(out), 0);
  EXPECT_EQ(read_file("a.txt"), "first 1\nsecond\nthird, unended");

  Stream* in = VR_fopen(path("a.txt").c_str(), "r");
  ASSERT_NE(in, nullptr);
  char line[64];
  EXPECT_STREQ(VR_fgets(line, sizeof line, in), "first 1");
  EXPECT_EQ(current_line_number(in), 2);
  EXPECT_EQ(read_all(in), "second\nthird, unended");
  EXPECT_EQ(VR_fgetc(in), -1) << "end of file again (eof_action 1)";
  EXPECT_EQ(VR_close(in), 0);
}

TEST_F(IoFileTest, LinesLongerThanTheBufferComeInParts) {
  std::string longline(10000, 'x');
  write_file("long.txt", longline + "\nend\n");
  Stream* in = VR_fopen(path("long.txt").c_str(), "r");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(read_all(in), longline + "\nend\n");
  StreamPosition p;
  VR_getpos(in, &p);
  // Lines count from 1 and the text holds two newlines, hence 3; the characters are 10000 + 1 + 3
  // + 1 = 10005.
  EXPECT_EQ(p.line, 3);
  EXPECT_EQ(p.char_count, 10005);
  VR_close(in);
}

TEST_F(IoFileTest, AppendAndBinaryModes) {
  write_file("b.bin", "ab");
  Stream* out = VR_fopen(path("b.bin").c_str(), "ab");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->format, FORMAT_BINARY);
  const char bytes[] = {'\n', '\r', 0, 'z'};
  EXPECT_EQ(VR_fwrite(bytes, 1, 4, out), 4);
  EXPECT_EQ(VR_close(out), 0);
  // The length is given because the expected bytes contain a zero, at which a plain literal would
  // end: 2 old bytes plus 4 appended make 6.
  EXPECT_EQ(read_file("b.bin"), std::string("ab\n\r\0z", 6));
  Stream* in = VR_fopen(path("b.bin").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  char got[6];
  // Two elements of 2 bytes take "ab\n\r" and leave two bytes, so the next request for 3 cannot be
  // filled. That request still uses up the rest, which is why the last read finds nothing.
  EXPECT_EQ(VR_fread(got, 2, 2, in), 2);
  EXPECT_EQ(std::string(got, 4), std::string("ab\n\r", 4));
  EXPECT_EQ(VR_fread(got, 1, 3, in), -2) << "the file ends inside the block";
  EXPECT_EQ(VR_errno, ERR_END_OF_FILE);
  EXPECT_EQ(VR_fread(got, 1, 1, in), 0) << "at end of file nothing is read";
  VR_close(in);
}

TEST_F(IoFileTest, PositionsSeekAndRewind) {
  write_file("p.txt", "alpha\nbeta\ngamma\n");
  Stream* in = VR_fopen(path("p.txt").c_str(), "r");
  ASSERT_NE(in, nullptr);
  char line[16];
  VR_fgets(line, sizeof line, in);
  StreamPosition mark;
  VR_getpos(in, &mark);
  // "alpha\n" is 6 bytes long, so the mark stands at the start of "beta", and VR_setpos later
  // makes the same line come again.
  EXPECT_EQ(mark.byte_offset, 6);
  EXPECT_EQ(mark.char_count, 6);
  EXPECT_EQ(mark.line, 2);
  EXPECT_STREQ(VR_fgets(line, sizeof line, in), "beta");
  EXPECT_EQ(VR_setpos(in, &mark), 0);
  EXPECT_STREQ(VR_fgets(line, sizeof line, in), "beta");
  EXPECT_EQ(VR_seek(in, 2, SEEK_SET), 0);
  EXPECT_STREQ(VR_fgets(line, sizeof line, in), "pha");
  // The file has 6 + 5 + 6 = 17 bytes; 6 back from the end is offset 11, the "g" of "gamma".
  EXPECT_EQ(VR_seek(in, -6, SEEK_END), 0);
  EXPECT_STREQ(VR_fgets(line, sizeof line, in), "gamma");
  EXPECT_EQ(VR_seek(in, -1, SEEK_SET), -2);
  EXPECT_EQ(VR_errno, ERR_BAD_ARGUMENT);
  EXPECT_EQ(VR_rewind(in), 0);
  EXPECT_STREQ(VR_fgets(line, sizeof line, in), "alpha");
  VR_close(in);

  Stream* out = VR_fopen(path("q.txt").c_str(), "w");
  VR_fputs("0123456789", out);
  // The ten digits must reach the file before the offset moves. The later "ab" then replaces bytes
  // 2 and 3 and leaves the tail, as a seek does not truncate.
  EXPECT_EQ(VR_seek(out, 2, SEEK_SET), 0);
  VR_fputs("ab", out);
  VR_close(out);
  EXPECT_EQ(read_file("q.txt"), "01ab456789");
}

TEST_F(IoFileTest, OpeningFailures) {
  EXPECT_EQ(VR_fopen(path("missing/x").c_str(), "w"), nullptr);
  EXPECT_EQ(VR_errno, ENOENT);
  // An empty name makes path() yield the test directory itself, hence EISDIR. VR_errno carries
  // both system codes like this one and the library's own ERR_ codes.
  EXPECT_EQ(VR_fopen(path("").c_str(), "r"), nullptr);
  EXPECT_EQ(VR_errno, EISDIR);
  EXPECT_EQ(VR_fopen(path("a").c_str(), "x"), nullptr);
  EXPECT_EQ(VR_errno, ERR_BAD_ARGUMENT);
  EXPECT_EQ(VR_fopen("", "r"), nullptr);
  EXPECT_EQ(VR_errno, ERR_BAD_ARGUMENT);
  EXPECT_EQ(VR_fdopen(-1, "r"), nullptr);
  EXPECT_EQ(VR_errno, EBADF);
}

TEST_F(IoFileTest, CloseOnAFullDeviceStillCloses) {
  if (access("/dev/full", W_OK) != 0) VR_SKIP_WITHOUT("no /dev/full");
  Stream* out = VR_fopen("/dev/full", "w");
  ASSERT_NE(out, nullptr);
  // The id is copied while the stream is open, because out must not be used after VR_close; the
  // lookup by id then shows that the table entry is gone even though the close reported an error.
  const int32_t id = out->id;
  VR_fputs("never written", out);
  EXPECT_EQ(VR_close(out), -2);
  EXPECT_EQ(VR_errno, ENOSPC);
  EXPECT_EQ(stream_of_id(id), nullptr);
}

TEST_F(IoFileTest, PipesCarryRecordsBothWays) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Stream* in = VR_fdopen(fds[0], "r");
  Stream* out = VR_fdopen(fds[1], "w");
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(in->seek_type, 0);
  EXPECT_EQ(VR_seek(in, 0, SEEK_SET), -2);
  EXPECT_EQ(VR_errno, ERR_NOT_ALLOWED);
  VR_fputs("one\ntwo", out);
  // Reader and writer share this thread, so the bytes have to be in the pipe before VR_fgets asks
  // for them; otherwise it could wait with nobody left to write.
  VR_flush(out);
  char line[16];
  EXPECT_STREQ(VR_fgets(line, sizeof line, in), "one");
  EXPECT_EQ(VR_close(out), 0);  // the reader then sees the partial record and the end
  EXPECT_EQ(read_all(in), "two");
  EXPECT_EQ(in->eof_state, 2);
  EXPECT_EQ(VR_close(in), 0);
}

TEST_F(IoFileTest, ProbingAFifoForATerminalNeverBlocks) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits for a writer. The probe therefore runs on its own
  // thread, where a hang becomes a timeout and not a stuck test program.
  auto probe = std::async(std::launch::async, [&] {
    int32_t cells[10];
    return V9002732(fifo.c_str(), OPEN_READ, &cells[0], &cells[1], &cells[2], &cells[3], &cells[4], &cells[5],
                    &cells[6], &cells[7], &cells[8], &cells[9]);
  });
  if (probe.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Release the blocked probe so that the test can end.
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // The write end stays open until the probe has returned. The wait is needed in any case, as
    // the future of std::async waits for its thread when destroyed.
    probe.wait();
    if (fd >= 0) close(fd);
    FAIL() << "the terminal probe blocked on a FIFO";
  }
  EXPECT_EQ(probe.get(), 0);
}

// A pseudo-terminal: its slave opened as an input and an output stream of
// one terminal group, its master played by the test.
class IoTerminalTest : public testing::StreamFixture {
 protected:
  // Echo is turned off so that typed text does not come back on the master, and output processing
  // so that "\n" is not turned into "\r\n"; the exact comparisons of screen text depend on both.
  // The settings belong to the terminal, not to the descriptor, so they still hold when a test
  // opens slave_name_.
  void SetUp() override {
    StreamFixture::SetUp();
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    const char* name = ptsname(master_);
    ASSERT_NE(name, nullptr);
    slave_name_ = name;
    int slave = open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
    close(slave);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    StreamFixture::TearDown();
  }
  // What the terminal shows until `wanted` appears (or 5 seconds pass).
  std::string screen_until(const std::string& wanted) {
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polling in 50 ms slices lets the deadline be checked even when nothing arrives. Bytes read
    // here are gone for the next call, and on a timeout the partial text is returned, so the
    // caller's comparison fails and shows it.
    while (seen.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) == 1) {
        char buf[256];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) seen.append(buf, static_cast<size_t>(n));
      }
    }
    return seen;
  }
  // The terminal stays in line mode, so a reader gets the text only once a newline or the
  // end-of-file key has been typed.
  void type(const std::string& text) { ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }

  // Stays -1 until posix_openpt succeeds, so TearDown closes only a real descriptor when SetUp
  // stops early.
  int master_ = -1;
  std::string slave_name_;
};

TEST_F(IoTerminalTest, PromptReachesTheTerminalBeforeTheReadBlocks) {
  Stream* in = VR_fopen(slave_name_.c_str(), "r");
  Stream* out = VR_fopen(slave_name_.c_str(), "w");
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(in->format, FORMAT_TTY);
  EXPECT_EQ(out->format, FORMAT_TTY);
  ASSERT_NE(in->tty_group, nullptr);
  // Both streams were opened under the same terminal name and so share one group, through which a
  // read on one can flush the other and know the column.
  EXPECT_EQ(in->tty_group, out->tty_group);
  EXPECT_EQ(V9002729(in->id, "|: "), 0);

  // The terminal is at the start of a line: the prompt comes first.
  auto first = std::async(std::launch::async, [&] { return VR_fgetc(in); });
  EXPECT_EQ(screen_until("|: "), "|: ");
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "the read waits for input";
  type("abc\n");
  EXPECT_EQ(first.get(), 'a');
  EXPECT_EQ(VR_fgetc(in), 'b');
  EXPECT_EQ(VR_fgetc(in), 'c');
  EXPECT_EQ(VR_fgetc(in), '\n');
  EXPECT_EQ(in->tty_group->column, 0);

  // Output that did not end its line is flushed, and no prompt follows it.
  VR_fputs("name? ", out);
  auto second = std::async(std::launch::async, [&] { return VR_fgetc(in); });
  EXPECT_EQ(screen_until("name? "), "name? ");
  type("x\n");
  EXPECT_EQ(second.get(), 'x');
  // The newline is taken here so that the third read finds no input left over and has to ask the
  // terminal.
  EXPECT_EQ(VR_fgetc(in), '\n');

  // Once the output ends its line the prompt is written again.
  VR_fputs("done\n", out);
  auto third = std::async(std::launch::async, [&] { return VR_fgetc(in); });
  // The exact match also covers the step before: a late prompt after "name? " would still be
  // unread on the master and would appear in front of "done".
  EXPECT_EQ(screen_until("|: "), "done\n|: ");
  type("y\n");
  EXPECT_EQ(third.get(), 'y');

  // At end of line, kind 1 reads a fresh line first.
  int32_t answer = -1;
  VR_fgetc(in);  // the end of line of "y"
  auto fourth = std::async(std::launch::async, [&] { return V9002698(in->id, 1, &answer); });
  screen_until("|: ");
  type("\n");
  // get() comes before the look at answer, because it waits for the thread that writes that
  // variable.
  EXPECT_EQ(fourth.get(), 0);
  EXPECT_EQ(answer, 1);

  EXPECT_EQ(VR_close(out), 0);
  EXPECT_EQ(VR_close(in), 0);
  // The group disappears once its last stream has been closed.
  EXPECT_EQ(find_tty_group(slave_name_.c_str()), nullptr);
}

TEST_F(IoTerminalTest, EndOfFileKeyLetsTheTerminalReadOn) {
  Stream* in = VR_fopen(slave_name_.c_str(), "r");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->eof_action, 2);
  auto first = std::async(std::launch::async, [&] { return VR_fgetc(in); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  type("\x04");  // the end-of-file key on an empty line
  EXPECT_EQ(first.get(), -1);
  auto second = std::async(std::launch::async, [&] { return VR_fgetc(in); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The earlier end of file does not stick: with eof_action 2 the next read asks the terminal
  // again, whereas the plain file above, with action 1, keeps answering -1.
  type("k\n");
  EXPECT_EQ(second.get(), 'k');
  EXPECT_EQ(VR_close(in), 0);
}

}  // namespace
}  // namespace vr
