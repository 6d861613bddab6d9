// vofdump on golden files: every listing of stage0.vof (written by the
// stage-0 pipeline) and records.vof (written by the compiler back end,
// every record kind) with each option filter, compared with the expected
// texts beside them; command-line errors and damaged files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/vof_builder.h"
#include "vr/vof.h"

extern char** environ;

namespace {

const std::string kGolden = VOFDUMP_GOLDEN_DIR;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Result {
  int status;
  std::string out, err;
};

// Runs a program from a directory with an argument vector; both streams
// are captured in files.
Result run_in(const std::string& dir, std::vector<std::string> words) {
  char out_name[] = "/tmp/vofdump-outXXXXXX";
  char err_name[] = "/tmp/vofdump-errXXXXXX";
  int out = mkstemp(out_name), err = mkstemp(err_name);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string here(4096, 0);
  if (!getcwd(here.data(), here.size())) here = ".";
  Result r{-1, "", ""};
  if (chdir(dir.c_str()) == 0) {
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (chdir(here.c_str()) != 0) std::abort();
  }
  posix_spawn_file_actions_destroy(&actions);
  close(out);
  close(err);
  r.out = read_text(out_name);
  r.err = read_text(err_name);
  std::remove(out_name);
  std::remove(err_name);
  return r;
}

// Procedure 0 of a built file with the given flags and details, its
// clauses kept out of sight: a static or dynamic kind keeps the offsets
// (none), kind 0 writes no details.
void set_first_procedure_flags(vr::test::VofBuilder& b, uint16_t flags) {
  auto& p = b.procedures[0];
  p.module = 0x17;  // atom 2: not one of the system's modules, which are not listed
  p.flags = flags;
  p.has_details = (flags & 3) != 0 || (flags & 0x4000) != 0;
  p.first = p.last = 0;
  p.file_id = 0;
}

Result vofdump(const std::vector<std::string>& args) {
  std::vector<std::string> words = {VOFDUMP_PROGRAM};
  words.insert(words.end(), args.begin(), args.end());
  return run_in(kGolden, words);
}

struct ListingCase {
  const char* title;
  std::vector<std::string> args;
  const char* expected;  // file in the golden folder
};

class VofdumpListing : public testing::TestWithParam<ListingCase> {};

TEST_P(VofdumpListing, MatchesTheGoldenText) {
  const ListingCase& k = GetParam();
  Result r = vofdump(k.args);
  const std::string path = kGolden + "/" + k.expected;
  if (std::getenv("VOFDUMP_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << r.out;
  }
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, read_text(path)) << "vofdump output differs from " << k.expected;
}

INSTANTIATE_TEST_SUITE_P(
    Golden, VofdumpListing,
    testing::Values(
        ListingCase{"stage0_procedures", {"stage0.vof"}, "stage0.procedures.txt"},
        ListingCase{"stage0_atoms", {"-A", "stage0.vof"}, "stage0.atoms.txt"},
        ListingCase{"stage0_undefined", {"-U", "stage0.vof"}, "stage0.undefined.txt"},
        ListingCase{"stage0_header", {"-h", "stage0.vof"}, "stage0.header.txt"},
        ListingCase{"records_procedures", {"records.vof"}, "records.procedures.txt"},
        ListingCase{"records_all_filters_reset", {"-P", "records.vof"}, "records.procedures.txt"},
        ListingCase{"records_atoms", {"-A", "records.vof"}, "records.atoms.txt"},
        ListingCase{"records_file_count", {"-F", "records.vof"}, "records.files.txt"},
        ListingCase{"records_dependencies", {"-D", "records.vof"}, "records.dependencies.txt"},
        ListingCase{"records_modules", {"-M", "records.vof"}, "records.modules.txt"},
        ListingCase{"records_header", {"-h", "records.vof"}, "records.header.txt"},
        ListingCase{"records_undefined", {"-U", "records.vof"}, "records.undefined.txt"},
        ListingCase{"records_by_name", {"-n", "count", "records.vof"}, "records.name_count.txt"},
        ListingCase{"records_name_replaced", {"-n", "fact", "-n", "count", "records.vof"},
                    "records.name_count.txt"},
        ListingCase{"records_by_module", {"-m", "lists", "records.vof"}, "records.module_lists.txt"},
        ListingCase{"records_by_arity", {"-a", "1", "records.vof"}, "records.arity_1.txt"},
        ListingCase{"records_by_file", {"-f", "1", "records.vof"}, "records.file_1.txt"},
        ListingCase{"records_name_and_arity", {"-n", "count", "-a", "2", "records.vof"}, "empty.txt"},
        ListingCase{"records_no_such_name", {"-n", "nothing", "records.vof"}, "empty.txt"},
        ListingCase{"records_arity_not_a_number", {"-a", "two", "records.vof"}, "empty.txt"},
        ListingCase{"records_one_procedure", {"-p", "3", "records.vof"}, "records.proc_3.txt"},
        ListingCase{"records_procedure_out_of_range", {"-p", "999", "records.vof"}, "empty.txt"},
        ListingCase{"two_files_with_headings", {"stage0.vof", "records.vof"}, "two_files.txt"},
        ListingCase{"two_files_prefixed", {"-o", "-A", "stage0.vof", "records.vof"},
                    "two_files_prefixed.txt"}),
    [](const testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.title); });

struct ErrorCase {
  const char* title;
  std::vector<std::string> args;
  int status;
  const char* message;       // on standard error
  const char* listing;       // expected file for standard output, or null for no check
};

class VofdumpErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(VofdumpErrors, ReportWithTheirStatus) {
  const ErrorCase& k = GetParam();
  Result r = vofdump(k.args);
  EXPECT_EQ(r.status, k.status) << r.err;
  EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
  if (k.listing) {
    EXPECT_EQ(r.out, read_text(kGolden + "/" + k.listing));
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, VofdumpErrors,
    testing::Values(
        ErrorCase{"no_arguments", {}, 32,
                  "usage: vofdump [-ADFPU] [[-m module] [-n name] [-a arity] [-f file#]] [-p proc#] "
                  "[-o] filename...\n",
                  nullptr},
        ErrorCase{"only_options", {"-A"}, 32, "usage: vofdump", nullptr},
        ErrorCase{"second_mode", {"-A", "-D", "records.vof"}, 12,
                  "vofdump: Option used in wrong context: D\n", "records.atoms.txt"},
        ErrorCase{"modules_then_atoms", {"-M", "-A", "records.vof"}, 12,
                  "vofdump: Option used in wrong context: A\n", "records.modules.txt"},
        ErrorCase{"atoms_then_modules", {"-A", "-M", "records.vof"}, 12,
                  "vofdump: Option used in wrong context: M\n", "records.atoms.txt"},
        ErrorCase{"second_arity", {"-a", "1", "-a", "2", "records.vof"}, 12,
                  "vofdump: Option used in wrong context: a\n", "records.arity_1.txt"},
        ErrorCase{"unknown_letter", {"-Az", "records.vof"}, 31, "vofdump: Unknown option: z\n", nullptr},
        ErrorCase{"missing_file", {"absent.vof"}, 30, "absent.vof", nullptr},
        ErrorCase{"shorter_than_a_header", {"stage0_sample.pl"}, 8,
                  "vofdump: Premature end of file: stage0_sample.pl\n", nullptr}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.title); });

// An argument-taking option at the end uses its default: -p lists
// procedure 0; the missing argument is reported but not counted.
TEST(Vofdump, AFinalProcedureOptionListsProcedureZero) {
  Result r = vofdump({"records.vof", "-p"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("vofdump: Argument missing: -p"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, read_text(kGolden + "/records.proc_0.txt"));
}

// Damaged copies of a golden file: cut short, or of a version no reader
// knows. Each gives its status and lists nothing.
TEST(Vofdump, DamagedFilesGiveTheirStatus) {
  const std::string bytes = read_text(kGolden + "/records.vof");
  ASSERT_GT(bytes.size(), 512u);
  struct Damage {
    const char* title;
    std::string content;
    int status;
  };
  std::string bad_version = bytes;
  bad_version[8] = 99;
  std::string bad_magic = bytes;
  bad_magic[0] = 'X';
  const Damage damages[] = {
      {"cut short", bytes.substr(0, bytes.size() - 64), 8},
      {"header only", bytes.substr(0, 128), 8},
      {"wrong version", bad_version, 33},
      {"no VOF file", bad_magic, 4},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.title);
    char name[] = "/tmp/vofdump-damagedXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, d.content.data(), d.content.size()), ssize_t(d.content.size()));
    close(fd);
    Result r = vofdump({name});
    EXPECT_EQ(r.status, d.status) << r.err;
    EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    std::remove(name);
  }
}

// A file record's id beyond the file count is a damaged file for vofdump
// as for the link editor.
TEST(Vofdump, FileIdsBeyondTheFileCountAreRefused) {
  for (uint32_t id : {0u, 2u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    vr::test::VofBuilder b = vr::test::sample_vof();
    b.files[0].file_id = id;
    const std::vector<uint8_t> bytes = b.build();
    char name[] = "/tmp/vofdump-fileidXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    for (const char* option : {"-F", "-M"}) {
      Result r = vofdump({option, name});
      EXPECT_EQ(r.status, vr::VOF_BAD_FILE) << r.err;
      EXPECT_NE(r.err.find("Bad VOF file"), std::string::npos) << r.err;
    }
    std::remove(name);
  }
}

// The flag letters fill four columns with the kind letter: a static
// multifile system procedure prints "S", "L", "M" and two spaces before its
// name; a static foreign stub "F" after its other letters.
TEST(Vofdump, FlagLettersFillFourColumns) {
  struct Case {
    uint16_t flags;
    const char* letters;
  } cases[] = {{0x1000 | 0x10 | 1, "SLM  "}, {0x1000 | 0x4000 | 0x10 | 1, "SLVM "}, {0x20 | 1, "SF   "},
               {0x10 | 0x20 | 1, "SM   "}, {3, "D    "}, {0x4000, "UV   "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters);
    vr::test::VofBuilder b = vr::test::sample_vof();
    ASSERT_FALSE(b.procedures.empty());
    set_first_procedure_flags(b, c.flags);
    const std::vector<uint8_t> bytes = b.build();
    char name[] = "/tmp/vofdump-flagsXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    Result r = vofdump({"-p", "0", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 18), "00000000 [000000] ") << r.out;
    EXPECT_EQ(r.out.substr(18, 5), c.letters) << r.out;
    std::remove(name);
  }
}

#ifdef VOF_GOLDEN_RECORDS
// The back end writes records.vof again byte for byte.
TEST(Vofdump, GoldenRecordsReproducible) {
  char name[] = "/tmp/vofdump-recordsXXXXXX";
  int fd = mkstemp(name);
  close(fd);
  Result r = run_in(".", {VOF_GOLDEN_RECORDS, name});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_text(name) == read_text(kGolden + "/records.vof"));
  std::remove(name);
}
#endif

}  // namespace
