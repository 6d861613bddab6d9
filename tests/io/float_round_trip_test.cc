// The exact float text (the writer's quoted form and number conversion):
// every finite float's text reads back to the same float, and floats whose
// 16-digit text already reads back keep that text.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "io/number_text.h"

namespace vr {
namespace {

std::string exact(double v) {
  char buffer[48];
  exact_float_text(buffer, v);
  return buffer;
}

double read_back(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

TEST(IoFloatText, EdgesReadBackExactly) {
  const double edges[] = {DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN, DBL_TRUE_MIN, std::nextafter(DBL_MAX, 0.0),
                          0.1, 1.0 / 3.0, 2.0 / 3.0, 5e-324, 1e23, 9007199254740993.0, 0.0, -0.0};
  for (double v : edges) {
    const std::string text = exact(v);
    EXPECT_EQ(read_back(text), v) << text;
    EXPECT_EQ(std::signbit(read_back(text)), std::signbit(v)) << text;
  }
  EXPECT_EQ(exact(DBL_MAX), "1.7976931348623157E+308");
}

TEST(IoFloatText, SixteenDigitsStayWhereTheyReadBack) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0.1, "1.0E-01"}, {1.5e7, "1.5E+07"}, {100.0, "1.0E+02"}, {1e-5, "1.0E-05"}, {2.5e300, "2.5E+300"},
               {123.456, "1.23456E+02"}};
  for (const Case& c : cases) EXPECT_EQ(exact(c.value), c.text);
}

TEST(IoFloatText, RandomBitPatternsReadBackExactly) {
  std::mt19937_64 random(20261217);
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    const std::string text = exact(v);
    ASSERT_EQ(read_back(text), v) << text;
  }
}

TEST(IoFloatText, InfinitiesKeepTheirNames) {
  EXPECT_EQ(exact(HUGE_VAL), "+Infinity");
  EXPECT_EQ(exact(-HUGE_VAL), "-Infinity");
}

}  // namespace
}  // namespace vr
