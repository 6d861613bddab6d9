// The buffer discipline on memory streams: refill, end of line and end of
// file, push back, output records and overflow, flushing, tabs, positions.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "control/report.h"
#include "io/stream_layer.h"
#include "io/stream_table.h"
#include "support/memory_stream.h"
#include "support/stream_fixture.h"
#include "vr/vr_streams.h"

namespace vr {
namespace {

using testing::make_memory_input;
using testing::make_memory_output;
using testing::memory_of;
using testing::ReadStep;

// Drives the stream layer through scripted memory streams, checking the bytes delivered or written
// along with the counts, states and error numbers left behind. An input is a list of steps, one
// per refill, and an output records what its write callback receives. Results follow one pattern:
// -1 is end of file, and -2 is an error whose number is in VR_errno. Tests free their streams
// themselves, except those that VR_close has already closed. Some tests disturb the standard
// streams and must put them back for the tests after them.
class IoLayerTest : public testing::StreamFixture {
 protected:
  // Reads every byte up to the first negative answer; returns them and the
  // negative answer.
  static std::string drain(Stream* s, int* last) {
    std::string got;
    // The bound turns a stream that never ends into a failed test instead of a hang; last is then
    // 0, which no real ending gives.
    for (int i = 0; i < 1000; ++i) {
      int c = VR_fgetc(s);
      if (c < 0) {
        *last = c;
        return got;
      }
      got.push_back(static_cast<char>(c));
    }
    *last = 0;
    return got;
  }
};

TEST_F(IoLayerTest, RecordsDeliverTheirEndOfLineAndCountLines) {
  Stream* s = make_memory_input({{0, "ab\n"}, {0, "\n"}, {0, "c\n"}});
  int last = 0;
  EXPECT_EQ(drain(s, &last), "ab\n\nc\n");
  EXPECT_EQ(last, -1);
  StreamPosition p;
  VR_getpos(s, &p);
  // Each delivered end of line counts as one character, so ab, an empty line and c make 6. Lines
  // start at 1, and three line ends lead to 4.
  EXPECT_EQ(p.char_count, 6);
  EXPECT_EQ(p.line, 4);
  testing::free_memory_stream(s);
}

// The first field of a step is the refill's answer: 0 is a complete record, 1 a partial one, -1
// end of file and -2 an error. A partial record ends no line, so none is added when the file stops
// after cd.
TEST_F(IoLayerTest, PartialRecordThenEndOfFileHasNoEndOfLine) {
  Stream* s = make_memory_input({{0, "ab\n"}, {1, "cd"}, {-1, ""}});
  int last = 0;
  EXPECT_EQ(drain(s, &last), "ab\ncd");
  EXPECT_EQ(last, -1);
  testing::free_memory_stream(s);
}

// Only the terminator of the stream's own format is removed: under FORMAT_LF the carriage return
// in the last case stays data. The reader gets a plain newline whichever terminator was stripped.
TEST_F(IoLayerTest, FormatsStripTheirTerminators) {
  struct Case {
    int format;
    const char* record;
    const char* delivered;
  } cases[] = {
      {FORMAT_CR, "ab\r", "ab\n"},        {FORMAT_LF, "ab\n", "ab\n"},   {FORMAT_CRLF, "ab\r\n", "ab\n"},
      {FORMAT_CRLF_ALT, "ab\r\n", "ab\n"}, {FORMAT_TTY, "ab\n", "ab\n"},  {FORMAT_LF, "a\r\n", "a\r\n"},
  };
  for (const Case& c : cases) {
    Stream* s = make_memory_input({{0, c.record}}, c.format);
    int last = 0;
    EXPECT_EQ(drain(s, &last), c.delivered) << "format " << c.format;
    testing::free_memory_stream(s);
  }
  // An unknown format is reported by the first read, not when the stream is made.
  Stream* bad = make_memory_input({{0, "x\n"}}, 9);
  EXPECT_EQ(VR_fgetc(bad), -2);
  EXPECT_EQ(VR_errno, ERR_BAD_FORMAT);
  testing::free_memory_stream(bad);
}

TEST_F(IoLayerTest, TrimRemovesTrailingBlanksOfPaddedRecords) {
  Stream* s = make_memory_input({{0, "ab   "}}, FORMAT_PADDED);
  s->trim = 1;
  int last = 0;
  // The padded record holds no terminator, so the newline is supplied after the three blanks are
  // cut.
  EXPECT_EQ(drain(s, &last), "ab\n");
  testing::free_memory_stream(s);
}

TEST_F(IoLayerTest, SkipLineEndsAtEndOfFileAfterTheStandardBuffersWereDropped) {
  // An input whose end of file was read, then dropped by an abort
  // (reset_std_buffers): its fresh partial record must not make skipping
  // the line wait for a refill that the end of file answers at once.
  struct Case {
    int eof_action;
    int next;  // the byte read after the line was skipped
  } cases[] = {{1, -1}, {2, 'z'}};
  for (const Case& c : cases) {
    Stream* s = make_memory_input({{0, "a\n"}, {-1, ""}, {0, "z\n"}}, FORMAT_LF, '\n', c.eof_action);
    int last = 0;
    EXPECT_EQ(drain(s, &last), "a\n");
    EXPECT_EQ(last, -1);
    Stream* standard_input = VR_stdin;
    // reset_std_buffers works on the global standard streams, so the test stream stands in for the
    // input. It is swapped back before the assertion, which could otherwise leave the test with
    // the wrong standard input.
    VR_stdin = s;
    reset_std_buffers();
    VR_stdin = standard_input;
    ASSERT_EQ(s->partial, 1);
    EXPECT_EQ(VR_fskipln(s), 0) << "eof_action " << c.eof_action;
    if (c.eof_action == 1) {
      char buf[8];
      EXPECT_STREQ(VR_fgets(buf, sizeof buf, s), "");
    }
    EXPECT_EQ(VR_fgetc(s), c.next) << "eof_action " << c.eof_action;
    testing::free_memory_stream(s);
  }
  // The reset also dropped the buffers of both standard outputs; flushing puts them back in use
  // for later tests.
  VR_flush(VR_stdout);
  VR_flush(VR_stderr);
}

// The first read at the end gives -1 under each action. After that, action 1 repeats it, action 0
// makes it an error, and action 2 asks the callback again and reaches the z.
TEST_F(IoLayerTest, EndOfFileActions) {
  struct Case {
    int action;
    int second;  // answer of the second read past the end
  } cases[] = {{1, -1}, {0, -2}, {2, 'z'}};
  for (const Case& c : cases) {
    Stream* s = make_memory_input({{-1, ""}, {0, "z\n"}}, FORMAT_LF, '\n', c.action);
    EXPECT_EQ(VR_fgetc(s), -1);
    EXPECT_EQ(VR_fgetc(s), c.second) << "action " << c.action;
    if (c.second == -2) {
      EXPECT_EQ(VR_errno, ERR_END_OF_FILE);
    }
    testing::free_memory_stream(s);
  }
}

TEST_F(IoLayerTest, EndOfFileCodeMinusTwoIsAnError) {
  Stream* s = make_memory_input({});
  s->eof_code = -2;
  EXPECT_EQ(VR_fgetc(s), -2);
  EXPECT_EQ(VR_errno, ERR_END_OF_FILE);
  testing::free_memory_stream(s);
}

TEST_F(IoLayerTest, PeekAtEndOfFileDoesNotConsumeIt) {
  Stream* s = make_memory_input({});
  EXPECT_EQ(VR_fpeekc(s), -1);
  // State 1 means the end was found but not yet delivered, and state 2 means a read has returned
  // it.
  EXPECT_EQ(s->eof_state, 1);
  EXPECT_EQ(VR_fgetc(s), -1);
  EXPECT_EQ(s->eof_state, 2);
  testing::free_memory_stream(s);
}

TEST_F(IoLayerTest, PushBackRedeliversEndOfLineAndEndOfFile) {
  Stream* s = make_memory_input({{0, "ab\n"}});
  EXPECT_EQ(VR_fgetc(s), 'a');
  // The character pushed back need not be the one that was read.
  EXPECT_EQ(VR_ungetc('x', s), 'x');
  EXPECT_EQ(VR_fgetc(s), 'x');
  EXPECT_EQ(VR_fgetc(s), 'b');
  EXPECT_EQ(VR_fgetc(s), '\n');
  EXPECT_EQ(VR_ungetc('\n', s), '\n');
  EXPECT_EQ(VR_fgetc(s), '\n');
  EXPECT_EQ(VR_fgetc(s), -1);
  EXPECT_EQ(VR_fgetc(s), -1);
  EXPECT_EQ(s->eof_state, 2);
  // Pushing back -1 moves the state from 2 to 1, so the end counts as undelivered again.
  EXPECT_EQ(VR_ungetc(-1, s), -1);
  EXPECT_EQ(s->eof_state, 1);
  testing::free_memory_stream(s);

  Stream* fresh = make_memory_input({{0, "a\n"}});
  // Nothing has been read yet, so there is no place to push back into.
  EXPECT_EQ(VR_ungetc('x', fresh), -2);
  EXPECT_EQ(VR_errno, ERR_BAD_STATE);
  testing::free_memory_stream(fresh);
}

TEST_F(IoLayerTest, ReadErrorsKeepTheCallbacksNumber) {
  Stream* s = make_memory_input({{-2, "", EIO}});
  EXPECT_EQ(VR_fgetc(s), -2);
  EXPECT_EQ(VR_errno, EIO);
  EXPECT_EQ(VR_ferror(s), 1);
  VR_clearerr(s);
  EXPECT_EQ(VR_ferror(s), 0);
  testing::free_memory_stream(s);
}

TEST_F(IoLayerTest, FgetsSkipLineAndFread) {
  Stream* s = make_memory_input({{0, "hello\n"}, {0, "world wide\n"}, {0, "x\n"}});
  char buf[16];
  EXPECT_STREQ(VR_fgets(buf, sizeof buf, s), "hello");
  // Size 6 leaves room for five characters and the terminator. The rest of the line stays unread
  // until VR_fskipln drops it.
  EXPECT_STREQ(VR_fgets(buf, 6, s), "world");
  EXPECT_EQ(VR_fskipln(s), 0);
  char two[2];
  EXPECT_EQ(VR_fread(two, 1, 2, s), 2);
  EXPECT_EQ(std::string(two, 2), "x\n");
  // At the end of file VR_fgets returns an empty string, not null, and leaves the end undelivered,
  // as the state of 1 shows.
  EXPECT_STREQ(VR_fgets(buf, sizeof buf, s), "");
  EXPECT_EQ(s->eof_state, 1);
  EXPECT_EQ(VR_fgets(buf, 0, s), nullptr);
  testing::free_memory_stream(s);
}

TEST_F(IoLayerTest, OutputRecordsAndFlush) {
  Stream* s = make_memory_output();
  EXPECT_EQ(VR_fputs("ab\ncd", s), 5);
  // A newline writes its record at once, while cd waits for the flush, which adds no terminator.
  EXPECT_EQ(memory_of(s).written, "ab\n");
  EXPECT_EQ(VR_flush(s), 0);
  EXPECT_EQ(memory_of(s).written, "ab\ncd");
  EXPECT_EQ(current_char_count(s), 5);
  EXPECT_EQ(current_line_position(s), 2);
  EXPECT_EQ(VR_fnewln(s), '\n');
  EXPECT_EQ(memory_of(s).written, "ab\ncd\n");
  EXPECT_EQ(current_line_number(s), 3);
  testing::free_memory_stream(s);
}

TEST_F(IoLayerTest, OutputFormatsEndRecords) {
  struct Case {
    int format;
    const char* written;
  } cases[] = {{FORMAT_CR, "ab\r"}, {FORMAT_LF, "ab\n"}, {FORMAT_CRLF, "ab\r\n"}, {FORMAT_BINARY, "ab"},
               {FORMAT_PADDED, "ab  "}};
  for (const Case& c : cases) {
    Stream* s = make_memory_output(c.format, 4);
    VR_fputs("ab\n", s);
    EXPECT_EQ(memory_of(s).written, c.written) << "format " << c.format;
    testing::free_memory_stream(s);
  }
}

TEST_F(IoLayerTest, OverflowTruncatesFailsOrFlushes) {
  // Overflow mode 1 cuts the line: the 16 bytes hold 15 letters and the terminator, and the rest
  // is discarded.
  Stream* cut = make_memory_output(FORMAT_LF, 16, 1);
  VR_fputs("abcdefghijklmnopqrstuvwxyz\n", cut);
  EXPECT_EQ(memory_of(cut).written, "abcdefghijklmno\n");
  testing::free_memory_stream(cut);

  // Mode 0 fails instead; the text has 17 letters, more than the record can take.
  Stream* strict = make_memory_output(FORMAT_LF, 16, 0);
  EXPECT_EQ(VR_fputs("abcdefghijklmnopq", strict), -2);
  EXPECT_EQ(VR_errno, ERR_RECORD_OVERFLOW);
  testing::free_memory_stream(strict);

  // Mode 2 writes the full buffer as a partial record and carries on, so the line arrives whole
  // and the count covers 26 letters and the newline.
  Stream* flushing = make_memory_output(FORMAT_LF, 16, 2);
  VR_fputs("abcdefghijklmnopqrstuvwxyz\n", flushing);
  EXPECT_EQ(memory_of(flushing).written, "abcdefghijklmnopqrstuvwxyz\n");
  EXPECT_EQ(current_char_count(flushing), 27);
  testing::free_memory_stream(flushing);

  // An unknown mode shows up only once a record overflows.
  Stream* unknown = make_memory_output(FORMAT_LF, 16, 7);
  EXPECT_EQ(VR_fputs("abcdefghijklmnopq", unknown), -2);
  EXPECT_EQ(VR_errno, ERR_BAD_OVERFLOW);
  testing::free_memory_stream(unknown);
}

TEST_F(IoLayerTest, FlushRefusals) {
  Stream* in = make_memory_input({});
  EXPECT_EQ(VR_flush(in), -2);
  EXPECT_EQ(VR_errno, ERR_NOT_ALLOWED);
  testing::free_memory_stream(in);
  // The last argument of 0 gives a stream that may not be flushed, which is a different error from
  // the unknown flush type set below.
  Stream* fixed = make_memory_output(FORMAT_LF, 16, 2, 0);
  EXPECT_EQ(VR_flush(fixed), -2);
  EXPECT_EQ(VR_errno, ERR_NOT_ALLOWED);
  fixed->flush_type = 5;
  EXPECT_EQ(VR_flush(fixed), -2);
  EXPECT_EQ(VR_errno, ERR_BAD_FLUSH_TYPE);
  testing::free_memory_stream(fixed);
  Stream* failing = make_memory_output();
  memory_of(failing).fail_writes = true;
  VR_fputs("ab", failing);
  EXPECT_EQ(VR_flush(failing), -2);
  EXPECT_EQ(VR_errno, ENOSPC);
  EXPECT_EQ(current_char_count(failing), 2) << "the unwritten bytes are still counted as pending";
  testing::free_memory_stream(failing);
}

TEST_F(IoLayerTest, TabAndTabto) {
  Stream* s = make_memory_output();
  VR_fputs("abc", s);
  // Three dots lead from column 3 to 6 and two dashes on to 8, so going back to column 3 is
  // refused.
  EXPECT_EQ(VR_tabto(s, 6, '.'), 0);
  EXPECT_EQ(VR_tab(s, 2, '-'), 0);
  EXPECT_EQ(VR_tabto(s, 3, '.'), -2);
  EXPECT_EQ(VR_errno, ERR_BAD_ARGUMENT);
  VR_flush(s);
  EXPECT_EQ(memory_of(s).written, "abc...--");
  EXPECT_EQ(VR_tabto(s, 20, '\n'), 0) << "a pad character that ends the line stops the tab";
  testing::free_memory_stream(s);
  // A negative column names no column: refused before anything is written,
  // also on a stream that would take pad characters for ever.
  for (int overflow : {1, 2}) {
    Stream* out = make_memory_output(FORMAT_LF, 8, overflow);
    VR_fputs("ab", out);
    EXPECT_EQ(VR_tabto(out, -1, '.'), -2) << "overflow " << overflow;
    EXPECT_EQ(VR_errno, ERR_BAD_ARGUMENT);
    // An unchanged column shows that the refusal came before any pad character was put out.
    EXPECT_EQ(current_line_position(out), 2) << "overflow " << overflow;
    testing::free_memory_stream(out);
  }
  Stream* in = make_memory_input({});
  EXPECT_EQ(VR_tab(in, 1, ' '), -2);
  EXPECT_EQ(VR_errno, ERR_NOT_ALLOWED);
  testing::free_memory_stream(in);
}

TEST_F(IoLayerTest, DroppedStandardBuffersWriteByteByByte) {
  Stream* s = make_memory_output();
  VR_fputs("pending", s);
  // What reset_std_buffers does to the standard streams, on this stream.
  s->avail = s->buffer_bytes = 0;
  // With no room left and the cursor at the start, the pending text is forgotten without being
  // written, and each byte then goes straight to the callback until a record ends.
  s->cursor = s->buffer;
  EXPECT_EQ(VR_fputc('x', s), 'x');
  EXPECT_EQ(memory_of(s).written, "x");
  EXPECT_EQ(VR_fputc('\n', s), '\n');
  EXPECT_EQ(memory_of(s).written, "x\n");
  EXPECT_EQ(VR_fputs("ab", s), 2);
  EXPECT_EQ(memory_of(s).written, "x\n") << "after a record end the buffer is used again";
  testing::free_memory_stream(s);
}

TEST_F(IoLayerTest, ResetStdBuffersResetsTheCursor) {
  VR_fputs("unflushed", VR_stdout);
  reset_std_buffers();
  for (Stream* s : {VR_stdin, VR_stdout, VR_stderr}) {
    EXPECT_EQ(s->cursor, s->buffer);
    EXPECT_EQ(s->avail, 0);
  }
  // Marked partial, so the next read does not supply an end of line for the text that was dropped.
  EXPECT_EQ(VR_stdin->partial, 1);
  VR_flush(VR_stdout);  // buffered output again
  VR_flush(VR_stderr);
}

TEST_F(IoLayerTest, TraceLinesComeAfterPendingOutput) {
  VR_flush(VR_stdout);  // the buffer in use, whatever earlier tests left
  VR_fputs("user output ", VR_stdout);
  // Without pending text the check after the trace would prove nothing.
  ASSERT_NE(VR_stdout->cursor, VR_stdout->buffer);
  VR_errno = 4242;
  trace_printf("[ trace line ]\n");
  EXPECT_EQ(VR_stdout->cursor, VR_stdout->buffer) << "the trace flushed the standard output first";
  EXPECT_EQ(VR_errno, 4242) << "the flush leaves the error being reported";
  VR_fnewln(VR_stdout);
}

TEST_F(IoLayerTest, SetInputAndOutputCheckDirectionAndRegistration) {
  Stream* in = make_memory_input({});
  EXPECT_EQ(VR_setinput(in), nullptr);
  EXPECT_EQ(VR_errno, ERR_BAD_ARGUMENT);
  ASSERT_GT(VR_register_stream(in), 0);
  EXPECT_EQ(VR_setoutput(in), nullptr);
  EXPECT_EQ(VR_errno, ERR_NOT_ALLOWED);
  // The return value is the stream that was current before, which lets a caller restore it.
  EXPECT_EQ(VR_setinput(in), VR_stdin);
  EXPECT_EQ(VR_curin, in);
  bool closed = false;
  memory_of(in).closed_flag = &closed;
  EXPECT_EQ(VR_close(in), 0);
  EXPECT_TRUE(closed);
  // Closing the current input makes the standard input current again, so VR_curin does not keep
  // the closed stream.
  EXPECT_EQ(VR_curin, VR_stdin);
}

TEST_F(IoLayerTest, ClosingWritesPendingOutput) {
  // No flush callback: the pending record is ended.
  Stream* s = make_memory_output(FORMAT_LF, 64, 2, 0);
  ASSERT_GT(VR_register_stream(s), 0);
  // The text is copied out to this string during the close, since the stream must not be read
  // afterwards.
  std::string written;
  memory_of(s).written_at_close = &written;
  VR_fputs("tail", s);
  EXPECT_EQ(VR_close(s), 0);
  EXPECT_EQ(written, "tail\n");
}

TEST_F(IoLayerTest, CloseThatCannotWriteStillCloses) {
  Stream* s = make_memory_output();
  // The id is kept because after the close only the table can be asked about the stream. A failed
  // write is reported, but the stream is still closed and its id released.
  const int32_t id = VR_register_stream(s);
  ASSERT_GT(id, 0);
  bool closed = false;
  memory_of(s).closed_flag = &closed;
  memory_of(s).fail_writes = true;
  VR_fputs("lost", s);
  EXPECT_EQ(VR_close(s), -2);
  EXPECT_EQ(VR_errno, ENOSPC);
  EXPECT_TRUE(closed);
  EXPECT_EQ(stream_of_id(id), nullptr);
}

TEST_F(IoLayerTest, StandardStreamsCannotBeClosed) {
  EXPECT_EQ(VR_close(VR_stdout), -2);
  EXPECT_EQ(VR_errno, ERR_NOT_ALLOWED);
  EXPECT_EQ(stream_of_id(1), VR_stdout);
}

TEST_F(IoLayerTest, PrintfRefusesInputStreams) {
  Stream* in = make_memory_input({});
  EXPECT_EQ(VR_fprintf(in, "x"), -2);
  EXPECT_EQ(VR_errno, ERR_NOT_ALLOWED);
  // The error is stored on the stream as well as in VR_errno.
  EXPECT_EQ(in->last_error, ERR_NOT_ALLOWED);
  testing::free_memory_stream(in);
}

}  // namespace
}  // namespace vr
