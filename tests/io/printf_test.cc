// The engine's printf: every directive, size letter and conversion.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "support/memory_stream.h"
#include "support/stream_fixture.h"
#include "vr/vr_streams.h"

namespace vr {
namespace {

using testing::make_memory_output;
using testing::memory_of;

// Runs formats through the engine's printf into a memory stream and compares both the bytes
// written and the returned count. The fixture owns one output stream, made after the base set-up
// and freed before the base tear-down. Its print helper clears the captured text, formats, flushes
// and returns what arrived, and EXPECT_PRINTS also requires the count to equal the length of that
// text. Several expectations differ from the C library's printf, so standard behaviour is no guide
// when changing one.
class IoPrintfTest : public testing::StreamFixture {
 protected:
  void SetUp() override {
    StreamFixture::SetUp();
    out_ = make_memory_output(FORMAT_LF, 512);
  }
  void TearDown() override {
    testing::free_memory_stream(out_);
    StreamFixture::TearDown();
  }
  // The text one VR_fprintf call writes, and its result.
  std::string print(int* count, const char* format, ...) {
    memory_of(out_).written.clear();
    va_list ap;
    va_start(ap, format);
    *count = VR_vfprintf(out_, format, ap);
    va_end(ap);
    // Text after the last newline is still in the stream's buffer, so without the flush it would
    // be missing from the result.
    VR_flush(out_);
    return memory_of(out_).written;
  }
  Stream* out_ = nullptr;
};

// Calls print, so it works only inside a test of this fixture. The expected text comes first so
// that the remaining arguments are the format and its values, which are also shown on failure.
#define EXPECT_PRINTS(expected, ...)                      \
  do {                                                    \
    int count_ = 0;                                       \
    std::string got_ = print(&count_, __VA_ARGS__);       \
    EXPECT_EQ(got_, expected) << "format " << #__VA_ARGS__; \
    EXPECT_EQ(count_, static_cast<int>(got_.size()));     \
  } while (0)

TEST_F(IoPrintfTest, IntegerDirectives) {
  EXPECT_PRINTS("   42", "%5d", 42);
  EXPECT_PRINTS("42   |", "%-5d|", 42);
  // Zero padding goes between the sign and the digits, and the width of 5 includes the sign.
  EXPECT_PRINTS("-0042", "%05d", -42);
  EXPECT_PRINTS("+7", "%+d", 7);
  EXPECT_PRINTS(" 7", "% d", 7);
  EXPECT_PRINTS("-7", "% d", -7);
  EXPECT_PRINTS("7", "%+u", 7);
  EXPECT_PRINTS("-2147483648", "%d", INT32_MIN);
  EXPECT_PRINTS("4294967295", "%u", -1);
  EXPECT_PRINTS("12 12", "%i %D", 12, 12);
  // The capital letter overrides the size letter b: all 32 bits are printed, not the low byte.
  EXPECT_PRINTS("4294967295", "%bU", -1);
  EXPECT_PRINTS("0xff 0XFF ff FF", "%#x %#X %x %X", 255, 255, 255, 255);
  EXPECT_PRINTS("010 10 17777777777", "%#o %o %O", 8, 8, 0x7FFFFFFF);
  EXPECT_PRINTS("", "%.0d", 0);
  EXPECT_PRINTS("005", "%.3d", 5);
  EXPECT_PRINTS("0", "%d", 0);
  // Size b keeps the low byte unsigned, so -1 gives 255, while h with d keeps 16 bits signed, so
  // 65535 gives -1.
  EXPECT_PRINTS("255", "%bd", -1);
  EXPECT_PRINTS("-1", "%hd", 65535);
  EXPECT_PRINTS("65535", "%hu", -1);
  EXPECT_PRINTS("ff", "%bx", 0x1FF);
  EXPECT_PRINTS("-1", "%Ld", -1);
  EXPECT_PRINTS("   -42", "%6d", -42);
  EXPECT_PRINTS("-42   |", "%-6d|", -42);
  EXPECT_PRINTS("0x00ff", "%#06x", 255);
  // Precision 4 makes 00ff, the prefix brings it to 6 characters, and two blanks fill the width of
  // 8.
  EXPECT_PRINTS("  0x00ff", "%#8.4x", 255);
}

TEST_F(IoPrintfTest, PadCharacterWidthAndPrecisionArguments) {
  // A backquote takes the next character as the pad, so the first star is the pad and the second
  // reads the width 8 from the arguments.
  EXPECT_PRINTS("******42", "%`**d", 8, 42);
  EXPECT_PRINTS("42......", "%-`.8d", 42);
  EXPECT_PRINTS("   42", "%*d", 5, 42);
  EXPECT_PRINTS("00042", "%.*d", 5, 42);
  EXPECT_PRINTS("  42", "%b*d", 0x104, 42) ;  // the width keeps its low byte under size 1
  // A negative width argument means no padding here; C would left-justify in 3 columns.
  EXPECT_PRINTS("42", "%*d", -3, 42);
  // A precision too large for an int saturates instead of overflowing.
  EXPECT_PRINTS("abc", "%.99999999999s", "abc");
  EXPECT_PRINTS("abc", "%.2147483648s", "abc");
}

TEST_F(IoPrintfTest, CharactersStringsAndLiterals) {
  // For c the precision is a repeat count: three a's, then padded to width 5.
  EXPECT_PRINTS("  aaa", "%5.3c", 'a');
  EXPECT_PRINTS("a", "%c", 'a');
  EXPECT_PRINTS("", "%.0c", 'a');
  EXPECT_PRINTS("x  |", "%-3c|", 'x');
  EXPECT_PRINTS("%", "%%");
  EXPECT_PRINTS("100%", "100%");
  // A format that ends inside a directive prints the percent sign, padded to the width read so
  // far.
  EXPECT_PRINTS("  %", "%3");
  // The conversion letter itself comes from the arguments, ahead of the value.
  EXPECT_PRINTS("12", "%v", 'd', 12);
  EXPECT_PRINTS("ab", "%'ab");
  EXPECT_PRINTS("'", "%'");
  EXPECT_PRINTS("q", "%q");
  EXPECT_PRINTS("(null)", "%s", static_cast<const char*>(nullptr));
  EXPECT_PRINTS("ab", "%.2s", "abc");
  EXPECT_PRINTS("  abc|abc  |", "%5s|%-5s|", "abc", "abc");
  EXPECT_PRINTS("abc", "%1s", "abc");
}

TEST_F(IoPrintfTest, ErrnoTextAndCounts) {
  // Set right before the call, because the w conversion takes no argument and prints the text of
  // the current errno.
  errno = ENOENT;
  int count = 0;
  std::string text = print(&count, "[%w]");
  EXPECT_EQ(text, std::string("[") + strerrordesc_np(ENOENT) + "]");
  int at = -1, at2 = -1;
  EXPECT_PRINTS("abcde", "ab%ncde%N", &at, &at2);
  EXPECT_EQ(at, 2);
  EXPECT_EQ(at2, 5);
}

TEST_F(IoPrintfTest, NewlinesEndRecords) {
  int count = 0;
  memory_of(out_).records = 0;
  EXPECT_EQ(print(&count, "a\nb%d\n", 1), "a\nb1\n");
  EXPECT_EQ(count, 5);
  EXPECT_EQ(memory_of(out_).records, 2);
}

TEST_F(IoPrintfTest, FloatConversions) {
  EXPECT_PRINTS("1.234500e+03", "%e", 1234.5);
  EXPECT_PRINTS("1.000000e+123", "%e", 1e123);
  EXPECT_PRINTS("0.000000e+00", "%e", 0.0);
  EXPECT_PRINTS("5e+00", "%.0e", 5.0);
  EXPECT_PRINTS("5.e+00", "%#.0e", 5.0);
  EXPECT_PRINTS("1.5E-07", "%.1E", 1.5e-7);
  EXPECT_PRINTS("10.000", "%.3f", 9.9996);
  // 2.5 is an exact tie and rounds to the even digit.
  EXPECT_PRINTS("2", "%.0f", 2.5);
  EXPECT_PRINTS("2.", "%#.0f", 2.5);
  EXPECT_PRINTS("3.141593", "%f", 3.14159265);
  EXPECT_PRINTS("3.14", "%.2F", 3.14159265);
  // The g form stays fixed down to exponent -4, and the next case, with exponent -5, switches. At
  // the upper end the switch comes when the exponent reaches the precision of 6.
  EXPECT_PRINTS("0.0001234", "%g", 0.0001234);
  EXPECT_PRINTS("1.234e-05", "%g", 0.00001234);
  EXPECT_PRINTS("123456", "%g", 123456.0);
  EXPECT_PRINTS("1.23457e+06", "%g", 1234567.0);
  EXPECT_PRINTS("1.23457E+06", "%G", 1234567.0);
  EXPECT_PRINTS("0", "%g", 0.0);
  EXPECT_PRINTS("1.00000", "%#g", 1.0);
  EXPECT_PRINTS("0.05", "%.1g", 0.05);
  EXPECT_PRINTS("0.05", "%.0g", 0.05);
}

TEST_F(IoPrintfTest, FloatSignsAndLayout) {
  EXPECT_PRINTS("-1.500000", "%f", -1.5);
  EXPECT_PRINTS("0.000000", "%f", -0.0);
  // The sign goes when all printed digits are zero: -0.001 rounds to 0.00, while -0.01 keeps its
  // minus.
  EXPECT_PRINTS("0.00", "%.2f", -0.001);
  EXPECT_PRINTS("-0.01", "%.2f", -0.01);
  EXPECT_PRINTS("0", "%g", -0.0);
  EXPECT_PRINTS("-1e-10", "%g", -1e-10);
  EXPECT_PRINTS("+1.5", "%+.1f", 1.5);
  EXPECT_PRINTS(" 1.5", "% .1f", 1.5);
  EXPECT_PRINTS("-001.5", "%06.1f", -1.5);
  EXPECT_PRINTS("  -1.5", "%6.1f", -1.5);
  EXPECT_PRINTS("-1.5  |", "%-6.1f|", -1.5);
  EXPECT_PRINTS("2.5", "%bhL.1f", 2.5);
  // An infinity has no digits, but a negative one keeps its sign.
  EXPECT_PRINTS("-inf", "%f", -HUGE_VAL);
  EXPECT_PRINTS("  -inf", "%6e", -HUGE_VAL);
  EXPECT_PRINTS("-INF", "%G", -HUGE_VAL);
  EXPECT_PRINTS("inf", "%g", HUGE_VAL);
}

TEST_F(IoPrintfTest, LongFloatTextsAreNotCut) {
  int count = 0;
  std::string text = print(&count, "%f", 1e300);
  // 301 integer digits, then a point and six decimals. The cap of 60 on precision in
  // format_float_text does not apply here, as the 102 characters below show.
  EXPECT_EQ(text.size(), 301u + 7u);
  EXPECT_EQ(text.substr(0, 2), "10");
  text = print(&count, "%.100f", 1.0);
  EXPECT_EQ(text.size(), 102u);
}

}  // namespace
}  // namespace vr
