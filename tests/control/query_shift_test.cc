// The C query interface over the stack areas: a shift of both regions while
// a query from C is open with solutions pending and while term references
// hold terms on the heap leaves everything reachable from the query cells,
// the register blocks, the query frames and the term stack as it was (the
// canonical dump names stack addresses by region, block and offset), and
// the query and the references go on as before. The term stack grows through
// the overflow handler (reason 21), and core trimming cuts it back to its top.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "control/engine_state.h"
#include "control/report.h"
#include "control/term_stack.h"
#include "machine/query_cells.h"
#include "memory/stack_area.h"
#include "memory/stack_planner.h"
#include "memory/stack_shifter.h"
#include "support/c_caller.h"
#include "support/stack_fixture.h"
#include "support/tables_fixture.h"
#include "support/test_machine.h"
#include "vr/vr.h"

namespace vr::test {
namespace {

using stack_block::BYTES;
using stack_block::SLOT;

class QueryShift : public TablesFixture {
 protected:
  TestMachine tm;
  Addr first_block = 0, term_first = 0;
  uint32_t saved_trace = 0, saved_query_id = 0;

  void SetUp() override {
    TablesFixture::SetUp();
    saved_trace = trace_flags;
    saved_query_id = query_cells().next_query_id;  // other tests count ids from their start
    // A free heap block below the stacks: a forced expansion there moves both regions.
    Addr pad = get_memory(BYTES, SLOT, 0, 1);
    ASSERT_NE(pad, NO_BLOCK);
    tm.start_on_stack_areas();
    tm.record_maker = [this](unsigned arity) { return new_procedure_record(arity); };
    free_memory(pad, BYTES);
    first_block = enter_from_c(tm);
    // The first term-stack block, found without the stack areas' links.
    term_first = engine_cells().term_stack_top & ~1023u;
  }
  void TearDown() override {
    trace_flags = saved_trace;
    query_cells().next_query_id = saved_query_id;
    leave_from_c();
    tm.stop();
    TablesFixture::TearDown();
  }

  // p(1). p(2). p(3).
  Addr numbers() {
    auto fact = [&](int v) {
      return [&, v] {
        tm.a.op("get_constant_a1", {C(make_small_int(v))});
        tm.a.op("proceed");
      };
    };
    return tm.chain(1, {fact(1), fact(2), fact(3)});
  }
  // A C entry stub for body/1 whose one output is handed back as a term.
  Addr term_output_stub(Addr body) {
    Label entry = tm.a.label();
    tm.a.align4();
    tm.a.bind(entry);
    tm.a.chain_header("skip_header", Operand::u32(0), 0);
    tm.a.op("fail");
    tm.a.op("c_query_enter", {F(functor_word(ATOM_NIL, 1))});
    tm.a.op("c_import_output_y4_a1");
    tm.a.op("c_query_try_arity1", {Imm(28)});
    tm.a.op("c_query_call_arity1", {Proc(body), Imm(28)});
    tm.a.op("c_export_term_y4");
    tm.a.op("c_export_done");
    Addr pred = tm.procedure(1, entry);
    half(pred - PRED_REF_OFFSET + offsetof(ProcRecord, flags)) |= PROC_CALLABLE_FROM_C;
    return pred;
  }

  // Moves both regions, from C with the engine in C: the free block below
  // the stacks joins the local region, so the global region moves down a
  // block and the local region into the old global blocks.
  void force_shift_of_both_regions() {
    StackArea& s = *stack_area();
    Addr old_first_global = s.first_global, old_first_local = s.first_local;
    take_stack_tops();
    Addr x = get_memory(BYTES, SLOT, 0, 1);
    ASSERT_NE(x, NO_BLOCK);
    ASSERT_LT(x, s.first_global);
    word(x + stack_block::NEXT_ALL) = NO_BLOCK;
    word(x + stack_block::FLAGS) = 0;
    s.new_blocks = x;
    s.new_count = 1;
    perform_shift(0, REGION_LOCAL, SHIFT_BOTH);
    ASSERT_NE(s.first_global, old_first_global);
    ASSERT_NE(s.first_local, old_first_local);
  }

  // Everything the query interface keeps on the stacks, with canonical
  // stack addresses: the term stack, the query cells, the open queries, the
  // query frames, every register block with its emulator frame, and the heap
  // terms below all of these.
  std::string dump() {
    std::string out;
    std::vector<uint32_t> todo;
    std::map<Addr, bool> seen;
    auto c = [](uint32_t w) { return canonical_stack_word(w); };
    auto show = [&](const std::string& what, uint32_t w) { out += what + "=" + c(w) + "\n"; };
    auto note = [&](const std::string& what, uint32_t w) {
      show(what, w);
      if ((w & 3) != 3 && w >= ARENA_FIRST && c(w)[0] == 'g') todo.push_back(w);
    };
    Addr top = engine_cells().term_stack_top;
    show("term_top", top);
    Addr t = term_first + 4;
    for (int n = 0; t != top && n < 100000; ++n) {
      note("term", word(t));
      t += 4;
      if ((t & 1023) == 0) t = word(t - 1024) + 4;
    }
    QueryCells& qc = query_cells();
    show("query_frame", qc.open_query_frame);
    show("query_chain", qc.query_frame_ptr);
    for (Addr q = qc.innermost_open_query; q != 0; q = word(q + 8)) show("open_query", word(q));
    for (Addr f = qc.query_frame_ptr; f != 0; f = word(f + qframe::PREV))
      for (uint32_t off = 0; off <= qframe::OUTPUTS; off += 4) note(" qframe", word(f + off));
    for (Addr r = engine_cells().register_block_ptr; r != 0; r = word(r - regblock::SIZE + regblock::PREV)) {
      show("regblock", r);
      for (uint32_t off = 4; off <= regblock::SIZE; off += 4) note(" r", word(r - off));
      Addr fw = word(r - regblock::SIZE);
      if (fw == 0) continue;
      Addr f = fw - word(fw);
      for (uint32_t off = 4; off < frame::SIZE; off += 4)
        if (word(f + off)) note(" f", word(f + off));
    }
    while (!todo.empty()) {
      uint32_t w = todo.back();
      todo.pop_back();
      Addr a = w & ~3u;
      uint32_t n = 1;
      if ((w & 3) == TAG_LIST) n = 2;
      if ((w & 3) == TAG_STRUCT) n = is_box_header(word(a)) ? box_words(word(a)) : functor_arity(word(a)) + 1;
      if (seen[a]) continue;
      seen[a] = true;
      bool box = (w & 3) == TAG_STRUCT && is_box_header(word(a));
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t v = word(a + 4 * i);
        out += c(a + 4 * i) + ":" + (box ? std::to_string(v) : c(v)) + "\n";
        if (!box && (v & 3) != 3 && v != a + 4 * i && v >= ARENA_FIRST && c(v)[0] == 'g') todo.push_back(v);
      }
    }
    return out;
  }

  // The list [first, ..., first + n - 1] built from C in `l`.
  void c_list(VR_term l, long first, int n) {
    VR_term head = VR_new_term_ref();
    VR_put_atom(l, ATOM_NIL);
    for (int i = n - 1; i >= 0; --i) {
      VR_put_integer(head, first + i);
      VR_cons_list(l, head, l);
    }
  }
  // The length of a list of first, first + 1, ..., or -1 at a wrong cell.
  static long checked_length(VR_term l, long first) {
    VR_term cell = VR_new_term_ref(), head = VR_new_term_ref();
    VR_put_term(cell, l);
    long n = 0, v = 0;
    while (VR_get_list(cell, head, cell)) {
      if (!VR_get_integer(head, &v) || v != first + n) return -1;
      ++n;
    }
    return VR_get_nil(cell) ? n : -1;
  }
};

TEST_F(QueryShift, AShiftWithAnOpenQueryAndTermReferencesMovesEveryRoot) {
  Addr stub = term_output_stub(numbers());
  tm.finish();
  // Terms held by references across two term-stack blocks.
  VR_term list = VR_new_term_ref();
  c_list(list, 1, 500);
  VR_term big = VR_new_term_ref();
  VR_put_integer(big, 1L << 30);  // an integer box
  VR_term f = VR_new_term_ref();
  VR_term var = VR_new_term_ref();
  VR_put_variable(var);
  VR_cons_functor(f, atom("f"), 3, var, big, list);
  std::vector<VR_term> floats;
  for (int i = 0; i < 300; ++i) {
    floats.push_back(VR_new_term_ref());
    VR_put_float(floats.back(), i + 0.5);
  }
  ASSERT_NE(word(term_first), 0u) << "a second term-stack block";

  VR_term out = VR_new_term_ref();
  VR_qid q = VR_open_query(stub, out);
  ASSERT_GT(int32_t(q), 0);
  ASSERT_EQ(VR_next_solution(q), 0);
  long v = 0;
  ASSERT_TRUE(VR_get_integer(out, &v));
  EXPECT_EQ(v, 1);

  std::string before = dump();
  std::string first_block_name = canonical_stack_word(first_block);
  trace_flags |= TRACE_SHIFT;
  testing::internal::CaptureStderr();
  force_shift_of_both_regions();
  std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_NE(trace.find("[ Shift: shifting global and local regions ]\n"), std::string::npos) << trace;
  EXPECT_EQ(dump(), before);
  // Trimming with the query open gives back the spare blocks and keeps every root.
  trace_flags |= TRACE_TRIM;
  testing::internal::CaptureStderr();
  EXPECT_EQ(VR_trimcore(), 0);
  trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(trace.rfind("[ Trim: trimming core ]\n", 0), 0u) << trace;
  EXPECT_EQ(dump(), before);

  // The query goes on with its pending solutions.
  ASSERT_EQ(VR_next_solution(q), 0);
  ASSERT_TRUE(VR_get_integer(out, &v));
  EXPECT_EQ(v, 2);
  ASSERT_EQ(VR_next_solution(q), 0);
  ASSERT_TRUE(VR_get_integer(out, &v));
  EXPECT_EQ(v, 3);
  EXPECT_EQ(VR_next_solution(q), -1);
  EXPECT_EQ(VR_close_query(q), 0);
  EXPECT_EQ(canonical_stack_word(engine_cells().register_block_ptr), first_block_name)
      << "the first register block moved with the local region";

  // The references still read their terms.
  EXPECT_EQ(checked_length(list, 1), 500);
  ASSERT_TRUE(VR_get_integer(big, &v));
  EXPECT_EQ(v, 1L << 30);
  VR_atom name = 0;
  int arity = 0;
  ASSERT_TRUE(VR_get_functor(f, &name, &arity));
  EXPECT_EQ(arity, 3);
  VR_term arg = VR_new_term_ref();
  ASSERT_TRUE(VR_get_arg(1, f, arg));
  EXPECT_EQ(VR_term_type(arg), VR_TYPE_VARIABLE);
  EXPECT_EQ(word(arg), deref(word(var))) << "one variable, seen from f/3 and from its reference";
  ASSERT_TRUE(VR_get_arg(3, f, arg));
  EXPECT_EQ(checked_length(arg, 1), 500);
  for (int i = 0; i < 300; ++i) {
    double d = 0;
    ASSERT_TRUE(VR_get_float(floats[i], &d)) << i;
    EXPECT_EQ(d, i + 0.5);
  }
}

TEST_F(QueryShift, TheTermStackGrowsThroughReasonTwentyOneAndTrimmingCutsItBack) {
  trace_flags |= TRACE_OVERFLOW;
  testing::internal::CaptureStderr();
  Addr first = term_first;
  std::vector<VR_term> refs;
  for (int i = 0; i < 1000; ++i) {
    refs.push_back(VR_new_term_ref());
    VR_put_integer(refs.back(), i);
  }
  std::string trace = testing::internal::GetCapturedStderr();
  trace_flags = saved_trace;
  // 1000 cells fill three blocks of 255 and part of a fourth: three growths.
  size_t grown = 0;
  for (size_t at = 0; (at = trace.find("[ Overflow: term stack overflow ]\n", at)) != std::string::npos; ++at) ++grown;
  EXPECT_EQ(grown, 3u) << trace;
  EXPECT_EQ(refs[254], first + 4 * 255) << "the 255th reference is the block's last word";
  EXPECT_EQ(refs[255], word(first) + 4) << "the 256th is word 1 of the next block";
  std::vector<Addr> blocks;
  for (Addr b = first; b != 0; b = word(b)) blocks.push_back(b);
  ASSERT_EQ(blocks.size(), 4u);
  for (Addr b : blocks) EXPECT_EQ(b % 1024, 0u);
  for (int i = 0; i < 1000; ++i) {
    long v = -1;
    ASSERT_TRUE(VR_get_integer(refs[i], &v));
    ASSERT_EQ(v, i);
  }

  // Releasing back into the second block and trimming frees the two blocks after it.
  engine_cells().term_stack_top = refs[300];
  EXPECT_EQ(VR_trimcore(), 0);
  EXPECT_EQ(word(first), blocks[1]);
  EXPECT_EQ(word(blocks[1]), 0u);
  for (int i = 0; i < 300; ++i) {
    long v = -1;
    ASSERT_TRUE(VR_get_integer(refs[i], &v));
    ASSERT_EQ(v, i);
  }
  // The chain grows again from its new end.
  refs.clear();
  for (int i = 0; i < 300; ++i) refs.push_back(VR_new_term_ref());
  EXPECT_NE(word(blocks[1]), 0u);
  EXPECT_EQ(refs.back() & ~1023u, word(blocks[1]));
}

// Thousands of nested open queries, each with solutions pending, grow the
// stacks through their shifts; every query then closes innermost first and
// the machine is as before.
TEST_F(QueryShift, ThousandsOfNestedOpenQueriesSurviveTheirShifts) {
  Addr stub = term_output_stub(numbers());
  tm.finish();
  for (bool advance : {true, false}) {
    SCOPED_TRACE(advance);
    std::vector<VR_qid> open;
    for (int i = 0; i < 12000; ++i) {
      VR_term t = VR_new_term_ref();
      VR_qid q = VR_open_query(stub, t);
      if (int32_t(q) < 0) break;
      open.push_back(q);
      if (advance) ASSERT_EQ(VR_next_solution(q), 0) << i;
    }
    EXPECT_GT(open.size(), 8000u);
    for (auto it = open.rbegin(); it != open.rend(); ++it) ASSERT_EQ(VR_close_query(*it), 0);
  }
}

}  // namespace
}  // namespace vr::test
