// Round trips through the engine's VOF writer and loader: procedures are
// written, loaded back (replacing the ones in memory) and must answer as
// before; saved states get their prefix and restore arguments.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "control/foreign_libraries.h"
#include "control/report.h"
#include "memory/pseudo_cells.h"
#include "support/dynamic_fixture.h"
#include "toollib/vof_contents.h"
#include "toollib/vof_file.h"
#include "vof/saved_state.h"
#include "vof/vof_loader.h"
#include "vof/vof_reader.h"
#include "vof/vof_writer.h"

namespace vr::test {
namespace {

class VofRoundTrip : public DynamicFixture {
 protected:
  std::string file;

  void SetUp() override {
    DynamicFixture::SetUp();
    atom_maker = [](const std::string& s) { return atom_from_segment(s.data(), uint32_t(s.size())); };
    // Names the answers print (atoms the loader makes are shown by them).
    for (const char* n : {"a", "b", "c", "e", "left", "middle", "right", "plus", "times", "number", "word", "h", "p",
                          "q", "r", "s", "x", "y"})
      TestMachine::atom(n);
    pseudo_word(PSEUDO_UNDEFINED_CODE) = chain_sentinels.undefined_code;
    pseudo_word(PSEUDO_NO_CLAUSES_CODE) = chain_sentinels.no_clauses_code;
    pseudo_word(PseudoWord(PSEUDO_DYNAMIC_ENTRY)) = call_code;
    file = ::testing::TempDir() + "vof_round_trip_" + std::to_string(::getpid()) + ".vof";
  }
  void TearDown() override {
    V9002260();
    std::remove(file.c_str());
    DynamicFixture::TearDown();
  }

  // The whole loader protocol, taking every loaded definition.
  int32_t load(const std::string& path) {
    V9002538();
    int32_t s = V9002573(path.c_str());
    if (s == 0) s = V9002209();
    if (s != 0) {
      V9002845();
      V9003014();
      return s;
    }
    uint32_t name = 0, pred = 0, loaded = 0, list = 0, handle = 0;
    int32_t file_number = 1, f = 0;
    for (int32_t r = V9002588(-1, &name); r != 0; r = V9002588(file_number++, &name)) {
    }
    for (int32_t r = V9002489(-2, &pred, &loaded, &f, &list); r != 0; r = V9002489(2, &pred, &loaded, &f, &list)) {
    }
    for (int32_t r = V9002458(1, &handle); r != 0; r = V9002458(0, &handle)) {
    }
    V9002571();
    while (V9002488(0, &name) != 0) {
    }
    V9002300();
    V9002449();
    V9003014();
    return 0;
  }

  int32_t save(std::vector<Addr> procs) {
    const char* what = "";
    return write_vof_file(SAVE_LISTED, procs, file, "", &what);
  }

  std::map<std::string, std::vector<int>> answers(Addr pred, const std::vector<DynKey>& keys) {
    std::map<std::string, std::vector<int>> out;
    for (const DynKey& k : keys) out[k.text()] = all_ids(pred, k);
    return out;
  }
};

const std::vector<DynKey> kKeys = {
    {DynKey::VAR, 0},      {DynKey::ATOM, 1},     {DynKey::ATOM, 2}, {DynKey::INT, 3},
    {DynKey::INT, -7},     {DynKey::COMPOUND, 4}, {DynKey::LIST, 5}, {DynKey::FLOAT, 6},
    {DynKey::BIGINT, 7},
};

TEST_F(VofRoundTrip, DynamicClausesAnswerAsBefore) {
  Addr p = dynamic_procedure("p", 2);
  int id = 0;
  for (const DynKey& k : kKeys) assert_clause(p, 1, k, ++id);
  for (const DynKey& k : kKeys) assert_clause(p, 1, k, ++id);
  auto before = answers(p, kKeys);
  ASSERT_EQ(save({record_of(p)}), 0);
  Addr first_before = word(p + proc::CLAUSE_CODE);
  ASSERT_EQ(load(file), 0);
  EXPECT_NE(word(p + proc::CLAUSE_CODE), first_before);  // the loaded clauses are in place
  EXPECT_EQ(answers(p, kKeys), before);
}

TEST_F(VofRoundTrip, ErasedClausesStayErased) {
  Addr p = dynamic_procedure("p", 2);
  assert_clause(p, 1, {DynKey::ATOM, 1}, 1);
  Addr gone = assert_clause(p, 1, {DynKey::ATOM, 1}, 2);
  assert_clause(p, 1, {DynKey::ATOM, 1}, 3);
  kill(gone);
  ASSERT_EQ(save({record_of(p)}), 0);
  ASSERT_EQ(load(file), 0);
  EXPECT_EQ(all_ids(p, {DynKey::ATOM, 1}), (std::vector<int>{1, 3}));
}

TEST_F(VofRoundTrip, ADynamicProcedureWithoutClausesStaysDynamic) {
  Addr p = dynamic_procedure("q", 1);
  ASSERT_EQ(save({record_of(p)}), 0);
  ASSERT_EQ(load(file), 0);
  EXPECT_EQ(proc_record(record_of(p)).flags & PROC_KIND_MASK, PROC_KIND_DYNAMIC);
  EXPECT_EQ(word(p + proc::CLAUSE_CODE), chain_sentinels.no_clauses_code);
}

TEST_F(VofRoundTrip, DatabaseReferencesAreRegisteredAgain) {
  Addr p = dynamic_procedure("p", 2);
  Addr c1 = assert_clause(p, 1, {DynKey::ATOM, 1}, 1);
  assert_clause(p, 1, {DynKey::ATOM, 2}, 2);
  uint32_t number = add_dbref(c1, p);
  ASSERT_NE(number, 0u);
  ASSERT_EQ(save({record_of(p)}), 0);
  tool::VofFile f{};
  int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_EQ(tool::vof_read_file(fd, &f, nullptr), 0);
  ::close(fd);
  tool::VofContents contents;
  ASSERT_EQ(tool::vof_decode(f, &contents), 0);
  tool::vof_free_file(&f);
  // The clause has a reference but no saved use: no entry.
  EXPECT_EQ(contents.dbrefs.size(), 0u);
}

TEST_F(VofRoundTrip, TheWrittenFileChecksAndNamesTheEngine) {
  Addr p = dynamic_procedure("p", 2);
  assert_clause(p, 1, {DynKey::FLOAT, 2}, 1);
  ASSERT_EQ(save({record_of(p)}), 0);
  tool::VofFile f{};
  int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_EQ(tool::vof_read_file(fd, &f, nullptr), 0);
  ::close(fd);
  EXPECT_EQ(f.header.writer, VOF_WRITER_ENGINE);
  EXPECT_EQ(f.header.module_count, 0u);
  EXPECT_EQ(f.header.vof_dependency_count, 0u);
  EXPECT_EQ(tool::vof_check_file(f), 0);
  tool::vof_free_file(&f);
}

TEST_F(VofRoundTrip, AFailedSaveKeepsTheOldFile) {
  { std::ofstream(file) << "old contents"; }
  Addr p = dynamic_procedure("p", 2);
  const char* what = "";
  // A directory that does not exist: the temporary file cannot be made.
  EXPECT_NE(write_vof_file(SAVE_LISTED, {record_of(p)}, "/nonexistent/dir/x.vof", "", &what), 0);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "old contents");
}

#ifdef VR_COMPILED_LISTS_VOF
TEST_F(VofRoundTrip, StaticProceduresAnswerAsBefore) {
  ASSERT_EQ(load(VR_COMPILED_LISTS_VOF), 0);
  std::vector<Addr> saved;
  for (Addr r = first_proc_record(); r != PROC_CHAIN_END; r = next_proc_record(r))
    if ((proc_record(r).flags & PROC_KIND_MASK) == PROC_KIND_STATIC) saved.push_back(r);
  ASSERT_FALSE(saved.empty());
  Addr d = pred_ref_of(find_proc(atom_from_cstring("d"), 3, proc_record(saved[0]).module, 0));
  ASSERT_NE(d, PRED_REF_OFFSET);
  Addr old_entry = word(d);
  ASSERT_EQ(save(saved), 0);
  ASSERT_EQ(load(file), 0);
  EXPECT_NE(word(d), old_entry);
  // Run d/3 from its new code.
  Label q = a.label();
  a.bind(q);
  a.op("put_value_x_a1", {X(21)});
  a.op("put_value_x_a2", {X(22)});
  a.op("put_variable_x", {X(9)});
  a.op("put_value_x_a3", {X(9)});
  a.op("execute", {Proc(d)});
  finish();
  A(21) = term("plus(times(x, x), y)");
  A(22) = term("x");
  reg(frame::CP) = continuation;
  reg(frame::E) = bottom_e;
  EXPECT_EQ(solutions(q, [&] { return show(A(9)); }),
            (std::vector<std::string>{"plus(plus(times(1,x),times(x,1)),0)"}));
}
#endif

// ---- saved states -------------------------------------------------------------------

TEST(SavedState, PrefixStartsTheProgramWithTheFile) {
  std::string prefix;
  ASSERT_TRUE(saved_state_prefix("/opt/vr/bin/vrwin", &prefix));
  EXPECT_EQ(prefix.size(), 256u);
  EXPECT_EQ(prefix.compare(0, 31, "exec /opt/vr/bin/vrwin +L $0 $*"), 0);
  EXPECT_EQ(prefix.back(), '\0');
}

TEST(SavedState, ALongProgramPathIsRefused) {
  std::string prefix;
  EXPECT_TRUE(saved_state_prefix(std::string(189, 'p').c_str(), &prefix));
  EXPECT_FALSE(saved_state_prefix(std::string(190, 'p').c_str(), &prefix));
}

TEST_F(VofRoundTrip, ASavedStateIsClassifiedAndLoads) {
  Addr p = dynamic_procedure("p", 2);
  assert_clause(p, 1, {DynKey::INT, 4}, 9);
  std::string prefix;
  ASSERT_TRUE(saved_state_prefix("/usr/bin/vrwin", &prefix));
  const char* what = "";
  ASSERT_EQ(write_vof_file(SAVE_PROGRAM, {record_of(p)}, file, prefix, &what), 0);
  EXPECT_EQ(is_vof_file(file.c_str()), FILE_CLASS_SAVED_STATE);
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  ASSERT_EQ(load(file), 0);
  EXPECT_EQ(all_ids(p, {DynKey::INT, 4}), std::vector<int>{9});
}

TEST_F(VofRoundTrip, RestoreArgumentsCarryTheTraceFlags) {
  uint32_t saved = trace_flags;
  trace_flags = 0x20;
  std::vector<std::string> args = restore_arguments("/usr/bin/vrwin", "state.vof");
  trace_flags = saved;
  ASSERT_GE(args.size(), 6u);
  EXPECT_EQ(args[0], "/usr/bin/vrwin");
  EXPECT_EQ(args[1], "+L");
  EXPECT_EQ(args[2], "state.vof");
  EXPECT_EQ(args[3], "+T");
  EXPECT_EQ(args[4], "32");
  EXPECT_EQ(args[5], "+z");
}

}  // namespace
}  // namespace vr::test
