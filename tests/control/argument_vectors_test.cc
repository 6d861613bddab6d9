// Argument vectors from Prolog lists: which lists are accepted and the
// texts they give, and running them: statuses, programs found through
// PATH, and arguments with spaces and shell characters kept whole.
#include "control/argument_vectors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/alloc.h"
#include "support/tables_fixture.h"

namespace vr::test {
namespace {

class ArgumentVectors : public TablesFixture {
 protected:
  // A list of the given elements laid out in fresh cells; `tail` ends it.
  TermCell list_of(const std::vector<TermCell>& elements, TermCell tail = ATOM_NIL) {
    TermCell t = tail;
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
      Addr cell = raw_align_space(8, 4);
      word(cell) = *it;
      word(cell + 4) = t;
      t = make_list_ptr(cell);
    }
    return t;
  }
  // An unbound variable: a cell that refers to itself.
  TermCell variable() {
    Addr cell = raw_align_space(4, 4);
    word(cell) = cell;
    return cell;
  }
  TermCell codes(const char* text) {
    std::vector<TermCell> cs;
    for (const char* p = text; *p; ++p) cs.push_back(make_small_int(static_cast<unsigned char>(*p)));
    return list_of(cs);
  }
};

TEST_F(ArgumentVectors, ListsGiveTheirTexts) {
  struct Case {
    const char* what;
    TermCell list;
    bool accepted;
    std::vector<std::string> argv;
  } cases[] = {
      {"atoms", list_of({atom("sh"), atom("-c"), atom("a;b c")}), true, {"sh", "-c", "a;b c"}},
      {"a code list item", list_of({atom("printf"), codes("x y")}), true, {"printf", "x y"}},
      {"the empty list as an item", list_of({atom("echo"), ATOM_NIL}), true, {"echo", "[]"}},
      {"no items", ATOM_NIL, false, {}},
      {"a partial list", list_of({atom("true")}, variable()), false, {}},
      {"an integer item", list_of({atom("echo"), make_small_int(3)}), false, {}},
      {"a code 0 in an item", list_of({atom("echo"), list_of({make_small_int(0)})}), false, {}},
      {"an empty program name", list_of({atom("")}), false, {}},
      {"not a list", atom("true"), false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv;
    EXPECT_EQ(argument_vector_from_list(c.list, &argv), c.accepted) << c.what;
    if (c.accepted) EXPECT_EQ(argv, c.argv) << c.what;
    if (!c.accepted) EXPECT_EQ(run_argument_list(c.list), -2) << c.what;
  }
}

TEST(ArgumentVectorRuns, StatusesAndWholeArguments) {
  struct Case {
    std::vector<std::string> argv;
    int status;
  } cases[] = {
      {{"true"}, 0},
      {{"false"}, 1},
      {{"sh", "-c", "exit 3"}, 3},
      {{"sh", "-c", "kill -9 $$"}, 128 + 9},
      {{"sh", "-c", "test \"$1\" = 'a;b c' && test $# = 1", "sh", "a;b c"}, 0},
      {{"sh", "-c", "test \"$1\" = '$HOME `x`'", "sh", "$HOME `x`"}, 0},
      {{"vr-no-such-program-anywhere"}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(run_argument_vector(c.argv), c.status) << c.argv.back();
}

}  // namespace
}  // namespace vr::test
