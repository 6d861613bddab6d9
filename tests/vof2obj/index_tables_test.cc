// The index tables the converter builds select, for every key, the same
// clauses in the same order as the tables the engine's own indexing builds
// from the same clauses. Both are read by one walker that does what the
// switch instructions do: hash the key, find its entry in the table, and
// follow the entry's label cells (or take the single clause).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "converter.h"
#include "machine/instruction_set.h"
#include "memory/clause_chains.h"
#include "support/machine_fixture.h"
#include "vof2obj/kernel_vof.h"
#include "vr/instructions.h"

namespace vr::vof2obj {
namespace {

using test::KernelVof;

struct ClauseKey {
  enum Kind { SIMPLE, BOXED, LIST } kind;
  uint32_t value;  // the word, or a boxed integer's payload
};

// The clauses of the index, in order.
const ClauseKey kClauses[] = {
    {ClauseKey::SIMPLE, 5 * 8 + 7},   {ClauseKey::SIMPLE, 6 * 8 + 7}, {ClauseKey::LIST, 0},
    {ClauseKey::SIMPLE, 5 * 8 + 7},   {ClauseKey::SIMPLE, make_small_int(1)},
    {ClauseKey::BOXED, 123456789},    {ClauseKey::SIMPLE, make_small_int(2)},
    {ClauseKey::BOXED, 987654321},    {ClauseKey::LIST, 0},
    {ClauseKey::BOXED, 123456789},    {ClauseKey::SIMPLE, 5 * 8 + 7},
    {ClauseKey::SIMPLE, make_small_int(1 << 20)},
};
constexpr size_t kCount = sizeof kClauses / sizeof kClauses[0];

// The keys asked for: each clause's key and some that no clause has.
const ClauseKey kQueries[] = {
    {ClauseKey::SIMPLE, 5 * 8 + 7},    {ClauseKey::SIMPLE, 6 * 8 + 7},
    {ClauseKey::SIMPLE, 7 * 8 + 7},    {ClauseKey::SIMPLE, make_small_int(1)},
    {ClauseKey::SIMPLE, make_small_int(2)}, {ClauseKey::SIMPLE, make_small_int(3)},
    {ClauseKey::SIMPLE, make_small_int(1 << 20)}, {ClauseKey::BOXED, 123456789},
    {ClauseKey::BOXED, 987654321},     {ClauseKey::BOXED, 5},
    {ClauseKey::LIST, 0},
};

// Reads a switch block's tables the way the switch instructions do and
// answers the clause addresses selected for the key.
struct Walker {
  std::function<uint32_t(uint32_t)> word;
  std::function<uint16_t(uint32_t)> half;
  uint32_t no_clauses;
  unsigned arity;

  bool is_try(uint16_t op) const { return op == opcode_of_row(I_try_label_arity1 + arity - 1); }
  bool is_trust(uint16_t op) const { return op == opcode_of_row(I_trust_label_arity1 + arity - 1); }

  std::vector<uint32_t> labels(uint32_t cell, uint32_t back) const {
    std::vector<uint32_t> codes;
    for (int guard = 0; guard < 100; ++guard) {
      codes.push_back(word(cell + 8) - back);
      if (is_trust(half(cell))) break;
      cell = word(cell + 4);
    }
    return codes;
  }
  bool matches(uint32_t entry, const ClauseKey& k) const {
    uint32_t w = word(entry);
    bool boxed = (w & 2) == 0;
    if (boxed != (k.kind == ClauseKey::BOXED)) return false;
    return boxed ? word(entry + w - 1 + 4) == k.value : w == k.value;
  }
  std::vector<uint32_t> select(uint32_t block, const ClauseKey& k) const {
    if (k.kind == ClauseKey::LIST) {
      uint32_t list = word(block + 28);
      if (list == no_clauses) return {};
      if (is_try(half(list))) return labels(list, 10);
      return {list - 10};
    }
    const uint32_t mask = word(block + 12), table = word(block + 32);
    uint32_t s = word(table + ((uint32_t(int32_t(k.value) >> 1)) & mask));
    std::vector<uint32_t> entries;
    if (s & 1) {
      for (uint32_t cell = s - 1; cell; cell = word(cell + 4)) entries.push_back(word(cell));
    } else if (s) {
      entries.push_back(s);
    }
    for (uint32_t e : entries) {
      if (!matches(e, k)) continue;
      if (is_try(half(e + 4))) return labels(e + 4, 16);
      return {e - 12};
    }
    return {};
  }
};

// The clause numbers of the selected addresses.
std::vector<int> numbered(const std::vector<uint32_t>& selected, const std::vector<uint32_t>& clauses) {
  std::vector<int> n;
  for (uint32_t a : selected) {
    int i = -1;
    for (size_t k = 0; k < clauses.size(); ++k)
      if (clauses[k] == a) i = int(k);
    n.push_back(i);
  }
  return n;
}

// Code space for the engine's index: a bump area in the test machine's code.
struct BumpSpace {
  static inline Addr next = 0, end = 0;
  static Addr alloc(uint32_t size, uint32_t) {
    Addr a = next;
    next += (size + 3) & ~3u;
    return next > end ? 0 : a;
  }
  static void free(uint32_t, Addr) {}
};

class IndexTables : public test::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    BumpSpace::next = code + 0x10000;
    BumpSpace::end = code + 0x18000;
    set_code_space({BumpSpace::alloc, BumpSpace::free});
  }
  void TearDown() override {
    set_code_space({nullptr, nullptr});
    MachineTest::TearDown();
  }
};

TEST_F(IndexTables, SelectTheSameClausesAsTheEnginesIndex) {
  constexpr unsigned ARITY = 1;
  // ---- the converter's tables, from a VOF switch block ----
  KernelVof k;
  k.align4();
  const uint32_t block = k.begin_block(I_switch_on_first_arg);
  k.op(I_switch_reenter);
  k.code.add16(ARITY);
  k.code.add32(0);                // mask
  k.code.add32(uint32_t(kCount));  // key count
  const uint32_t first_word = k.code.add32(0), after_word = k.code.add32(0);
  k.code.add32(0);  // the ring: this block alone
  k.code.add32(0);  // table
  k.end_block(block);
  std::vector<uint32_t> vof_clauses;
  for (const ClauseKey& c : kClauses) {
    const uint32_t at = k.begin_block(I_skip_header);
    if (c.kind == ClauseKey::LIST) {
      k.op(I_get_list_a1);
      k.op(I_proceed);
    } else {
      k.code.add16(2 * I_get_constant_a1 + 1), k.code.add16(0);
      uint32_t key = k.code.add32(c.kind == ClauseKey::SIMPLE ? c.value : 0);
      k.op(I_proceed);
      if (c.kind == ClauseKey::BOXED) {
        k.op(I_box_block);
        k.align4();
        uint32_t box = k.code.add32(VOF_BOX_INTEGER);
        k.code.add32(c.value);
        k.code.set32(key, box - key + 1);
      }
    }
    k.end_block(at);
    vof_clauses.push_back(at);
  }
  for (size_t i = 0; i + 1 < vof_clauses.size(); ++i) {
    // Each clause links to the next; the last keeps 0.
    uint32_t pos = 0;
    for (auto& item : k.code.items) {
      if (pos == vof_clauses[i] + 4) item.value = vof_clauses[i + 1] - vof_clauses[i];
      pos += item.width;
    }
  }
  k.code.set32(first_word, vof_clauses.front() - block);
  k.code.set32(after_word, vof_clauses.back() - block);
  k.code.set32(0, block);  // the first switch block
  k.procedure({3, "p", ARITY, PROC_KIND_STATIC, block, block, 0, true, {}, {}});

  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/vof2obj-index-test.vof";
  {
    std::vector<uint8_t> bytes = k.build();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  Converter c(Options{true, false});
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(c.load(fileno(f), path.c_str()), VOF_OK);
  std::fclose(f);
  std::remove(path.c_str());
  Walker image{[&](uint32_t a) { return c.text_word(a); }, [&](uint32_t a) { return c.text_half(a); },
               FAIL_CODE, ARITY};

  // ---- the engine's tables, from the same clauses ----
  const Addr no_clauses = code_space_alloc(4);
  chain_sentinels.no_clauses_code = no_clauses;
  chain_sentinels.undefined_code = no_clauses;
  std::vector<uint32_t> engine_clauses;
  Addr engine_block = 0;
  for (const ClauseKey& ck : kClauses) {
    Addr cl = code_space_alloc(32);
    for (uint32_t off = 0; off < 32; off += 4) word(cl + off) = 0;
    KeyKind kind = KEY_LIST;
    if (ck.kind == ClauseKey::SIMPLE) word(cl + 12) = ck.value, kind = KEY_WORD;
    if (ck.kind == ClauseKey::BOXED) {
      word(cl + 20) = BOX_INTEGER;
      word(cl + 24) = ck.value;
      word(cl + 12) = 20 - 12 + 1;
      kind = KEY_BOX;
    }
    if (!engine_block) engine_block = new_switch_block(0x1000, cl, kind, ARITY);
    else index_clause_in_block(kind, engine_block, ARITY, cl);
    engine_clauses.push_back(cl);
  }
  Walker engine{[](uint32_t a) { return word(a); }, [](uint32_t a) { return half(a); }, no_clauses,
                ARITY};

  for (const ClauseKey& q : kQueries) {
    SCOPED_TRACE(testing::Message() << "key kind " << q.kind << " value " << q.value);
    EXPECT_EQ(numbered(image.select(block, q), vof_clauses),
              numbered(engine.select(engine_block, q), engine_clauses));
  }
  // A key of three clauses gives three, in clause order.
  EXPECT_EQ(numbered(image.select(block, kQueries[0]), vof_clauses), (std::vector<int>{0, 3, 10}));
}

}  // namespace
}  // namespace vr::vof2obj
