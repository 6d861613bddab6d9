// Write support on a memory stream: which atoms are quoted, how escapes are
// written, where spaces go between tokens, variables, numbers, database
// references and the diagnostic forms of words that are not atoms.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "io/write_support.h"
#include "support/tokenizer_fixture.h"
#include "vr/libvr_streams.h"

namespace vr::test {
namespace {

// Writes atoms, numbers, variables and punctuation to a memory stream and compares the collected
// text. The writers are linked by last_class, the class of the token written last: it decides
// whether a space must come before the next token, and is then updated. The order of writes to one
// output therefore matters. SetUp provides an output for tests with a single sequence, and tests
// that run through a table open a new one for each case.
class TokWriteTest : public TokenizerFixture {
 protected:
  void SetUp() override {
    TokenizerFixture::SetUp();
    output();
  }

 public:
  // Public because the step lambdas call it through a TokWriteTest reference inside derived test
  // classes, where protected access is not allowed. Passing the length keeps zero bytes in the
  // text.
  AtomWord atom_of(const std::string& text) { return atom_from_segment(text.data(), uint32_t(text.size())); }
};

struct AtomCase {
  std::string text;
  // 1 puts quotes round atoms that need them, 8 writes escapes, 9 does both and 0 writes the bare
  // text.
  int flags;
  std::string out;
  int last_class;
};

TEST_F(TokWriteTest, AtomQuotingDecisions) {
  const AtomCase cases[] = {
      {"abc", 1, "abc", CC_SMALL},
      {"a1", 1, "a1", CC_SMALL},  // a final digit leaves the class of a letter
      {"aB_9", 1, "aB_9", CC_SMALL},
      {"[]", 1, "[]", CC_INDIVIDUAL_CHAR},
      {"{}", 1, "{}", CC_INDIVIDUAL_CHAR},
      {"+", 1, "+", CC_AGGLUTINATING},
      {"=..", 1, "=..", CC_AGGLUTINATING},
      {"!", 1, "!", CC_INDIVIDUAL_ATOM},
      {";", 1, ";", CC_INDIVIDUAL_ATOM},
      {"\xC3\xA9t\xC3\xA9", 1, "\xC3\xA9t\xC3\xA9", CC_SMALL},
      {"a\xE2\x82\xAC", 1, "a\xE2\x82\xAC", CC_SMALL},
      {"/*", 1, "'/*'", CC_SINGLE_QUOTE},
      {"/*+", 1, "'/*+'", CC_SINGLE_QUOTE},
      {".", 1, "'.'", CC_SINGLE_QUOTE},
      {"a b", 1, "'a b'", CC_SINGLE_QUOTE},
      {"Abc", 1, "'Abc'", CC_SINGLE_QUOTE},
      {"_x", 1, "'_x'", CC_SINGLE_QUOTE},
      {"9a", 1, "'9a'", CC_SINGLE_QUOTE},
      {"", 1, "''", CC_SINGLE_QUOTE},
      {"+a", 1, "'+a'", CC_SINGLE_QUOTE},
      {"!!", 1, "'!!'", CC_SINGLE_QUOTE},
      {",", 1, "','", CC_SINGLE_QUOTE},
      {"|", 1, "'|'", CC_SINGLE_QUOTE},
      {"[", 1, "'['", CC_SINGLE_QUOTE},
      {"a-b", 1, "'a-b'", CC_SINGLE_QUOTE},
      {"a\xC3", 1, "'a\xC3'", CC_SINGLE_QUOTE},  // an unfinished multi-byte character
      {"it's", 1, "'it''s'", CC_SINGLE_QUOTE},
      {"a b", 0, "a b", CC_SMALL},
      {"Abc", 0, "Abc", CC_SMALL},
      {"x9", 0, "x9", CC_SMALL},
      {"", 0, "", CC_WHITE_SPACE},
      {"a\nb", 9, "'a\\nb'", CC_SINGLE_QUOTE},
      {std::string("\x01\x07\x08\x09\x0b\x0c\x0d\x1b\x7f", 9), 9, "'\\^A\\a\\b\\t\\v\\f\\r\\e\\d'", CC_SINGLE_QUOTE},
      {std::string("\0", 1), 9, "'\\^@'", CC_SINGLE_QUOTE},
      {"it's\\", 9, "'it\\'s\\\\'", CC_SINGLE_QUOTE},
      {"\xC3\xA9 \xE2\x82\xAC", 9, "'\xC3\xA9 \xE2\x82\xAC'", CC_SINGLE_QUOTE},
      {"a\nb", 8, "a\\nb", CC_SMALL},
      {"it's", 8, "it\\'s", CC_SMALL},
  };
  for (const AtomCase& c : cases) {
    output();
    // Without the reset, a name after a case that ended in CC_SMALL would get a space in front.
    reset_last_class();
    write_atom(atom_of(c.text), c.flags);
    EXPECT_EQ(written(), c.out) << c.text << " flags " << c.flags;
    EXPECT_EQ(last_class, c.last_class) << c.text << " flags " << c.flags;
  }
}

TEST_F(TokWriteTest, LongQuotedAtomIsWrittenWholeInPieces) {
  std::string text = "a b";
  // Every seventh character from the first is a quote, 86 in all, so doubled pairs fall at many
  // offsets and one split or lost between pieces would show. The 603 characters become 691 with
  // the doubling and the outer quotes.
  for (int i = 0; i < 600; ++i) text += i % 7 ? char('a' + i % 26) : '\'';
  std::string doubled;
  for (char c : text) doubled += c == '\'' ? std::string("''") : std::string(1, c);
  write_atom(atom_of(text), 1);
  EXPECT_EQ(written(), "'" + doubled + "'");
}

// One step of a sequence of writes.
using Step = std::function<void(TokWriteTest&)>;
struct SpacingCase {
  const char* name;
  std::vector<Step> steps;
  std::string out;
};

TEST_F(TokWriteTest, SpacesKeepTokensApart) {
  // Steps run only after these helpers have returned, so the lambdas capture their arguments by
  // value.
  auto atom = [](const char* t, int flags = 1) {
    return Step([=](TokWriteTest& f) { write_atom(f.atom_of(t), flags); });
  };
  // Unlike a plain atom, an operator gets a space before a parenthesis, since without it the text
  // would read back as a functor with arguments.
  auto op = [](const char* t) { return Step([=](TokWriteTest& f) { write_operator(f.atom_of(t), 1, 1); }); };
  auto punct = [](int c) { return Step([=](TokWriteTest&) { write_punct(c); }); };
  auto integer = [](int32_t v) { return Step([=](TokWriteTest&) { write_integer(v); }); };
  auto real = [](double v, int flag = 0) { return Step([=](TokWriteTest&) { write_float(v, flag); }); };
  auto var = [](uint32_t n) { return Step([=](TokWriteTest&) { write_variable_number(n); }); };
  // The letter is n modulo 26 and the suffix n divided by 26, left out when it is 0: 51 gives Z1
  // and 52 gives A2.
  auto letter_var = [](uint32_t n) { return Step([=](TokWriteTest&) { write_letter_variable(n); }); };
  // A space appears where two tokens would otherwise run together. 1 'B' needs one because a quote
  // right after a number marks a radix, while a1'B' does not, as a1 is a name. A negative number
  // is kept off a symbol atom but not off a name, and a full stop after a symbol would become part
  // of it.
  const SpacingCase cases[] = {
      {"two names", {atom("b"), atom("a")}, "b a"},
      {"two symbol atoms", {atom("-"), atom("+")}, "- +"},
      {"name and symbol", {atom("a"), atom("+"), atom("b")}, "a+b"},
      {"functor", {atom("f"), punct('('), atom("x"), punct(')')}, "f(x)"},
      {"operator and parenthesis", {op("-"), punct('(')}, "- ("},
      {"operator and name", {op("-"), atom("a")}, "-a"},
      {"operator and symbol", {op("-"), atom("-")}, "- -"},
      {"quoted then quoted", {atom("a b"), atom("c d")}, "'a b' 'c d'"},
      {"name then quoted", {atom("a"), atom("B")}, "a'B'"},
      {"digit then quoted", {integer(1), atom("B")}, "1 'B'"},
      {"name ending in digit then quoted", {atom("a1"), atom("B")}, "a1'B'"},
      {"integers", {integer(12), integer(5)}, "12 5"},
      {"negative after symbol", {atom("+"), integer(-3)}, "+ -3"},
      {"negative after name", {atom("a"), integer(-3)}, "a-3"},
      {"zero after parenthesis", {punct('('), integer(0)}, "(0"},
      {"zero after integer", {integer(7), integer(0)}, "7 0"},
      {"most negative", {integer(INT32_MIN)}, "-2147483648"},
      {"float after integer", {integer(1), real(1.5)}, "1 1.5"},
      {"negative float after symbol", {atom("+"), real(-2.0)}, "+ -2.0"},
      {"float exponent form", {real(1.5, 1)}, "1.5E+00"},
      {"variable after name", {atom("a"), var(5)}, "a _5"},
      {"variable after comma", {punct(','), var(0)}, ",_0"},
      {"letter variables", {letter_var(0), punct(','), letter_var(25), punct(','), letter_var(26), punct(','),
                            letter_var(51), punct(','), letter_var(52)},
       "A,Z,A1,Z1,A2"},
      {"letter variable after name", {atom("f"), letter_var(1)}, "f B"},
      {"punctuation after digit", {integer(1), punct('.')}, "1."},
      {"full stop after symbol", {atom("+"), punct('.')}, "+ ."},
  };
  for (const SpacingCase& c : cases) {
    output();
    reset_last_class();
    for (const Step& s : c.steps) s(*this);
    EXPECT_EQ(written(), c.out) << c.name;
  }
}

TEST_F(TokWriteTest, DatabaseReferenceLeavesPunctuationClass) {
  write_atom(atom_of("a"), 1);
  // The first number is written as signed and the second as unsigned, so the same bits give -1 or
  // 4294967295.
  write_dbref(-1, 4294967295u);
  // The text ends in a parenthesis, so the second reference follows without a space.
  EXPECT_EQ(last_class, CC_INDIVIDUAL_CHAR);
  write_dbref(0, 0);
  EXPECT_EQ(written(), "a'$ref'(-1,4294967295)'$ref'(0,0)");
}

TEST_F(TokWriteTest, CharacterAndSpaces) {
  write_atom(atom_of("a"), 1);
  write_char_and_spaces('x', 3);
  // The spaces already separate the tokens, so the name written next adds none of its own.
  EXPECT_EQ(last_class, CC_WHITE_SPACE);
  write_atom(atom_of("b"), 1);
  EXPECT_EQ(written(), "ax   b");
}

TEST_F(TokWriteTest, WordsThatAreNotAtomsGetDiagnosticForms) {
  const AtomWord foo = atom_of("foo");
  // A functor word whose name part is no atom shows that part in hex in place of the name.
  struct Case {
    TermCell w;
    std::string out;
  } cases[] = {
      {functor_word(foo, 2), "{Functor: foo/2}"},
      {atom_word(0x1234), "{Atom: 0x1234}"},
      {functor_word(atom_word(0x1234), 3), "{Functor: 0x1234/3}"},
      {make_small_int(1), "{Wrong Tag:  0,     2,3}"},
  };
  for (const Case& c : cases) {
    output();
    write_atom(c.w, 1);
    EXPECT_EQ(written(), c.out);
    // Whatever form was written, the class is the same, so spacing after it does not depend on the
    // bad word.
    EXPECT_EQ(last_class, CC_INDIVIDUAL_ATOM);
  }
}

TEST_F(TokWriteTest, NewlineInAnAtomEndsTheRecord) {
  write_atom(atom_of("a\nb"), 0);
  EXPECT_EQ(written(), "a\nb");
  // Flag 0 sends the newline out as it is, which completes one record; the b after it is still in
  // an unfinished one.
  EXPECT_EQ(testing::memory_of(VR_curout).records, 1);
}

}  // namespace
}  // namespace vr::test
