// The two integer parsers follow one rule: a text with a bad digit anywhere
// is no number, even where its good digits alone would overflow.
#include <gtest/gtest.h>

#include <cstdint>

#include "io/number_text.h"

namespace vr {
namespace {

TEST(IoIntegerParse, ABadDigitWinsOverOverflowInEveryRadix) {
  struct Case {
    const char* text;
    int radix;
    int expected;
  } cases[] = {
      {"FFFFFFFFFG", 16, PARSE_NOT_A_NUMBER}, {"777777777778", 8, PARSE_NOT_A_NUMBER},
      {"FFFFFFFFF", 16, PARSE_OVERFLOW},      {"FFFFFFFF", 16, PARSE_DONE},
      {"1G", 16, PARSE_NOT_A_NUMBER},         {"zz", 36, PARSE_DONE},
  };
  for (const Case& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(parse_radix_int(c.text, unsigned(c.radix), &value), c.expected) << c.text;
  }
  int32_t value = 0;
  EXPECT_EQ(parse_decimal_int("99999999999a", 10, &value), PARSE_NOT_A_NUMBER);
  EXPECT_EQ(parse_decimal_int("99999999999", 10, &value), PARSE_OVERFLOW);
}

}  // namespace
}  // namespace vr
