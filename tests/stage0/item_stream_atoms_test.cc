// The item-stream reader takes every atom as writeq/1 writes it, the solo
// atoms and the bracket pairs included.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "item_stream.h"

namespace vr::stage0 {
namespace {

struct AtomCase {
  const char* record;
  const char* text;
};

TEST(ItemStreamAtoms, WrittenAsWriteqWritesThem) {
  const AtomCase cases[] = {
      {"atom(!).", "!"},          {"functor(;,2).", ";"},      {"functor({},1).", "{}"},
      {"atom([]).", "[]"},        {"functor(-->,2).", "-->"},  {"atom('|').", "|"},
      {"functor(',',2).", ","},   {"atom(abc_1).", "abc_1"},   {"functor(:-,1).", ":-"},
  };
  for (const AtomCase& c : cases) {
    std::istringstream in(std::string("clause(p,0,user,8).\n    ") + c.record + "\n");
    const std::vector<Clause> clauses = read_item_stream(in);
    ASSERT_EQ(clauses.size(), 1u) << c.record;
    ASSERT_EQ(clauses[0].code.size(), 1u) << c.record;
    ASSERT_FALSE(clauses[0].code[0].args.empty()) << c.record;
    EXPECT_EQ(clauses[0].code[0].args[0].text, c.text) << c.record;
  }
}

}  // namespace
}  // namespace vr::stage0
