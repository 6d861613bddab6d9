// The numbered I/O exports: result codes for bad and closed stream numbers
// and wrong kinds, opening, file tests, the null stream, prompts and the
// character operations.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "io/io_builtins.h"
#include "io/stream_table.h"
#include "support/ci_skips.h"
#include "support/memory_stream.h"
#include "support/stream_fixture.h"
#include "vr/vr_streams.h"

namespace vr {
namespace {

// The tests drive the numbered calls with stream ids as the caller would, and look behind them
// with stream_of_id, read_file or the VR_ functions. Files are opened through open_file, so the
// settings V9002732 picks for a name and mode are the ones V9002705 gets.
class IoBuiltinsTest : public testing::StreamFixture {
 protected:
  // Opens a file through V9002732 and V9002705 as the Prolog side does;
  // returns the result code and leaves the id or error in *cell.
  static int open_file(const std::string& file, int mode, int32_t* cell) {
    // V9002732 fills these ten and V9002705 takes them in the same order, with one text argument
    // put in before record. All have the same type, so a swapped pair would compile unnoticed.
    int32_t format, size, eol, eof_code, eof_action, overflow, seek, flush, trim, record;
    V9002732(file.c_str(), mode, &format, &size, &eol, &eof_code, &eof_action, &overflow, &seek, &flush, &trim,
             &record);
    return V9002705(file.c_str(), mode, format, size, eol, eof_code, eof_action, overflow, seek, flush, trim, "",
                    record, cell);
  }
};

TEST_F(IoBuiltinsTest, BadAndClosedStreamNumbersAreRefused) {
  int32_t in_id = 0, out_id = 0;
  write_file("in.txt", "x\n");
  ASSERT_EQ(open_file(path("in.txt"), OPEN_READ, &in_id), IO_OK);
  ASSERT_EQ(open_file(path("out.txt"), OPEN_WRITE, &out_id), IO_OK);
  // Opened and closed at once, this id was valid a moment ago, which tests something other than a
  // number that was never given out.
  int32_t closed_id = 0;
  ASSERT_EQ(open_file(path("gone.txt"), OPEN_WRITE, &closed_id), IO_OK);
  ASSERT_EQ(V9002654(closed_id), IO_OK);

  // Cells that the calls below write to; their values are not checked, only the result codes.
  int32_t a, b, c, d, e;
  const char* text = nullptr;
  // Each row names a call and the result expected on an open input and an open output stream. The
  // three bad numbers in the loop must give IO_NO_STREAM in all rows, so a new call needs only one
  // more row.
  struct Case {
    const char* name;
    std::function<int(int32_t)> call;
    int on_input;   // result for the open input stream
    int on_output;  // result for the open output stream
  } cases[] = {
      {"flush", [](int32_t s) { return V9002679(s); }, IO_WRONG_KIND, IO_OK},
      {"tab", [](int32_t s) { return V9002735(0, s, 1); }, IO_WRONG_KIND, IO_OK},
      {"char count", [](int32_t s) { return V9002647(s) < 0 ? V9002647(s) : 0; }, IO_OK, IO_OK},
      {"line count", [](int32_t s) { return V9002701(s) < 0 ? V9002701(s) : 0; }, IO_OK, IO_OK},
      {"line position", [](int32_t s) { return V9002702(s) < 0 ? V9002702(s) : 0; }, IO_OK, IO_OK},
      {"position", [&](int32_t s) { return V9002989(s, &a, &b, &c, &d, &e); }, IO_OK, IO_OK},
      {"set input", [](int32_t s) { return V9002727(s); }, IO_OK, IO_WRONG_KIND},
      {"set output", [](int32_t s) { return V9002728(s); }, IO_WRONG_KIND, IO_OK},
      {"kind 0", [](int32_t s) { return V9002737(s, 0); }, IO_OK, IO_WRONG_KIND},
      {"kind 2", [](int32_t s) { return V9002737(s, 2); }, IO_WRONG_KIND, IO_OK},
      {"kind 4", [](int32_t s) { return V9002737(s, 4); }, IO_WRONG_KIND, IO_OK},
      {"get", [&](int32_t s) { return V9002681(0, s, &a); }, IO_OK, IO_WRONG_KIND},
      {"peek", [&](int32_t s) { return V9002708(s, &a); }, IO_OK, IO_WRONG_KIND},
      {"put", [](int32_t s) { return V9002711(s, 'x'); }, IO_WRONG_KIND, IO_OK},
      {"nl", [](int32_t s) { return V9002704(s); }, IO_WRONG_KIND, IO_OK},
      {"at end", [&](int32_t s) { return V9002698(s, 2, &a); }, IO_OK, IO_WRONG_KIND},
      {"prompt", [&](int32_t s) { return V9002688(s, &text); }, IO_OK, IO_WRONG_KIND},
      {"set prompt", [](int32_t s) { return V9002729(s, "> "); }, IO_OK, IO_WRONG_KIND},
      {"stream code", [&](int32_t s) { return V9002660(s, &a); }, IO_OK, IO_OK},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.call(closed_id), IO_NO_STREAM) << k.name << " on a closed stream";
    EXPECT_EQ(k.call(0x7FFF0009), IO_NO_STREAM) << k.name << " on a number that was never a stream";
    // The low 16 bits choose the slot and the bits above them the generation. A lookup by slot
    // alone would take 0x10000 for stream 0, the standard input.
    EXPECT_EQ(k.call(0x10000), IO_NO_STREAM) << k.name << " on slot 0 with a generation";
    EXPECT_EQ(k.call(in_id), k.on_input) << k.name << " on an input stream";
    EXPECT_EQ(k.call(out_id), k.on_output) << k.name << " on an output stream";
  }
  EXPECT_EQ(V9002737(in_id, 7), IO_BAD_ARGUMENT);
  EXPECT_EQ(V9002737(in_id, 5), IO_BAD_ARGUMENT);
  EXPECT_EQ(V9002654(closed_id), IO_OK) << "closing a closed stream does nothing";
  // The three standard ids accept a close and stay open, as the lookup of id 1 shows.
  for (int32_t id : {0, 1, 2}) EXPECT_EQ(V9002654(id), IO_OK);
  EXPECT_EQ(stream_of_id(1), VR_stdout);
  // The "set input" and "set output" rows made the two test streams current; the standard ones are
  // put back before those streams are closed.
  V9002727(0);
  V9002728(1);
  EXPECT_EQ(V9002654(in_id), IO_OK);
  EXPECT_EQ(V9002654(out_id), IO_OK);
}

TEST_F(IoBuiltinsTest, SystemErrorsAreKept) {
  int32_t full = 0;
  if (open_file("/dev/full", OPEN_WRITE, &full) != IO_OK) VR_SKIP_WITHOUT("/dev/full");
  EXPECT_EQ(V9002737(full, 4), IO_OK) << "nothing refused yet";
  EXPECT_EQ(V9002711(full, 'x'), IO_OK) << "the byte waits in the buffer";
  // The byte was only buffered so far, so this flush is the first call that meets the full device.
  // An IO_OK from V9002711 does not mean that the byte has arrived.
  EXPECT_EQ(V9002679(full), IO_SYSTEM_ERROR);
  // V9002697 returns the system error kept from the failed call, so the caller can ask for it
  // after seeing IO_SYSTEM_ERROR.
  EXPECT_EQ(V9002697(), ENOSPC);
  // The refusal stays on the stream until a write goes through; class 4
  // reports it with the same kept error.
  EXPECT_EQ(V9002737(full, 4), IO_SYSTEM_ERROR);
  EXPECT_EQ(V9002697(), ENOSPC);
  EXPECT_EQ(V9002654(full), IO_SYSTEM_ERROR);
}

TEST_F(IoBuiltinsTest, ArgumentRefusalsAreNoRefusedWrite) {
  int32_t out = 0;
  ASSERT_EQ(open_file(path("out.txt"), OPEN_WRITE, &out), IO_OK);
  Stream* s = stream_of_id(out);
  ASSERT_NE(s, nullptr);
  // VR_tabto fails with -2 here, the same value a failed write gives, but class 4 must report only
  // refused writes; a bad argument may not leave that mark on the stream.
  EXPECT_EQ(VR_tabto(s, -1, ' '), -2);
  EXPECT_EQ(V9002737(out, 4), IO_OK) << "a refused column wrote nothing";
  EXPECT_EQ(V9002654(out), IO_OK);
}

TEST_F(IoBuiltinsTest, SeekAndPositionArguments) {
  int32_t id = 0, at = -1;
  write_file("s.txt", "hello\n");
  ASSERT_EQ(open_file(path("s.txt"), OPEN_READ, &id), IO_OK);
  EXPECT_EQ(V9002734(0x7FFF0009, -1, 0, &at), IO_NO_STREAM) << "no stream is answered first";
  EXPECT_EQ(V9002734(id, -1, 0, &at), IO_BAD_ARGUMENT);
  // Offset 1 is refused with method 2, while with method 0 the next call accepts offset 2 and
  // reports the new position in at.
  EXPECT_EQ(V9002734(id, 1, 2, &at), IO_BAD_ARGUMENT);
  EXPECT_EQ(V9002734(id, 2, 0, &at), IO_OK);
  EXPECT_EQ(at, 2);
  int32_t c = 0;
  EXPECT_EQ(V9002681(0, id, &c), IO_OK);
  // Offset 2 in "hello" is the first "l", so the seek moved the reading place and not just the
  // reported number.
  EXPECT_EQ(c, 'l');
  // The third argument is refused when 0 and accepted as 1 in the call below, which goes back to
  // the first character.
  EXPECT_EQ(V9002733(id, 0, 0, 0, 0, 0), IO_BAD_ARGUMENT);
  EXPECT_EQ(V9002733(0x7FFF0009, -1, 1, 0, 0, 0), IO_BAD_ARGUMENT) << "arguments are checked before the lookup";
  EXPECT_EQ(V9002733(id, 0, 1, 0, 0, 0), IO_OK);
  EXPECT_EQ(V9002681(0, id, &c), IO_OK);
  EXPECT_EQ(c, 'h');
  EXPECT_EQ(V9002734(1, 0, 0, &at), IO_WRONG_KIND) << "the standard output cannot seek";
  V9002654(id);

  // A stream that cannot seek: a negative offset is still a bad argument.
  int32_t null_id = 0;
  ASSERT_EQ(V9002706(&null_id), IO_OK);
  // Together with the checks above this fixes the order of V9002734: unknown stream, then bad
  // argument, then a stream that cannot seek. V9002733 differs in checking its arguments before it
  // looks up the stream.
  EXPECT_EQ(V9002734(null_id, -1, 0, &at), IO_BAD_ARGUMENT);
  EXPECT_EQ(V9002734(null_id, 0, 0, &at), IO_WRONG_KIND);
  EXPECT_EQ(V9002733(null_id, 0, 1, 0, 0, 0), IO_WRONG_KIND);
  V9002654(null_id);
}

TEST_F(IoBuiltinsTest, OpeningResults) {
  int32_t cell = 0;
  // A missing path gives IO_NO_STREAM, and a path that exists but cannot be opened as asked gives
  // IO_WRONG_KIND. On these failures the cell holds the system error where a success would put the
  // id.
  EXPECT_EQ(open_file(path("no/such/dir"), OPEN_WRITE, &cell), IO_NO_STREAM);
  EXPECT_EQ(cell, ENOENT);
  EXPECT_EQ(open_file(path(""), OPEN_READ, &cell), IO_WRONG_KIND);
  EXPECT_EQ(cell, EISDIR);
  EXPECT_EQ(open_file(path("missing.txt"), OPEN_READ, &cell), IO_NO_STREAM);
  EXPECT_EQ(cell, ENOENT);
  write_file("ro.txt", "x");
  chmod(path("ro.txt").c_str(), 0444);
  // Root may write to a read-only file, so the check makes sense only for other users.
  if (geteuid() != 0) {
    EXPECT_EQ(open_file(path("ro.txt"), OPEN_WRITE, &cell), IO_WRONG_KIND);
    EXPECT_EQ(cell, EACCES);
  }
  EXPECT_EQ(V9002705("x", 0, 4, 64, 10, -1, 1, 2, 3, 0, 0, "", 99, &cell), IO_BAD_ARGUMENT)
      << "an unknown parameter record";
  EXPECT_EQ(open_file(path("ok.txt"), 9, &cell), IO_BAD_ARGUMENT) << "an unknown open mode";
}

TEST_F(IoBuiltinsTest, FileAccessTest) {
  write_file("f.txt", "x");
  int32_t error = -1;
  // Flag 0x10 asks for a directory: a plain file then fails with ENOTDIR, and without the flag a
  // directory fails with EISDIR. Flag 8 accepts a file that does not exist yet, provided its
  // directory does. Flag 1 fails with EACCES because the file has no execute permission.
  struct Case {
    std::string file;
    int flags;
    int result;
    int error;
  } cases[] = {
      {path("f.txt"), 4, IO_OK, 0},
      {path("f.txt"), 4 | 2, IO_OK, 0},
      {path("f.txt"), 1, IO_WRONG_KIND, EACCES},
      {path("f.txt"), 0x10, IO_WRONG_KIND, ENOTDIR},
      {path(""), 4, IO_WRONG_KIND, EISDIR},
      {path(""), 0x10 | 4, IO_OK, 0},
      {path("new.txt"), 4, IO_NO_STREAM, ENOENT},
      {path("new.txt"), 8, IO_OK, 0},
      {path("f.txt"), 8, IO_OK, 0},
      {path("none/new.txt"), 8, IO_NO_STREAM, ENOENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(V9002736(c.file.c_str(), c.flags, &error), c.result) << c.file << " " << c.flags;
    // The error cell is set to 0 on success too, so nothing stays in it from the row before.
    EXPECT_EQ(error, c.error) << c.file << " " << c.flags;
  }
  EXPECT_EQ(V9002401(path("f.txt").c_str()), 1);
  EXPECT_EQ(V9002401(path("g.txt").c_str()), 0);
  EXPECT_EQ(V9002646(path("f.txt").c_str()), 1);
  // The two calls answer differently for a file that is not there: V9002401 gives 0, V9002646
  // gives -1.
  EXPECT_EQ(V9002646(path("g.txt").c_str()), -1);
  EXPECT_EQ(file_is_executable(path("f.txt").c_str()), 0);
  chmod(path("f.txt").c_str(), 0755);
  EXPECT_EQ(file_is_executable(path("f.txt").c_str()), 1);
  EXPECT_EQ(file_is_executable(path("").c_str()), 0) << "a directory is not executable";
}

TEST_F(IoBuiltinsTest, NullStreamSwallowsOutput) {
  int32_t id = 0;
  ASSERT_EQ(V9002706(&id), IO_OK);
  // None of these letters is a newline, so the single V9002704 below accounts for the line count
  // going from 1 to 2.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(V9002711(id, 'a' + i % 26), IO_OK);
  EXPECT_EQ(V9002704(id), IO_OK);
  EXPECT_EQ(V9002679(id), IO_OK);
  EXPECT_EQ(V9002701(id), 2);
  EXPECT_EQ(V9002654(id), IO_OK);
  EXPECT_EQ(stream_of_id(id), nullptr);
}

TEST_F(IoBuiltinsTest, StreamCodeIsCheckedAgainstTheTable) {
  int32_t id = 0, handle = -1, back = -1;
  ASSERT_EQ(open_file(path("c.txt"), OPEN_WRITE, &id), IO_OK);
  EXPECT_EQ(V9002726(id, &handle), IO_OK);
  EXPECT_NE(handle, 0);
  // Handle and id form a round trip: V9002726 turns the id into a handle, and V9002660 finds the
  // id again.
  EXPECT_EQ(V9002660(handle, &back), IO_OK);
  EXPECT_EQ(back, id);
  // An unknown id is no error for V9002726; it returns IO_OK with handle 0, so callers have to
  // test the handle and not the result.
  EXPECT_EQ(V9002726(0x7FFF0009, &handle), IO_OK);
  EXPECT_EQ(handle, 0);
  for (int32_t junk : {0x12345678, -8, 0x7FFF0003})
    EXPECT_EQ(V9002660(junk, &back), IO_NO_STREAM) << junk;
  V9002654(id);
  EXPECT_EQ(V9002660(id, &back), IO_NO_STREAM) << "a closed stream's handle";
}

TEST_F(IoBuiltinsTest, CharactersLinesAndPrompts) {
  int32_t out = 0;
  ASSERT_EQ(open_file(path("w.txt"), OPEN_WRITE, &out), IO_OK);
  EXPECT_EQ(V9002711(out, 'a'), IO_OK);
  EXPECT_EQ(V9002711(out, '\n'), IO_OK) << "the end-of-line byte ends the record";
  // The stream is still open here, so the record was written out by the newline itself and not by
  // a close.
  EXPECT_EQ(read_file("w.txt"), "a\n");
  EXPECT_EQ(V9002735(0, out, 3), IO_OK);
  EXPECT_EQ(V9002702(out), 3);
  EXPECT_EQ(V9002704(out), IO_OK);
  EXPECT_EQ(V9002701(out), 3);
  // "a\n" is 2 characters, the three blanks bring it to 5 and the newline to 6; the two newlines
  // take the line count from 1 to 3.
  EXPECT_EQ(V9002647(out), 6);
  V9002654(out);
  EXPECT_EQ(read_file("w.txt"), "a\n   \n");

  write_file("r.txt", "ab\n\ncd");
  int32_t in = 0, c = 0, answer = -1;
  ASSERT_EQ(open_file(path("r.txt"), OPEN_READ, &in), IO_OK);
  // Kind 1 asks for end of line and kind 2 for end of file, while kind 3 skips past the rest of
  // the line. The questions consume nothing, so the peek below still sees "a".
  EXPECT_EQ(V9002698(in, 1, &answer), IO_OK);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(V9002708(in, &c), IO_OK);
  EXPECT_EQ(c, 'a');
  EXPECT_EQ(V9002698(in, 3, &answer), IO_OK);  // skip the line
  EXPECT_EQ(V9002698(in, 1, &answer), IO_OK);
  EXPECT_EQ(answer, 1) << "an empty line";
  // The newline that kind 1 reported was only looked at, so it is still there to be read.
  EXPECT_EQ(V9002681(0, in, &c), IO_OK);
  EXPECT_EQ(c, '\n');
  EXPECT_EQ(V9002698(in, 2, &answer), IO_OK);
  EXPECT_EQ(answer, 0);
  answer = 77;
  EXPECT_EQ(V9002698(in, 9, &answer), IO_OK);
  EXPECT_EQ(answer, 77) << "an unknown kind leaves the cell";
  // These two reads take "c" and "d", the last characters, after which kind 2 changes its answer
  // from 0 to 1.
  EXPECT_EQ(V9002681(0, in, &c), IO_OK);
  EXPECT_EQ(V9002681(0, in, &c), IO_OK);
  EXPECT_EQ(V9002698(in, 2, &answer), IO_OK);
  EXPECT_EQ(answer, 1);

  const char* prompt = nullptr;
  EXPECT_EQ(V9002729(in, "more> "), IO_OK);
  EXPECT_EQ(V9002688(in, &prompt), IO_OK);
  EXPECT_STREQ(prompt, "more> ");
  EXPECT_EQ(V9002688(0x7FFF0009, &prompt), IO_NO_STREAM);
  // On an unknown stream the prompt cell is set to an empty text and does not keep "more> " from
  // the call before.
  EXPECT_STREQ(prompt, "");
  EXPECT_STREQ(set_prompt_text(0, "| "), "| ");
  EXPECT_STREQ(VR_stdin->prompt, "| ");
  V9002654(in);
  EXPECT_EQ(V9003006(), 1000);
}

TEST_F(IoBuiltinsTest, CurrentStreamsAndPromptNeed) {
  EXPECT_EQ(V9002661(), 0);
  EXPECT_EQ(V9002662(), 1);
  int32_t in = 0;
  write_file("r.txt", "  \x1d rest\n");
  ASSERT_EQ(open_file(path("r.txt"), OPEN_READ, &in), IO_OK);
  EXPECT_EQ(V9002727(in), IO_OK);
  EXPECT_EQ(V9002661(), in);
  EXPECT_EQ(V9002303(), 0) << "a file needs no prompt";
  // V9002578 reads past the two blanks to look at what follows, and leaves the 0x1d unread, as the
  // next read shows.
  EXPECT_EQ(V9002578(), 0) << "an editor packet starts after the blanks";
  int32_t c = 0;
  // With 1 as the first argument the current input is read and the stream number is ignored: the 0
  // would otherwise mean the standard input. The other tests pass 0 first and name the stream.
  EXPECT_EQ(V9002681(1, 0, &c), IO_OK);
  EXPECT_EQ(c, 0x1d);
  V9002654(in);
  EXPECT_EQ(V9002661(), 0) << "closing the current input makes the standard input current";
}

TEST_F(IoBuiltinsTest, TerminalCountsOfTheStandardInputsGroup) {
  V9002853(5, 6, 7);  // no group: nothing to set
  Stream* out = testing::make_memory_output(FORMAT_TTY);
  Stream* in = testing::make_memory_input({});
  Stream* saved = VR_stdin;
  // V9002853 works on the group of whatever VR_stdin points to, so the memory input takes its
  // place for the test.
  VR_stdin = in;
  ASSERT_EQ(VR_add_tty(in, "counts"), 0);
  ASSERT_EQ(VR_add_tty(out, "counts"), 0);
  // The three numbers are the character count, the line count and the line position, in that
  // order. They reach the output stream as well, because it joined the same group.
  V9002853(40, 3, 12);
  EXPECT_EQ(out->char_count, 40);
  EXPECT_EQ(out->line_count, 3);
  EXPECT_EQ(out->line_position, 12);
  EXPECT_EQ(in->line_count, 3) << "a fresh input stands between records";
  // VR_stdin is put back and both streams leave the group before they are freed, so that neither
  // the global nor the group still refers to them.
  VR_stdin = saved;
  leave_tty_group(out);
  leave_tty_group(in);
  testing::free_memory_stream(out);
  testing::free_memory_stream(in);
}

TEST_F(IoBuiltinsTest, ReadAnswerTakesTheFirstNonLayoutCharacter) {
  // Leading blanks and tabs are skipped and the letter comes back in lower case, so "  Yes" gives
  // 'y'. A line of blanks alone gives its newline, and no input at all gives -1.
  struct Case {
    std::vector<testing::ReadStep> lines;
    int answer;
  } cases[] = {
      {{{0, "  Yes\n"}}, 'y'},
      {{{0, "   \n"}}, '\n'},
      {{{0, "\tN\n"}}, 'n'},
      {{}, -1},
      {{{1, "abc"}}, 'a'},
  };
  Stream* saved = VR_stdin;
  for (const Case& c : cases) {
    // Each case gets a new stream, so the unread rest of one answer cannot become the start of the
    // next.
    Stream* in = testing::make_memory_input(c.lines);
    VR_stdin = in;
    EXPECT_EQ(read_answer(), c.answer);
    VR_stdin = saved;
    testing::free_memory_stream(in);
  }
}

}  // namespace
}  // namespace vr
