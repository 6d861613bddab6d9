// Term cell encoding: tags, small-integer range, atom and functor words,
// box headers, dereferencing and classification.
#include <gtest/gtest.h>

#include "vr/arena.h"
#include "vr/libvr.h"
#include "vr/term.h"

using namespace vr;

// A small integer is the value shifted left three bits with tag 3 in the low bits, leaving 29
// signed bits: 1 becomes 8 | 3 = 0xB, and 268435455 (2^28 - 1) becomes 0x7FFFFFFB. One step
// further either way no longer fits.
TEST(TermEncoding, SmallIntegerRangeEdges) {
  struct Case {
    int64_t value;
    bool small;
    uint32_t word;  // expected word when small
  } cases[] = {
      {0, true, 0x3},
      {1, true, 0xB},
      {-1, true, 0xFFFFFFFB},
      {268435455, true, 0x7FFFFFFB},
      {-268435456, true, 0x80000003},
      {268435456, false, 0},
      {-268435457, false, 0},
      {INT32_MAX, false, 0},
      {INT32_MIN, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(fits_small_int(c.value), c.small);
    // Encoding is checked only for values that fit; for the rest, word is a placeholder.
    if (!c.small) continue;
    TermCell w = make_small_int(static_cast<int32_t>(c.value));
    EXPECT_EQ(w, c.word);
    EXPECT_EQ(tag_of(w), TAG_INT);
    EXPECT_TRUE(is_small_int(w));
    EXPECT_EQ(small_int_value(w), c.value);
  }
}

// Box headers and functor words carry the atom tag too, so the tag alone can't tell them from an
// atom; is_box_header and is_functor_word must decide.
TEST(TermEncoding, TagsOfEveryKind) {
  struct Case {
    TermCell word;
    uint32_t tag;
  } cases[] = {
      {0x10000, TAG_REF},       {0x10001, TAG_STRUCT},  {0x10002, TAG_LIST},
      {make_small_int(-5), TAG_INT}, {ATOM_NIL, TAG_ATOM}, {BOX_FLOAT, TAG_ATOM},
      {functor_word(atom_word(42), 3), TAG_ATOM},
  };
  for (const auto& c : cases) EXPECT_EQ(tag_of(c.word), c.tag) << std::hex << c.word;
  EXPECT_EQ(struct_address(make_struct_ptr(0x20000)), 0x20000u);
  EXPECT_EQ(list_address(make_list_ptr(0x20008)), 0x20008u);
}

TEST(TermEncoding, AtomWordsAndLimits) {
  EXPECT_EQ(ATOM_NIL, 7u);
  EXPECT_EQ(ATOM_DOT, 15u);
  // The highest atom word has to stay below 0xF80000, where box headers begin, or the two would be
  // confused.
  EXPECT_EQ(atom_word(ATOM_INDEX_MAX), 0xF7FFEFu);
  EXPECT_LT(atom_word(ATOM_INDEX_MAX), 0xF80000u);
  EXPECT_LE(atom_limit_for(ATOM_INDEX_MAX + 1), 0xF7FFF7u);
  for (uint32_t index : {0u, 1u, 8191u, 8192u, 123456u, ATOM_INDEX_MAX}) {
    AtomWord w = atom_word(index);
    EXPECT_EQ(atom_index(w), index);
    // A page holds 8192 atoms, so index 8191 is page 0, slot 8191, and index 8192 is page 1, slot
    // 0.
    EXPECT_EQ(atom_page(w), index >> 13);
    EXPECT_EQ(atom_slot(w), index & 0x1FFF);
    EXPECT_FALSE(is_box_header(w));
    EXPECT_FALSE(is_functor_word(w));
    EXPECT_TRUE(mentions_atom(w));
  }
  // Valid only below the limit that the atom table keeps.
  AtomWord limit = atom_limit_for(10);
  EXPECT_TRUE(is_valid_atom(atom_word(9), limit));
  EXPECT_FALSE(is_valid_atom(atom_word(10), limit));
  // Small integer 1 is 0xB, numerically below the limit, so comparing against the limit isn't
  // enough: the tag must be tested as well.
  EXPECT_FALSE(is_valid_atom(make_small_int(1), limit));
}

// The arity sits in the top byte above the atom word, so 255 is the largest that fits. Atom 1000
// is 0x1F47, and with arity 2 it becomes 0x02001F47.
TEST(TermEncoding, FunctorWords) {
  AtomWord name = atom_word(1000);
  for (uint32_t arity : {0u, 1u, 2u, 255u}) {
    FunctorWord f = functor_word(name, arity);
    EXPECT_EQ(functor_name(f), name);
    EXPECT_EQ(functor_arity(f), arity);
    EXPECT_EQ(atom_index(f), 1000u);  // same extraction yields the name
    EXPECT_FALSE(is_box_header(f));
    // Any nonzero arity lifts the word above every atom limit; arity 0 leaves a plain atom, which
    // is valid.
    if (arity > 0) {
      EXPECT_FALSE(is_valid_atom(f, atom_limit_for(ATOM_INDEX_MAX + 1)));
    }
  }
  EXPECT_EQ(functor_word(name, 0), name);  // an arity-0 key is the atom itself
  EXPECT_TRUE(is_functor_word(functor_word(name, 1)));
  EXPECT_EQ(FUNCTOR_DOT_2, 0x0200000Fu);
}

TEST(TermEncoding, BoxHeaders) {
  struct Case {
    uint32_t header;
    uint32_t bytes;
    uint32_t words;
  } cases[] = {{BOX_INTEGER, 8, 2}, {BOX_FLOAT, 12, 3}, {BOX_DBREF, 12, 3}};
  for (const auto& c : cases) {
    EXPECT_TRUE(is_box_header(c.header));
    EXPECT_FALSE(mentions_atom(c.header));
    EXPECT_EQ(box_bytes(c.header), c.bytes);
    EXPECT_EQ(box_words(c.header), c.words);
  }
  EXPECT_EQ(BOX_INTEGER, 0xF84017u);
  EXPECT_EQ(BOX_FLOAT, 0xF8801Fu);
  EXPECT_EQ(BOX_DBREF, 0xF8C01Fu);
  // The edges of the header range.
  EXPECT_FALSE(is_box_header(0xF7FFFF));
  // A header needs a zero top byte, a value from 0xF80000 up, and tag 7. The last two words below
  // fail on the top byte and on the tag.
  EXPECT_TRUE(is_box_header(0xF80007));
  EXPECT_TRUE(is_box_header(0xFFFFFF));
  EXPECT_FALSE(is_box_header(0x1F80007));
  EXPECT_FALSE(is_box_header(0xF80003));
}

TEST(TermEncoding, DerefFollowsChainsToTheEnd) {
  uint32_t got = 0;
  Addr chunk = VU_alloc_mem(0x10000, 0x10000, &got);
  ASSERT_NE(chunk, 0u);
  Addr a = chunk, b = chunk + 4, c = chunk + 8;
  word(c) = c;  // unbound
  word(b) = c;
  word(a) = b;
  EXPECT_EQ(deref(a), c);
  EXPECT_EQ(deref(c), c);
  // Binding the last cell changes what the whole chain yields, though a and b are untouched.
  word(c) = make_small_int(42);
  EXPECT_EQ(deref(a), make_small_int(42));
  EXPECT_EQ(deref(ATOM_NIL), ATOM_NIL);
  EXPECT_EQ(VU_free_mem(chunk, got), 1);
}

// The second argument matters for structure pointers, where a box header there means a boxed value
// and a functor word means a compound. TYPE_INTEGER thus covers both small and boxed integers.
TEST(TermEncoding, ClassificationAsTheCInterfaceReportsIt) {
  EXPECT_EQ(classify(0x10000, 0), TYPE_VARIABLE);
  EXPECT_EQ(classify(make_small_int(3), 0), TYPE_INTEGER);
  EXPECT_EQ(classify(ATOM_NIL, 0), TYPE_ATOM);
  EXPECT_EQ(classify(make_list_ptr(0x10000), 0), TYPE_COMPOUND);
  EXPECT_EQ(classify(make_struct_ptr(0x10000), functor_word(atom_word(5), 2)), TYPE_COMPOUND);
  EXPECT_EQ(classify(make_struct_ptr(0x10000), BOX_INTEGER), TYPE_INTEGER);
  EXPECT_EQ(classify(make_struct_ptr(0x10000), BOX_FLOAT), TYPE_FLOAT);
  EXPECT_EQ(classify(make_struct_ptr(0x10000), BOX_DBREF), TYPE_DBREF);
}
