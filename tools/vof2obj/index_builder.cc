// Index building in the converter: the hash tables that the switch
// instructions of static procedures and the dynamic-clause instructions
// read, built from the VOF index blocks (see converter.h).
#include <algorithm>
#include <vector>

#include "converter.h"
#include "toollib/status.h"
#include "vr/instructions.h"

namespace vr::vof2obj {

namespace {

constexpr uint32_t KEY_WORD = 12;   // a keyed clause's key: the operand of its first instruction
constexpr uint32_t KEY_CODE = 16;   // the code behind it
constexpr uint32_t LIST_CODE = 10;  // the code behind a list clause's get_list
constexpr uint32_t LABEL_BYTES = 12;
constexpr uint16_t VOP_GET_LIST = 2 * I_get_list_a1;
constexpr uint16_t VOP_SWITCH_ON_FIRST_ARG = 2 * I_switch_on_first_arg;
static_assert(VOP_GET_LIST == 502 && VOP_SWITCH_ON_FIRST_ARG == 622);

unsigned label_class(unsigned arity) { return (arity > 4 ? 5 : arity < 1 ? 1 : arity) - 1; }

}  // namespace

// A static index in the form the engine's switch instructions read (and its
// own indexing builds): a table of S words, S the smallest power of two not
// below the key count, a word selected by (hash >> 1) AND mask, the hash
// being a simple key's word or a boxed key's first payload word. A word is
// 0, a key entry (even), or a list of cells + 1; a key with several clauses
// is a key word followed by try/retry/trust label cells.
class IndexBuilder {
 public:
  IndexBuilder(Converter& c, uint32_t block) : c_(c), block_(block) {}

  int32_t build() {
    const uint32_t first = c_.text_word(block_ + 20), after = c_.text_word(block_ + 24);
    const uint16_t chain = c_.text_half(block_);
    arity_ = c_.text_half(block_ + 10);
    uint32_t clause = first;
    for (uint32_t steps = 0; clause != after; ++steps) {
      if (!enter(clause) || steps > c_.code_bytes_ / 8) return tool::set_error(VOF_BAD_FILE);
      const int32_t link = int32_t(c_.text_word(clause + 4));
      if (link == 0) break;
      clause = uint32_t(int64_t(clause) + link);
    }
    if (chain == VOP_SWITCH_ON_FIRST_ARG || (chain >= 1556 && chain <= 1566 && chain % 2 == 0))
      if (after != 0 && !enter(after)) return tool::set_error(VOF_BAD_FILE);
    finish();
    return VOF_OK;
  }

 private:
  struct Key {
    uint32_t entry;  // the first clause's key word
    std::vector<uint32_t> clauses;
  };

  bool boxed(uint32_t key_word) const { return (c_.text_word(key_word) & 2) == 0; }
  uint32_t box_of(uint32_t key_word) const { return key_word + c_.text_word(key_word) - 1; }
  uint32_t hash(uint32_t key_word) const {
    return boxed(key_word) ? c_.text_word(box_of(key_word) + 4) : c_.text_word(key_word);
  }
  bool same_key(uint32_t a, uint32_t b) const {
    if (boxed(a) != boxed(b)) return false;
    if (!boxed(a)) return c_.text_word(a) == c_.text_word(b);
    const uint32_t x = box_of(a), y = box_of(b), header = c_.text_word(x);
    if (c_.text_word(y) != header) return false;
    for (uint32_t off = 4; off + 4 <= (header & 0xFFFF) - 1; off += 4)
      if (c_.text_word(x + off) != c_.text_word(y + off)) return false;
    return true;
  }

  bool enter(uint32_t clause) {
    if (clause % 2 || clause + 20 > c_.code_bytes_) return false;
    if (c_.text_half(clause + 8) == VOP_GET_LIST) {
      lists_.push_back(clause);
      return true;
    }
    const uint32_t entry = clause + KEY_WORD;
    if (boxed(entry)) {
      const uint32_t box = box_of(entry);
      if (box < clause || box + 8 > c_.code_bytes_) return false;
    }
    for (Key& k : keys_) {
      if (same_key(k.entry, entry)) {
        k.clauses.push_back(clause);
        return true;
      }
    }
    keys_.push_back({entry, {clause}});
    return true;
  }

  uint32_t label(uint16_t row_base, uint32_t arg_offset, uint32_t alt, uint32_t code) {
    const uint32_t at = c_.append_text_word(0);
    c_.set_text_half(at, opcode_of_row(row_base + label_class(arity_)));
    c_.set_text_half(at + 2, uint16_t(arg_offset));
    c_.append_text_word(alt);
    c_.append_text_word(code);
    c_.add_text_relocation(at + 4, TARGET_TEXT);
    c_.add_text_relocation(at + 8, TARGET_TEXT);
    return at;
  }

  // try, retry ..., trust over the code addresses; the trust leads back to
  // the block. Returns the first cell.
  uint32_t labels(const std::vector<uint32_t>& codes) {
    const uint32_t first = c_.text_end();
    for (size_t i = 0; i < codes.size(); ++i) {
      const bool last = i + 1 == codes.size();
      const uint32_t next = last ? block_ : first + LABEL_BYTES * uint32_t(i + 1);
      const uint16_t row = i == 0 ? I_try_label_arity1 : last ? I_trust_label_arity1 : I_retry_label_arity1;
      label(row, i == 0 ? proc_arg_offset(arity_) : 0, next, codes[i]);
    }
    return first;
  }

  void finish() {
    uint32_t s = 1;
    while (s < keys_.size()) s *= 2;
    const uint32_t mask = (s - 1) * 4;
    c_.set_text_word(block_ + 12, mask);
    c_.add_text_relocation(block_ + 20, TARGET_TEXT);
    c_.add_text_relocation(block_ + 24, TARGET_TEXT);

    // The list clauses.
    uint32_t list = FAIL_CODE;
    if (lists_.size() == 1) list = lists_[0] + LIST_CODE;
    if (lists_.size() > 1) {
      std::vector<uint32_t> codes;
      for (uint32_t c : lists_) codes.push_back(c + LIST_CODE);
      list = labels(codes);
    }
    c_.set_text_word(block_ + 28, list);
    c_.add_text_relocation(block_ + 28, TARGET_TEXT);

    // The entry of each key: the clause's own key word, or a key word
    // before the labels of its clauses.
    std::vector<uint32_t> entries;
    for (const Key& k : keys_) {
      if (k.clauses.size() == 1) {
        entries.push_back(k.entry);
        continue;
      }
      const uint32_t key_word = c_.append_text_word(0);
      c_.set_text_word(key_word, boxed(k.entry) ? c_.text_word(k.entry) + k.entry - key_word
                                                : c_.text_word(k.entry));
      std::vector<uint32_t> codes;
      for (uint32_t c : k.clauses) codes.push_back(c + KEY_CODE);
      labels(codes);
      entries.push_back(key_word);
    }

    // The table, then the buckets: simple keys in increasing order, then
    // boxed keys in the order they came.
    const uint32_t table = c_.text_end();
    for (uint32_t w = 0; w < s; ++w) c_.append_text_word(0);
    c_.set_text_word(block_ + 32, table);
    c_.add_text_relocation(block_ + 32, TARGET_TEXT);
    std::vector<std::vector<uint32_t>> buckets(s);
    for (uint32_t entry : entries)
      buckets[((uint32_t(int32_t(hash(entry)) >> 1)) & mask) / 4].push_back(entry);
    for (uint32_t b = 0; b < s; ++b) {
      std::vector<uint32_t>& in = buckets[b];
      if (in.empty()) continue;
      std::stable_sort(in.begin(), in.end(), [&](uint32_t x, uint32_t y) {
        if (boxed(x) || boxed(y)) return !boxed(x) && boxed(y);
        return c_.text_word(x) < c_.text_word(y);
      });
      const uint32_t slot = table + 4 * b;
      c_.add_text_relocation(slot, TARGET_TEXT);
      if (in.size() == 1) {
        c_.set_text_word(slot, in[0]);
        continue;
      }
      uint32_t next = 0;
      for (size_t i = in.size(); i-- > 0;) {
        const uint32_t cell = c_.append_text_word(in[i]);
        c_.append_text_word(next);
        c_.add_text_relocation(cell, TARGET_TEXT);
        if (next) c_.add_text_relocation(cell + 4, TARGET_TEXT);
        next = cell;
      }
      c_.set_text_word(slot, next + 1);
    }
  }

  Converter& c_;
  uint32_t block_;
  uint32_t arity_ = 0;
  std::vector<uint32_t> lists_;
  std::vector<Key> keys_;
};

// The chain of switch blocks starts at the code's first word; each block's
// word at 28 is the distance to the next, and the chain ends back at the
// first block. Each block's sub-chain bounds become text offsets, then its
// table is built after the text buffer.
int32_t Converter::build_static_indexes() {
  const uint32_t first = code_bytes_ >= 4 ? text_word(0) : 0;
  if (first == 0) return VOF_OK;
  uint32_t block = first;
  for (uint32_t steps = 0;; ++steps) {
    if (block % 2 || block + 36 > code_bytes_ || steps > code_bytes_ / 36)
      return tool::set_error(VOF_BAD_FILE);
    const int32_t to_next = int32_t(text_word(block + 28));
    const uint32_t sub_first = block + text_word(block + 20);
    const uint32_t sub_after = block + text_word(block + 24);
    set_text_word(block + 20, sub_first);
    set_text_word(block + 24, sub_after);
    set_text_word(block + 28, 0);
    if (sub_first >= code_bytes_ || sub_after >= code_bytes_) return tool::set_error(VOF_BAD_FILE);
    if (IndexBuilder(*this, block).build() != VOF_OK) return tool::error_cell();
    const int64_t next = int64_t(block) + to_next;
    if (to_next == 0 || next == first) break;
    if (next < 0) return tool::set_error(VOF_BAD_FILE);
    block = uint32_t(next);
  }
  return VOF_OK;
}

// A dynamic index: a table of S words in the data segment, a word selected
// by (key >> 1) AND mask (a boxed key by its first payload word). A word is
// 0, the key word that stands before the key's items, or a list of cells +
// 1. One clause of a key gets a goto item, several a chain of bucket items;
// clauses with an unbound first argument get the same form, without a key
// word, as the index's unbound entry.
void Converter::build_dynamic_index(uint32_t c) {
  constexpr uint32_t FIRST_ARG = 32, BOX_HEADER = 36, BOX_PAYLOAD = 40, ITEM_CLAUSE = 12;
  constexpr uint32_t UNBOUND = 1, DATA_FUNCTOR_BITS = 7, DATA_FUNCTOR = 5;
  const uint16_t goto_op = opcode_of_row(I_dynamic_goto);
  const uint16_t retry_op = opcode_of_row(I_dynamic_retry_bucket);
  static_assert(2 * I_dynamic_goto == 740 && 2 * I_dynamic_retry_bucket == 744);
  auto fail = [&] { report_clause("Illegal dynamic index\n in clause -1 of proc: "); };

  // The clauses under the index, by key.
  struct Key {
    uint32_t first_header;
    std::vector<uint32_t> headers;
  };
  std::vector<Key> keys;
  std::vector<uint32_t> unbound;
  auto boxed = [&](uint32_t h) { return (data_word(h + FIRST_ARG) & 3) == 0; };
  auto same_key = [&](uint32_t a, uint32_t b) {
    if (boxed(a) != boxed(b)) return false;
    if (!boxed(a)) return data_word(a + FIRST_ARG) == data_word(b + FIRST_ARG);
    const uint32_t header = data_word(a + BOX_HEADER);
    if (data_word(b + BOX_HEADER) != header) return false;
    for (uint32_t off = 0; off + 4 <= (header & 0xFFFF) - 5; off += 4)
      if (data_word(a + BOX_PAYLOAD + off) != data_word(b + BOX_PAYLOAD + off)) return false;
    return true;
  };
  uint32_t clause = data_word(c + 32);
  for (uint32_t steps = 0; clause != 0; ++steps) {
    const uint32_t h = clause - 8;
    if (clause < 8 || clause % 4 || !data_range(h, 44) || h + 44 > data_.size() ||
        steps > data_.size() / 24)
      return fail();
    set_data_word(h + 12, 0);  // birth
    if (data_word(h + FIRST_ARG) == UNBOUND) {
      unbound.push_back(h);
    } else {
      auto k = std::find_if(keys.begin(), keys.end(),
                            [&](const Key& key) { return same_key(key.first_header, h); });
      if (k == keys.end()) keys.push_back({h, {h}});
      else k->headers.push_back(h);
    }
    const int32_t next = int32_t(data_word(h + 20));
    if (next == 0) break;
    clause = uint32_t(int64_t(clause) + next);
  }

  // Items: a goto item for one clause, else a chain of bucket items.
  auto items = [&](const std::vector<uint32_t>& headers) {
    const uint32_t first = data_end();
    for (size_t i = 0; i < headers.size(); ++i) {
      const bool one = headers.size() == 1, last = i + 1 == headers.size();
      const uint32_t at = append_data_word(0);
      set_data_half(at, one ? goto_op : retry_op);
      append_data_word(headers[i] + ITEM_CLAUSE);
      append_data_word(last ? 0 : at + 12);
      add_data_relocation(at + 4, TARGET_DATA);
      if (!last) add_data_relocation(at + 8, TARGET_DATA);
    }
    return first;
  };

  uint32_t s = 1;
  while (s < data_word(c + 28) || s < keys.size()) s *= 2;
  const uint32_t mask = (s - 1) * 4;
  const uint32_t table = data_end();
  for (uint32_t w = 0; w < s; ++w) append_data_word(0);
  set_data_word(c + 24, mask);
  set_data_word(c + 40, table);
  add_data_relocation(c + 40, TARGET_DATA);
  add_data_relocation(c + 32, TARGET_DATA);
  if (unbound.empty()) {
    set_data_word(c + 36, FAIL_CODE);
    add_data_relocation(c + 36, TARGET_TEXT);
  } else {
    set_data_word(c + 36, items(unbound));
    add_data_relocation(c + 36, TARGET_DATA);
  }

  // Each key: its key word, then its items.
  struct Entry {
    uint32_t key_word;
    uint32_t header;
  };
  std::vector<std::vector<Entry>> buckets(s);
  for (const Key& k : keys) {
    const uint32_t h = k.first_header;
    uint32_t key_word;
    if (boxed(h)) {
      key_word = append_data_word(h + FIRST_ARG);
      add_data_relocation(key_word, TARGET_DATA);
    } else {
      uint32_t w = data_word(h + FIRST_ARG);
      if ((w & DATA_FUNCTOR_BITS) == DATA_FUNCTOR) w |= 2;
      key_word = append_data_word(w);
    }
    items(k.headers);
    const uint32_t hash = boxed(h) ? data_word(h + BOX_PAYLOAD) : data_word(h + FIRST_ARG);
    buckets[((hash >> 1) & mask) / 4].push_back({key_word, h});
  }
  for (uint32_t b = 0; b < s; ++b) {
    std::vector<Entry>& in = buckets[b];
    if (in.empty()) continue;
    std::stable_sort(in.begin(), in.end(), [&](const Entry& x, const Entry& y) {
      if (boxed(x.header) || boxed(y.header)) return !boxed(x.header) && boxed(y.header);
      return data_word(x.key_word) < data_word(y.key_word);
    });
    const uint32_t slot = table + 4 * b;
    add_data_relocation(slot, TARGET_DATA);
    if (in.size() == 1) {
      set_data_word(slot, in[0].key_word);
      continue;
    }
    uint32_t next = 0;
    for (size_t i = in.size(); i-- > 0;) {
      const uint32_t cell = append_data_word(in[i].key_word);
      append_data_word(next);
      add_data_relocation(cell, TARGET_DATA);
      if (next) add_data_relocation(cell + 4, TARGET_DATA);
      next = cell;
    }
    set_data_word(slot, next + 1);
  }
}

}  // namespace vr::vof2obj
