// The link editor: its command line and search paths, the merge of VOF
// inputs (symbols, procedures, multifile clause chains, source files), the
// whole road from stage-0 VOF files to a running executable, and the
// clean-up of what a failed run made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "merge.h"
#include "toollib/vof_contents.h"
#include "toollib/vof_symbols.h"
#include "support/ci_skips.h"
#include "support/vof_builder.h"
#include "vof2obj/kernel_vof.h"
#include "vr/instructions.h"
#include "vr/symbol_table.h"
#include "vr/term.h"

extern char** environ;

namespace vr::vrld {
namespace {

namespace fs = std::filesystem;
using test::KernelVof;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Result {
  int status;
  std::string out, err;
};

// A private folder for one test, with its own temporary folder for the
// programs it runs (so that leftovers can be seen).
struct Scratch {
  fs::path dir, tmp;
  Scratch() {
    char name[] = "/tmp/vrld-testXXXXXX";
    dir = mkdtemp(name);
    tmp = dir / "tmp";
    fs::create_directory(tmp);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string operator/(const std::string& name) const { return (dir / name).string(); }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp)) names.push_back(e.path().filename().string());
    return names;
  }

  // Runs a program in the folder with an argument vector and extra
  // environment entries.
  Result run(std::vector<std::string> words, std::vector<std::string> env = {}) const {
    std::string out_name = (dir / ".out").string(), err_name = (dir / ".err").string();
    int out = open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = {"TMPDIR=" + tmp.string()};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("TMPDIR=", 0) != 0 && std::string(*e).rfind("LIB=", 0) != 0)
        environment.push_back(*e);
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    Result r{-1, "", ""};
    fs::path here = fs::current_path();
    fs::current_path(dir);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    fs::current_path(here);
    posix_spawn_file_actions_destroy(&actions);
    close(out);
    close(err);
    r.out = read_text(out_name);
    r.err = read_text(err_name);
    fs::remove(out_name);
    fs::remove(err_name);
    return r;
  }
  Result vrld(std::vector<std::string> args, std::vector<std::string> env = {}) const {
    args.insert(args.begin(), VRLD_PROGRAM);
    return run(args, env);
  }
};

// ---- the command line -------------------------------------------------------------------

struct UsageCase {
  const char* title;
  std::vector<std::string> args;
  int status;
  const char* message;
};

class VrldCommandLine : public testing::TestWithParam<UsageCase> {};

TEST_P(VrldCommandLine, RefusesWithTheStatus) {
  const UsageCase& k = GetParam();
  Scratch s;
  Result r = s.vrld(k.args);
  EXPECT_EQ(r.status, k.status) << r.err;
  EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
  EXPECT_TRUE(s.leftovers().empty()) << "temporary files were left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Options, VrldCommandLine,
    testing::Values(
        UsageCase{"no_arguments", {}, 32,
                  "usage: vrld [options] filename...\n\nOptions:\n   -c\t\tproduce object file only\n"
                  "   -C\t\tlike -c but link in object dependencies\n"},
        UsageCase{"usage_long_option_lines", {"-k"}, 32,
                  "   -f name:spec\tappend a file search path\n   -F name:spec\tprepend a file search "
                  "path\n"},
        UsageCase{"usage_ld_line", {}, 32, "   -LD\t\tpass all remaining arguments to linker\n"},
        UsageCase{"object_then_merge", {"-c", "-r", "x"}, 12, "vrld: Option used in wrong context: -r\n"},
        UsageCase{"merge_then_object", {"-r", "-c", "x"}, 12, "vrld: Option used in wrong context: -c\n"},
        UsageCase{"development_then_extended", {"-D", "-E", "x"}, 42, "-E\n"},
        UsageCase{"two_outputs", {"-o", "a", "-o", "b", "x"}, 38, "-o\n"},
        UsageCase{"unknown_letter", {"-kz", "x"}, 31, "vrld: Unknown option: z\n"},
        UsageCase{"value_missing", {"-o"}, 16, "vrld: Argument missing: -o\n"},
        UsageCase{"search_path_missing", {"-F"}, 16, "vrld: Argument missing: -F\n"},
        UsageCase{"input_not_found", {"-r", "nothere"}, 17, "vrld: File not found: nothere\n"},
        UsageCase{"unknown_alias", {"-r", "nowhere(x)"}, 41, "nowhere"},
        UsageCase{"bad_specification", {"-r", "library(x"}, 39, "library(x"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.title); });

TEST(Vrld, PrintsTheSearchPathsOfAnAliasWithoutInput) {
  Scratch s;
  Result r = s.vrld({"-p", "library"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "library:vrlib(library)\nlibrary:vrlib(tools)\nlibrary:vrlib(IPC/TCP)\n"
            "library:vrlib(IPC/RPC)\nlibrary:package(library)\n");
}

TEST(Vrld, OptionsChangeTheSearchPathsInOrder) {
  Scratch s;
  Result r = s.vrld({"-F", "library:'first'", "-f", "library:last", "-L", "dir", "-p", "library"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "library:dir");
  EXPECT_NE(r.out.find("library:first\n"), std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.rfind("library:")), "library:last\n");
}

TEST(Vrld, EveryAliasIsListedVantrelFirst) {
  Scratch s;
  Result r = s.vrld({"-p", "*"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("vantrel:", 0), 0u) << r.out;
  for (const char* alias : {"runtime:", "libdir:", "library:", "vrlib:", "system:", "messages:",
                            "language:", "demo:", "tutorial:", "package:", "syslib:"})
    EXPECT_NE(r.out.find(std::string("\n") + alias), std::string::npos) << alias;
}

// A LIB directory with parentheses is a directory, not a specification.
TEST(Vrld, ALibraryDirectoryWithParenthesesIsSearchedAsItStands) {
  Scratch s;
  fs::create_directory(s.dir / "lib(x)");
  write_bytes((s.dir / "lib(x)" / "found.vof").string(), {});
  Result r = s.vrld({"-P", "syslib"}, {"LIB=" + (s.dir / "lib(x)").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("syslib:" + (s.dir / "lib(x)").string() + ":"), std::string::npos) << r.out;
}

// ---- merging ------------------------------------------------------------------------------

std::string program(const char* name) { return std::string(VRLD_PROGRAMS) + "/" + name + ".vof"; }

TEST(Vrld, MergeOnlyWritesOneVofFileAndRunsNoChild) {
  Scratch s;
  Result r = s.vrld({"-r", program("main"), program("helper"), program("main")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The duplicate is dropped without a name line.
  EXPECT_EQ(r.out, program("main") + ":\n" + program("helper") + ":\n");
  ASSERT_TRUE(fs::exists(s / "a.vof"));
  Result listing = s.run({VOFDUMP_PROGRAM, "-n", "helper", "a.vof"});
  EXPECT_EQ(listing.status, 0);
  // The replay puts the programs into the system module (fixed atom 3,
  // listed without a module) and flags their procedures as system ones.
  EXPECT_NE(listing.out.find("] SL   helper/1 \n"), std::string::npos) << listing.out;
  listing = s.run({VOFDUMP_PROGRAM, "-n", "main", "a.vof"});
  EXPECT_NE(listing.out.find("] SL   main/1 \n"), std::string::npos) << listing.out;
  EXPECT_TRUE(s.leftovers().empty());
}

// Builders of small inputs for the merge rules.
struct Input {
  KernelVof k{false};
  uint32_t clause(uint16_t file) {
    uint32_t b = k.begin_block(I_skip_header);
    k.op(I_proceed);
    k.code.add16(file);
    k.end_block(b);
    return b;
  }
};

struct Merged {
  tool::VofFile file{};
  tool::VofContents contents;
  tool::VofSymbols symbols;
  explicit Merged(const std::string& name) {
    EXPECT_EQ(read_vof_input(name, &file), VOF_OK);
    EXPECT_EQ(tool::vof_decode(file, &contents), VOF_OK);
    EXPECT_EQ(tool::vof_map_symbols(file, contents, &symbols), VOF_OK);
  }
  ~Merged() { tool::vof_free_file(&file); }
  const tool::VofProcedure* procedure(const std::string& name, uint32_t arity) const {
    for (size_t i = 0; i < contents.procedures.size(); ++i) {
      tool::VofSymbolRef f = tool::vof_area_symbol(file, symbols, symbols.procedure_at[i]);
      if (symbols.texts[f.atom] == name && f.arity == int32_t(arity)) return &contents.procedures[i];
    }
    return nullptr;
  }
  uint16_t half(uint32_t at) const {
    uint16_t v = 0;
    std::memcpy(&v, file.code.data + at, 2);
    return v;
  }
  int32_t word(uint32_t at) const {
    int32_t v = 0;
    std::memcpy(&v, file.code.data + at, 4);
    return v;
  }
};

constexpr uint16_t kMultifileStatic = PROC_MULTIFILE | PROC_KIND_STATIC;

TEST(Vrld, MultifileClausesJoinAcrossInputs) {
  Scratch s;
  Input a, b;
  a.k.source_file("a.pl", 1);
  uint32_t first = a.clause(1);
  a.k.procedure({0, "p", 1, kMultifileStatic, first, first, 1, true, {}, {}, "user"});
  b.k.source_file("b.pl", 1);
  uint32_t second = b.clause(1);
  b.k.procedure({0, "p", 1, kMultifileStatic, second, second, 1, true, {}, {}, "user"});
  write_bytes(s / "a.vof", a.k.build());
  write_bytes(s / "b.vof", b.k.build());
  Result r = s.vrld({"-R", "-o", "ab.vof", "a.vof", "b.vof"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  Merged m(s / "ab.vof");
  const tool::VofProcedure* p = m.procedure("p", 1);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->first, p->last);
  EXPECT_EQ(m.half(p->first), 2 * I_try_arity1);
  EXPECT_EQ(m.half(p->last), 2 * I_trust_arity1);
  EXPECT_EQ(uint32_t(int64_t(p->first) + m.word(p->first + 4)), p->last);
  EXPECT_EQ(m.word(p->last + 4), 0);
  // Each clause names its own file, as the merged file numbers them.
  EXPECT_EQ(m.half(p->first + 10), 0x8001);
  EXPECT_EQ(m.half(p->last + 10), 0x8002);
  EXPECT_EQ(m.contents.files.size(), 2u);
}

TEST(Vrld, ASecondDefinitionIsIgnoredWithAWarning) {
  Scratch s;
  Input a, b;
  uint32_t first = a.clause(0);
  a.k.procedure({0, "q", 0, PROC_KIND_STATIC, first, first, 0, true, {}, {}, "user"});
  b.k.op(I_noop);
  uint32_t second = b.clause(0);
  b.k.procedure({0, "q", 0, PROC_KIND_STATIC, second, second, 0, true, {}, {}, "user"});
  write_bytes(s / "a.vof", a.k.build());
  write_bytes(s / "b.vof", b.k.build());
  Result r = s.vrld({"-R", "a.vof", "b.vof"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "vrld: Redefinition ignored: user:q/0\n");
  Merged m(s / "a.vof");
  const tool::VofProcedure* q = m.procedure("q", 0);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->first, first);
}

TEST(Vrld, ASourceFileBroughtTwiceSharesItsNumber) {
  Scratch s;
  Input a, b;
  a.k.source_file("same.pl", 1);
  uint32_t first = a.clause(1);
  a.k.procedure({0, "r", 0, kMultifileStatic, first, first, 1, true, {}, {}, "user"});
  b.k.source_file("other.pl", 1);
  b.k.source_file("same.pl", 2);
  uint32_t second = b.clause(2);
  b.k.procedure({0, "s", 0, kMultifileStatic, second, second, 2, true, {}, {}, "user"});
  write_bytes(s / "a.vof", a.k.build());
  write_bytes(s / "b.vof", b.k.build());
  Result r = s.vrld({"-R", "-o", "ab.vof", "a.vof", "b.vof"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "vrld: File multiply loaded: same.pl (" + (s / "a.vof") + ")\n");
  Merged m(s / "ab.vof");
  EXPECT_EQ(m.contents.files.size(), 2u);
  const tool::VofProcedure* sp = m.procedure("s", 0);
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(sp->file_id, 1u);
  EXPECT_EQ(m.half(sp->first + 10), 0x8001);
}

// Two dynamic chains of one clause each: both clauses get dynamic_retry;
// the first's next and previous links name the second, the second's
// previous link names the first and its next link stays 0.
TEST(VrldChains, AppendingOneDynamicClauseToAnother) {
  LinkState s;
  s.data.assign(128, 0);
  const uint32_t a = 16, b = 68;  // clause pointers (record + 8)
  for (uint32_t p : {a, b}) write16(s.data, p + 2, 2 * I_dynamic_clause);
  append_dynamic_chain(s, a, b);
  EXPECT_EQ(read16(s.data, a), 2 * I_dynamic_retry);
  EXPECT_EQ(read16(s.data, b), 2 * I_dynamic_retry);
  EXPECT_EQ(int32_t(read32(s.data, a + 12)), int32_t(b - a));
  EXPECT_EQ(int32_t(read32(s.data, a - 4)), int32_t(b - a));
  EXPECT_EQ(int32_t(read32(s.data, b - 4)), -int32_t(b - a));
  EXPECT_EQ(read32(s.data, b + 12), 0u);
}

// Two lone static clauses: the first becomes the try, the second the
// trust, and the first's link leads to the second.
TEST(VrldChains, AppendingOneStaticClauseToAnother) {
  LinkState s;
  s.code.assign(96, 0);
  for (uint32_t x : {4u, 40u}) write16(s.code, x, 2 * I_skip_header);
  EXPECT_EQ(append_static_chain(s, 4, 4, 2, 40, 40), 40u);
  EXPECT_EQ(read16(s.code, 4), 2 * I_try_arity2);
  EXPECT_EQ(read16(s.code, 40), 2 * I_trust_arity2);
  EXPECT_EQ(read32(s.code, 8), 36u);
  EXPECT_EQ(read32(s.code, 44), 0u);
}

// Two chains that are each one switch block of two clauses: the blocks
// fuse into the first, whose inner chain runs through the clauses of both
// and whose key count is the sum of the two.
TEST(VrldChains, SwitchBlocksFuse) {
  LinkState s;
  s.code.assign(192, 0);
  auto block = [&](uint32_t b, uint32_t keys, uint32_t first, uint32_t last) {
    write16(s.code, b, 2 * I_skip_header);
    write16(s.code, b + 8, 2 * I_switch_reenter);
    write32(s.code, b + 16, keys);
    write32(s.code, b + 20, first - b);
    write32(s.code, b + 24, last - b);
    write16(s.code, first, 2 * I_try_arity1);
    write32(s.code, first + 4, last - first);
    write16(s.code, last, 2 * I_trust_arity1);
  };
  block(4, 2, 40, 52);
  block(100, 3, 136, 148);
  EXPECT_EQ(append_static_chain(s, 4, 4, 1, 100, 100), 4u);
  EXPECT_EQ(read32(s.code, 4 + 16), 5u);
  EXPECT_EQ(read32(s.code, 4 + 24), 148u - 4u);
  EXPECT_EQ(read32(s.code, 52 + 4), 136u - 52u);
  EXPECT_EQ(read16(s.code, 40), 2 * I_try_arity1);
  EXPECT_EQ(read16(s.code, 52), 2 * I_retry_arity1);
  EXPECT_EQ(read16(s.code, 136), 2 * I_retry_arity1);
  EXPECT_EQ(read16(s.code, 148), 2 * I_trust_arity1);
}

// Two dynamic chains that are each one index block of two clauses: the
// first block's key count becomes the sum and its inner chain runs on
// through the clauses of the second.
TEST(VrldChains, IndexBlocksFuse) {
  LinkState s;
  s.data.assign(256, 0);
  auto index = [&](uint32_t p, uint32_t keys, uint32_t first, uint32_t last) {
    write16(s.data, p + 2, 2 * I_dynamic_switch);
    write32(s.data, p + 20, keys);
    write32(s.data, p + 24, first - p);
    for (uint32_t c : {first, last}) write16(s.data, c + 2, 2 * I_dynamic_clause);
    write32(s.data, first + 12, last - first);
    write32(s.data, first - 4, last - first);
    write32(s.data, last - 4, uint32_t(int32_t(first) - int32_t(last)));
  };
  index(16, 2, 60, 90);
  index(130, 3, 170, 200);
  append_dynamic_chain(s, 16, 130);
  EXPECT_EQ(read32(s.data, 16 + 20), 5u);
  EXPECT_EQ(int32_t(read32(s.data, 90 + 12)), 170 - 90);
  EXPECT_EQ(int32_t(read32(s.data, 60 - 4)), 200 - 60);
  EXPECT_EQ(int32_t(read32(s.data, 170 - 4)), 90 - 170);
  EXPECT_EQ(read32(s.data, 200 + 12), 0u);
}

std::string golden(const char* name) { return std::string(VOFDUMP_GOLDEN_DIR) + "/" + name; }

// The same file under two names: its module, its source file and every
// definition meet themselves again. Each conflict is a warning; the run
// succeeds and the module stands twice in the merged table.
TEST(Vrld, TheSameDefinitionsFromTwoInputsAreReported) {
  Scratch s;
  fs::copy_file(golden("records.vof"), s / "r1.vof");
  fs::copy_file(golden("records.vof"), s / "r2.vof");
  Result r = s.vrld({"-R", "-o", "twice.vof", "r1.vof", "r2.vof"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "vrld: Module multiply loaded: lists\n"
            "vrld: File multiply loaded: records.pl (" + (s / "r1.vof") + ")\n"
            "vrld: Redefinition ignored: lists:append/3\n"
            "vrld: Can not reload clauses from same file for multifile procedure: user:count/1\n"
            "vrld: Redefinition ignored: user:fact/1\n"
            "vrld: Redefinition ignored: user:locked/0\n");
  Result modules = s.run({VOFDUMP_PROGRAM, "-M", "twice.vof"});
  EXPECT_EQ(modules.out.rfind("Number of modules: 2\n", 0), 0u) << modules.out;
  Result listing = s.run({VOFDUMP_PROGRAM, "twice.vof"});
  EXPECT_EQ(listing.out, read_text(golden("records.procedures.txt")));
}

// Without -d a VOF dependency is recorded in the merged file; with -d it
// is found (from the folder of the file that names it, or through the
// search paths) and merged one level deeper.
TEST(Vrld, DependenciesAreRecordedOrMerged) {
  Scratch s;
  fs::create_directory(s.dir / "lib");
  fs::copy_file(golden("records.vof"), s / "records.vof");
  fs::copy_file(program("helper"), s / "helpers.vof");
  fs::copy_file(program("main"), (s.dir / "lib" / "lists.vof").string());
  Result r = s.vrld({"-r", "-o", "recorded.vof", "records.vof"});
  ASSERT_EQ(r.status, 0) << r.err;
  Result deps = s.run({VOFDUMP_PROGRAM, "-D", "recorded.vof"});
  EXPECT_EQ(deps.out,
            "Vof Dependencies:\t2\n\tlibrary(lists) from records.pl\n\thelpers\n"
            "Obj Dependencies:\t1\n\tnative.obj\n");
  r = s.vrld({"-r", "-d", "-F", "library:lib", "-o", "merged.vof", "records.vof"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, (s / "records.vof") + ":\n " + (s / "lib/lists.vof") + ":\n " +
                       (s / "helpers.vof") + ":\n");
  deps = s.run({VOFDUMP_PROGRAM, "-D", "merged.vof"});
  EXPECT_EQ(deps.out, "Vof Dependencies:\t0\nObj Dependencies:\t1\n\tnative.obj\n");
  Result listing = s.run({VOFDUMP_PROGRAM, "merged.vof"});
  EXPECT_NE(listing.out.find(" helper/1 \n"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find(" main/1 \n"), std::string::npos) << listing.out;
}

// A damaged input is reported with its status, which becomes the exit
// status; no merged file is written.
TEST(Vrld, DamagedInputsGiveTheirStatus) {
  const std::string bytes = read_text(golden("records.vof"));
  std::string bad_magic = bytes;
  bad_magic[0] = 'X';
  std::string bad_version = bytes;
  bad_version[8] = 99;
  const struct {
    const char* title;
    std::string content;
    int status;
    const char* message;
  } cases[] = {
      {"no VOF file", bad_magic, 4, "vrld: Bad magic number; not a VOF file: in.vof\n"},
      {"cut short", bytes.substr(0, 700), 8, "vrld: Premature end of file: in.vof\n"},
      {"wrong version", bad_version, 33, "in.vof\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.title);
    Scratch s;
    std::ofstream(s / "in.vof", std::ios::binary) << k.content;
    Result r = s.vrld({"-r", "-o", "out.vof", program("helper"), "in.vof"});
    EXPECT_EQ(r.status, k.status) << r.err;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(s / "out.vof"));
    EXPECT_TRUE(s.leftovers().empty());
  }
}

// File ids name the file records from 1 to the file count; vrld sized a
// table by them and wrote through them, so an id beyond the count (or one
// that wraps the size) is a damaged file, refused before anything is merged.
TEST(Vrld, FileIdsBeyondTheFileCountAreRefused) {
  const uint32_t ids[] = {0, 2, 0x7FFFFFFF, 0xFF000001, 0xFFFFFFFF};
  for (uint32_t id : ids) {
    SCOPED_TRACE(id);
    Scratch s;
    test::VofBuilder b = test::sample_vof();
    b.files[0].file_id = id;
    write_bytes(s / "in.vof", b.build());
    write_bytes(s / "good.vof", test::sample_vof().build());
    Result r = s.vrld({"-R", "-o", "out.vof", "good.vof", "in.vof"});
    // The merge reports the status with the input's name, then ends silently.
    EXPECT_EQ(r.status, VOF_SILENT) << r.err;
    EXPECT_NE(r.err.find("vrld: Bad VOF file: " + (s / "in.vof")), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(s / "out.vof"));
  }
  Scratch s;
  test::VofBuilder b = test::sample_vof();
  b.procedures[0].file_id = 2;  // a definition naming a file beyond the count
  write_bytes(s / "in.vof", b.build());
  Result r = s.vrld({"-R", "-o", "out.vof", "in.vof"});
  EXPECT_EQ(r.status, VOF_SILENT) << r.err;
  EXPECT_NE(r.err.find("vrld: Bad VOF file"), std::string::npos) << r.err;
}

// The tool library's sample file (every section; chains of both forms;
// a db-reference owned by a dynamic procedure) under two names: the merged
// file passes every check of the tool library, and the second input's
// db-reference names its own clause.
TEST(Vrld, EverySectionOfTwoInputsMergesIntoACheckedFile) {
  Scratch s;
  write_bytes(s / "a.vof", test::sample_vof().build());
  write_bytes(s / "b.vof", test::sample_vof().build());
  Result r = s.vrld({"-R", "-o", "ab.vof", "a.vof", "b.vof"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("vrld: Module multiply loaded: mymod\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("vrld: File multiply loaded: world (" + (s / "a.vof") + ")\n"),
            std::string::npos)
      << r.err;
  Merged m(s / "ab.vof");
  ASSERT_EQ(m.contents.dbrefs.size(), 2u);
  const uint32_t first_object = m.contents.dbrefs[0].object;
  Merged input(s / "a.vof");
  const uint32_t laid = input.file.header.data_bytes - input.file.header.data_padding;
  EXPECT_EQ(first_object, input.contents.dbrefs[0].object);
  EXPECT_EQ(m.contents.dbrefs[1].object, first_object + ((laid + 3) & ~3u));
  EXPECT_EQ(m.contents.modules.size(), 2u);
  EXPECT_EQ(m.contents.files.size(), 1u);
  EXPECT_EQ(m.contents.foreign_refs.size(), 2u);
  EXPECT_EQ(m.contents.procedures.size(), 2u);
  EXPECT_EQ(m.file.header.vof_dependency_count, 0u);
}

// ---- the whole road ------------------------------------------------------------------------

// A kernel whose first top level calls system:'$run'/0, which it does not
// define, and whose set_exitstatus/1 and prolog_event/2 are foreign stubs.
// Its procedures are in the system module, the fixed atom 3, where the
// stage-0 replay puts the programs compiled into `system`.
std::vector<uint8_t> linking_kernel() {
  KernelVof k;
  constexpr uint16_t STATIC_SYSTEM = PROC_SYSTEM | PROC_IN_IMAGE | PROC_KIND_STATIC;
  constexpr uint16_t C_ENTRY = STATIC_SYSTEM | PROC_CALLABLE_FROM_C;
  auto system = [&](const char* name, uint32_t arity, uint16_t flags, uint32_t block, bool details) {
    return k.procedure({KernelVof::SYSTEM, name, arity, flags, block, block, 0, details, {}, {}});
  };
  uint32_t b = k.begin_block(I_skip_header);
  k.op(I_proceed);
  k.end_block(b);
  const uint32_t test_true = system("$test_true", 0, STATIC_SYSTEM, b, true);
  auto foreign_stub = [&](const char* function, bool with_result) {
    uint32_t block = k.begin_block(I_skip_header);
    k.op(I_reserve_term_refs_2);
    for (uint16_t operand : {0, 0, 0, 4, 0}) k.code.add16(operand);
    k.op(I_foreign_arg_integer_a1);
    k.wide_op(I_foreign_call_2);
    k.foreign_use(function);
    k.code.add16(uint16_t(-4));
    if (with_result) k.op(I_foreign_return_integer_a2);
    k.op(I_foreign_proceed_2);
    k.end_block(block);
    return block;
  };
  system("set_exitstatus", 1, STATIC_SYSTEM, foreign_stub("_V9002928", false), true);
  system("prolog_event", 2, STATIC_SYSTEM, foreign_stub("_V9000062", true), true);
  const uint32_t run = system("$run", 0, 0, 0, false);
  auto c_entry_stub = [&](uint32_t goal) {
    uint32_t block = k.begin_block(I_skip_header);
    k.op(I_fail);
    k.op(I_c_query_enter_2);
    k.op(I_c_query_try_arity0);
    k.code.add16(24);
    k.code.add16(2 * I_c_query_call_arity0 + 1);
    k.code.add16(0);
    k.pred_ref_use(goal);
    k.code.add16(24);
    k.op(I_c_export_done);
    k.end_block(block);
    return block;
  };
  for (const char* goal : {"_initialize_prolog", "_first_top_level", "_break_top_level",
                           "_abort_top_level", "_abort_while_init"}) {
    uint32_t stub = c_entry_stub(std::string(goal) == "_first_top_level" ? run : test_true);
    system(goal, 0, C_ENTRY, stub, true);
  }
  k.procedure({KernelVof::DEBUGGER, "debug_interrupt_trap", 3, 0, 0, 0, 0, false, {}, {}});
  k.source_file("kernel", 1);
  return k.build();
}

bool have_compiler() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (fs::exists(fs::path(dir) / "c++")) return true;
  return false;
}

// Three stage-0 files and the kernel (found as runtime(vrrte.vof)) become
// one executable: '$run' in one file calls main/1 in another, which
// backtracks into the second clause of helper/1 in a third.
TEST(Vrld, StageZeroFilesLinkIntoAnExecutableThatRuns) {
  if (!have_compiler()) VR_SKIP_WITHOUT("no C++ compiler for vrlink");
  Scratch s;
  fs::create_directory(s.dir / "rt");
  write_bytes((s.dir / "rt" / "vrrte.vof").string(), linking_kernel());
  Result r = s.vrld({"-w", "-F", "runtime:" + (s.dir / "rt").string(), "-o", "prog", program("run"),
                     program("main"), program("helper")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), (s.dir / "rt" / "vrrte.vof").string() + ":");
  EXPECT_TRUE(s.leftovers().empty()) << "intermediate files were left behind";
  Result ran = s.run({s / "prog"});
  EXPECT_EQ(ran.status, 42) << ran.out << ran.err;
}

// The same inputs linked twice give the same executable: the temporary
// object's name (which its `.file` record holds and the executable embeds)
// is the same fixed name in a private temporary folder each time, and the
// folder goes with the object.
TEST(Vrld, LinkingTwiceGivesTheSameExecutable) {
  if (!have_compiler()) VR_SKIP_WITHOUT("no C++ compiler for vrlink");
  Scratch s;
  fs::create_directory(s.dir / "rt");
  write_bytes((s.dir / "rt" / "vrrte.vof").string(), linking_kernel());
  for (const char* out : {"first", "second"}) {
    Result r = s.vrld({"-w", "-F", "runtime:" + (s.dir / "rt").string(), "-o", out, program("run"),
                       program("main"), program("helper")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(s.leftovers().empty()) << "intermediate files were left behind";
  }
  EXPECT_TRUE(read_text(s / "first") == read_text(s / "second")) << "the two executables differ";
}

// A failing child ends the run with status 1 and "Execution aborted"; the
// intermediates go, and an output file that the run did not write stays.
TEST(Vrld, AFailingConverterLeavesNothingBehindAndKeepsForeignFiles) {
  Scratch s;
  write_bytes(s / "out", {'k', 'e', 'e', 'p'});
  Result r = s.vrld({"-N", "-o", "out", program("main")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("vrld: Execution aborted: "), std::string::npos) << r.err;
  EXPECT_TRUE(s.leftovers().empty()) << "intermediate files were left behind";
  EXPECT_EQ(read_text(s / "out"), "keep");
}

// With -C and no object dependencies the converter's object is renamed to
// the output; a rename that fails is an error.
TEST(Vrld, ObjectWithDependenciesRenamesTheObject) {
  Scratch s;
  write_bytes(s / "k.vof", linking_kernel());
  Result r = s.vrld({"-C", "-w", "-N", "-o", "prog.obj", "k.vof", program("run"), program("main"),
                     program("helper")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(s / "prog.obj"));
  EXPECT_TRUE(s.leftovers().empty());
  fs::create_directory(s.dir / "taken");
  write_bytes((s.dir / "taken" / "x").string(), {});
  r = s.vrld({"-C", "-w", "-N", "-o", "taken", "k.vof", program("run"), program("main"),
              program("helper")});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(fs::exists(s.dir / "taken" / "x"));
  EXPECT_TRUE(s.leftovers().empty());
}

}  // namespace
}  // namespace vr::vrld
