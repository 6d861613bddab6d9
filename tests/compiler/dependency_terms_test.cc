// Dependencies as Prolog terms: specification texts and terms both ways,
// recording a dependency given as a term, and reading the VOF dependencies
// of a written file back as a list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "compiler/backend.h"
#include "compiler/unit.h"
#include "control/engine_state.h"
#include "control/toplevel.h"
#include "machine/query_cells.h"
#include "support/c_caller.h"
#include "support/tables_fixture.h"
#include "support/test_machine.h"
#include "vr/vr.h"

namespace vr::test {
namespace {

using namespace vr::vrc;

// Runs a test machine next to the compilation unit, because the specification functions build and
// read engine terms while the dependency lists live in the unit. Each test starts with a fresh
// unit and a temporary directory. Texts become terms and are read back as text, and recorded
// dependencies go through end_unit and write_unit into a file before being read back as a Prolog
// list.
class VrcTerms : public TablesFixture {
 protected:
  TestMachine tm;
  std::string dir;

  void SetUp() override {
    TablesFixture::SetUp();
    tm.start();
    enter_from_c(tm);
    // mkdtemp needs the six X at the end and overwrites them in place, so the string holds the
    // real directory name afterwards.
    std::string t = ::testing::TempDir() + "vrctermXXXXXX";
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir = t;
    reset_unit();
    start_unit();
  }
  void TearDown() override {
    reset_unit();
    // The file goes first, since rmdir removes only an empty directory.
    std::remove((dir + "/d.vof").c_str());
    ::rmdir(dir.c_str());
    // Undoes SetUp in reverse: the C side is left before the machine stops.
    leave_from_c();
    tm.stop();
    TablesFixture::TearDown();
  }
  static std::string text_of(VR_term t) {
    // Null means that the term is no specification; the text belongs to the caller, who frees it.
    char* s = spec_text_of_term(t, nullptr);
    std::string out = s ? s : "<none>";
    std::free(s);
    return out;
  }
};

// "prefix:spec" (V9002707): the prefix before the first colon and the rest
// parsed; without a colon the empty atom and the prefix untouched.
TEST_F(VrcTerms, PrefixedSpecificationsSplitAtTheFirstColon) {
  struct Case {
    const char* text;
    int32_t result;
    const char* prefix;  // null: left alone
    // Null where the rest does not parse. In "a:x(y):z" the rest is "x(y):z", which fails, though
    // the prefix "a" has already been handed out.
    const char* term;
  } cases[] = {{"library:lists", 1, "library", "lists"},
               {"a:x(y):z", 0, "a", nullptr},
               {":plain", 1, "", "plain"},
               {"plain", 1, nullptr, ""}};
  for (const Case& c : cases) {
    VR_term t = VR_new_term_ref();
    // Starts as null, so a prefix left alone can be told from an empty one, as ":plain" gives.
    char* prefix = nullptr;
    EXPECT_EQ(prefixed_spec_term(c.text, &prefix, t), c.result) << c.text;
    if (c.prefix) {
      ASSERT_NE(prefix, nullptr) << c.text;
      EXPECT_STREQ(prefix, c.prefix);
    } else {
      EXPECT_EQ(prefix, nullptr) << c.text;
    }
    if (c.term && c.result == 1) EXPECT_EQ(text_of(t), c.term) << c.text;
    std::free(prefix);
  }
}

TEST_F(VrcTerms, TextsAndTermsBothWays) {
  for (const char* text : {"x(y(z))", "library(lists)", "plain"}) {
    VR_term t = VR_new_term_ref();
    ASSERT_EQ(spec_term_from_text(text, t), 1) << text;
    EXPECT_EQ(text_of(t), text);
  }
  VR_term plain = VR_new_term_ref();
  spec_term_from_text("plain", plain);
  EXPECT_TRUE(VR_is_atom(plain));
  VR_term lib = VR_new_term_ref();
  spec_term_from_text("library(lists)", lib);
  // The suffix goes inside the parentheses, after the innermost name.
  char* with_suffix = spec_text_of_term(lib, "pl");
  EXPECT_STREQ(with_suffix, "library(lists.pl)");
  std::free(with_suffix);
  VR_term bad = VR_new_term_ref();
  VR_put_variable(bad);
  testing::internal::CaptureStderr();
  EXPECT_EQ(spec_term_from_text("x(y", bad), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Mismatched parentheses"),
            std::string::npos);
  // A text that fails to parse leaves the term unbound.
  EXPECT_TRUE(VR_is_variable(bad));
  VR_term number = VR_new_term_ref();
  VR_put_integer(number, 3);
  // An integer is neither an atom nor a compound term, so there is no text for it.
  EXPECT_EQ(text_of(number), "<none>");
}

TEST_F(VrcTerms, RecordingATermOncePerList) {
  VR_term lib = VR_new_term_ref();
  spec_term_from_text("library(lists)", lib);
  record_dependency_term(1, lib, "a.pl");
  // The same specification with another second argument is still a duplicate: list 1 keeps one
  // entry. Duplicates are judged per list, so the call with 2 adds its own.
  record_dependency_term(1, lib, "");
  record_dependency_term(2, lib, "");
  ASSERT_EQ(vof_dependencies.entries.size(), 1u);
  EXPECT_EQ(vof_dependencies.entries[0].spec, "library(lists)");
  EXPECT_EQ(object_dependencies.entries.size(), 1u);
}

TEST_F(VrcTerms, ReadingTheDependenciesOfAFileGivesTheLastFirst) {
  record_dependency(1, "a", nullptr);
  record_dependency(1, "library(b)", "x.pl");
  // Goes to the object list, so it must not turn up among the VOF dependencies read below.
  record_dependency(2, "c", nullptr);
  end_unit();
  std::string path = dir + "/d.vof";
  write_unit(path.c_str());
  VR_term list = VR_new_term_ref();
  read_vof_dependencies(path.c_str(), list);
  VR_term head = VR_new_term_ref(), tail = VR_new_term_ref();
  ASSERT_TRUE(VR_get_list(list, head, tail));
  EXPECT_EQ(text_of(head), "library(b)");
  // The tail is both the list taken apart and the place for its rest, which steps along the list
  // without a further term reference.
  ASSERT_TRUE(VR_get_list(tail, head, tail));
  EXPECT_EQ(text_of(head), "a");
  EXPECT_TRUE(VR_get_nil(tail));
}

TEST_F(VrcTerms, AFileWithoutDependenciesGivesTheEmptyListAndAMissingOneNothing) {
  end_unit();
  std::string path = dir + "/d.vof";
  write_unit(path.c_str());
  VR_term list = VR_new_term_ref();
  read_vof_dependencies(path.c_str(), list);
  EXPECT_TRUE(VR_get_nil(list));
  VR_term untouched = VR_new_term_ref();
  // Made a variable first, so that the last check can show that nothing was bound.
  VR_put_variable(untouched);
  testing::internal::CaptureStderr();
  read_vof_dependencies((dir + "/none.vof").c_str(), untouched);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("none.vof"), std::string::npos);
  EXPECT_TRUE(VR_is_variable(untouched));
}

}  // namespace
}  // namespace vr::test
