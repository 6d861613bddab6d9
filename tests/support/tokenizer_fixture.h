// Test support for the tokenizer and write support: fresh tables and a fresh
// token buffer per test, the character tables filled, and memory streams
// made the current input and output.
#pragma once

#include <string>

#include "support/memory_stream.h"
#include "support/tables_fixture.h"
#include "vr/vr_streams.h"

namespace vr::test {

class TokenizerFixture : public TablesFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the text the current input: one complete record per line, the
  // last one partial when the text does not end with a newline.
  Stream* input(const std::string& text);
  // Makes a fresh memory stream the current output.
  Stream* output();
  // Everything written on the current output so far (flushed first).
  std::string written();
  // The token buffer's text.
  std::string token() const;
  // Reads the current input to its end clause by clause, as the reader does
  // (errors raised on the way are taken and reading goes on), every other
  // clause with token positions; false when it did not end within a
  // generous step budget.
  bool read_all_tokens();

 private:
  Stream* saved_in_ = nullptr;
  Stream* saved_out_ = nullptr;
  Stream* in_ = nullptr;
  Stream* out_ = nullptr;
};

}  // namespace vr::test
