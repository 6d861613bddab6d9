// The character instructions on the current streams: the buffer fast paths,
// records ending in their end-of-line character, refills at buffer
// boundaries, end of file, output records, and stream errors handed to the
// fallback procedure with the real stream.
#include "io/stream_table.h"
#include "machine/term_fixture.h"
#include "support/memory_stream.h"
#include "vr/libvr_streams.h"
#include "vr/vr_streams.h"

namespace vr::test {
namespace {

using vr::testing::make_memory_input;
using vr::testing::make_memory_output;
using vr::testing::memory_of;
using vr::testing::ReadStep;

class CharIo : public TermMachine {
 protected:
  Stream* saved_in = nullptr;
  Stream* saved_out = nullptr;
  std::vector<Stream*> streams;
  void SetUp() override {
    TermMachine::SetUp();
    static bool ready = false;
    if (!ready) {
      VU_set_chartype();
      int32_t error = 0;
      ASSERT_EQ(init_stream_table(&error), 0);
      ready = true;
    }
    saved_in = VR_curin;
    saved_out = VR_curout;
  }
  void TearDown() override {
    VR_curin = saved_in;
    VR_curout = saved_out;
    for (Stream* s : streams) vr::testing::free_memory_stream(s);
    TermMachine::TearDown();
  }
  Stream* input(std::vector<ReadStep> script, int eol = '\n') {
    Stream* s = make_memory_input(std::move(script), FORMAT_LF, eol);
    streams.push_back(s);
    VR_curin = s;
    return s;
  }
  Stream* output(int buffer = 64) {
    Stream* s = make_memory_output(FORMAT_LF, buffer);
    streams.push_back(s);
    VR_curout = s;
    return s;
  }
  // Runs one instruction and returns the accumulator as a character, or
  // "fail" / "fallback".
  std::string step(const char* instruction) {
    fresh();
    int status = run_listing({{instruction}});
    if (status == -1) return "fail";
    if (reached() == "fallback") return "fallback";
    return std::to_string(int32_t(machine.acc));
  }
};

TEST_F(CharIo, RecordsEndInTheirEndOfLineCharacter) {
  Stream* s = input({{0, "ab\n"}, {0, "\n"}, {1, "cd"}, {-1, ""}});
  struct Step {
    const char* instruction;
    const char* result;
  };
  const Step steps[] = {
      {"get0", "97"},           {"at_end_of_line", "fail"}, {"peek_char", "98"},
      {"get0", "98"},           {"at_end_of_line", "0"},    {"at_end_of_file", "fail"},
      {"peek_char", "10"},      {"get0", "10"},             // then the refill
      {"get0", "10"},           // an empty record gives its end of line once
      {"get0", "99"},           {"get0", "100"},            // a partial record: no end of line
      {"at_end_of_file", "0"},  {"get0", "-1"},             // the stream's end-of-file code
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.instruction);
    std::string got = step(st.instruction);
    if (std::string(st.result) == "0") EXPECT_NE(got, "fail");
    else EXPECT_EQ(got, st.result);
  }
  EXPECT_EQ(s->eof_state, 2);
}

TEST_F(CharIo, FastPathsTouchOnlyTheRecord) {
  Stream* s = input({{0, "ab\n"}, {0, "xyz\n"}});
  ASSERT_EQ(step("get0"), "97");  // refills
  size_t reads = memory_of(s).next_step;
  EXPECT_EQ(step("get0"), "98");
  EXPECT_EQ(s->avail, 0);
  EXPECT_EQ(step("get0"), "10");
  EXPECT_EQ(s->avail, -1);  // the record and its end of line consumed
  EXPECT_EQ(memory_of(s).next_step, reads);  // no refill so far
  EXPECT_EQ(step("get0"), "120");
  EXPECT_EQ(memory_of(s).next_step, reads + 1);
}

TEST_F(CharIo, SkipLine) {
  Stream* s = input({{0, "abc\n"}, {0, "def\n"}, {0, "ghi\n"}});
  ASSERT_EQ(step("get0"), "97");
  size_t reads = memory_of(s).next_step;
  EXPECT_NE(step("skip_line"), "fail");  // in the middle of a record: no refill
  EXPECT_EQ(s->avail, -1);
  EXPECT_EQ(memory_of(s).next_step, reads);
  EXPECT_NE(step("skip_line"), "fail");  // right after a record: the next one is skipped
  EXPECT_EQ(step("get0"), "103");
}

TEST_F(CharIo, NoEndOfLineCharacter) {
  input({{0, "ab"}, {0, "c"}}, -1);
  EXPECT_EQ(step("get0"), "97");
  EXPECT_EQ(step("get0"), "98");
  EXPECT_EQ(step("get0"), "99");  // straight on into the next buffer
}

TEST_F(CharIo, BranchForms) {
  input({{0, "a\n"}});
  fresh();
  auto branch = [&](const char* instruction) {
    fresh();
    Label other = a.label(), start = a.label();
    a.bind(start);
    a.op(instruction, {Operand::to(other)});
    a.op("put_constant_x", {X(8), C(atom("fell"))});
    a.op("proceed");
    a.bind(other);
    a.op("put_constant_x", {X(8), C(atom("branched"))});
    a.op("proceed");
    finish();
    A(8) = atom("none");
    EXPECT_EQ(run(start), 0);
    return show(A(8));
  };
  EXPECT_EQ(branch("at_end_of_line_else"), "branched");  // a byte is still to come
  EXPECT_EQ(branch("at_end_of_file_else"), "branched");
  ASSERT_EQ(step("get0"), "97");
  EXPECT_EQ(branch("at_end_of_line_else"), "fell");
  EXPECT_EQ(branch("at_end_of_file_else"), "branched");  // the end of line is still to come
  ASSERT_EQ(step("get0"), "10");
  EXPECT_EQ(branch("at_end_of_file_else"), "fell");
}

TEST_F(CharIo, Output) {
  Stream* s = output(4);
  auto put = [&](int c) {
    fresh();
    machine.acc = uint32_t(c);
    Label start = listing({{"put"}});
    finish();
    machine.acc = uint32_t(c);
    return run(start);
  };
  for (int c : {'a', 'b', 'c'}) ASSERT_EQ(put(c), 0);
  EXPECT_EQ(memory_of(s).written, "");  // still in the buffer
  ASSERT_EQ(put('\n'), 0);                // the end-of-line character ends the record
  EXPECT_EQ(memory_of(s).records, 1);
  EXPECT_EQ(memory_of(s).written.substr(0, 3), "abc");
  for (int c : {'1', '2', '3', '4', '5'}) ASSERT_EQ(put(c), 0);  // past the full buffer
  EXPECT_NE(step("nl"), "fallback");
  EXPECT_NE(memory_of(s).written.find("12345"), std::string::npos);
}

TEST_F(CharIo, ErrorsNameTheRealStream) {
  Stream* s = input({{-2, "", 5}});
  s->id = 7;
  A(1) = atom("junk");
  EXPECT_EQ(step("get0"), "fallback");
  EXPECT_EQ(show(A(4)), "102");
  EXPECT_EQ(show(A(3)), "5");
  TermCell t = deref(A(1));
  ASSERT_TRUE(is_struct_ptr(t));
  EXPECT_EQ(word(struct_address(t)), functor_word(atom_from_cstring("$stream"), 1));
  EXPECT_EQ(show(word(struct_address(t) + 4)), "7");
  Stream* o = output(4);
  o->id = 1;
  memory_of(o).fail_writes = true;
  EXPECT_EQ(step("nl"), "fallback");
  EXPECT_EQ(show(A(4)), "107");
  EXPECT_EQ(A(1), atom_from_cstring("user_output"));
  // No current stream at all: a clear error, not a crash.
  VR_curin = nullptr;
  EXPECT_EQ(step("peek_char"), "fallback");
  EXPECT_EQ(show(A(4)), "103");
}

}  // namespace
}  // namespace vr::test
