// The heap garbage collector from C, over the stack areas: an explicit
// collection with an open query, term references, choice points and trail
// entries keeps every live term (a canonical dump of the terms reachable from
// the roots, with variables named by first occurrence, is the same before and
// after), slides the live cells down to reclaim the dead ones, keeps the
// statistics and prints its report only when gc_quiet is off.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "control/engine_state.h"
#include "control/report.h"
#include "control/term_stack.h"
#include "machine/query_cells.h"
#include "memory/heap_gc.h"
#include "memory/pseudo_cells.h"
#include "memory/stack_area.h"
#include "memory/stack_planner.h"
#include "machine/machine.h"
#include "support/c_caller.h"
#include "support/stack_fixture.h"
#include "support/tables_fixture.h"
#include "support/test_machine.h"
#include "vr/vr.h"

namespace vr::test {
namespace {

constexpr PseudoWord GC_QUIET = PseudoWord(0x0dc);
constexpr PseudoWord GC_NO_HEAP_PLUS = PseudoWord(0x0f8);

class HeapGc : public TablesFixture {
 protected:
  TestMachine tm;
  Addr term_first = 0;

  void SetUp() override {
    TablesFixture::SetUp();
    init_gc_settings();
    tm.start_on_stack_areas();
    tm.record_maker = [this](unsigned arity) { return new_procedure_record(arity); };
    install_heap_collector();
    enter_from_c(tm);
    term_first = engine_cells().term_stack_top & ~1023u;
  }
  void TearDown() override {
    leave_from_c();
    tm.stop();
    TablesFixture::TearDown();
  }

  Addr H() { return word(engine_cells().register_block_ptr - cp::H); }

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

  // A term in canonical form: variables named by their first occurrence in
  // the whole dump, so that two dumps compare equal exactly when the terms
  // and their sharing of variables are the same.
  struct Canon {
    std::map<Addr, int> vars;
    std::string term(uint32_t w, int depth = 0) {
      if (depth > 100000) return "...";
      w = deref(w);
      switch (w & 3) {
        case TAG_REF: {
          auto it = vars.emplace(w, int(vars.size())).first;
          return "_G" + std::to_string(it->second);
        }
        case TAG_LIST:
          return "[" + term(word(list_address(w)), depth + 1) + "|" +
                 term(word(list_address(w) + 4), depth + 1) + "]";
        case TAG_STRUCT: {
          Addr s = struct_address(w);
          uint32_t f = word(s);
          if (f == BOX_INTEGER) return std::to_string(int32_t(word(s + 4))) + "#";
          if (f == BOX_FLOAT) return std::to_string(load_double(s + 4)) + "#";
          std::string out = std::to_string(functor_name(f)) + "(";
          for (unsigned k = 1; k <= functor_arity(f); ++k)
            out += (k > 1 ? "," : "") + term(word(s + 4 * k), depth + 1);
          return out + ")";
        }
        default:
          return std::to_string(w);
      }
    }
  };

  // Every term the term stack holds, in order.
  std::string dump() {
    Canon c;
    std::string out;
    Addr top = engine_cells().term_stack_top;
    Addr t = term_first + 4;
    for (int n = 0; t != top && n < 100000; ++n) {
      out += c.term(word(t)) + "\n";
      t += 4;
      if ((t & 1023) == 0) t = word(t - 1024) + 4;
    }
    return out;
  }

  void c_list(VR_term l, long first, int n) {
    VR_term head = VR_new_term_ref();
    VR_put_atom(l, ATOM_NIL);
    for (int i = n - 1; i >= 0; --i) {
      VR_put_integer(head, first + i);
      VR_cons_list(l, head, l);
    }
  }

  std::string collect_traced() {
    testing::internal::CaptureStderr();
    V9002454();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(HeapGc, RightAfterStartUpTheStatisticsAreZeroAndACollectionPrintsNothing) {
  int32_t count = -1, bytes = -1, ms = -1;
  V9002457(&count, &bytes, &ms);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(ms, 0);
  EXPECT_EQ(pseudo_word(GC_QUIET), 1u);
  EXPECT_EQ(pseudo_word(PSEUDO_GC_MARGIN), 0x100000u);
  EXPECT_EQ(collect_traced(), "");
  V9002457(&count, &bytes, &ms);
  EXPECT_EQ(count, 1);
}

TEST_F(HeapGc, DroppedTermsAreReclaimedAndTheLiveOnesKeepTheirShape) {
  VR_term keep = VR_new_term_ref();
  VR_term drop = VR_new_term_ref();
  VR_term var = VR_new_term_ref();
  VR_put_variable(var);
  c_list(drop, 1, 400);  // garbage once overwritten
  VR_term big = VR_new_term_ref();
  VR_put_integer(big, 1L << 30);
  VR_term fl = VR_new_term_ref();
  VR_put_float(fl, 2.5);
  VR_term list = VR_new_term_ref();
  c_list(list, 7, 50);
  VR_cons_functor(keep, atom("f"), 4, var, big, list, fl);
  VR_put_integer(drop, 0);
  Addr h_before = H();
  std::string before = dump();
  int32_t count_before = 0, bytes_before = 0, ms = 0;
  V9002457(&count_before, &bytes_before, &ms);
  V9002454();
  EXPECT_EQ(dump(), before);
  EXPECT_LE(H(), h_before - 400 * 8) << "the dropped list's cells are free again";
  int32_t count = 0, bytes = 0;
  V9002457(&count, &bytes, &ms);
  EXPECT_EQ(count, count_before + 1);
  EXPECT_EQ(bytes - bytes_before, int32_t(h_before - H())) << "a heap within one block: bytes freed = H's drop";
  // A variable shared by the structure and its reference is still one variable.
  VR_term arg = VR_new_term_ref();
  ASSERT_TRUE(VR_get_arg(1, keep, arg));
  EXPECT_EQ(deref(word(arg)), deref(word(var)));
  EXPECT_EQ(VR_term_type(var), VR_TYPE_VARIABLE);
  ASSERT_TRUE(VR_get_arg(4, keep, arg));
  double d = 0;
  ASSERT_TRUE(VR_get_float(arg, &d));
  EXPECT_EQ(d, 2.5) << "the float box moved with its payload";
}

TEST_F(HeapGc, AnOpenQueryWithPendingSolutionsSurvivesACollection) {
  Addr stub = term_output_stub(numbers());
  tm.finish();
  VR_term garbage = VR_new_term_ref();
  c_list(garbage, 1, 300);
  VR_term list = VR_new_term_ref();
  c_list(list, 1, 30);
  VR_put_integer(garbage, 0);
  VR_term out = VR_new_term_ref();
  VR_qid q = VR_open_query(stub, out);
  ASSERT_GT(int32_t(q), 0);
  ASSERT_EQ(VR_next_solution(q), 0);
  std::string before = dump();
  V9002454();
  EXPECT_EQ(dump(), before);
  long v = 0;
  ASSERT_EQ(VR_next_solution(q), 0);
  ASSERT_TRUE(VR_get_integer(out, &v));
  EXPECT_EQ(v, 2);
  V9002454();
  ASSERT_EQ(VR_next_solution(q), 0);
  ASSERT_TRUE(VR_get_integer(out, &v));
  EXPECT_EQ(v, 3);
  EXPECT_EQ(VR_next_solution(q), -1);
  EXPECT_EQ(VR_close_query(q), 0);
  EXPECT_EQ(dump().substr(0, 40), before.substr(0, 40));
}

TEST_F(HeapGc, TermsAcrossSeveralBlocksSlideDownIntoEarlierBlocks) {
  std::vector<VR_term> lists;
  // About four blocks of lists; every other one dropped.
  for (int i = 0; i < 40; ++i) {
    lists.push_back(VR_new_term_ref());
    c_list(lists.back(), i * 1000, 400);
  }
  Addr first_global = stack_area()->first_global;
  ASSERT_GT(stack_block_of(H()), first_global + 2 * stack_block::SLOT) << "the heap spans blocks";
  for (int i = 0; i < 40; i += 2) VR_put_integer(lists[i], i);
  std::string before = dump();
  Addr h_before = H();
  V9002454();
  EXPECT_EQ(dump(), before);
  EXPECT_LT(stack_block_of(H()), stack_block_of(h_before));
  // The heap keeps growing from the new H.
  VR_term more = VR_new_term_ref();
  c_list(more, 5, 2000);
  V9002454();
  EXPECT_EQ(dump().substr(0, before.size()), before);
}

// Pointers into the middle of long structures: the variables of structures
// of many arguments (each spanning several hundred bytes), collected in a
// list kept apart from them, with garbage below the structure and between it
// and the list, so that the two move by different distances. Each list
// element must still name the very argument cell it named.
TEST_F(HeapGc, PointersIntoTheMiddleOfLongStructuresFollowTheirCells) {
  for (int arity : {60, 200, 255}) {
    VR_term garbage = VR_new_term_ref();
    c_list(garbage, 1, 3000);
    VR_term s = VR_new_term_ref();
    VR_put_functor(s, atom("f"), arity);
    VR_term gap = VR_new_term_ref();  // garbage between the structure and the list
    c_list(gap, 1, 500);
    VR_put_integer(gap, 0);
    VR_term vars = VR_new_term_ref();
    VR_put_atom(vars, ATOM_NIL);
    VR_term arg = VR_new_term_ref();
    std::vector<int> picked;  // the arguments named by the list, in its order
    for (int k = arity; k >= 1; k -= 7) {
      ASSERT_TRUE(VR_get_arg(k, s, arg));
      VR_cons_list(vars, arg, vars);
      picked.insert(picked.begin(), k);
    }
    VR_put_integer(garbage, 0);
    std::string before = dump();
    Addr h_before = H();
    V9002454();
    EXPECT_LT(H(), h_before) << arity;
    EXPECT_EQ(dump(), before) << arity;
    // Binding a list element binds the structure's argument.
    VR_term x = VR_new_term_ref();
    VR_term rest = VR_new_term_ref();
    VR_put_term(rest, vars);
    for (int k : picked) {
      VR_term head = VR_new_term_ref();
      VR_term tail = VR_new_term_ref();
      ASSERT_TRUE(VR_get_list(rest, head, tail));
      VR_put_term(rest, tail);
      VR_put_integer(x, k);
      ASSERT_EQ(VR_unify(head, x), 0) << arity << " " << k;
      ASSERT_TRUE(VR_get_arg(k, s, arg));
      long v = 0;
      ASSERT_TRUE(VR_get_integer(arg, &v)) << arity << " " << k;
      EXPECT_EQ(v, k) << arity;
    }
  }
}

// A forced collection in each context a collection can be asked for (each
// OverflowReason, and 0 for an explicit one), made from C with an open query
// whose choice point has pending solutions, term references held, lists
// spread over several 64 KB blocks and old variables bound after the choice
// point (trail entries in the trails of later blocks). The context is the
// one a routine would leave: no accumulator, an empty push-down list.
struct ContextCase {
  uint32_t reason;
  const char* title;
  bool without_list = false;  // the routine keeps no push-down list (base 0)
};

const ContextCase context_cases[] = {
    {0, "explicit"},
    {OVERFLOW_EXECUTE, "execute"},
    {OVERFLOW_CHECK_HEAP, "check_heap"},
    {OVERFLOW_FUNCTOR, "functor"},
    {OVERFLOW_GET_SKELETON, "get_skeleton"},
    {OVERFLOW_ERROR, "error"},
    {OVERFLOW_LOCAL, "local"},
    {OVERFLOW_PDL_UNIFY, "pdl_unify"},
    {OVERFLOW_PDL_GET_SKELETON, "pdl_get_skeleton"},
    {9, "store_skeleton"},
    {10, "reason_10"},
    {11, "reason_11"},
    {12, "reason_12"},
    {13, "reason_13"},
    {OVERFLOW_PDL_NUMBERVARS, "pdl_numbervars"},
    {OVERFLOW_TRAIL_OUTER_UNIFY, "trail_outer_unify"},
    {16, "trail_unify"},
    {17, "trail_store_skeleton"},
    {OVERFLOW_TRAIL_NUMBERVARS, "trail_numbervars"},
    {OVERFLOW_FOR_CODE, "for_code"},
    {OVERFLOW_TERM_CREATION, "term_creation"},
    {OVERFLOW_ENSURE_HEAP, "ensure_heap"},
    {OVERFLOW_APPEND, "append"},
    // A clause copy asks for room without a push-down list of its own.
    {OVERFLOW_GET_SKELETON, "get_skeleton_without_list", true},
    {OVERFLOW_PDL_GET_SKELETON, "pdl_get_skeleton_without_list", true},
    {9, "store_skeleton_without_list", true},
};

class HeapGcContext : public HeapGc, public ::testing::WithParamInterface<ContextCase> {};

TEST_P(HeapGcContext, EveryLiveTermKeepsItsShapeAndBacktrackingStillUndoesTheBindings) {
  Addr stub = term_output_stub(numbers());
  tm.finish();
  // Variables older than the query's choice point.
  std::vector<VR_term> old_vars;
  for (int i = 0; i < 6; ++i) {
    old_vars.push_back(VR_new_term_ref());
    VR_put_variable(old_vars.back());
  }
  VR_term shared = VR_new_term_ref();
  VR_put_variable(shared);
  VR_term big = VR_new_term_ref();
  VR_put_integer(big, 1L << 30);
  VR_term fl = VR_new_term_ref();
  VR_put_float(fl, -0.125);
  VR_term keep = VR_new_term_ref();
  VR_cons_functor(keep, atom("f"), 3, shared, big, fl);
  std::vector<VR_term> lists;
  for (int i = 0; i < 12; ++i) {
    lists.push_back(VR_new_term_ref());
    c_list(lists.back(), i * 1000, 400);
  }
  VR_term out = VR_new_term_ref();
  VR_qid q = VR_open_query(stub, out);
  ASSERT_GT(int32_t(q), 0);
  ASSERT_EQ(VR_next_solution(q), 0);
  // Past the choice point: more lists, and each old variable bound to one
  // of them (trailed), the heap moving on through the blocks meanwhile.
  for (size_t i = 0; i < old_vars.size(); ++i) {
    VR_term garbage = VR_new_term_ref();
    c_list(garbage, 0, 2000);
    VR_put_integer(garbage, 0);
    VR_term l = VR_new_term_ref();
    c_list(l, long(i) * 7, 3000);
    VR_term t = VR_new_term_ref();
    VR_cons_functor(t, atom("g"), 2, l, shared);
    ASSERT_EQ(VR_unify(old_vars[i], t), 0);
  }
  for (size_t i = 0; i < lists.size(); i += 2) VR_put_integer(lists[i], long(i));
  Addr first_global = stack_area()->first_global;
  ASSERT_GT(stack_block_of(H()), first_global + 2 * stack_block::SLOT) << "the heap spans blocks";

  machine_cells().saved_acc = 0;
  machine_cells().saved_acc2 = 0;
  Addr rbp = engine_cells().register_block_ptr;
  Addr b = word(rbp - regblock_word::B), e = word(rbp - regblock_word::E) & ~3u;
  machine_cells().saved_base = GetParam().without_list ? 0 : b > e ? b : e + 1032;  // an empty list
  word(rbp - regblock_word::S) = 0;                    // no skeleton being copied
  std::string before = dump();
  Addr h_before = H();
  heap_gc(GetParam().reason);
  EXPECT_EQ(dump(), before);
  EXPECT_LT(H(), h_before) << "the dropped lists are reclaimed";

  // Backtracking into the query unbinds the old variables through the
  // relocated trail and gives the next solutions.
  long v = 0;
  ASSERT_EQ(VR_next_solution(q), 0);
  ASSERT_TRUE(VR_get_integer(out, &v));
  EXPECT_EQ(v, 2);
  for (VR_term t : old_vars) EXPECT_EQ(VR_term_type(t), VR_TYPE_VARIABLE);
  VR_term arg = VR_new_term_ref();
  ASSERT_TRUE(VR_get_arg(3, keep, arg));
  double d = 0;
  ASSERT_TRUE(VR_get_float(arg, &d));
  EXPECT_EQ(d, -0.125);
  ASSERT_EQ(VR_next_solution(q), 0);
  EXPECT_EQ(VR_next_solution(q), -1);
  EXPECT_EQ(VR_close_query(q), 0);
}

INSTANTIATE_TEST_SUITE_P(EachContext, HeapGcContext, ::testing::ValuesIn(context_cases),
                         [](const ::testing::TestParamInfo<ContextCase>& i) { return std::string(i.param.title); });

struct ReportCase {
  const char* title;
  uint32_t kind;          // executable kind
  uint32_t no_heap_plus;  // gc_no_heap_plus
  bool heap_plus_lines;
};

const ReportCase report_cases[] = {
    {"development system: the four heap lines only", 1, 0, false},
    {"runtime system: the Heap+ lines as well", 2, 0, true},
    {"runtime system with gc_no_heap_plus: no Heap+ lines", 2, 1, false},
};

TEST_F(HeapGc, TheReportLinesAppearWhenTheQuietSettingIsOff) {
  for (const ReportCase& c : report_cases) {
    SCOPED_TRACE(c.title);
    pseudo_word(GC_QUIET) = 0;
    pseudo_word(PSEUDO_SYSTEM_TYPE) = c.kind;
    pseudo_word(GC_NO_HEAP_PLUS) = c.no_heap_plus;
    VR_term l = VR_new_term_ref();
    c_list(l, 1, 10);
    VR_put_integer(l, 0);
    std::string out = collect_traced();
    EXPECT_EQ(out.rfind("[ * Garbage Collection of the Heap Started * ]\n", 0), 0u) << out;
    EXPECT_NE(out.find(" : Heap Size in Bytes ]\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" : Accessible Heap in Bytes ]\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" : Inaccessible Heap in Bytes ]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("% : Percent Garbage ]\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" : Tracing and Marking Time in Milliseconds ]\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Heap+ Size") != std::string::npos, c.heap_plus_lines) << out;
    EXPECT_EQ(out.find("nan"), std::string::npos) << out;
    EXPECT_NE(out.find("[ Garbage Collection of the Heap Finished ]\n\n"), std::string::npos) << out;
  }
}

TEST_F(HeapGc, AReportOverAnEmptyHeapPrintsNoNan) {
  pseudo_word(GC_QUIET) = 0;
  pseudo_word(PSEUDO_SYSTEM_TYPE) = 2;
  std::string out = collect_traced();
  EXPECT_NE(out.find("[     0.0% : Percent Garbage ]\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("nan"), std::string::npos) << out;
  EXPECT_EQ(out.find("Percent Garbage in Heap+"), std::string::npos) << "no cell in the segment";
}

TEST_F(HeapGc, ASegmentWithoutGarbageIsPunted) {
  VR_term l = VR_new_term_ref();
  c_list(l, 1, 10);
  V9002454();  // drops the C routines' scratch cells
  Addr h = H();
  pseudo_word(GC_QUIET) = 0;
  std::string out = collect_traced();
  EXPECT_NE(out.find("[          : Compacting and Relocating Punted ]\n"), std::string::npos) << out;
  EXPECT_EQ(H(), h);
}

TEST_F(HeapGc, WhenOnlyGarbageIsLeftHDropsToTheHeapBottom) {
  VR_term l = VR_new_term_ref();
  c_list(l, 1, 100);
  VR_put_integer(l, 0);
  Addr bottom = stack_area()->first_global + stack_block::GLOBAL_DATA;
  ASSERT_GE(H(), bottom + 800);
  V9002454();
  EXPECT_LE(H(), bottom + 4) << "at most the one cell the C interface keeps";
}

// A collection whose tables cannot get host memory leaves every term where
// it was and collects nothing, instead of ending the process: the child
// process of the test lowers its address-space limit to nothing for the
// collection, so that no new host memory can be mapped.
TEST_F(HeapGc, WithoutHostMemoryACollectionMovesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator ends the process on a failed allocation itself";
#else
  std::vector<VR_term> lists;
  for (int i = 0; i < 200; ++i) {
    lists.push_back(VR_new_term_ref());
    c_list(lists.back(), i * 1000, 400);
  }
  for (int i = 0; i < 200; i += 2) VR_put_integer(lists[i], i);
  const std::string before = dump();
  const Addr h_before = H();
  EXPECT_EXIT(
      {
        rlimit old{};
        getrlimit(RLIMIT_AS, &old);
        rlimit none = old;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_AS, &none);
        V9002454();
        setrlimit(RLIMIT_AS, &old);
        std::_Exit(H() == h_before && dump() == before ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
#endif
}

using HeapGcDeath = HeapGc;

TEST_F(HeapGcDeath, TheTermStackContextIsRefused) {
  EXPECT_DEATH(heap_gc(21), "Garbage collector invoked in the wrong context");
  EXPECT_DEATH(heap_gc(24), "Garbage collector invoked in the wrong context");
}

}  // namespace
}  // namespace vr::test
