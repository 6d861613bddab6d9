// Tokenizer test support (see tokenizer_fixture.h).
#include "support/tokenizer_fixture.h"

#include "io/token_buffer.h"
#include "io/tokenizer.h"
#include "io/write_support.h"
#include "vr/libvr_streams.h"

// The PSEUDO record handed over by an image (engine control).
#include "vr/pseudo.h"

namespace vr::test {

// Runs the tokenizer over in-memory streams on top of fresh tables. SetUp() clears the token
// buffer, multi-byte and character-class state and remembers the current streams. input() and
// output() then install memory streams as the current ones, which TearDown() replaces with the
// remembered streams before freeing them.
void TokenizerFixture::SetUp() {
  TablesFixture::SetUp();
  VU_set_chartype();
  init_token_buffer();
  reset_multibyte_state();
  reset_last_class();
  saved_in_ = VR_curin;
  saved_out_ = VR_curout;
}

void TokenizerFixture::TearDown() {
  VR_curin = saved_in_;
  VR_curout = saved_out_;
  if (in_) testing::free_memory_stream(in_);
  if (out_) testing::free_memory_stream(out_);
  in_ = out_ = nullptr;
  V9PSEUDO_ptr = 0;
  token_buffer = TokenBuffer{0, 0, 0, 0, 0};
  TablesFixture::TearDown();
}

Stream* TokenizerFixture::input(const std::string& text) {
  std::vector<testing::ReadStep> script;
  size_t from = 0;
  // Each line becomes one read step, newline included, and a last piece without a newline is
  // marked 1: "a.\nb" gives {0, "a.\n"} and {1, "b"}.
  while (from < text.size()) {
    size_t nl = text.find('\n', from);
    if (nl == std::string::npos) {
      script.push_back({1, text.substr(from)});
      break;
    }
    script.push_back({0, text.substr(from, nl + 1 - from)});
    from = nl + 1;
  }
  if (in_) testing::free_memory_stream(in_);
  in_ = testing::make_memory_input(script);
  VR_curin = in_;
  return in_;
}

Stream* TokenizerFixture::output() {
  if (out_) testing::free_memory_stream(out_);
  out_ = testing::make_memory_output(FORMAT_LF, 4096);
  VR_curout = out_;
  return out_;
}

std::string TokenizerFixture::written() {
  VR_flush(out_);
  return testing::memory_of(out_).written;
}

std::string TokenizerFixture::token() const { return std::string(token_text(), token_length()); }

bool TokenizerFixture::read_all_tokens() {
  for (int steps = 0; steps < 20000; ++steps) {
    try {
      // The flag alternates from clause to clause, so both settings are exercised. A raised error
      // uses up one step and scanning goes on; the step limit ends input that never finishes, with
      // false.
      if (!scan_clause_tokens(steps % 2 == 1)) return true;
    } catch (const RaisedError&) {
      reset_multibyte_state();  // an unfinished multi-byte character
    }
  }
  return false;
}

}  // namespace vr::test
