// The procedure table: the record's byte layout and flags, lookup across
// modules and arities, bucket splits, enumeration, the extra list, the
// definition swap, record copies and the trace line.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "control/report.h"
#include "support/tables_fixture.h"
#include "vr/instructions.h"

namespace vr::test {
namespace {

// Each test builds records in a fresh table through find_proc, whose last argument decides whether
// a missing procedure is created (1) or reported as 0. The tests then read the same record by
// three routes: raw bytes, the ProcRecord fields, and the pred_ref, which is the address of the
// record's entry word. Lookup follows a chain that all procedures of one name share, while
// enumeration walks every chain. Records made by alloc_proc or by copying hang in no chain, so
// neither route meets them. Pointers to the swap entries and the in-use marker are global state
// that the tests use in strict order.
constexpr uint32_t UNDEFINED_CODE = 0x12340;

class MemoryProcs : public TablesFixture {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    // New records take their entry and clause code from this pseudo word, so it has to hold the
    // recognisable value before a test creates its first procedure.
    pseudo_word(PSEUDO_UNDEFINED_CODE) = UNDEFINED_CODE;
  }
};

TEST_F(MemoryProcs, NewRecordLayoutAndArgumentOffsets) {
  AtomWord name = atom("foo"), user = atom("user");
  struct Case {
    // The offset is 2048 - 4 * max(arity, 5): arities 0 to 5 share 2028, arity 6 gives 2024, and
    // arity 255 gives 2048 - 1020 = 1028.
    uint32_t arity, arg_offset;
  } cases[] = {{0, 2028}, {3, 2028}, {5, 2028}, {6, 2024}, {8, 2016}, {255, 1028}};
  for (const Case& c : cases) {
    Addr r = find_proc(name, c.arity, user, 1);
    ASSERT_NE(r, 0u);
    const unsigned char* bytes = ptr<unsigned char>(r);
    // Reading through memcpy at fixed offsets checks the byte layout itself, independently of how
    // ProcRecord names its fields.
    auto word_at = [&](int off) {
      uint32_t w;
      std::memcpy(&w, bytes + off, 4);
      return w;
    };
    EXPECT_EQ(word_at(4), name | c.arity << 24) << c.arity;  // key
    EXPECT_EQ(word_at(8), user);
    EXPECT_EQ(word_at(12), c.arg_offset) << c.arity;
    EXPECT_EQ(word_at(16), UNDEFINED_CODE);  // entry: the pred_ref points here
    EXPECT_EQ(word_at(20), UNDEFINED_CODE);  // clause code
    EXPECT_EQ(word_at(24), 0u);              // flags and file number
    EXPECT_EQ(word_at(28), 0u);              // spare
    EXPECT_EQ(word_at(36), 0u);              // profile block
    EXPECT_EQ(word(pred_ref_of(r)), UNDEFINED_CODE);
    EXPECT_EQ(V9002771(pred_ref_of(r)), c.arity);
  }
  EXPECT_EQ(proc_record(find_proc(name, 0, user, 0)).key, name);  // arity 0: the key is the atom word
}

TEST_F(MemoryProcs, FlagBitsAsTheImageUsesThem) {
  struct Case {
    uint16_t flags;
    uint16_t kind;
    // The 0x200 bit is what separates 0x1281, which is callable, from 0x1081, which is not.
    bool system, callable;
  } cases[] = {{0x1081, PROC_KIND_STATIC, true, false},  {0x1091, PROC_KIND_STATIC, true, false},
               {0x10A1, PROC_KIND_STATIC, true, false},  {0x1281, PROC_KIND_STATIC, true, true},
               {0x1003, PROC_KIND_DYNAMIC, true, false}, {0x0000, 0, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.flags & PROC_KIND_MASK, c.kind);
    EXPECT_EQ((c.flags & PROC_SYSTEM) != 0, c.system);
    EXPECT_EQ((c.flags & PROC_CALLABLE_FROM_C) != 0, c.callable);
  }
  // PROC_IN_USE is not among these bits: it is a passing mark, set and cleared while the program
  // runs.
  EXPECT_EQ(PROC_FLAGS_WRITTEN, PROC_KIND_MASK | PROC_MULTIFILE | PROC_FOREIGN | PROC_IMPORT_LINK | PROC_IN_IMAGE |
                                    PROC_CALLABLE_FROM_C | PROC_SYSTEM | PROC_DECLARED);
}

TEST_F(MemoryProcs, LookupAcrossModulesAndArities) {
  AtomWord foo = atom("foo"), user = atom("user"), lists = atom("lists");
  Addr a = find_proc(foo, 2, user, 1);
  EXPECT_EQ(find_proc(foo, 2, user, 1), a);
  EXPECT_EQ(find_proc(foo, 2, user, 0), a);
  // b differs from a in the module alone and c in the arity alone, so each part of the key has to
  // count in the comparison.
  Addr b = find_proc(foo, 2, lists, 1), c = find_proc(foo, 3, user, 1);
  EXPECT_NE(b, a);
  EXPECT_NE(c, a);
  EXPECT_EQ(find_proc(foo, 4, user, 0), 0u);
  EXPECT_EQ(find_proc(atom("bar"), 2, user, 0), 0u);
  // One name, one chain: the newest record heads it.
  EXPECT_EQ(proc_record(c).chain_link, b);
  // A new record is linked in at the front, so after three creations the chain reads c, b, a,
  // across modules and arities.
  EXPECT_EQ(proc_record(b).chain_link, a);
  // Starting from 1 shows that the failed lookup really writes 0. V9002648 only looks; V9002575
  // creates foo/9, which the plain lookup after it then finds.
  uint32_t result = 1;
  V9002648(foo, 9, user, &result);
  EXPECT_EQ(result, 0u);
  V9002575(foo, 9, user, &result);
  EXPECT_EQ(result, pred_ref_of(find_proc(foo, 9, user, 0)));
  uint32_t name, arity, module;
  // The module comes back as the return value, the name and arity through the pointers.
  EXPECT_EQ(V9002710(result, &name, &arity, &module), user);
  EXPECT_EQ(name, foo);
  EXPECT_EQ(arity, 9u);
}

TEST_F(MemoryProcs, EnumerationAndNamedLookupSurviveManySplits) {
  AtomWord user = atom("user"), mod = atom("mod");
  std::map<Addr, int> made;
  char text[32];
  for (int i = 0; i < 3000; ++i) {
    std::snprintf(text, sizeof text, "p%d", i % 700);
    AtomWord name = atom_from_cstring(text);
    // Every i gives a new name and arity pair, so each call creates a record: i = 1 is p1/0 and i
    // = 701 is p1/1, both in user because 700 is even. The counts start at 0 for the walk below to
    // raise.
    made[find_proc(name, i / 700, i % 2 ? user : mod, 1)] = 0;
  }
  ASSERT_EQ(made.size(), 3000u);
  ASSERT_EQ(symbol_table().proc_count, 3000u);
  EXPECT_GT(symbol_table().proc_hash.bucket_count, 500u);
  // Every record exactly once, by records and by pred_refs.
  for (Addr r = first_proc_record(); r != PROC_CHAIN_END; r = next_proc_record(r)) ++made.at(r);
  for (auto& [r, n] : made) EXPECT_EQ(n, 1) << r;
  int by_pred_ref = 0;
  for (uint32_t p = V9002421(); p != 0; p = V9002631(p)) ++by_pred_ref;
  EXPECT_EQ(by_pred_ref, 3000);
  // Every procedure of one name, whatever its arity and module.
  for (int k : {0, 1, 350, 699}) {
    std::snprintf(text, sizeof text, "p%d", k);
    AtomWord name = atom_from_cstring(text);
    std::set<uint32_t> arities;
    for (uint32_t p = V9002419(name); p != 0; p = V9002628(p, name)) {
      // The low 24 bits of the key are the name; the arity above them is masked off.
      EXPECT_EQ(proc_record(record_of(p)).key & 0xFFFFFF, name);
      arities.insert(V9002771(p));
    }
    // The last round, i = 2800 to 2999, reaches only p0 to p199, which therefore have arities 0 to
    // 4; the other names stop at arity 3.
    EXPECT_EQ(arities.size(), k < 200 ? 5u : 4u) << text;  // 3000 = 4 x 700 + 200
  }
  EXPECT_EQ(V9002419(atom("no such name")), 0u);
  EXPECT_EQ(V9002628(0, user), 0u);
}

TEST_F(MemoryProcs, ExtraListIsWalkedButNeverFound) {
  AtomWord anon = new_anonymous_atom(), user = atom("user");
  // alloc_proc only fills in a record with the link it is given and enters it in no bucket. Here
  // second links to first, and first ends the list.
  Addr first = alloc_proc(PROC_CHAIN_END, functor_word(anon, 1), user);
  Addr second = alloc_proc(first, functor_word(anon, 2), user);
  // The pseudo word holds the address of a cell, and that cell holds the list head, hence the two
  // steps.
  word(pseudo_word(PSEUDO_EXTRA_PROCS_CELL)) = second;
  EXPECT_EQ(V9002417(), pred_ref_of(second));
  EXPECT_EQ(V9002627(pred_ref_of(second)), pred_ref_of(first));
  EXPECT_EQ(V9002627(pred_ref_of(first)), 0u);
  EXPECT_EQ(find_proc(anon, 1, user, 0), 0u);
  word(pseudo_word(PSEUDO_EXTRA_PROCS_CELL)) = PROC_CHAIN_END;
  EXPECT_EQ(V9002417(), 0u);
}

TEST_F(MemoryProcs, DefinitionSwapRotatesAndPopsNewestFirst) {
  AtomWord user = atom("user");
  Addr r[3];
  for (int i = 0; i < 3; ++i) {
    // All values differ per record and per field, so a field that moved wrongly, or failed to
    // move, shows up in the checks below.
    r[i] = find_proc(atom_from_cstring(("swap" + std::to_string(i)).c_str()), 1, user, 1);
    ProcRecord& p = proc_record(r[i]);
    p.entry = 0x1000 * (i + 1);
    p.clause_code = 0x1000 * (i + 1) + 4;
    p.flags = uint16_t(i + 1);
    p.saved_entry = 0x1000 * (i + 1) + 8;
    p.file_number = uint16_t(10 + i);
    p.profile_block = uint32_t(20 + i);
  }
  Addr a = pred_ref_of(r[0]), b = pred_ref_of(r[1]), c = pred_ref_of(r[2]);
  // Taken after the records exist, so that only the memory of the swap entries can change the
  // figure.
  int32_t free_before = free_bytes();
  V9002730(a, b, c);
  EXPECT_EQ(proc_record(r[2]).entry, 0x1000u);  // c took a's
  EXPECT_EQ(proc_record(r[0]).entry, 0x2000u);  // a took b's
  EXPECT_EQ(proc_record(r[1]).entry, 0x3000u);  // b took c's
  EXPECT_EQ(proc_record(r[1]).flags, 3);
  EXPECT_EQ(proc_record(r[1]).saved_entry, 0x3008u);
  EXPECT_EQ(proc_record(r[1]).file_number, 11);  // stays with its record
  EXPECT_EQ(proc_record(r[1]).profile_block, 21u);
  // This is the same rotation with its arguments turned, so definitions move one step further: c
  // now has 0x2000, a has 0x3000 and b has 0x1000.
  V9002730(c, a, b);  // a second swap on top
  uint32_t pa, pb, pc;
  // Popping both returns the three pred_refs and undoes that swap. As both swaps rotate the same
  // way, the order of the pops shows only in the returned pred_refs.
  ASSERT_EQ(V9002709(&pa, &pb, &pc), 1);
  EXPECT_EQ(pa, c);  // the newest swap first, as pushed
  EXPECT_EQ(pb, a);
  EXPECT_EQ(pc, b);
  ASSERT_EQ(V9002709(&pa, &pb, &pc), 1);
  EXPECT_EQ(pa, a);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(proc_record(r[i]).entry, 0x1000u * (i + 1));
    EXPECT_EQ(proc_record(r[i]).clause_code, 0x1000u * (i + 1) + 4);
    EXPECT_EQ(proc_record(r[i]).flags, i + 1);
  }
  // With no swap left the call returns 0.
  EXPECT_EQ(V9002709(&pa, &pb, &pc), 0);
  EXPECT_EQ(free_bytes(), free_before);  // both swap entries went back
}

TEST_F(MemoryProcs, CopyOfARecordIsInNoChain) {
  Addr r = find_proc(atom("orig"), 2, atom("user"), 1);
  proc_record(r).flags = PROC_KIND_STATIC | PROC_SYSTEM;
  uint32_t copy = V9002659(pred_ref_of(r));
  EXPECT_NE(copy, pred_ref_of(r));
  // The comparison takes in the chain link too: the copy points into the chain, but nothing in the
  // chain points to the copy.
  EXPECT_EQ(std::memcmp(ptr<unsigned char>(record_of(copy)), ptr<unsigned char>(r), sizeof(ProcRecord)), 0);
  EXPECT_EQ(find_proc(atom("orig"), 2, atom("user"), 0), r);
  int records = 0;
  for (Addr p = first_proc_record(); p != PROC_CHAIN_END; p = next_proc_record(p)) records += p == record_of(copy);
  EXPECT_EQ(records, 0);
}

TEST_F(MemoryProcs, TraceLinesOfLookupAndCreation) {
  AtomWord foo = atom("foo"), user = atom("user");
  // Switched on only after the atoms exist, and off again before the first ASSERT, which would
  // leave the test on failure.
  trace_flags = TRACE_PROCS;
  testing::internal::CaptureStderr();
  Addr r = find_proc(foo, 1, user, 1);
  find_proc(foo, 2, user, 0);
  std::string out = testing::internal::GetCapturedStderr();
  trace_flags = 0;
  char expected[300];
  std::snprintf(expected, sizeof expected,
                "<alloc_proc(ffffffff,%x,%x)>\n<find_proc(%#x [%u],1,%#x,1) = %#x [%u]>\n"
                "<find_proc(%#x [%u],2,%#x,0) = ",
                functor_word(foo, 1), user, foo, foo >> 3, user, r, functor_word(foo, 1), foo, foo >> 3, user);
  // A null result prints as "0" through the C library's printf and as "0x0"
  // through the engine's own, which takes over once the stream table exists.
  std::string head(expected);
  ASSERT_EQ(out.substr(0, head.size()), head);
  std::string tail = out.substr(head.size());
  EXPECT_TRUE(tail == "0 [0]>\n" || tail == "0x0 [0]>\n") << tail;
}

TEST_F(MemoryProcs, ActiveProcAndCPredicate) {
  Addr r = find_proc(atom("busy"), 0, atom("user"), 1);
  // The markers are lambdas without captures, so they can reach the record only through a static.
  static Addr marked;
  marked = r;
  set_in_use_marker([] { proc_record(marked).flags |= PROC_IN_USE; });
  // V9002644 runs the marker first and then answers from the PROC_IN_USE bit as the marker left
  // it.
  EXPECT_EQ(V9002644(pred_ref_of(r)), 1);
  set_in_use_marker([] { proc_record(marked).flags &= uint16_t(~PROC_IN_USE); });
  EXPECT_EQ(V9002644(pred_ref_of(r)), 0);
  // No marker: nothing can tell the procedure is idle.
  set_in_use_marker(nullptr);
  EXPECT_EQ(V9002644(pred_ref_of(r)), 1);
  uint32_t result = 7;
  EXPECT_EQ(V9002239(atom("busy"), 0, &result), 0);
  EXPECT_EQ(result, 0u);
}

TEST_F(MemoryProcs, GetOperationReadsTheOpcodeTableByVirtualOpcode) {
  struct Case {
    // Each table row has two virtual opcodes: row n is 2n unpadded and 2n + 1 padded, so row 10
    // would be 20 and 21.
    uint32_t virtual_opcode;
    uint32_t opcode;
  } cases[] = {
      {2 * I_dynamic_retry, V9000061.rows[I_dynamic_retry].unpadded},
      {2 * I_dynamic_retry + 1, V9000061.rows[I_dynamic_retry].padded},
      {2 * (kInstructionCount - 1) + 1, V9000061.rows[kInstructionCount - 1].padded},
      {uint32_t(kVirtualOpcodeCount), 0},  // the table's terminating word
      {0xFFFFFFFFu, 0},                     // no such virtual opcode
  };
  for (const Case& c : cases) {
    // A filler value shows that 0 is written, not merely left, for numbers outside the table.
    uint32_t result = 0xDEADBEEF;
    V9002483(c.virtual_opcode, &result);
    EXPECT_EQ(result, c.opcode) << "virtual opcode " << c.virtual_opcode;
  }
}

}  // namespace
}  // namespace vr::test

namespace vr::test {
namespace {

// The key keeps the arity in 8 bits: an arity past 255 names no procedure
// (it must not wrap onto name/0 or name/1) and cannot be created.
TEST_F(MemoryProcs, AritiesAbove255AreRefused) {
  AtomWord name = atom("foo"), user = atom("user");
  // These two are the records a wrapped arity would hit: 256 << 24 is 0 in 32 bits, giving the key
  // of foo/0, and 257 << 24 gives that of foo/1.
  ASSERT_NE(find_proc(name, 0, user, 1), 0u);
  ASSERT_NE(find_proc(name, 1, user, 1), 0u);
  const uint32_t arities[] = {256, 257, 1000, 0x1000000, 0xFFFFFFFFu};
  for (uint32_t arity : arities) {
    SCOPED_TRACE(arity);
    EXPECT_EQ(find_proc(name, arity, user, 0), 0u);
    uint32_t result = 1;
    V9002648(name, arity, user, &result);
    EXPECT_EQ(result, 0u);
    // A lookup reports such an arity as absent, while creation raises an error, since there is no
    // result it could return.
    EXPECT_THROW(find_proc(name, arity, user, 1), RaisedError);
  }
  // 255 is the largest arity that fits the 8 bits and must still be accepted.
  EXPECT_NE(find_proc(name, 255, user, 1), 0u);
}

}  // namespace
}  // namespace vr::test
