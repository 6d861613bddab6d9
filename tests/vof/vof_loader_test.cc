// The engine's VOF loader driven step by step as the Prolog loader drives
// it: files the stage-0 compiler and the back end wrote are loaded into the
// engine's tables and code space and their procedures run; damaged and
// truncated files give their status codes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "control/events.h"
#include "memory/pseudo_cells.h"
#include "support/dynamic_fixture.h"
#include "toollib/status.h"
#include "vof/vof_loader.h"

namespace vr::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class VofLoaderTest : public DynamicFixture {
 protected:
  std::map<std::string, Addr> procs;  // "name/arity" -> pred_ref
  std::string scratch;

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
    scratch = ::testing::TempDir() + "vof_loader_test_" + std::to_string(::getpid()) + ".vof";
  }
  void TearDown() override {
    V9002845();
    V9002449();
    std::remove(scratch.c_str());
    DynamicFixture::TearDown();
  }

  // The whole protocol, answering every question with "take the loaded
  // definition"; returns the first non-zero status.
  int32_t load(const std::string& path) {
    V9002538();
    int32_t s = V9002573(path.c_str());
    if (s != 0) {
      V9002845();
      return s;
    }
    s = V9002209();
    if (s != 0) {
      V9002845();
      return s;
    }
    uint32_t name = 0;
    int32_t file_number = 10;
    for (int32_t r = V9002588(-1, &name); r != 0; r = V9002588(file_number++, &name)) {
    }
    uint32_t pred = 0, loaded = 0, list = 0;
    int32_t file = 0;
    for (int32_t r = V9002489(-1, &pred, &loaded, &file, &list); r != 0;
         r = V9002489(2, &pred, &loaded, &file, &list)) {
    }
    uint32_t handle = 0;
    for (int32_t r = V9002458(1, &handle); r != 0; r = V9002458(0, &handle)) {
    }
    V9002571();
    for (uint32_t i = 0; i < vof_load().entry_count; ++i) {
      Addr p = pred_ref_of(loader_entry(i).proc);
      uint32_t f = loader_entry(i).functor;
      procs[text_of(f & 0xFFFFFF) + "/" + std::to_string(functor_arity(f))] = p;
    }
    uint32_t sym = 0;
    while (V9002488(0, &sym) != 0) {
    }
    V9002300();
    V9002449();
    V9003014();
    return 0;
  }

  // Calls pred(inputs..., Out) and returns each solution's Out as text.
  std::vector<std::string> ask(const std::string& pred, const std::vector<std::string>& inputs) {
    unsigned arity = unsigned(inputs.size()) + 1;
    Label q = a.label();
    a.bind(q);
    for (unsigned i = 1; i <= inputs.size(); ++i) a.op("put_value_x_a" + std::to_string(i), {X(20 + i)});
    a.op("put_variable_x", {X(9)});
    a.op("put_value_x_a" + std::to_string(arity), {X(9)});
    a.op("execute", {Proc(procs.at(pred + "/" + std::to_string(arity)))});
    finish();
    for (unsigned i = 1; i <= inputs.size(); ++i) A(20 + i) = term(inputs[i - 1]);
    reg(frame::CP) = continuation;
    reg(frame::E) = bottom_e;
    return solutions(q, [&] { return show(A(9)); });
  }

  void write_file(const Bytes& b) {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
};

#ifdef VR_COMPILED_LISTS_VOF
struct RunCase {
  const char* pred;
  std::vector<std::string> inputs;
  std::vector<std::string> expected;
};

const RunCase kRuns[] = {
    {"elements", {"[a, b, c]"}, {"a", "b", "c"}},
    {"first_of", {"[b, c]"}, {"b"}},
    {"either", {}, {"left", "middle", "right"}},
    {"d", {"plus(times(x, x), y)", "x"}, {"plus(plus(times(1,x),times(x,1)),0)"}},
    {"tak", {"18", "12", "6"}, {"7"}},
    {"sorted", {"[27, 74, 17, 33, 94, 18, 46, 83, 65, 2]"}, {"[2,17,18,27,33,46,65,74,83,94]"}},
    {"classify", {"7"}, {"number"}},
    {"classify", {"abc"}, {"word"}},
    {"swap", {"f(p, g(q, [r, s]), e)"}, {"h([s],r,q,p,[[]])"}},
};

TEST_F(VofLoaderTest, LoadedStageZeroProceduresRun) {
  ASSERT_EQ(load(VR_COMPILED_LISTS_VOF), 0);
  for (const RunCase& c : kRuns) {
    SCOPED_TRACE(c.pred);
    EXPECT_EQ(ask(c.pred, c.inputs), c.expected);
  }
}

TEST_F(VofLoaderTest, ProceduresAreInstalledAndEntriesFreed) {
  ASSERT_EQ(load(VR_COMPILED_LISTS_VOF), 0);
  Addr d = procs.at("d/3");
  EXPECT_NE(word(d), chain_sentinels.undefined_code);
  EXPECT_EQ(proc_record(record_of(d)).flags & PROC_KIND_MASK, PROC_KIND_STATIC);
  EXPECT_EQ(vof_load().entries, 0u);
  EXPECT_EQ(vof_load().fd, -1);
}

TEST_F(VofLoaderTest, AnInterruptAfterCommitKeepsTheCode) {
  V9002538();
  ASSERT_EQ(V9002573(VR_COMPILED_LISTS_VOF), 0);
  ASSERT_EQ(V9002209(), 0);
  uint32_t pred = 0, loaded = 0, list = 0;
  int32_t file = 0;
  for (int32_t r = V9002489(-1, &pred, &loaded, &file, &list); r != 0;
       r = V9002489(2, &pred, &loaded, &file, &list)) {
  }
  V9002571();
  Addr block = vof_load().block;
  ASSERT_NE(block, 0u);
  uint32_t first = word(block + 4);
  V9002845();  // as the interrupt hook would
  EXPECT_EQ(word(block + 4), first);
  EXPECT_EQ(vof_load().block, 0u);
  V9002449();
}

TEST_F(VofLoaderTest, AbandonedLoadFreesOnceAndClosesTheFile) {
  V9002538();
  ASSERT_EQ(V9002573(VR_COMPILED_LISTS_VOF), 0);
  EXPECT_EQ(interrupt_hook_count() > 0, true);
  V9002845();
  V9002845();  // a second removal finds nothing to give back
  EXPECT_EQ(vof_load().block, 0u);
  EXPECT_EQ(vof_load().fd, -1);
  V9002449();
}

// A damaged copy of the file: the status the loader gives (0 when the
// damage leaves a loadable file).
struct Damage {
  const char* title;
  std::function<void(Bytes&)> change;
  int32_t status;
};

TEST_F(VofLoaderTest, DamagedAndTruncatedFilesGiveTheirStatus) {
  Bytes good = read_all(VR_COMPILED_LISTS_VOF);
  ASSERT_GT(good.size(), 256u);
  const Damage cases[] = {
      {"unchanged", [](Bytes&) {}, 0},
      {"bad magic", [](Bytes& b) { b[0] = 'X'; }, 4},
      {"truncated header", [](Bytes& b) { b.resize(100); }, 8},
      {"truncated sections", [](Bytes& b) { b.resize(b.size() - 64); }, 8},
      {"version 72", [](Bytes& b) { b[8] = 72; }, 33},
      {"code length not a multiple of 64", [](Bytes& b) { b[52] += 4; }, 25},
      {"procedure count too large", [](Bytes& b) { b[37] = 0x7f; }, 3},
      {"empty file", [](Bytes& b) { b.clear(); }, 8},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.title);
    Bytes b = good;
    c.change(b);
    write_file(b);
    testing::internal::CaptureStderr();
    int32_t s = load(scratch);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(s, c.status);
    EXPECT_EQ(vof_load().fd, -1);
  }
}

TEST_F(VofLoaderTest, EveryFlippedByteGivesAStatusOrALoad) {
  // Single bytes of the file are overwritten one after another: every load
  // ends with a status or a linked file, never a crash.
  Bytes good = read_all(VR_COMPILED_LISTS_VOF);
  for (size_t at = 0; at < good.size(); at += 7) {
    Bytes b = good;
    b[at] ^= 0xA5;
    write_file(b);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    V9002538();
    int32_t s = V9002573(scratch.c_str());
    if (s == 0) s = V9002209();
    V9002845();
    V9003014();
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_GE(s, 0);
  }
}
#endif

TEST_F(VofLoaderTest, AMissingFileGivesStatus30) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(load("/nonexistent/dir/x.vof"), 30);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("/nonexistent/dir/x.vof"), std::string::npos) << err;
}

}  // namespace
}  // namespace vr::test
