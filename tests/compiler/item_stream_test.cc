// The item-stream reader: every way the stage-0 compiler writes an atom
// (plain, quoted with escapes, symbol characters, the solo atoms ! and ;,
// [] and {}) comes back as the atom's text.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "item_stream.h"

namespace vr::stage0 {
namespace {

TEST(ItemStream, AtomsComeBackAsTheirText) {
  struct Case {
    const char* written;
    const char* text;
  } cases[] = {
      {"foo", "foo"},     {"'a b'", "a b"},   {"'it''s'", "it's"}, {"'\\n'", "\n"},
      {":-", ":-"},       {"\\+", "\\+"},     {"!", "!"},          {";", ";"},
      {"[]", "[]"},       {"{}", "{}"},       {"','", ","},        {"'|'", "|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    std::istringstream in(std::string("clause(") + c.written + ",2,system,4).\n    atom(" +
                          c.written + ").\n    functor(" + c.written + ",2).\n");
    std::vector<Clause> clauses = read_item_stream(in);
    ASSERT_EQ(clauses.size(), 1u);
    EXPECT_EQ(clauses[0].name, c.text);
    ASSERT_EQ(clauses[0].code.size(), 2u);
    for (const Record& r : clauses[0].code) {
      ASSERT_FALSE(r.args.empty());
      EXPECT_EQ(r.args[0].kind, Value::ATOM);
      EXPECT_EQ(r.args[0].text, c.text);
    }
  }
}

}  // namespace
}  // namespace vr::stage0
