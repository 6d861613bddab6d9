// The stage-0 pipeline's VOF output: tests/compiler/programs/lists.pl,
// compiled to an item stream and replayed into the compiler back end, is a
// sound VOF file (every section and relocation chain checks) that names the
// program's procedures as static, with clauses.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "toollib/vof_contents.h"
#include "toollib/vof_file.h"

#ifdef VR_COMPILED_LISTS_VOF
namespace vr::test {
namespace {

class Stage0Vof : public ::testing::Test {
 protected:
  tool::VofFile file{};
  tool::VofContents contents;
  void SetUp() override {
    int fd = open(VR_COMPILED_LISTS_VOF, O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tool::vof_read_file(fd, &file, nullptr), 0);
    close(fd);
  }
  void TearDown() override { tool::vof_free_file(&file); }
};

TEST_F(Stage0Vof, EverySectionAndChainChecks) {
  EXPECT_EQ(tool::vof_check_file(file), 0);
}

TEST_F(Stage0Vof, NamesTheProgramsAtomsAndStaticProcedures) {
  ASSERT_EQ(tool::vof_decode(file, &contents), 0);
  std::set<std::string> texts;
  for (const tool::VofAtomEntry& a : contents.atoms)
    if (a.is_atom) texts.insert(a.text);
  for (const char* name : {"app", "nrev", "mem", "elements", "first_of", "either", "maybe", "d", "swap", "user"})
    EXPECT_TRUE(texts.count(name)) << name;
  // The fourteen procedures are defined (static, with clauses); no other is named.
  int defined = 0;
  for (const tool::VofProcedure& p : contents.procedures) {
    ASSERT_TRUE(p.has_details);
    EXPECT_EQ(p.flags & 3, 1);
    EXPECT_NE(p.first, 0u);
    EXPECT_NE(p.last, 0u);
    ++defined;
  }
  EXPECT_EQ(defined, 14);
}

}  // namespace
}  // namespace vr::test
#endif  // VR_COMPILED_LISTS_VOF
