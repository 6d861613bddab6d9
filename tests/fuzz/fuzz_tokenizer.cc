// Fuzz target: the tokenizer reading an input to its end as the reader does
// (record splits at each newline, the last record partial, errors taken and
// reading going on). Every input must end within the step budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "io/tokenizer.h"
#include "support/tokenizer_fixture.h"

namespace {

struct FuzzTokenizer : vr::test::TokenizerFixture {
  void TestBody() override {}
  using TokenizerFixture::input;
  using TokenizerFixture::read_all_tokens;
  using TokenizerFixture::SetUp;
  using TokenizerFixture::TearDown;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static FuzzTokenizer* fixture = nullptr;
  static int runs = 0;
  // A fresh heap and tables now and then, so that atoms made by earlier
  // inputs do not fill the table.
  if (fixture && ++runs % 2000 == 0) {
    fixture->TearDown();
    delete fixture;
    fixture = nullptr;
  }
  if (!fixture) {
    fixture = new FuzzTokenizer;
    fixture->SetUp();
  }
  fixture->input(std::string(reinterpret_cast<const char*>(data), size));
  vr::reset_multibyte_state();
  if (!fixture->read_all_tokens()) std::abort();
  return 0;
}
