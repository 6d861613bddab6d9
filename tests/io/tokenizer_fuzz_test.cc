// A bounded fuzz run: deterministic random inputs, weighted towards the
// characters that steer the tokenizer (quotes, escapes, digits, full stops,
// comment starts, multi-byte lead bytes), are read token by token as the
// reader would; every input must come to its end without a crash or a hang.
// Random atoms written with quotes and escapes must read back unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "io/token_buffer.h"
#include "io/tokenizer.h"
#include "io/write_support.h"
#include "support/tokenizer_fixture.h"
#include "vr/libvr_streams.h"

namespace vr::test {
namespace {

// A small deterministic generator (xorshift), so that every run sees the
// same inputs.
struct Random {
  uint64_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return uint32_t(state >> 16);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

std::string random_input(Random& r) {
  static const std::string steering = "'\"\\0123456789.eE+-_%/*( \n\t^xcnaZz`,!";
  std::string text;
  const uint32_t length = r.below(200);
  for (uint32_t i = 0; i < length; ++i) {
    switch (r.below(8)) {
      case 0: text += char(r.below(256)); break;
      case 1: text += char(0xC0 + r.below(0x40)); break;  // lead bytes
      default: text += steering[r.below(uint32_t(steering.size()))]; break;
    }
  }
  return text;
}

using TokFuzzTest = TokenizerFixture;

TEST_F(TokFuzzTest, RandomInputsEndWithoutCrashOrHang) {
  Random r{0x9E3779B97F4A7C15ull};
  for (int i = 0; i < 20000; ++i) {
    const std::string text = random_input(r);
    input(text);
    reset_multibyte_state();
    ASSERT_TRUE(read_all_tokens()) << "input " << i;
  }
}

TEST_F(TokFuzzTest, QuotedAtomsReadBackUnchanged) {
  Random r{12345};
  for (int i = 0; i < 2000; ++i) {
    // Bytes 0 to 0xBF and whole two-byte characters: an atom whose last
    // lead byte lacks its continuation bytes cannot read back.
    std::string text;
    const uint32_t length = 1 + r.below(40);
    while (text.size() < length) {
      if (r.below(10) == 0) {
        text += char(0xC2 + r.below(0x1E));
        text += char(0x80 + r.below(0x40));
      } else {
        text += char(r.below(0xC0));
      }
    }
    output();
    reset_last_class();
    write_atom(atom_from_segment(text.data(), uint32_t(text.size())), WRITE_QUOTED | WRITE_ESCAPES);
    const std::string out = written();
    if (!atom_needs_quotes(text.data(), uint32_t(text.size()))) {
      EXPECT_EQ(out, text);
      continue;
    }
    ASSERT_EQ(out.front(), '\'');
    input(out.substr(1));
    reset_multibyte_state();
    std::string back;
    for (int c; (c = quoted_char('\'')) >= 0;) back += char(c);
    EXPECT_EQ(back, text) << "written as " << out;
  }
}

}  // namespace
}  // namespace vr::test
