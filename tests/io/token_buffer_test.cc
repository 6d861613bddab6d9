// The token buffer: the move from the small area to the large block, the
// bound on its text, core trimming, and the conversions to atoms, integers
// and floats and from code lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/token_buffer.h"
#include "memory/heap_services.h"
#include "support/tokenizer_fixture.h"

namespace vr::test {
namespace {

// Appends bytes one at a time to the single global token buffer, then converts or trims what it
// holds. token_buffer.start points at whichever storage is in use, the small area or the large
// block, and conversions work on the text written last. Because the tests share that buffer, fill
// and set_text empty it before writing. The list helper builds term lists cell by cell, so that
// the path from a code list into the buffer can be tested with well-formed and broken lists alike.
class TokBufferTest : public TokenizerFixture {
 protected:
  // The length afterwards is n only while the buffer has room, since bytes beyond
  // TOKEN_LARGE_BYTES are dropped.
  void fill(uint32_t n, char c = 'x') {
    empty_token_buffer();
    for (uint32_t i = 0; i < n; ++i) append_token_byte(c);
  }
  void set_text(const std::string& text) {
    empty_token_buffer();
    for (char c : text) append_token_byte(c);
  }
  // A list of the given cells (small integers or atoms) ending in `tail`,
  // built in a code-space block.
  TermCell list(const std::vector<TermCell>& items, TermCell tail = ATOM_NIL) {
    // With no items the result is the tail itself, and no block of size zero is requested.
    if (items.empty()) return tail;
    Addr cells = raw_get_space(uint32_t(items.size()) * 8);
    for (size_t i = 0; i < items.size(); ++i) {
      word(cells + Addr(i) * 8) = items[i];
      // A cell is 8 bytes, the head at offset 0 and the tail at 4. The cells lie side by side, so
      // each tail points 8 bytes on, and the last one takes the given tail.
      word(cells + Addr(i) * 8 + 4) = i + 1 < items.size() ? make_list_ptr(cells + Addr(i + 1) * 8) : tail;
    }
    return make_list_ptr(cells);
  }
};

TEST_F(TokBufferTest, The512thByteMovesTheTextToTheLargeBlock) {
  fill(511);
  EXPECT_EQ(token_buffer.large_block, 0u);
  EXPECT_EQ(token_buffer.start, token_buffer.small_area);
  // A byte that differs from the filling shows that the one causing the move lands behind the 511
  // copied ones and is not lost.
  append_token_byte('y');
  ASSERT_NE(token_buffer.large_block, 0u);
  EXPECT_EQ(token_buffer.start, token_buffer.large_block);
  EXPECT_EQ(token_length(), 512u);
  EXPECT_EQ(token(), std::string(511, 'x') + "y");
}

TEST_F(TokBufferTest, FullBufferDropsBytesAndConversionsAnswerFull) {
  fill(TOKEN_TEXT_MAX, '1');
  AtomWord a = 0;
  EXPECT_EQ(intern_token_buffer(&a), 0);  // the longest text still fits
  EXPECT_EQ(atom_length(a), TOKEN_TEXT_MAX);
  // Digits are used so that the integer conversion is refused because the buffer is full, not
  // because of a bad character.
  fill(TOKEN_LARGE_BYTES + 10, '1');
  EXPECT_EQ(token_length(), TOKEN_LARGE_BYTES);
  // A length of TOKEN_LARGE_BYTES counts as full, since such a text may have lost bytes, so no
  // atom is made from it.
  EXPECT_EQ(intern_token_buffer(&a), 1);
  EXPECT_EQ(a, ATOM_NIL);
  int32_t v = 0;
  double d = 0;
  EXPECT_EQ(int_from_token_buffer(-1, &v), TOKEN_FULL);
  EXPECT_EQ(float_from_token_buffer(&d), TOKEN_FULL);
}

TEST_F(TokBufferTest, TrimmingGivesTheLargeBlockBack) {
  fill(600);
  ASSERT_NE(token_buffer.large_block, 0u);
  free_token_buffer();
  EXPECT_EQ(token_buffer.large_block, 0u);
  EXPECT_EQ(token_buffer.start, token_buffer.small_area);
  EXPECT_EQ(token_length(), 0u);
  // The buffer must be usable straight after trimming, without any further set-up.
  set_text("abc");
  AtomWord a = 0;
  EXPECT_EQ(intern_token_buffer(&a), 0);
  EXPECT_EQ(text_of(a), "abc");
}

// Interning a long text when the code space is used up: the atom's text
// block can only come from core trimming, which gives the token buffer's
// large block back while its text is being interned.
TEST_F(TokBufferTest, InterningSurvivesTrimmingOfTheLargeBlock) {
  std::string text;
  for (int i = 0; i < 40000; ++i) text += char('a' + i % 26);
  set_text(text);
  ASSERT_NE(token_buffer.large_block, 0u);
  recorder().budget = 0;
  std::vector<Addr> taken;
  // The first loop takes the space in large pieces until one is refused, and the second uses up
  // the remaining gaps with 16-byte pieces, so no room for 40000 bytes is left outside the
  // buffer's own block.
  try {
    for (;;) taken.push_back(raw_get_space(0x1000));
  } catch (const OutOfSpace&) {
  }
  try {
    for (;;) taken.push_back(raw_get_space(16));
  } catch (const OutOfSpace&) {
  }
  // Only the fourth entry does any work: it frees the token buffer. The table is static because
  // set_stack_services is given its address.
  static const StackServices trimming = {
      [] { return true; }, [] {}, [] {}, [] { free_token_buffer(); }, [] { return 0u; },
  };
  set_stack_services(&trimming);
  AtomWord a = 0;
  int r = -1;
  try {
    r = intern_token_buffer(&a);
  } catch (...) {
    // The services are taken out on this path as well, or later tests would run with the trimming
    // callback still installed.
    set_stack_services(nullptr);
    throw;
  }
  set_stack_services(nullptr);
  // ASSERT_EQ leaves the function when it fails, so it may only come after the services have been
  // reset.
  ASSERT_EQ(r, 0);
  EXPECT_EQ(token_buffer.large_block, 0u);  // it was trimmed
  EXPECT_EQ(text_of(a), text);
}

TEST_F(TokBufferTest, CodeListsFillTheBuffer) {
  const TermCell i97 = make_small_int(97), i98 = make_small_int(98);
  // Result 1 means the list was taken and 0 that it was refused; codes from 1 to 255 are accepted.
  // A null text leaves the buffer unchecked.
  struct Case {
    const char* name;
    TermCell list;
    int result;
    const char* text;
  } cases[] = {
      {"codes", list({i97, i98}), 1, "ab"},
      {"empty list", ATOM_NIL, 1, ""},
      {"partial list", list({i97}, atom("x")), 0, nullptr},
      {"code 0", list({i97, make_small_int(0)}), 0, nullptr},
      {"code 256", list({make_small_int(256)}), 0, nullptr},
      {"code 255", list({make_small_int(255)}), 1, "\xFF"},
      {"atom element", list({atom("a")}), 0, nullptr},
      {"not a list", make_small_int(3), 0, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(token_buffer_from_list(c.list), c.result) << c.name;
    if (c.text) {
      EXPECT_EQ(token(), c.text) << c.name;
    }
  }
}

TEST_F(TokBufferTest, CyclicCodeListStopsWhenTheBufferIsFull) {
  Addr cell = raw_get_space(8);
  word(cell) = make_small_int('a');
  // The tail points back at its own cell, so the list has no end and only the full buffer can stop
  // the walk. The answer is still 1, and the overflow shows when the text is interned.
  word(cell + 4) = make_list_ptr(cell);
  EXPECT_EQ(token_buffer_from_list(make_list_ptr(cell)), 1);
  EXPECT_TRUE(token_buffer_full());
  AtomWord a = 0;
  EXPECT_EQ(intern_token_buffer(&a), 1);
}

TEST_F(TokBufferTest, IntegerConversions) {
  // Radix -1 reads decimal, and otherwise 2 to 36 are valid. The results are 0 for a value, 1 for
  // too large, 2 for a bad digit, 3 for exactly 2147483648, the magnitude of INT32_MIN, and 4 for
  // a bad radix. In radix 36, "zz" is 35 * 36 + 35 = 1295.
  struct Case {
    const char* text;
    int radix;
    int result;
    int32_t value;
  } cases[] = {
      {"123", -1, 0, 123},        {"-45", -1, 0, -45},          {"2147483647", -1, 0, 2147483647},
      {"2147483648", -1, 3, 0},   {"-2147483648", -1, 0, INT32_MIN}, {"99999999999", -1, 1, 0},
      {"12a", -1, 2, 0},          {"ff", 16, 0, 255},           {"FF", 16, 0, 255},
      {"101", 2, 0, 5},           {"zz", 36, 0, 1295},          {"12", 1, 4, 0},
      {"12", 37, 4, 0},           {"12", 0, 4, 0},
  };
  for (const Case& c : cases) {
    set_text(c.text);
    int32_t v = 0;
    EXPECT_EQ(int_from_token_buffer(c.radix, &v), c.result) << c.text << " radix " << c.radix;
    if (c.result == 0) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST_F(TokBufferTest, FloatConversions) {
  // Result 1 is a value out of range and 2 a text of the wrong form. The form needs digits on both
  // sides of the point and after an E, and takes a minus sign but no plus.
  struct Case {
    const char* text;
    int result;
    double value;
  } cases[] = {
      {"1.5", 0, 1.5},      {"-2.25", 0, -2.25}, {"1.5E7", 0, 1.5e7},  {"1.5e-3", 0, 1.5e-3},
      {"1.0E+2", 0, 100.0}, {"1.0E999", 1, 0},   {"1.", 2, 0},         {"1e5", 2, 0},
      {".5", 2, 0},         {"1.5E", 2, 0},      {"1.5x", 2, 0},       {"+1.5", 2, 0},
      {"", 2, 0},
  };
  for (const Case& c : cases) {
    set_text(c.text);
    double d = 0;
    EXPECT_EQ(float_from_token_buffer(&d), c.result) << c.text;
    if (c.result == 0) {
      // The comparison is exact, so the conversion has to give the same double as the C++ literal.
      EXPECT_EQ(d, c.value) << c.text;
    }
  }
}

TEST_F(TokBufferTest, FloatTextInTheBuffer) {
  // The mantissa keeps at least one digit after the point, and the exponent has a sign and at
  // least two digits.
  struct Case {
    double value;
    const char* text;
  } cases[] = {{1.5, "1.5E+00"}, {-0.001, "-1.0E-03"}, {1e100, "1.0E+100"}};
  for (const Case& c : cases) {
    Addr start = float_to_token_buffer(c.value);
    // The text is read as a C string from the returned address, so it must end in a zero byte.
    EXPECT_EQ(std::string(ptr<const char>(start)), c.text);
  }
}

}  // namespace
}  // namespace vr::test
