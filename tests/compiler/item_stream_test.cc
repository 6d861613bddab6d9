// The item-stream reader: record syntax as the stage-0 compiler writes it
// (SWI-Prolog's writeq), declarations, and the lines it refuses.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "item_stream.h"

namespace vr::stage0 {
namespace {

// Parses item-stream text held in memory and compares the resulting records, or expects
// std::runtime_error. A clause record opens a Clause and the indented records after it become its
// code, while a dynamic record yields a Clause without code. The accepted atom spellings and the
// refused inputs are parameter tables, so a new case is one more table entry. Plain fact files go
// through read_records instead, which returns flat records with their line numbers.
std::vector<Clause> read(const std::string& text) {
  std::istringstream in(text);
  return read_item_stream(in);
}

struct AtomCase {
  const char* written;
  const char* text;
};

// Each case pairs the spelling in the stream with the text expected after unquoting, in UTF-8
// bytes.
class ItemStreamAtoms : public testing::TestWithParam<AtomCase> {};

TEST_P(ItemStreamAtoms, ReadsTheAtomAsWritten) {
  const AtomCase& k = GetParam();
  // An item is accepted only after a clause record, so the atom under test is wrapped in a minimal
  // clause as the sole argument of one instruction.
  std::vector<Clause> cs = read(std::string("clause(p,0,user,4).\n    atom(") + k.written + ").\n");
  // These sizes are asserted because the lines below index the vectors.
  ASSERT_EQ(cs.size(), 1u);
  ASSERT_EQ(cs[0].code.size(), 1u);
  ASSERT_EQ(cs[0].code[0].args.size(), 1u);
  EXPECT_EQ(cs[0].code[0].args[0].kind, Value::ATOM);
  EXPECT_EQ(cs[0].code[0].args[0].text, k.text);
}

// C++ escaping comes on top of the stream's: the literal '\\x41\\' is '\x41\' in the stream.
// Numeric escapes end with a backslash, and hex 41 and octal 101 are both 65, the letter A. Code
// e9 becomes the two UTF-8 bytes c3 a9, and a doubled quote inside quotes stands for one.
INSTANTIATE_TEST_SUITE_P(
    Written, ItemStreamAtoms,
    testing::Values(AtomCase{"foo_Bar1", "foo_Bar1"}, AtomCase{"[]", "[]"}, AtomCase{"{}", "{}"},
                    AtomCase{"!", "!"}, AtomCase{";", ";"}, AtomCase{"=..", "=.."},
                    AtomCase{"'hello world'", "hello world"}, AtomCase{"'it''s'", "it's"},
                    AtomCase{"'a\\nb\\tc'", "a\nb\tc"}, AtomCase{"'\\\\'", "\\"},
                    AtomCase{"'\\x41\\'", "A"}, AtomCase{"'\\101\\'", "A"},
                    AtomCase{"'\\xe9\\'", "\xc3\xa9"}, AtomCase{"'\\e'", "\x1b"},
                    AtomCase{"','", ","}, AtomCase{"'|'", "|"},
                    // names with characters above 127, written as UTF-8 bytes
                    AtomCase{"\xc3\xa9", "\xc3\xa9"}, AtomCase{"caf\xc3\xa9", "caf\xc3\xa9"},
                    AtomCase{"\xc3\xa9t\xc3\xa9_2", "\xc3\xa9t\xc3\xa9_2"},
                    AtomCase{"'\xc3\xa9 x'", "\xc3\xa9 x"},
                    AtomCase{"+\xc3\x97", "+\xc3\x97"}, AtomCase{"\xe2\x82\xac", "\xe2\x82\xac"}));

TEST(ItemStream, ADynamicRecordDeclaresAProcedureWithoutCode) {
  std::vector<Clause> cs =
      read("dynamic(counter,1,user).\nclause(p,0,system,2).\n    op(2,0).\n");
  ASSERT_EQ(cs.size(), 2u);
  // The declaration shares the result vector with real clauses, in stream order; this flag tells
  // them apart, since an empty code list alone does not say why it is empty.
  EXPECT_TRUE(cs[0].dynamic_declaration);
  EXPECT_EQ(cs[0].name, "counter");
  EXPECT_EQ(cs[0].arity, 1u);
  EXPECT_EQ(cs[0].module, "user");
  EXPECT_TRUE(cs[0].code.empty());
  EXPECT_FALSE(cs[1].dynamic_declaration);
  EXPECT_EQ(cs[1].module, "system");
  // The instruction belongs to the clause before it, not to the earlier declaration.
  EXPECT_EQ(cs[1].code.size(), 1u);
}

TEST(ItemStream, ReadsAFileOfFacts) {
  std::istringstream in("% a comment\npseudo_field(atom_limit, 8).\n\npseudo_field('a b', 12).\n");
  std::vector<Record> rs = read_records(in);
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(rs[0].name, "pseudo_field");
  EXPECT_EQ(rs[0].args[0].text, "atom_limit");
  EXPECT_EQ(rs[0].args[1].integer, 8);
  EXPECT_EQ(rs[1].args[0].text, "a b");
  EXPECT_EQ(rs[1].line, 4);
  // The final period is missing, and a record is not complete without it.
  std::istringstream bad("pseudo_field(x, 8)\n");
  EXPECT_THROW(read_records(bad), std::runtime_error);
}

// The parameter is a whole stream, not one line, so a case can supply the clause or declaration
// that its bad line follows.
class ItemStreamRefuses : public testing::TestWithParam<const char*> {};

TEST_P(ItemStreamRefuses, ALineItCannotRead) {
  EXPECT_THROW(read(GetParam()), std::runtime_error) << GetParam();
}

// Several cases sit one step from accepted input: '\x41' lacks just the closing backslash of
// '\x41\', and the short records have one argument fewer than the valid ones.
INSTANTIATE_TEST_SUITE_P(
    Lines, ItemStreamRefuses,
    testing::Values("    op(2,0).\n",                                 // code before a clause
                    "dynamic(c,1,user).\n    op(2,0).\n",             // code after a declaration
                    "dynamic(c,user).\n",                             // a short declaration
                    "clause(p,0,user).\n",                            // a short clause record
                    "clause(p,0,user,4).\n    atom('\\q').\n",       // an unknown escape
                    "clause(p,0,user,4).\n    atom('\\x41').\n",     // an escape not closed
                    "clause(p,0,user,4).\n    atom('abc).\n",        // an unterminated atom
                    "clause(p,0,user,4).\n    atom(()).\n"));         // no atom at all

}  // namespace
}  // namespace vr::stage0
