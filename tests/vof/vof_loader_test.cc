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
#include "machine/instruction_set.h"
#include "support/vof_builder.h"
#include "support/vof_load_fixture.h"
#include "toollib/status.h"
#include "vof/vof_loader.h"

namespace vr::test {
namespace {

using Bytes = std::vector<uint8_t>;

class VofLoaderTest : public VofLoadFixture {
 protected:
  // Asks about every existing definition, as the Prolog loader does; the
  // loaded files get engine file numbers from 10 on.
  int32_t load(const std::string& path) { return VofLoadFixture::load(path, -1, 10); }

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
    write_scratch(b);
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
    write_scratch(b);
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

// Files the fuzzer made: words a damaged file places off their word
// boundary, or a boxed key naming the middle of a box, are refused with a
// status (the link phase's 1, or 3 for a bad file) instead of being read or
// written where the emulator and the chain routines cannot use them.
struct Misplaced {
  const char* title;
  uint32_t code_pad;   // bytes before the clause block
  uint32_t key_box;    // the word of the box area the key names (0: the first box)
  uint32_t data_pad;   // bytes before the procedure's data use
  int32_t status;
  uint32_t constant_key = 0;  // not 0: the clause starts with get_constant_a1 of this word instead
};

TEST_F(VofLoaderTest, MisplacedWordsAreRefused) {
  const Misplaced cases[] = {
      {"well placed: loads", 0, 0, 0, 0},
      {"a clause block off a word boundary", 2, 0, 0, 1},
      {"a boxed key naming a box's payload word", 0, 1, 0, 1},
      {"a procedure's data use off a word boundary", 0, 0, 2, VOF_BAD_FILE},
      {"an atomic constant key: loads", 0, 0, 0, 0, make_small_int(5)},
      {"a constant key that is no atomic word", 0, 0, 0, 1, 0x101},
  };
  const uint16_t get_boxed = virtual_opcode_of(opcode_of(I_get_boxed_a1, true));
  const uint16_t get_constant = virtual_opcode_of(opcode_of(I_get_constant_a1, true));
  ASSERT_EQ(instruction_length(get_boxed), 8);
  ASSERT_EQ(instruction_length(get_constant), 8);
  for (const Misplaced& c : cases) {
    SCOPED_TRACE(c.title);
    // p(1073741824) :- true, as one clause with a boxed first-argument key;
    // the box area holds two integer boxes, the first one's payload looking
    // like a converted box header.
    VofBuilder b;
    if (c.code_pad) b.code.add16(0);
    uint32_t block = b.code.add16(VOF_VOP_SKIP_HEADER);
    b.code.add16(0);  // size, set below
    b.code.add32(0);  // link: the last block
    b.code.add16(c.constant_key ? get_constant : get_boxed), b.code.add16(0);
    uint32_t key = b.code.add32(0);
    b.code.add16(virtual_opcode_of(opcode_of(I_proceed)));
    b.code.add16(virtual_opcode_of(opcode_of(I_clause_end)));
    b.code.add16(uint16_t(-12));  // back to the first instruction
    b.code.add16(VOF_VOP_BOX_BLOCK);
    b.code.align4();
    uint32_t box = b.code.add32(VOF_BOX_INTEGER);
    b.code.add32(BOX_INTEGER);
    b.code.add32(VOF_BOX_INTEGER), b.code.add32(1u << 30);
    b.code.set32(key, c.constant_key ? c.constant_key : box + 4 * c.key_box - key + 1);
    b.code.items[c.code_pad ? 3 : 2].value = b.code.size - block;
    if (c.data_pad) b.data.add16(0);
    uint32_t use = b.data.add32(0);
    b.data.add32(0);
    tool::VofProcedure p{};
    p.functor = (1u << 24) | 87, p.module = 0x3F;
    p.has_details = true, p.first = block, p.last = block, p.flags = PROC_KIND_STATIC;
    p.has_data = true, p.data_head = use;
    b.procedures = {p};
    write_scratch(b.build());
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(scratch), c.status);
    testing::internal::GetCapturedStderr();
  }
}

TEST_F(VofLoaderTest, AMissingFileGivesStatus30) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(load("/nonexistent/dir/x.vof"), 30);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("/nonexistent/dir/x.vof"), std::string::npos) << err;
}

}  // namespace
}  // namespace vr::test
