// The dependencies a save writes: the texts of file-specification terms,
// the dependency area of a file the engine's writer makes (read back by the
// tool library), and get_dependencies/8's lists built from a loaded file's
// records.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "memory/atoms.h"
#include "support/c_caller.h"
#include "support/vof_load_fixture.h"
#include "toollib/vof_contents.h"
#include "toollib/vof_file.h"
#include "vof/save_dependencies.h"
#include "vof/vof_dependencies.h"
#include "vof/vof_loader.h"
#include "vof/vof_writer.h"
#include "vr/vr.h"

namespace vr::test {
namespace {

// Dependencies are followed both ways: recorded ones are written to a file and decoded again, and
// loaded records are turned into Prolog lists. record_save_dependency gathers entries in state
// outside the fixture, write_vof_file puts them into the scratch file, and written() reads that
// file back with the tool library. Because that state outlives a test, it is cleared in SetUp and
// again in TearDown, before the engine is left.
class SaveDependencies : public VofLoadFixture {
 protected:
  void SetUp() override {
    VofLoadFixture::SetUp();
    enter_from_c(*this);
    clear_save_dependencies();
  }
  void TearDown() override {
    clear_save_dependencies();
    vof_load().contents = tool::VofContents{};
    leave_from_c();
    VofLoadFixture::TearDown();
  }
  VR_term ref_of(const std::string& text) {
    // word() gives the reference's own cell, so the parsed term is stored there directly.
    VR_term r = VR_new_term_ref();
    word(r) = term(text);
    return r;
  }
  // The dependency records of the file the writer makes of no procedures.
  tool::VofContents written() {
    const char* what = "";
    EXPECT_EQ(write_vof_file(SAVE_LISTED, {}, scratch, "", &what), 0);
    tool::VofFile f{};
    int fd = ::open(scratch.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(tool::vof_read_file(fd, &f, nullptr), 0);
    ::close(fd);
    tool::VofContents contents;
    EXPECT_EQ(tool::vof_decode(f, &contents), 0);
    // Set as a side effect, so a test has to call written() before it looks at counts.
    counts = {f.header.vof_dependency_count, f.header.object_dependency_count};
    tool::vof_free_file(&f);
    return contents;
  }
  // The first number counts the dependencies of kind 1, the second those of kinds 2 to 4 together.
  std::pair<uint32_t, uint32_t> counts;

  // A list of atoms and alias terms as text, atoms by their engine names
  // ("" for the empty atom): [library(extra),objects].
  static std::string text(TermCell t) {
    t = deref(t);
    // The length is passed along, so the empty atom gives an empty string. Nil on its own also
    // leaves here, under its name [].
    if (has_tag_111(t)) return std::string(atom_cstring(t), atom_length(t));
    if (is_list_ptr(t)) {
      std::string out = "[";
      for (bool first = true; is_list_ptr(t); first = false) {
        if (!first) out += ",";
        // A list cell holds its head at the address and its tail 4 bytes on; the tail is
        // dereferenced before the loop tests it again.
        out += text(word(list_address(t)));
        t = deref(word(list_address(t) + 4));
      }
      // A list that ends in anything but nil prints |?], so it cannot pass for a proper one.
      return out + (t == ATOM_NIL ? "]" : "|?]");
    }
    if (is_struct_ptr(t)) {
      const TermCell f = word(struct_address(t));
      if (is_functor_word(f) && functor_arity(f) == 1)
        return text(functor_name(f)) + "(" + text(word(struct_address(t) + 4)) + ")";
    }
    return "?";
  }
};

struct SpecCase {
  const char* term;
  bool valid;
  const char* text;
};

// An atom is accepted, bare or inside one-argument aliases nested to some depth. A variable or a
// number is refused even inside an alias, and so are lists and terms with two arguments.
TEST_F(SaveDependencies, SpecificationTermsGiveTheirTexts) {
  const SpecCase cases[] = {
      {"foreign_sums", true, "foreign_sums"},
      {"library(lists)", true, "library(lists)"},
      {"vantrel(library(x))", true, "vantrel(library(x))"},
      {"X", false, ""},
      {"library(X)", false, ""},
      {"3", false, ""},
      {"library(3)", false, ""},
      {"f(a, b)", false, ""},
      {"[a]", false, ""},
      {"2.5", false, ""},
  };
  for (const SpecCase& c : cases) {
    std::string text;
    EXPECT_EQ(spec_text_of_term(ref_of(c.term), &text), c.valid) << c.term;
    if (c.valid) EXPECT_EQ(text, c.text) << c.term;
  }
}

TEST_F(SaveDependencies, TheWrittenFileCarriesEachDependencyOnceInItsList) {
  ASSERT_TRUE(record_save_dependency(2, "objects", ""));
  ASSERT_TRUE(record_save_dependency(1, "library(lists)", "/src"));
  ASSERT_TRUE(record_save_dependency(4, "shared", "/lib dir"));
  // A repeat still returns true, and the first entry stands: objects is later expected without a
  // source, not with /elsewhere.
  ASSERT_TRUE(record_save_dependency(2, "objects", "/elsewhere"));  // the same text: dropped
  ASSERT_TRUE(record_save_dependency(3, "-lm", ""));
  EXPECT_FALSE(record_save_dependency(0, "none", ""));
  EXPECT_FALSE(record_save_dependency(5, "none", ""));
  tool::VofContents c = written();
  // Five calls succeed and one is a repeat, which leaves four records: one of kind 1 and three of
  // the others.
  EXPECT_EQ(counts, std::make_pair(1u, 3u));
  struct Expected {
    uint8_t kind;
    const char* spec;
    bool has_from;
    const char* from;
  };
  // Kind 1 comes first although it was recorded second; the rest keep the order of recording, 2,
  // 4, 3, and are not sorted by kind.
  const Expected expected[] = {
      {1, "library(lists)", true, "/src"},
      {2, "objects", false, ""},
      {4, "shared", true, "/lib dir"},
      {3, "-lm", false, ""},
  };
  ASSERT_EQ(c.dependencies.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const tool::VofDependency& d = c.dependencies[i];
    EXPECT_EQ(d.kind, expected[i].kind) << i;
    // The alias stays in the specification's text, as in library(lists), and is not turned into
    // path codes.
    EXPECT_EQ(d.path_codes, "") << i;
    EXPECT_EQ(d.spec, expected[i].spec) << i;
    EXPECT_EQ(d.has_from, expected[i].has_from) << i;
    EXPECT_EQ(d.from, expected[i].from) << i;
  }
}

TEST_F(SaveDependencies, TheCleanUpEmptiesTheLists) {
  ASSERT_TRUE(record_save_dependency(2, "objects", ""));
  V9002260();
  EXPECT_TRUE(written().dependencies.empty());
  EXPECT_EQ(counts, std::make_pair(0u, 0u));
}

TEST_F(SaveDependencies, TheLoadedRecordsBecomeFourPairsOfListsNewestFirst) {
  vof_load().contents.dependencies = {
      {1, "", "helpers", false, ""},
      {2, "", "objects", true, "/src"},
      {3, "", "-lm", false, ""},
      {2, std::string(1, char(PATH_LIBRARY)), "extra", false, ""},
      {4, "", "vantrel(shared)", false, ""},
      {7, "", "skipped", false, ""},
  };
  VR_term out[8];
  for (VR_term& t : out) t = VR_new_term_ref();
  V9002683(out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7]);
  // Kind 2 was given objects from /src and then extra with no source, so its files read newest
  // first as an empty atom and /src, printed [,/src]. The [] beside [helpers] is likewise what a
  // list of one empty atom prints as.
  const char* expected[8] = {"[helpers]", "[]",  "[library(extra),objects]", "[,/src]",
                             "[-lm]",     "[]",  "[vantrel(shared)]",       "[]"};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(text(word(out[k])), expected[k]) << k;
}

}  // namespace
}  // namespace vr::test
