// The atom table: identity of atoms, fixed and well-known atoms, limits and
// their errors, bucket splits and enumeration, the C interface's functions,
// token classes and trace lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "control/report.h"
#include "memory/well_known_atoms.h"
#include "support/tables_fixture.h"
#include "vr/libvr_streams.h"

namespace vr::test {
namespace {

class MemoryAtoms : public TablesFixture {};

TEST_F(MemoryAtoms, SameTextSameWordDifferentTextDifferentWord) {
  AtomWord abc = atom("abc");
  EXPECT_EQ(atom("abc"), abc);
  EXPECT_TRUE(has_tag_111(abc));
  EXPECT_EQ(text_of(abc), "abc");
  // Texts that differ only after a zero byte or only in length.
  AtomWord ab = atom_from_segment("ab", 2);
  AtomWord ab0 = atom_from_segment("ab\0", 3);
  AtomWord ab0x = atom_from_segment("ab\0x", 4);
  AtomWord ab0y = atom_from_segment("ab\0y", 4);
  std::set<AtomWord> distinct = {ab, ab0, ab0x, ab0y, abc};
  EXPECT_EQ(distinct.size(), 5u);
  EXPECT_EQ(atom_from_segment("ab\0x", 4), ab0x);
  EXPECT_EQ(atom_length(ab0x), 4u);
  EXPECT_EQ(atom_cstring(ab0)[3], '\0');  // every text is NUL-terminated
}

TEST_F(MemoryAtoms, FixedAndWellKnownAtoms) {
  EXPECT_EQ(atom("[]"), ATOM_NIL);
  EXPECT_EQ(atom("."), ATOM_DOT);
  EXPECT_EQ(atom("$anon"), atom_word(ATOM_INDEX_ANON));
  for (uint32_t i = 0; i < uint32_t(WellKnownAtom::COUNT); ++i) {
    AtomWord w = well_known_atom(WellKnownAtom(i));
    EXPECT_EQ(text_of(w), well_known_atom_texts[i]);
    // Kept in engine cells: permanent, so no atom collection takes them.
    EXPECT_GE(atom_record(atom_index(w)).link & ATOM_COUNT_MASK, ATOM_PERMANENT) << well_known_atom_texts[i];
  }
  EXPECT_EQ(well_known_atom(WellKnownAtom::NIL), ATOM_NIL);
  EXPECT_EQ(text_of(well_known_atom(WellKnownAtom::NULL_STREAM)), "null stream");
}

TEST_F(MemoryAtoms, AtomLimitFollowsTheIndexCount) {
  uint32_t before = symbol_table().atom_index_count;
  EXPECT_EQ(atom_limit(), atom_limit_for(before));
  AtomWord w = atom("a fresh atom");
  EXPECT_EQ(atom_index(w), before);
  EXPECT_EQ(atom_limit(), atom_limit_for(before + 1));
  EXPECT_TRUE(is_valid_atom_word(w));
  EXPECT_FALSE(is_valid_atom_word(atom_limit()));
  EXPECT_FALSE(is_valid_atom_word(make_small_int(1)));
}

TEST_F(MemoryAtoms, FullTableRaisesError15AndAddsNothing) {
  AtomWord culprit = atom("Symbol table"), detail = atom("Symbol table: trying to add a new atom");
  SymbolTable& t = symbol_table();
  t.atom_index_count = ATOM_INDEX_LIMIT;
  uint32_t text_bytes = t.text_bytes;
  try {
    atom("one too many");
    FAIL() << "no error";
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.code, 15);
    EXPECT_EQ(e.argument, 0);
    EXPECT_EQ(e.culprit, culprit);
    EXPECT_EQ(e.value1, 0u);
    EXPECT_EQ(e.value2, detail);
  }
  EXPECT_EQ(t.atom_index_count, ATOM_INDEX_LIMIT);
  EXPECT_EQ(t.text_bytes, text_bytes);
  EXPECT_THROW(new_anonymous_atom(), RaisedError);
  // Existing atoms are still found.
  EXPECT_EQ(atom("Symbol table"), culprit);
}

TEST_F(MemoryAtoms, TextLengthLimits) {
  std::string longest(ATOM_TEXT_MAX, 'x'), too_long(ATOM_TEXT_MAX + 1, 'x');
  uint32_t count = symbol_table().atom_index_count;
  AtomWord w = VR_atom_from_string(longest.c_str());
  EXPECT_EQ(atom_length(w), ATOM_TEXT_MAX);
  try {
    VR_atom_from_string(too_long.c_str());
    FAIL() << "no error";
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.code, 17);
    EXPECT_EQ(text_of(e.culprit), "string too long");
  }
  EXPECT_THROW(atom_from_segment(too_long.data(), uint32_t(too_long.size())), RaisedError);
  EXPECT_EQ(symbol_table().atom_index_count, count + 1);  // only w: the errors made nothing
  EXPECT_EQ(VR_atom_from_string(nullptr), atom(""));
}

TEST_F(MemoryAtoms, PaddedStrings) {
  uint32_t w = atom("hello");
  char buffer[16];
  struct Case {
    int size;
    const char* expected;
  } cases[] = {{3, "hel"}, {5, "hello"}, {8, "hello   "}, {0, ""}};
  for (const Case& c : cases) {
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(VR_padded_string_from_atom(&w, buffer, &c.size), 5);
    EXPECT_EQ(std::string(buffer, c.size), c.expected);
    EXPECT_EQ(buffer[c.size], '#');  // no NUL, nothing beyond the size
  }
  uint32_t bad = atom_limit();
  int size = 4;
  EXPECT_EQ(VR_padded_string_from_atom(&bad, buffer, &size), -1);

  struct Back {
    const char* text;
    int size, used;
    const char* atom_text;
  } backs[] = {{"ab  ", 4, 2, "ab"}, {"    ", 4, 0, ""}, {"a b ", 4, 3, "a b"}, {"a\t ", 3, 2, "a\t"}};
  for (const Back& b : backs) {
    uint32_t result = 1;
    EXPECT_EQ(VR_atom_from_padded_string(&result, b.text, &b.size), b.used);
    EXPECT_EQ(result, atom(b.atom_text));
  }
  uint32_t result = 1;
  int negative = -1;
  EXPECT_EQ(VR_atom_from_padded_string(&result, "x", &negative), -1);
  EXPECT_EQ(result, 0u);
  std::string big(ATOM_TEXT_MAX + 1, 'y');
  int big_size = int(big.size());
  result = 1;
  EXPECT_EQ(VR_atom_from_padded_string(&result, big.data(), &big_size), -1);
  EXPECT_EQ(result, 0u);
}

TEST_F(MemoryAtoms, CAccessorsAndNumberedExports) {
  AtomWord w = atom("hello");
  EXPECT_STREQ(VR_string_from_atom(w), "hello");
  EXPECT_EQ(VR_string_from_atom(atom_limit()), nullptr);
  EXPECT_EQ(VR_string_from_atom(make_small_int(3)), nullptr);
  EXPECT_EQ(V9002106(w), atom_text(w));
  EXPECT_EQ(V9002216(w), atom_index(w));
  EXPECT_EQ(V9003004(w), 5u);
}

TEST_F(MemoryAtoms, OneBucketSplitsWhenTheCountPassesFiveTimesTheBuckets) {
  SymbolTable& t = symbol_table();
  char name[32];
  int made = 0;
  while (t.atom_index_count < 5 * t.atom_hash.bucket_count) {
    std::snprintf(name, sizeof name, "fill%d", made++);
    atom_from_cstring(name);
  }
  for (int round = 0; round < 40; ++round) {
    LinearHash before = t.atom_hash;
    std::snprintf(name, sizeof name, "step%d", round);
    atom_from_cstring(name);
    LinearHash after = t.atom_hash;
    EXPECT_EQ(after.bucket_count, before.bucket_count + 1);
    if (before.split == before.low_mask) {  // the pointer passes the low mask
      EXPECT_EQ(after.split, 0u);
      EXPECT_EQ(after.low_mask, before.low_mask * 2 + 1);
      EXPECT_EQ(after.high_mask, before.high_mask * 2 + 1);
    } else {
      EXPECT_EQ(after.split, before.split + 1);
      EXPECT_EQ(after.low_mask, before.low_mask);
    }
    // Four more atoms bring the count back to 5 x buckets without a split.
    for (int i = 0; i < 4; ++i) {
      std::snprintf(name, sizeof name, "step%d.%d", round, i);
      atom_from_cstring(name);
    }
    EXPECT_EQ(t.atom_hash.bucket_count, after.bucket_count);
  }
}

TEST_F(MemoryAtoms, EveryAtomIsFoundAndEnumeratedInIndexOrderThroughManySplits) {
  std::vector<AtomWord> made;
  char name[32];
  for (int i = 0; i < 30000; ++i) {
    std::snprintf(name, sizeof name, "%c%d", 'a' + i % 26, i * 7919);
    made.push_back(atom_from_cstring(name));
    if (i % 1000 == 0) made.push_back(new_anonymous_atom());
  }
  EXPECT_GT(symbol_table().atom_hash.bucket_count, 5000u);
  // Every named atom is found again under its text.
  for (int i = 0; i < 30000; i += 7) {
    std::snprintf(name, sizeof name, "%c%d", 'a' + i % 26, i * 7919);
    AtomWord w = atom_from_cstring(name);
    EXPECT_EQ(text_of(w), name);
  }
  // Enumeration: ascending indexes, never index 2 nor an anonymous atom.
  std::set<AtomWord> anonymous;
  for (AtomWord w : made)
    if (atom_record(atom_index(w)).text == atom_record(ATOM_INDEX_ANON).text) anonymous.insert(w);
  EXPECT_EQ(anonymous.size(), 30u);
  uint32_t delivered = 0, last = 0;
  bool first = true;
  for (TermCell w = first_symbol_word(); w != make_small_int(0); w = next_symbol_word(w)) {
    ASSERT_TRUE(has_tag_111(w));
    if (!first) {
      EXPECT_GT(atom_index(w), last);
    }
    first = false;
    last = atom_index(w);
    EXPECT_NE(atom_index(w), ATOM_INDEX_ANON);
    EXPECT_EQ(anonymous.count(w), 0u);
    ++delivered;
  }
  EXPECT_EQ(delivered, symbol_table().atom_index_count - 1 - anonymous.size());
  EXPECT_EQ(first_symbol_word(), ATOM_NIL);
}

// Linear hashing picks a bucket from the hash's low bits, so those must
// depend on every byte: names that differ in one place, as generated names
// do, spread over the buckets instead of piling into a few chains.
TEST(MemoryAtomHash, LowBitsSpreadSimilarNames) {
  struct Case {
    const char* format;
    unsigned count;
  } cases[] = {{"atom_%u", 100000}, {"%u", 100000}, {"x%05u_y", 100000}, {"f(%u)", 50000}};
  for (const Case& c : cases) {
    std::vector<bool> used(1u << 16);
    unsigned distinct = 0;
    char name[32];
    for (unsigned i = 0; i < c.count; ++i) {
      int n = std::snprintf(name, sizeof name, c.format, i);
      uint32_t h = atom_hash(reinterpret_cast<const unsigned char*>(name), uint32_t(n)) & 0xFFFF;
      if (!used[h]) used[h] = true, ++distinct;
    }
    // A uniform spread fills about 1 - e^(-count/65536) of the buckets.
    double expected = 65536.0 * (1.0 - std::exp(-double(c.count) / 65536.0));
    EXPECT_GT(distinct, unsigned(expected * 0.95)) << c.format;
  }
  // Equal texts hash alike; the length counts (embedded NULs are text).
  const unsigned char a[] = {'a', 0, 'b'};
  EXPECT_EQ(atom_hash(a, 3), atom_hash(a, 3));
  EXPECT_NE(atom_hash(a, 1), atom_hash(a, 2));
}

// Every named atom lies in the chain of the bucket its text hashes to, once;
// anonymous atoms and free slots lie in no chain.
void check_atom_chains() {
  const SymbolTable& t = symbol_table();
  std::vector<int> seen(t.atom_index_count, 0);
  for (uint32_t b = 0; b < t.atom_hash.bucket_count; ++b) {
    uint32_t cell = word(t.atom_bucket_pages[b / BUCKETS_PER_PAGE] + (b % BUCKETS_PER_PAGE) * 4);
    uint32_t steps = 0;
    for (uint32_t i = cell >> ATOM_LINK_SHIFT; i != ATOM_LINK_END; i = atom_record(i).link >> ATOM_LINK_SHIFT) {
      ASSERT_LT(i, t.atom_index_count);
      ASSERT_LE(++steps, t.atom_index_count) << "the chain of bucket " << b << " loops";
      ++seen[i];
      AtomWord w = atom_word(i);
      uint32_t h = atom_hash(ptr<unsigned char>(atom_text(w)), atom_length(w));
      ASSERT_EQ(linear_hash_bucket(h, t.atom_hash), b) << atom_cstring(w);
    }
  }
  Addr anon = atom_record(ATOM_INDEX_ANON).text;
  for (uint32_t i = 0; i < t.atom_index_count; ++i) {
    bool named = i == ATOM_INDEX_ANON || atom_record(i).text != anon;
    ASSERT_EQ(seen[i], named ? 1 : 0) << i;
  }
}

TEST_F(MemoryAtoms, RandomInterningKeepsEveryChainInItsBucket) {
  std::mt19937 rng(17);
  std::vector<std::string> texts;
  for (int step = 0; step < 4000; ++step) {
    unsigned op = rng() % 10;
    if (op == 0) {
      new_anonymous_atom();
    } else if (op < 4 && !texts.empty()) {
      const std::string& t = texts[rng() % texts.size()];
      EXPECT_EQ(text_of(atom_from_segment(t.data(), uint32_t(t.size()))), t);
    } else {
      std::string t;
      for (int n = rng() % 12; n >= 0; --n) t += char(rng() % 256);  // any bytes, NUL and signed ones too
      AtomWord w = atom_from_segment(t.data(), uint32_t(t.size()));
      EXPECT_EQ(text_of(w), t);
      texts.push_back(t);
    }
    if (step % 500 == 0) {
      check_atom_chains();
      if (HasFatalFailure()) return;
    }
  }
  check_atom_chains();
}

TEST_F(MemoryAtoms, AttachingAnAtomItsChainHoldsLinksItOnce) {
  // An image may chain "[]" and "." itself before the engine attaches them;
  // the attach must not link them in a second time (with other atoms ahead
  // of them in the chain, or alone, that would close a loop).
  for (int i = 0; i < 300; ++i) atom(("ahead " + std::to_string(i)).c_str());
  Str_Attach("[]", ATOM_INDEX_NIL);
  Str_Attach(".", ATOM_INDEX_DOT);
  check_atom_chains();
  EXPECT_EQ(atom("[]"), ATOM_NIL);
  EXPECT_EQ(atom("."), ATOM_DOT);
  EXPECT_EQ(text_of(atom("not in any chain yet")), "not in any chain yet");
}

TEST_F(MemoryAtoms, AnonymousAtomsAreNotFoundByName) {
  AtomWord anon = new_anonymous_atom();
  EXPECT_EQ(text_of(anon), "$anon");
  EXPECT_NE(atom("$anon"), anon);
  uint32_t text_bytes = symbol_table().text_bytes;
  new_anonymous_atom();
  EXPECT_EQ(symbol_table().text_bytes, text_bytes);
}

TEST_F(MemoryAtoms, FreedSlotsAreReusedNewestFirst) {
  // Slots come back on the free list the way the atom collector returns them.
  AtomWord a = new_anonymous_atom(), b = new_anonymous_atom();
  SymbolTable& t = symbol_table();
  for (AtomWord w : {a, b}) {
    atom_record(atom_index(w)).link = t.free_slot_head << ATOM_LINK_SHIFT;
    t.free_slot_head = atom_index(w);
    ++t.free_slot_count;
  }
  uint32_t count = t.atom_index_count;
  EXPECT_EQ(atom("reuses b"), b);
  EXPECT_EQ(atom("reuses a"), a);
  EXPECT_EQ(t.atom_index_count, count);
  EXPECT_EQ(t.free_slot_count, 0u);
  EXPECT_EQ(text_of(atom("reuses a")), "reuses a");
}

TEST_F(MemoryAtoms, TokenTypesByCharacterClass) {
  set_char_class_lookup([](int c) {
    if (c == '+' || c == '-' || c == '*') return 4;
    if (c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}') return 6;
    if (c == '!' || c == ';' || c == ',') return 7;
    return 2;
  });
  struct Case {
    const char* text;
    int type;
  } cases[] = {{"", 1},   {"abc", 1}, {"+-*", 2}, {"a+", 1}, {"()", 3}, {"[]", 1}, {"{}", 1},
               {"a)", 3}, {"(((", 1}, {"!", 3},   {";", 3}, {"a!", 1}};
  for (const Case& c : cases) EXPECT_EQ(V9002739(atom(c.text)), c.type) << c.text;
}

TEST_F(MemoryAtoms, TokenTypesFollowTheIoLibrarysCharacterClasses) {
  // With no lookup of its own installed, the table reads the I/O library's
  // classes, as the running engine does.
  VU_set_chartype();
  struct Case {
    const char* text;
    int type;
  } cases[] = {{"+", 2}, {"=..", 2}, {"\\+", 2}, {"!", 3}, {";", 3}, {"()", 3},
               {"[]", 1}, {"abc", 1}, {"a+", 1}, {"\xC3\xA9", 1}};
  for (const Case& c : cases) EXPECT_EQ(V9002739(atom(c.text)), c.type) << c.text;
}

TEST_F(MemoryAtoms, TraceLinesForFoundAddedAndAttached) {
  trace_flags = TRACE_ATOMS;
  testing::internal::CaptureStderr();
  AtomWord w = atom("abc");
  atom("abc");
  Str_Attach(".", ATOM_INDEX_DOT);
  std::string out = testing::internal::GetCapturedStderr();
  trace_flags = 0;
  char expected[200];
  std::snprintf(expected, sizeof expected,
                "<atom_from_segment('abc', 3) + %u>\n<atom_from_segment('abc', 3) = %u>\n<Str_Attach(.) = 1>\n",
                atom_index(w), atom_index(w));
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace vr::test
