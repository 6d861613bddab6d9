// Index building in the converter: the hash tables that the switch
// instructions of static procedures and the dynamic-clause instructions
// read, built from the VOF index blocks (see converter.h).
#include "converter.h"
#include "toollib/status.h"

namespace vr::vof2obj {

// The chain of switch blocks starts at the code's first word; each block's
// word at 28 is the distance to the next, and the chain ends back at the
// first block. Each block's sub-chain bounds become text offsets.
int32_t Converter::build_static_indexes() {
  const uint32_t first = code_bytes_ >= 4 ? text_word(0) : 0;
  if (first == 0) return VOF_OK;
  uint32_t block = first;
  for (uint32_t steps = 0;; ++steps) {
    if (block % 4 || !text_range(block, 36) || block + 36 > code_bytes_ || steps > code_bytes_ / 36)
      return tool::set_error(VOF_BAD_FILE);
    const int32_t to_next = int32_t(text_word(block + 28));
    set_text_word(block + 20, block + text_word(block + 20));
    set_text_word(block + 24, block + text_word(block + 24));
    set_text_word(block + 28, 0);
    add_text_relocation(block + 24, TARGET_TEXT);
    add_text_relocation(block + 20, TARGET_TEXT);
    // Without its table the block's switch finds no key: every call takes
    // the sub-chain in order (the table word names the fail code).
    set_text_word(block + 12, 0);
    set_text_word(block + 28, FAIL_CODE);
    add_text_relocation(block + 28, TARGET_TEXT);
    set_text_word(block + 32, FAIL_CODE);
    add_text_relocation(block + 32, TARGET_TEXT);
    const int64_t next = int64_t(block) + to_next;
    if (to_next == 0 || uint32_t(next) == first) break;
    if (next < 0) return tool::set_error(VOF_BAD_FILE);
    block = uint32_t(next);
  }
  return VOF_OK;
}

void Converter::build_dynamic_index(uint32_t index_header) {
  // Birth stamps of the clauses under the index are cleared by their
  // conversion; the table stays empty.
  set_data_word(index_header + 24, 0);
  set_data_word(index_header + 40, 0);
}

}  // namespace vr::vof2obj
