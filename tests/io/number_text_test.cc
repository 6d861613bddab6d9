// Number text: the writer's float form, format/2 floats, integer parsing,
// digit writers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "io/number_text.h"
#include "support/memory_stream.h"
#include "support/stream_fixture.h"
#include "vr/vr_streams.h"

namespace vr {
namespace {

// Checks conversions between numbers and text in both directions, comparing tables of inputs with
// exact strings, values and result codes. Two helpers run the float formatters into local buffers
// and return strings, so texts compare by content. The integer parsers return a code and store the
// number through a pointer, while the digit writers fill a buffer backwards from its end and
// return the first digit. The last test sends a formatted float through the current output and
// reads it back after a flush.
std::string writer_text(double v, int precision, char option) {
  char buffer[48];
  sprintfg(buffer, precision, option, v);
  return buffer;
}

// The longest text asked for below is a sign, 309 integer digits, a point and 60 decimals, 371
// characters, so FLOAT_TEXT_SIZE must stay above that. A refused option has to leave a terminated
// empty string, because the buffer is returned without checking a result.
std::string format_text(double v, char option, int precision) {
  char buffer[FLOAT_TEXT_SIZE];
  format_float_text(buffer, v, option, precision);
  return buffer;
}

TEST(IoNumberText, WriterFloatForm) {
  struct Case {
    double value;
    int precision;
    char option;
    const char* text;
  } cases[] = {
      {3.14159265, 5, 'g', "3.14159"}, {0.001, 5, 'g', "0.001"},    {123456.0, 5, 'g', "1.2346e+05"},
      {1e-05, 5, 'g', "1.0e-05"},      {100.0, 5, 'g', "100.0"},    {0.0, 5, 'g', "0.0"},
      {2.5, 5, 'g', "2.5"},            {-2.5, 5, 'g', "-2.5"},      {1e123, 15, 'g', "1.0e+123"},
      {1.0, 16, 'E', "1.0E+00"},       {123.5, 16, 'E', "1.235E+02"}, {12345.0, 3, 'e', "1.23e+04"},
      {0.5, 0, 'g', "0.5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(writer_text(c.value, c.precision, c.option), c.text) << c.value << " " << c.precision << c.option;
  EXPECT_EQ(writer_text(HUGE_VAL, 15, 'g'), "+Infinity");
  EXPECT_EQ(writer_text(-HUGE_VAL, 15, 'e'), "-Infinity");
}

TEST(IoNumberText, WriterFloatTextReadsBackExactly) {
  // With 17 significant digits the writer's text names the same double.
  std::mt19937_64 random(12345);
  std::uniform_int_distribution<uint64_t> bits;
  int checked = 0;
  for (int i = 0; i < 2000; ++i) {
    uint64_t b = bits(random);
    double v;
    std::memcpy(&v, &b, sizeof v);
    // A NaN does not equal itself and would fail the comparison below. About 1 pattern in 2048 has
    // the exponent bits of a NaN or an infinity.
    if (!std::isfinite(v)) continue;
    const std::string text = writer_text(v, 17, 'g');
    ASSERT_LT(text.size(), 48u);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    ++checked;
  }
  for (double v : {0.1, 1.0 / 3, 1e-300, 5e-324, 1.7976931348623157e308, 123456789012345678.0, -0.25}) {
    const std::string text = writer_text(v, 17, 'g');
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
  // Keeps the test from passing on a nearly empty loop.
  EXPECT_GT(checked, 1000);
}

TEST(IoNumberText, FormatFloatText) {
  EXPECT_EQ(format_text(3.14159, 'f', 2), "3.14");
  EXPECT_EQ(format_text(1234.5, 'e', 2), "1.23e+03");
  EXPECT_EQ(format_text(1234.5, 'E', 0), "1E+03");
  EXPECT_EQ(format_text(100.0, 'g', 5), "100.0");
  EXPECT_EQ(format_text(1.0, 'f', 100), format_text(1.0, 'f', 60));
  // Precision is capped at 60: a 1, a point and 60 zeros make 62 characters.
  EXPECT_EQ(format_text(1.0, 'f', 100).size(), 62u);
  EXPECT_EQ(format_text(1.0, 'F', 2), "");
  EXPECT_EQ(format_text(1.0, 'f', -5), "1");
  for (char option : {'e', 'E', 'f', 'g', 'G'}) {
    EXPECT_EQ(format_text(HUGE_VAL, option, 3), "+Infinity") << option;
    EXPECT_EQ(format_text(-HUGE_VAL, option, 3), "-Infinity") << option;
  }
  // The longest text fits: precision 60 under 'f' of the largest double.
  EXPECT_LT(format_text(-1.7976931348623157e308, 'f', 60).size(), static_cast<size_t>(FLOAT_TEXT_SIZE));
  EXPECT_EQ(V9002572(3.14159, 'f', 2), 4);
  EXPECT_EQ(V9002572(1.0, 'x', 2), 0);
}

// Code 0 is a value in range, 1 is out of range, 2 is malformed, and 3 is exactly 2147483648,
// stored as INT32_MIN. Bad syntax wins over overflow: a long run of nines ending in x gives 2, so
// the whole text counts even after the range is passed.
TEST(IoNumberText, ParseDecimalInt) {
  struct Case {
    const char* text;
    int result;
    int32_t value;
  } cases[] = {
      {"2147483647", 0, INT32_MAX}, {"-2147483648", 0, INT32_MIN}, {"2147483648", 3, INT32_MIN},
      {"2147483649", 1, 0},         {"-2147483649", 1, 0},         {"007", 0, 7},
      {"-", 2, 0},                  {"", 2, 0},                    {"12a", 2, 0},
      {"000", 0, 0},                {"-0", 0, 0},                  {"99999999999999999999", 1, 0},
      {"9999999999999999999x", 2, 0}, {"+5", 2, 0},
  };
  for (const Case& c : cases) {
    int32_t value = 12345;
    EXPECT_EQ(parse_decimal_int(c.text, 10, &value), c.result) << c.text;
    if (c.result == 0 || c.result == 3) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// The digits fill 32 unsigned bits that are stored as a signed int, so FFFFFFFF gives -1 and
// 100000000 gives code 1. Empty text is a valid 0 here, while the decimal parser rejects it.
TEST(IoNumberText, ParseRadixInt) {
  struct Case {
    const char* text;
    unsigned radix;
    int result;
    int32_t value;
  } cases[] = {
      {"FFFFFFFF", 16, 0, -1}, {"ffffffff", 16, 0, -1}, {"100000000", 16, 1, 0}, {"fg", 16, 2, 0},
      {"", 16, 0, 0},          {"101", 2, 0, 5},        {"102", 2, 2, 0},        {"zz", 36, 0, 35 * 36 + 35},
      {"4294967295", 10, 0, -1}, {"4294967296", 10, 1, 0},
  };
  for (const Case& c : cases) {
    int32_t value = 12345;
    EXPECT_EQ(parse_radix_int(c.text, c.radix, &value), c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(IoNumberText, DigitWriters) {
  char buffer[40];
  char* end = buffer + 39;
  EXPECT_STREQ(decimal_digits(4294967295u, end), "4294967295");
  // Zero yields no digits, so a caller that wants a 0 must write it. The buffer starts
  // uninitialised, so the terminator checked next was stored by decimal_digits.
  EXPECT_EQ(decimal_digits(0, end), end);
  EXPECT_EQ(*end, '\0');
  // The low 4 bits come first, so F, E, E, B are written from right to left.
  char* hex = radix_digits(0xBEEF, 4, 15, end, "0123456789ABCDEF");
  EXPECT_EQ(std::string(hex, end), "BEEF");
  char* octal = radix_digits(8, 3, 7, end, "0123456789abcdef");
  EXPECT_EQ(std::string(octal, end), "10");
  EXPECT_EQ(radix_digits(0, 4, 15, end, "0123456789abcdef"), end);
  // The 99 for a byte that is no digit lies above the largest radix, 36, so one comparison with
  // the radix can reject it too.
  for (int c = 0; c < 256; ++c) {
    const int expected = c >= '0' && c <= '9'   ? c - '0'
                         : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                         : c >= 'a' && c <= 'z' ? c - 'a' + 10
                                                : 99;
    EXPECT_EQ(digit_value(static_cast<unsigned char>(c)), expected);
  }
}

TEST(IoNumberText, SystemErrorText) {
  EXPECT_STREQ(system_error_text(ENOENT), strerrordesc_np(ENOENT));
  EXPECT_STREQ(system_error_text(100000), "Unknown Operating System Error");
}

class IoFloatOutputTest : public testing::StreamFixture {};

TEST_F(IoFloatOutputTest, FormatFloatGoesToTheCurrentOutput) {
  Stream* out = testing::make_memory_output();
  ASSERT_GT(VR_register_stream(out), 0);
  Stream* previous = VR_setoutput(out);
  EXPECT_EQ(V9002295(2.5, 'f', 1), 3);
  VR_flush(out);
  EXPECT_EQ(testing::memory_of(out).written, "2.5");
  // Restored before the close, so the current output does not name a closed stream.
  VR_setoutput(previous);
  EXPECT_EQ(VR_close(out), 0);
}

}  // namespace
}  // namespace vr
