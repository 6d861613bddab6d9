// The dependency lists of the VOF file being loaded, as the Prolog loader
// reads them after the commit: four pairs of lists, specifications with
// their aliases and the files that declared them, newest first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/stub_fixture.h"
#include "support/c_caller.h"
#include "vof/vof_dependencies.h"
#include "vof/vof_loader.h"
#include "vr/vof.h"

namespace vr::test {
namespace {

// Dependency records are put straight into the load state, turned into eight Prolog lists by one
// call, and compared as text. SetUp starts a machine over the table fixture and enters it from C,
// which the term references need; TearDown empties the load state and then undoes those steps in
// reverse order. The expected lists go by kind, 1 to 4, with the specifications before the
// declaring files.
class LoadedDependencies : public TablesFixture {
 protected:
  TestMachine tm;

  void SetUp() override {
    TablesFixture::SetUp();
    tm.start();
    tm.record_maker = [this](unsigned arity) { return new_procedure_record(arity); };
    enter_from_c(tm);
  }
  void TearDown() override {
    vof_load().contents = tool::VofContents{};
    leave_from_c();
    tm.stop();
    TablesFixture::TearDown();
  }

  // Atoms, structures and lists as text, atoms quoted when empty.
  static std::string text(VR_term t) {
    VR_atom a;
    int arity = 0;
    // Nil is tried before atoms, so the empty list prints as [] whatever the atom test makes of
    // it.
    if (VR_get_nil(t)) return "[]";
    if (VR_get_atom(t, &a)) {
      std::string s = VR_string_from_atom(a);
      return s.empty() ? "''" : s;
    }
    // Every recursion makes its own references, so printing a nested term leaves the caller's head
    // and tail alone.
    VR_term head = VR_new_term_ref(), tail = VR_new_term_ref();
    if (VR_get_list(t, head, tail)) {
      std::string s = "[" + text(head);
      while (VR_get_list(tail, head, tail)) s += "," + text(head);
      return s + "]";
    }
    if (VR_get_functor(t, &a, &arity) && arity == 1) {
      VR_term arg = VR_new_term_ref();
      VR_get_arg(1, t, arg);
      return std::string(VR_string_from_atom(a)) + "(" + text(arg) + ")";
    }
    return "?";
  }
};

struct DependencyCase {
  const char* name;
  std::vector<tool::VofDependency> entries;
  // Kind k fills places 2(k-1) and 2(k-1)+1: kind 3 has its specifications at 4 and its files at
  // 5. An entry with no declaring file still adds '' there, which keeps the two lists of a pair in
  // step.
  std::vector<std::string> lists;  // specs and declaring files of the four kinds
};

TEST_F(LoadedDependencies, FourPairsOfListsNewestFirst) {
  const std::string library(1, char(PATH_LIBRARY)), nested{char(PATH_SYSTEM), char(PATH_LANGUAGE)};
  const DependencyCase cases[] = {
      {"no dependencies", {}, {"[]", "[]", "[]", "[]", "[]", "[]", "[]", "[]"}},
      {"a VOF file and an object file",
       {{1, "", "util", true, "main.pl"}, {2, "", "glue", false, ""}},
       {"[util]", "[main.pl]", "[glue]", "['']", "[]", "[]", "[]", "[]"}},
      {"aliases around the name, the outermost path code first",
       {{1, library, "lists", true, "a.pl"}, {4, nested, "term", false, ""}},
       {"[library(lists)]", "[a.pl]", "[]", "[]", "[]", "[]", "[system(language(term))]", "['']"}},
      {"two of one kind come newest first",
       {{3, "", "first", true, "x.pl"}, {3, "", "second", true, "y.pl"}},
       {"[]", "[]", "[]", "[]", "[second,first]", "[y.pl,x.pl]", "[]", "[]"}},
      {"an entry of another kind is left out", {{7, "", "odd", false, ""}},
       {"[]", "[]", "[]", "[]", "[]", "[]", "[]", "[]"}},
  };
  for (const DependencyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The assignment replaces the previous case's records, so nothing carries over between cases.
    vof_load().contents.dependencies = c.entries;
    VR_term t[8];
    for (VR_term& r : t) r = VR_new_term_ref();
    EXPECT_EQ(V9002683(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]), 0);
    std::vector<std::string> got;
    for (VR_term r : t) got.push_back(text(r));
    EXPECT_EQ(got, c.lists);
  }
}

}  // namespace
}  // namespace vr::test
