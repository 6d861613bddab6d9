// File specifications, suffixes and dependency printing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "toollib/file_specs.h"
#include "toollib/status.h"

namespace vr::tool {
namespace {

TEST(ToollibFileSpec, ParsesNamesOrReportsTheError) {
  struct Case {
    const char* text;
    bool innermost_first;
    std::vector<std::string> names;  // empty: an error
    int32_t status;
  };
  const Case cases[] = {
      {"x(y(z))", false, {"x", "y", "z"}, VOF_OK},
      {"x(y(z))", true, {"z", "y", "x"}, VOF_OK},
      {"lists", false, {"lists"}, VOF_OK},
      {"x(y).", false, {"x", "y"}, VOF_OK},
      {"library(foo.pl)", false, {"library", "foo.pl"}, VOF_OK},
      {"x(y", false, {}, VOF_MISMATCHED_PARENS},
      {"x(y(z)))", false, {}, VOF_MISMATCHED_PARENS},
      {"x()", false, {}, VOF_FILE_SPEC_SYNTAX},
      {"x(y)z", false, {}, VOF_FILE_SPEC_SYNTAX},
      {"", false, {}, VOF_FILE_SPEC_SYNTAX},
      {")", false, {}, VOF_FILE_SPEC_SYNTAX},
  };
  for (const Case& c : cases) {
    // The error cell outlives a case, so without this reset the second unbalanced text could pass
    // on the code left by the first.
    set_error(VOF_OK);
    // A non-null junk address, so the null check after a failed parse can hold only if the parser
    // itself stored null.
    FileSpecNode* list = reinterpret_cast<FileSpecNode*>(1);
    testing::internal::CaptureStderr();
    int n = parse_file_spec(c.text, c.innermost_first, &list);
    std::string err = testing::internal::GetCapturedStderr();
    // A failed parse must return 0, since error rows have no names.
    EXPECT_EQ(n, static_cast<int>(c.names.size())) << c.text;
    std::vector<std::string> got;
    for (FileSpecNode* p = list; p; p = p->next) got.emplace_back(p->text);
    EXPECT_EQ(got, c.names) << c.text;
    if (c.status != VOF_OK) {
      EXPECT_EQ(list, nullptr);
      EXPECT_EQ(error_cell(), c.status) << c.text;
      EXPECT_EQ(err, std::string("?: ") + vof_status_text(c.status) + ": " + c.text + "\n");
    }
    free_file_spec(list, true);
  }
}

TEST(ToollibFileSpec, SuffixesFollowTheBaseNameRule) {
  struct Case {
    const char* name;
    const char* extension;
    const char* result;
    // True where the very pointer passed in must come back. In the {"foo.vof", "vof"} row the text
    // is equal but the result must still be a new string.
    bool same_text;
  };
  // A .pl ending is replaced, so foo.pl becomes foo.vof, while .obj counts as part of the name and
  // foo.obj becomes foo.obj.lib.
  const Case cases[] = {
      {"foo", "vof", "foo.vof", false},       {"foo.pl", "vof", "foo.vof", false},
      {"foo.vof", "vof", "foo.vof", false},   {"foo.obj", "lib", "foo.obj.lib", false},
      {"foo", "", "foo", true},               {"foo", nullptr, "foo", true},
      {"ab", "vof", "ab.vof", false},         {".vof", "vof", ".vof", false},
  };
  for (const Case& c : cases) {
    const char* r = add_file_suffix(c.name, c.extension);
    EXPECT_STREQ(r, c.result) << c.name;
    EXPECT_EQ(r == c.name, c.same_text) << c.name;
    // Only a result that differs from the argument is the caller's to free; the argument here is a
    // string literal.
    if (r != c.name) std::free(const_cast<char*>(r));
  }
  EXPECT_EQ(base_name_length("a.pl"), 1);
  EXPECT_EQ(base_name_length("pl"), 2);
  // The upper-case ending is not taken as a suffix, so all five characters count.
  EXPECT_EQ(base_name_length("x.VOF"), 5);
  // Must be a writable array: the second call expects "foo" from it again, which holds only if the
  // first call cut the text in place. A suffix longer than the name changes nothing.
  char name[] = "foo.vof";
  EXPECT_STREQ(strip_suffix(".vof", name), "foo");
  EXPECT_STREQ(strip_suffix("longer than the name", name), "foo");
}

TEST(ToollibFileSpec, DependenciesPrintInSpecificationForm) {
  struct Case {
    std::vector<unsigned char> codes;  // without the 0 end
    bool no_codes;
    const char* source;
    const char* printed;
  };
  // Codes nest from the outside in. An unknown code prints a line of its own instead of a name and
  // opening parenthesis, but the closing parenthesis still follows foo.
  const Case cases[] = {
      {{PATH_LIBRARY, PATH_SYSTEM}, false, nullptr, "library(system(foo))\n"},
      {{7}, false, nullptr, "\nUnknown path code: '7'\nfoo)\n"},
      {{PATH_VANTREL}, false, "a.pl", "vantrel(foo) from a.pl\n"},
      {{}, true, nullptr, "foo\n"},
      {{PATH_LANGUAGE}, false, nullptr, "language(foo)\n"},
  };
  for (const Case& c : cases) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    std::vector<unsigned char> codes = c.codes;
    codes.push_back(0);
    print_dependency(out, c.no_codes ? nullptr : codes.data(), "foo", c.source);
    // The stream must be closed before `buffer` and `size` are read, as they are only brought up
    // to date by a flush or close. The buffer then belongs to the caller.
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, size), c.printed);
    std::free(buffer);
  }
}

}  // namespace
}  // namespace vr::tool
