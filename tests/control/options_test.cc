// The "+" option parser: every option, each error, "++" arguments, "+z",
// runtime systems, the load list and the command-line services.
#include "control/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "control/errors.h"
#include "control/image_cells.h"
#include "control/report.h"
#include "control/startup.h"
#include "vr/arena.h"
#include "vr/libvr.h"

namespace vr {
namespace {

using Entries = std::vector<std::pair<std::string, int>>;

// The parser works on process-wide state, so each test gets a zeroed pseudo area of its own, and
// TearDown puts the saved executable kind and trace flags back.
class OptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    reset_options_for_tests();
    uint32_t got = 0;
    pseudo_ = VU_alloc_mem(0x10000, 0, &got);
    ASSERT_NE(pseudo_, 0u);
    pseudo_size_ = got;
    std::memset(ptr<unsigned char>(pseudo_), 0, got);
    V9PSEUDO_ptr = pseudo_;
    saved_kind_ = V9002826;
    saved_trace_ = trace_flags;
    VR_errno = 0;
  }
  void TearDown() override {
    reset_options_for_tests();
    V9PSEUDO_ptr = 0;
    VU_free_mem(pseudo_, pseudo_size_);
    V9002826 = saved_kind_;
    trace_flags = saved_trace_;
    // The arguments given to the parser belong to storage_ and argv_, which end with the fixture,
    // so no pointer to them may stay behind.
    VR_argc = 0;
    VR_argv = nullptr;
  }

  // Parses program + args; the vector's texts live in `storage_`.
  int parse(const std::vector<std::string>& args) {
    storage_.assign(1, "/opt/vr/bin/vrwin");
    storage_.insert(storage_.end(), args.begin(), args.end());
    argv_.clear();
    // Pointers are taken only once storage_ is complete: a vector that grows moves its strings,
    // and pointers taken earlier would dangle.
    for (std::string& s : storage_) argv_.push_back(s.data());
    argv_.push_back(nullptr);
    return parse_plus_options(int(storage_.size()), argv_.data());
  }
  std::vector<std::string> remaining() const {
    std::vector<std::string> out;
    for (int i = 1; i < VR_argc; ++i) out.push_back(VR_argv[i]);
    return out;
  }
  // Reading the list uses it up, so it can be compared only once per parse. Kind 0 marks the end;
  // an empty name does not, as "+p" in last place gives {"", 2}.
  static Entries drain_load_list() {
    Entries out;
    const char* name = nullptr;
    for (int kind = V9002675(&name); kind != 0; kind = V9002675(&name)) out.push_back({name, kind});
    return out;
  }
  uint32_t pseudo(PseudoWord w) const { return word(pseudo_ + w); }

  uint32_t pseudo_ = 0, pseudo_size_ = 0;
  int32_t saved_kind_ = 0;
  uint32_t saved_trace_ = 0;
  std::vector<std::string> storage_;
  std::vector<char*> argv_;
};

struct OptionCase {
  const char* what;
  int32_t kind;  // the executable kind
  std::vector<std::string> args;
  int result;
  int32_t error;
  // Without the program name; compared only when result is 0, as is load_list.
  std::vector<std::string> remaining;
  Entries load_list;
  // 1 after "+f", 2 after "+B", which wins in either order.
  uint32_t start_mode;
  uint32_t editor_interface;
  int32_t tty;
};

TEST_F(OptionsTest, EveryOptionAndEachError) {
  const std::string long_name(LOAD_NAME_MAX + 1, 'n');
  // An option that needs a value takes the next argument whatever it looks like: {"+l", "+f"}
  // loads a file called "+f" and leaves start_mode at 0. In "mixed", "+l" and "+p" remove two
  // arguments each and "+f" one, so eight arguments leave a, b and c.
  const OptionCase cases[] = {
      {"no options", 1, {"a", "b"}, 0, 0, {"a", "b"}, {}, 0, 0, 0},
      {"+l takes a file", 1, {"+l", "a.pl", "x"}, 0, 0, {"x"}, {{"a.pl", 1}}, 0, 0, 0},
      {"+l twice keeps the order",
       1,
       {"+l", "a", "+l", "b"},
       0,
       0,
       {},
       {{"a", 1}, {"b", 1}},
       0,
       0,
       0},
      {"+l takes whatever follows", 1, {"+l", "+f"}, 0, 0, {}, {{"+f", 1}}, 0, 0, 0},
      {"+l without a file", 1, {"+l"}, -2, 1026, {}, {}, 0, 0, 0},
      {"+L without a file", 1, {"+L"}, -2, 1026, {}, {}, 0, 0, 0},
      {"+C without a string", 1, {"+C"}, -2, 1027, {}, {}, 0, 0, 0},
      {"+T without a number", 1, {"+T"}, -2, 1028, {}, {}, 0, 0, 0},
      {"an unknown option", 1, {"a", "+q"}, -2, 1031, {}, {}, 0, 0, 0},
      {"a lone + after +z is an argument", 1, {"+z", "+"}, 0, 0, {"+"}, {}, 0, 0, 0},
      {"+l with a name too long", 1, {"+l", long_name}, -2, 1030, {}, {}, 0, 0, 0},
      {"+C Emacs: turns the editor interface on", 1, {"+C", "Emacs:x y"}, 0, 0, {}, {}, 0, 1, 0},
      {"+C of another text", 1, {"+C", "emacs:x"}, 0, 0, {}, {}, 0, 0, 0},
      {"+z ends the options", 1, {"a", "+z", "+f", "+q"}, 0, 0, {"a", "+f", "+q"}, {}, 0, 0, 0},
      {"++ loses one plus", 1, {"++x", "+++y", "z"}, 0, 0, {"+x", "++y", "z"}, {}, 0, 0, 0},
      {"+f", 1, {"+f"}, 0, 0, {}, {}, 1, 0, 0},
      {"+tty", 1, {"+tty", "t"}, 0, 0, {"t"}, {}, 0, 0, 1},
      {"+B in a development system", 1, {"+B"}, -2, 1031, {}, {}, 0, 0, 0},
      {"+B in a system of kind 0", 0, {"+B"}, 0, 0, {}, {}, 2, 0, 0},
      {"+B after +f", 0, {"+f", "+B"}, 0, 0, {}, {}, 2, 0, 0},
      {"+f after +B keeps boot", 0, {"+B", "+f"}, 0, 0, {}, {}, 2, 0, 0},
      {"+p last", 1, {"a", "+p"}, 0, 0, {"a"}, {{"", 2}}, 0, 0, 0},
      {"+p takes +f as its alias", 1, {"+p", "+f"}, 0, 0, {}, {{"+f", 2}}, 0, 0, 0},
      {"+P with an alias", 1, {"+P", "lib", "x"}, 0, 0, {"x"}, {{"lib", 3}}, 0, 0, 0},
      {"mixed",
       1,
       {"a", "+f", "b", "+l", "f.pl", "c", "+p", "sys"},
       0,
       0,
       {"a", "b", "c"},
       {{"f.pl", 1}, {"sys", 2}},
       1,
       0,
       0},
      {"a runtime system parses nothing",
       2,
       {"+l", "a.pl", "+q"},
       0,
       0,
       {"+l", "a.pl", "+q"},
       {},
       0,
       0,
       0},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.what);
    reset_options_for_tests();
    std::memset(ptr<unsigned char>(pseudo_), 0, pseudo_size_);
    // The parser copies the kind to PSEUDO_SYSTEM_TYPE and decides by it whether to parse at all
    // and whether "+B" is known, so it has to be set first.
    V9002826 = c.kind;
    VR_errno = 0;
    EXPECT_EQ(parse(c.args), c.result);
    EXPECT_EQ(VR_errno, c.error);
    if (c.result == 0) {
      EXPECT_EQ(remaining(), c.remaining);
      EXPECT_EQ(VR_argv[VR_argc], nullptr);
      EXPECT_STREQ(VR_argv[0], "/opt/vr/bin/vrwin");
    }
    // Checked after failures too: the kind is stored even when parsing stops at an error.
    EXPECT_EQ(pseudo(PSEUDO_SYSTEM_TYPE), uint32_t(c.kind));
    EXPECT_EQ(pseudo(PSEUDO_START_MODE), c.start_mode);
    EXPECT_EQ(pseudo(PSEUDO_EDITOR_INTERFACE), c.editor_interface);
    EXPECT_EQ(tty_option_flag, c.tty);
    if (c.result == 0) {
      EXPECT_EQ(drain_load_list(), c.load_list);
    }
    EXPECT_STREQ(program_path(), "/opt/vr/bin/vrwin");
  }
}

TEST_F(OptionsTest, TraceFlagsAndCommandString) {
  V9002826 = 1;
  // A later "+T" replaces the earlier one rather than adding to it: 34 and then 0x10 leaves 16,
  // not 50.
  ASSERT_EQ(parse({"+T", "34", "+C", "Emacs:go", "+T", "0x10"}), 0);
  // Flags are taken in hexadecimal after "0x" (as they are listed) and in
  // decimal otherwise.
  EXPECT_EQ(trace_flags, 16u);
  ASSERT_EQ(parse({"+T", "0X2000"}), 0);
  EXPECT_EQ(trace_flags, 0x2000u);
  // Anything else is not a number: neither "0x" alone, nor other letters,
  // nor a sign, nor a value past 32 bits.
  for (const char* bad : {"0x", "zz", "12a", "-4", "4294967296", ""})
    EXPECT_NE(parse({"+T", bad}), 0) << bad;
  // 8228 is 0x2024; the same digits read as hexadecimal would give 33320.
  ASSERT_EQ(parse({"+T", "8228"}), 0);
  EXPECT_EQ(trace_flags, 8228u);
  // The pseudo word holds the address of the cell with the flags, not the flags themselves.
  const uint32_t cell = pseudo(PSEUDO_TRACE_FLAGS);
  ASSERT_NE(cell, 0u);
  EXPECT_EQ(word(cell), 8228u);
  // The command string came with the first parse of this test; the later ones, having no "+C",
  // leave it in place.
  EXPECT_STREQ(prolog_command_text(), "Emacs:go");
}

TEST_F(OptionsTest, PlusLFindsTheFileThroughPath) {
  char dir_template[] = "/tmp/vr_options_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string tool = dir + "/mytool";
  FILE* f = std::fopen(tool.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  chmod(tool.c_str(), 0755);
  mkdir((dir + "/sub").c_str(), 0755);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  setenv("PATH", ("/nonexistent::" + dir).c_str(), 1);
  V9002826 = 1;
  // Only "+L" searches PATH, so "mytool" becomes a full path there and stays as written after
  // "+l". A name that is not found is kept unchanged without an error, and the directory "sub"
  // counts as not found although it lies in a PATH directory.
  EXPECT_EQ(parse({"+L", "mytool", "+L", "missing", "+L", "sub", "+l", "mytool"}), 0);
  // PATH can go back before the list is read because the names were already looked up during the
  // parse.
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(drain_load_list(), (Entries{{tool, 1}, {"missing", 1}, {"sub", 1}, {"mytool", 1}}));
  unlink(tool.c_str());
  rmdir((dir + "/sub").c_str());
  rmdir(dir.c_str());
}

TEST_F(OptionsTest, FindProgramRules) {
  char name[] = "a\\b\\c";
  char out[64];
  ASSERT_TRUE(find_program(name, out, sizeof out));
  EXPECT_STREQ(name, "a/b/c");  // backslashes turned in place
  EXPECT_STREQ(out, "a/b/c");   // a name with "/" is taken as it is
  // "/abcdef" needs 8 bytes with its terminator and there are only 4; the result is then an empty
  // string, not a path cut short.
  char small[4];
  char longer[] = "/abcdef";
  EXPECT_FALSE(find_program(longer, small, sizeof small));
  EXPECT_STREQ(small, "");
}

TEST_F(OptionsTest, CommandLineArguments) {
  V9002826 = 1;
  ASSERT_EQ(parse({"+f", "first", "second"}), 0);
  // "+f" is gone, leaving the program and two arguments. V9002264 counts from 0 after the program
  // name and returns n + 1 when there is such an argument, so that 0 can mean none: n = 1 gives 2
  // and "second".
  ASSERT_EQ(VR_argc, 3);
  const struct {
    int n;
    int result;
    const char* text;
  } cases[] = {{-1, 0, ""}, {0, 1, "first"}, {1, 2, "second"},
               {2, 0, ""},  {-5, 0, ""},     {100, 0, ""}};
  for (const auto& c : cases) {
    // Null beforehand, so the comparison fails unless the call sets the text to "" even when there
    // is no such argument.
    const char* arg = nullptr;
    EXPECT_EQ(V9002264(c.n, &arg), c.result) << c.n;
    EXPECT_STREQ(arg, c.text) << c.n;
  }
}

TEST_F(OptionsTest, TheLoadListEndsOnceAndStaysEnded) {
  V9002826 = 1;
  // The empty alias gives an entry whose name is "", the same text as at the end of the list; only
  // the returned 3 or 0 tells them apart.
  ASSERT_EQ(parse({"+l", "one", "+P", ""}), 0);
  const char* name = nullptr;
  EXPECT_EQ(V9002675(&name), 1);
  EXPECT_STREQ(name, "one");
  EXPECT_EQ(V9002675(&name), 3);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(V9002675(&name), 0);
  EXPECT_EQ(V9002675(&name), 0);
  EXPECT_STREQ(name, "");
}

TEST_F(OptionsTest, ATooLongProgramPathIsFatal) {
  // The slash brings the length to PROGRAM_PATH_MAX + 1 characters.
  const std::string program = "/" + std::string(PROGRAM_PATH_MAX, 'p');
  std::vector<char> text(program.begin(), program.end());
  text.push_back('\0');
  char* argv[] = {text.data(), nullptr};
  EXPECT_EXIT(compute_program_path(argv), testing::ExitedWithCode(1),
              "Path for Prolog is too long");
}

}  // namespace
}  // namespace vr
