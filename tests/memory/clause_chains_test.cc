// Static clause chains and the first-argument index, built one clause at a
// time with add_static_clause and then run: every call must give exactly the
// clauses whose first argument can match, in clause order.
#include <map>

#include "control/report.h"

#include "machine/instruction_set.h"
#include "memory/clause_chains.h"
#include "support/machine_fixture.h"

namespace vr::test {
namespace {

// Code space for the tests: a bump area that records live blocks, so that
// freeing can be checked.
struct TrackingSpace {
  // Static state outlives a test, so SetUp resets all three. The live map goes from a block's
  // start to the size that free must be given.
  static inline Addr next = 0, end = 0;
  static inline std::map<Addr, uint32_t> live;
  // Space is never reused: next moves up by the size rounded to 4, so a request for 10 bytes
  // advances it by 12. The map keeps the unrounded 10, because free compares exact sizes.
  static Addr alloc(uint32_t size, uint32_t) {
    Addr a = next;
    next += (size + 3) & ~3u;
    if (next > end) fatal_error("test code space full");
    live[a] = size;
    return a;
  }
  // Aborts on an unknown block, a second free or a size other than the recorded one, so a chain
  // that miscounts a block's size stops the test here.
  static void free(uint32_t size, Addr block) {
    auto it = live.find(block);
    if (it == live.end() || it->second != size) fatal_error("bad free of %#x (%u bytes)", block, size);
    live.erase(it);
  }
};

// Each test starts with f/2 undefined, adds clauses through the helpers, then checks both the laid
// opcodes and links and the answers of the query. Links are compared as raw addresses, so a change
// of block layout shows up even when the answers stay right.
class ChainsIndex : public MachineTest {
 protected:
  Addr pred = 0;
  Label query;
  void SetUp() override {
    MachineTest::SetUp();
    // The sentinels: an undefined-procedure code and the no-clauses code.
    a.align4();
    // Both sentinels fail when run, but they have different addresses, so a test can tell which of
    // the two a word holds.
    chain_sentinels.undefined_code = a.op("fail");
    chain_sentinels.no_clauses_code = a.op("fail");
    // Clauses and index blocks get 0x8000 bytes from code + 0x10000. The procedure records at code
    // + 0x1F000 lie above that end, so no allocation can overlap them.
    TrackingSpace::next = code + 0x10000;
    TrackingSpace::end = code + 0x18000;
    TrackingSpace::live.clear();
    set_code_space({TrackingSpace::alloc, TrackingSpace::free});
    // f/2 with an empty chain, and the query f(X10, Y) answering Y in X9.
    Addr rec = code + 0x1F000;
    // The procedure reference points 16 bytes into the record, so the functor lies at pred - 12
    // and the arity's argument offset at pred - 4.
    word(rec + 4) = functor("f", 2);
    word(rec + 12) = argument_offset(2);
    pred = rec + 16;
    // An empty chain has both words on the undefined-procedure code; the first added clause
    // replaces both.
    word(pred + proc::ENTRY) = chain_sentinels.undefined_code;
    word(pred + proc::CLAUSE_CODE) = chain_sentinels.undefined_code;
    half(pred + proc::FLAGS) = proc::KIND_STATIC;
    query = a.label();
    a.bind(query);
    a.op("allocate");
    // Y lives in the environment because the called clause may overwrite argument registers; it is
    // copied to X9 only after the call has returned.
    a.op("put_variable_y1_a2");
    a.op("put_value_x_a1", {X(10)});
    a.op("call", {Proc(pred), Imm(16)});
    a.op("put_value_y1_x", {X(9)});
    a.op("deallocate_proceed");
    finish();
  }
  void TearDown() override {
    set_code_space({nullptr, nullptr});  // back to the code-space allocator
    MachineTest::TearDown();
  }

  // Lays a clause f(<head>, id) in code space and adds it; `head` lays the
  // first argument's instructions (nothing for a variable), `boxes` the box
  // block behind the end mark.
  Addr add(int id, const std::function<void(Assembler&, Label box)>& head,
           std::vector<uint32_t> box_words = {}, uint16_t file = 0) {
    // The final size is unknown before the code is laid, so 128 bytes are taken and the tracked
    // size is corrected below. A clause that needs more does not fit.
    Addr c = code_space_alloc(128);
    Assembler k(c, 128);
    Label box = k.label();
    // The link starts as 0 and the opcode as skip_header; adding the clause to the chain sets the
    // link and, once there are several clauses, changes the opcode.
    k.chain_header("skip_header", Operand::u32(0), 0);
    // The first argument's code must come directly behind the header, since the index refers to
    // the key at a fixed offset in the clause. With nothing laid here the clause begins with the
    // test of A2 and counts as a variable clause.
    head(k, box);
    k.op("get_constant_a2", {C(integer(id))});
    k.op("proceed");
    Addr end_mark = k.here();
    // The operand is the signed distance from its own half word back to the first instruction at c
    // + 8. With the end mark at c + 28 it is 8 - 30 = -22.
    k.op_variant("clause_end", false, {Imm(int(c + 8) - int(end_mark + 2))});
    if (!box_words.empty()) {
      k.op("box_block");
      k.align4();
      while (k.here() & 3) k.word16(0);
      k.bind(box);
      for (uint32_t w : box_words) k.word32(w);
    }
    // The file number is the clause's last half word and is counted in the size, so it is found at
    // c + size - 2.
    if (file) k.word16(file);
    uint32_t size = k.here() - c;
    k.finish();
    half(c + clause::SIZE) = uint16_t(size);
    TrackingSpace::live[c] = size;  // the block's size as the chain frees it
    // Appends the clause behind those already in the chain and updates the procedure's entry. The
    // size must be stored by then.
    V9002221(pred, c);
    return c;
  }
  std::function<void(Assembler&, Label)> constant(TermCell c) {
    return [c](Assembler& k, Label) { k.op("get_constant_a1", {C(c)}); };
  }
  // The functor is the index key; the argument only tells clauses of the same functor apart after
  // the index has selected them.
  std::function<void(Assembler&, Label)> structure(FunctorWord f, TermCell arg) {
    return [f, arg](Assembler& k, Label) {
      k.op("get_structure_a1", {F(f)});
      k.op("unify_constant", {C(arg)});
    };
  }
  std::function<void(Assembler&, Label)> list_head(TermCell head) {
    return [head](Assembler& k, Label) {
      k.op("get_list_a1");
      k.op("unify_constant", {C(head)});
      k.op("unify_void_1");
    };
  }
  // The label is bound only when add gets box words, so a boxed head needs them.
  std::function<void(Assembler&, Label)> boxed() {
    return [](Assembler& k, Label box) { k.op("get_boxed_a1", {Operand::box(box)}); };
  }
  std::function<void(Assembler&, Label)> variable() {
    return [](Assembler&, Label) {};
  }

  // The clause ids f(arg, Id) gives, in order; arg null: unbound.
  std::vector<std::string> call(const char* arg) {
    A(10) = arg ? term(arg) : heap_var();
    // The query ends in a proceed, which returns through CP; it has to be set again before each
    // run.
    reg(frame::CP) = continuation;
    return solutions(query, [&] { return show(A(9)); });
  }
  using Ids = std::vector<std::string>;
};

TEST_F(ChainsIndex, AVariableFirstClauseIsALoneElement) {
  Addr c = add(1, variable());
  EXPECT_EQ(word(pred + proc::ENTRY), c);
  EXPECT_EQ(word(pred + proc::CLAUSE_CODE), c);
  EXPECT_EQ(half(c), opcode("skip_header"));
  // The last link of a chain is the procedure reference with bit 0 set, which tells it from the
  // address of a further clause.
  EXPECT_EQ(word(c + clause::NEXT), pred + 1);
  EXPECT_EQ(call("anything"), Ids{"1"});
}

TEST_F(ChainsIndex, OneIndexedClause) {
  Addr c = add(1, constant(atom("a")));
  Addr b = word(pred + proc::ENTRY);
  ASSERT_TRUE(is_switch_block(b));
  EXPECT_EQ(half(b), opcode("switch_on_first_arg"));
  // The mask is in bytes, 4 * (slots - 1), so 0 means a single slot.
  EXPECT_EQ(word(b + switch_block::MASK), 0u);
  EXPECT_EQ(word(b + switch_block::KEY_COUNT), 1u);
  // A key with a single clause needs no cell of its own: the slot points at the key word inside
  // the clause.
  EXPECT_EQ(word(word(b + switch_block::TABLE)), c + clause::KEY_WORD);
  EXPECT_EQ(word(b + switch_block::LIST_ENTRY), chain_sentinels.no_clauses_code);
  EXPECT_EQ(call("a"), Ids{"1"});
  EXPECT_EQ(call("b"), Ids{});
  EXPECT_EQ(call("[a]"), Ids{});  // the no-clauses code fails
  // An unbound argument does not use the table but tries the clauses in chain order.
  EXPECT_EQ(call(nullptr), Ids{"1"});
}

TEST_F(ChainsIndex, IndexedRunThenAVariableClause) {
  // f(a), f(b), f(X): outer chain [block, clause 3].
  Addr c1 = add(1, constant(atom("a")));
  Addr c2 = add(2, constant(atom("b")));
  Addr c3 = add(3, variable());
  Addr b = word(pred + proc::ENTRY);
  // The block stands in the outer chain like a clause, so it carries the try and its link names
  // the next outer element.
  EXPECT_EQ(half(b), opcode("try_arity2"));
  EXPECT_EQ(word(b + clause::NEXT), c3);
  // Inside the run the first clause has set_alternative instead of a second try. The run's last
  // clause has a retry, not a trust, because clause 3 still follows; its link leads straight out
  // of the run to c3.
  EXPECT_EQ(half(c1), opcode("set_alternative"));
  EXPECT_EQ(half(c2), opcode("retry_arity2"));
  EXPECT_EQ(word(c2 + clause::NEXT), c3);
  EXPECT_EQ(half(c3), opcode("trust_arity2"));
  EXPECT_EQ(word(c3 + clause::NEXT), pred + 1);
  EXPECT_EQ(call("b"), (Ids{"2", "3"}));
  // A key missing from the table must still go on to the variable clause behind the block.
  EXPECT_EQ(call("c"), (Ids{"3"}));
  EXPECT_EQ(call(nullptr), (Ids{"1", "2", "3"}));
}

TEST_F(ChainsIndex, VariableThenIndexedRunThenVariable) {
  add(1, variable());
  add(2, constant(atom("a")));
  add(3, constant(atom("b")));
  add(4, variable());
  // The index covers only the run in the middle, so a bound argument meets clause 1, the matching
  // clauses of the run and clause 4.
  EXPECT_EQ(call("a"), (Ids{"1", "2", "4"}));
  EXPECT_EQ(call("b"), (Ids{"1", "3", "4"}));
  EXPECT_EQ(call("z"), (Ids{"1", "4"}));
  EXPECT_EQ(call(nullptr), (Ids{"1", "2", "3", "4"}));
}

TEST_F(ChainsIndex, RepeatedKeysGetALabelList) {
  Addr c1 = add(1, constant(atom("a")));
  Addr c2 = add(2, constant(atom("a")));
  Addr b = word(pred + proc::ENTRY);
  // With two clauses for one key the slot points at a separate cell: the key word, then a
  // try_label with the argument offset, the next element at +8 and the first clause's code at +12.
  Addr key_cell = word(word(b + switch_block::TABLE));
  EXPECT_EQ(word(key_cell), atom("a"));
  EXPECT_EQ(half(key_cell + 4), opcode("try_label_arity2"));
  EXPECT_EQ(half(key_cell + 6), argument_offset(2));
  EXPECT_EQ(word(key_cell + 12), c1 + clause::KEY_CODE);
  Addr trust = word(key_cell + 8);
  EXPECT_EQ(half(trust), opcode("trust_label_arity2"));
  EXPECT_EQ(word(trust + 8), c2 + clause::KEY_CODE);
  add(3, constant(atom("a")));
  // The old last element is changed in place from trust to retry, so its address stays valid in
  // the element before it.
  EXPECT_EQ(half(trust), opcode("retry_label_arity2"));
  add(4, constant(atom("b")));
  EXPECT_EQ(call("a"), (Ids{"1", "2", "3"}));
  EXPECT_EQ(call("b"), (Ids{"4"}));
}

TEST_F(ChainsIndex, SmallIntegerKeysDoubleTheTable) {
  Addr c1 = add(1, constant(integer(1)));
  Addr c3 = add(3, constant(integer(3)));
  Addr b = word(pred + proc::ENTRY);
  EXPECT_EQ(word(b + switch_block::MASK), 4u);  // two slots
  Addr table = word(b + switch_block::TABLE);
  EXPECT_EQ(word(table), 0u);
  // Keys 1 and 3 are both odd and share slot 1 of two. Bit 0 marks a slot that holds a bucket
  // list; each cell has a key address, then the next cell or 0, with the newest key in front.
  ASSERT_EQ(word(table + 4) & 1, 1u);  // slot 1: the bucket list (3, 1)
  Addr cell = word(table + 4) - 1;
  EXPECT_EQ(word(cell), c3 + clause::KEY_WORD);
  EXPECT_EQ(word(word(cell + 4)), c1 + clause::KEY_WORD);
  Addr c5 = add(5, constant(integer(5)));
  // Three keys exceed two slots, so the table is replaced and its address must be read again,
  // while the block stays put. Of four slots, key 3 takes slot 3, and 5 and 1 share slot 1.
  table = word(b + switch_block::TABLE);
  EXPECT_EQ(word(b + switch_block::MASK), 12u);  // four slots
  EXPECT_EQ(word(table + 12), c3 + clause::KEY_WORD);
  ASSERT_EQ(word(table + 4) & 1, 1u);  // slot 1: (5, 1)
  cell = word(table + 4) - 1;
  EXPECT_EQ(word(cell), c5 + clause::KEY_WORD);
  EXPECT_EQ(word(word(cell + 4)), c1 + clause::KEY_WORD);
  EXPECT_EQ(word(word(cell + 4) + 4), 0u);
  for (int k : {1, 3, 5}) EXPECT_EQ(call(std::to_string(k).c_str()), Ids{std::to_string(k)});
  EXPECT_EQ(call("7"), Ids{});
  EXPECT_EQ(call("x"), Ids{});
}

TEST_F(ChainsIndex, StructuresListsAndBoxes) {
  add(1, structure(functor("g", 1), atom("x")));
  add(2, structure(functor("g", 1), atom("y")));
  add(3, structure(functor("h", 1), atom("x")));
  add(4, list_head(atom("p")));
  add(5, list_head(atom("q")));
  // A float box is its header, the low word and then the high word: 1.5 has low word 0 and high
  // word 0x3FF80000.
  add(6, boxed(), {BOX_FLOAT, 0, 0x3FF80000});  // 1.5
  add(7, boxed(), {BOX_INTEGER, 500000000});
  add(8, boxed(), {BOX_FLOAT, 0, 0x40040000});  // 2.5
  add(9, constant(integer(1)));
  EXPECT_EQ(call("g(y)"), (Ids{"2"}));
  EXPECT_EQ(call("g(x)"), (Ids{"1"}));
  EXPECT_EQ(call("h(x)"), (Ids{"3"}));
  // The key includes the arity, so g/2 finds no entry although g/1 has two clauses.
  EXPECT_EQ(call("g(x, y)"), Ids{});
  EXPECT_EQ(call("[q, r]"), (Ids{"5"}));
  EXPECT_EQ(call("[p]"), (Ids{"4"}));
  EXPECT_EQ(call("1.5"), (Ids{"6"}));
  EXPECT_EQ(call("2.5"), (Ids{"8"}));
  EXPECT_EQ(call("500000000"), (Ids{"7"}));
  EXPECT_EQ(call("500000001"), Ids{});
  EXPECT_EQ(call("1"), (Ids{"9"}));
  // The float 1.0 and the integer 1 are different keys.
  EXPECT_EQ(call("1.0"), Ids{});
  EXPECT_EQ(call(nullptr), (Ids{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
}

TEST_F(ChainsIndex, AReferenceChainIsDereferencedAndReplacedInA1) {
  add(1, constant(atom("a")));
  add(2, constant(atom("b")));
  Label probe = a.label();
  a.bind(probe);
  a.op("put_value_x_a1", {X(10)});
  a.op("put_variable_a2");
  // The probe jumps to the procedure without an environment and leaves A1 as the clause saw it, so
  // the test can read the register afterwards.
  a.op("execute", {Proc(pred)});
  a.finish();
  Addr inner = heap_var();
  word(inner) = atom("b");
  Addr outer = heap_var();
  word(outer) = inner;
  A(10) = outer;
  ASSERT_EQ(run(probe), 0);
  EXPECT_EQ(A(1), atom("b"));
}

TEST_F(ChainsIndex, RemovalByFileAndFreeing) {
  add(1, variable(), {}, 1);
  add(2, constant(atom("a")), {}, 2);
  add(3, constant(atom("b")), {}, 1);
  add(4, variable(), {}, 2);
  // With 0 as second argument the remaining chain is installed again and its start returned; with
  // 1, as below, the procedure is left undefined and the caller holds the chain.
  EXPECT_EQ(V9002643(pred, 0, 1), word(pred + proc::ENTRY));
  EXPECT_EQ(call(nullptr), (Ids{"2", "4"}));
  EXPECT_EQ(call("b"), (Ids{"4"}));  // no index any more: plain chain
  Addr first = V9002643(pred, 1, 9);  // nothing of file 9: hand the chain back
  EXPECT_EQ(word(pred + proc::ENTRY), chain_sentinels.undefined_code);
  V9002218(first, pred, 1);  // re-adding rebuilds the index
  EXPECT_TRUE(is_switch_block(word(pred + proc::ENTRY)));
  EXPECT_EQ(call("a"), (Ids{"2", "4"}));
  // Frees the whole chain from its entry, including the index. Blocks dropped by the earlier
  // removals must already be gone for the map to end up empty.
  V9002718(word(pred + proc::ENTRY));
  // Every clause, block, table and cell went back to the code space.
  EXPECT_TRUE(TrackingSpace::live.empty());
}

TEST_F(ChainsIndex, RemovalOfOneFilesClauses) {
  // [c1 (file 1), c2 (file 2), c3 (file 1)]: the full removal leaves c2 alone;
  // the fast one removes only the first run, c1.
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "full");
    // Each pass needs a fresh machine and an empty chain; the last pass is torn down by the
    // framework.
    TearDown();
    SetUp();
    add(1, variable(), {}, 1);
    Addr c2 = add(2, variable(), {}, 2);
    Addr c3 = add(3, variable(), {}, 1);
    Addr first = fast ? V9002674(pred, 0, 1) : V9002643(pred, 0, 1);
    EXPECT_EQ(first, c2);
    EXPECT_EQ(word(pred + proc::ENTRY), c2);
    if (fast) {
      // After c1 is gone, c2 starts the chain and must become the try, while c3 stays the trust.
      EXPECT_EQ(half(c2), opcode("try_arity2"));
      EXPECT_EQ(half(c3), opcode("trust_arity2"));
      EXPECT_EQ(call(nullptr), (Ids{"2", "3"}));
    } else {
      EXPECT_EQ(half(c2), opcode("skip_header"));
      EXPECT_EQ(call(nullptr), (Ids{"2"}));
    }
    // Removing every clause leaves the procedure undefined.
    EXPECT_EQ(V9002643(pred, 0, 2) == 0, !fast);
    // In the full pass c2 was the last clause, so removing file 2 returns 0. In the fast pass c3
    // of file 1 is still there and the result is not 0.
    if (!fast) {
      EXPECT_EQ(word(pred + proc::ENTRY), chain_sentinels.undefined_code);
    }
  }
}

TEST_F(ChainsIndex, FileNumbersAreRemappedAndTheChainFlattened) {
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "keep");
    TearDown();
    SetUp();
    Addr c1 = add(1, constant(atom("a")), {}, 3);
    Addr c2 = add(2, constant(atom("b")), {}, 1);
    Addr c3 = add(3, variable(), {}, 3);
    // The map is indexed by the old file number and the low half of an entry is the new one: file
    // 1 becomes 7 and file 3 becomes 9.
    uint32_t map[5] = {0, 0x10007, 0, 0x20009, 0};
    uint32_t used[5];
    remap_static_clause_files(pred, map, used, 4, replace);
    // The entries in use are listed in the order of the map, not of the clauses, and end with
    // 0xFFFFFFFF.
    EXPECT_EQ(used[0], map[1]);
    EXPECT_EQ(used[1], map[3]);
    EXPECT_EQ(used[2], 0xFFFFFFFFu);
    EXPECT_EQ(half(c1 + half(c1 + clause::SIZE) - 2), 9u);
    EXPECT_EQ(half(c2 + half(c2 + clause::SIZE) - 2), 7u);
    EXPECT_EQ(half(c3 + half(c3 + clause::SIZE) - 2), 9u);
    // With replace the switch block is gone and the three clauses form one plain try, retry, trust
    // chain; without it the index stays.
    EXPECT_EQ(is_switch_block(word(pred + proc::ENTRY)), !replace);
    if (replace) {
      EXPECT_EQ(word(pred + proc::ENTRY), c1);
      EXPECT_EQ(half(c1), opcode("try_arity2"));
      EXPECT_EQ(half(c2), opcode("retry_arity2"));
      EXPECT_EQ(half(c3), opcode("trust_arity2"));
      EXPECT_EQ(word(pred + proc::CLAUSE_CODE), c3);
    }
    EXPECT_EQ(call("b"), (Ids{"2", "3"}));
    EXPECT_EQ(call(nullptr), (Ids{"1", "2", "3"}));
  }
}

TEST_F(ChainsIndex, LabelListsOfArityNSaveTheXArguments) {
  // g/6 with three clauses for the key a: the first two clobber A2 and A6
  // and fail; the third hands A6 back in A2.
  Addr rec = code + 0x1F100;
  word(rec + 4) = functor("g", 6);
  word(rec + 12) = argument_offset(6);
  Addr g = rec + 16;
  word(g + proc::ENTRY) = chain_sentinels.undefined_code;
  word(g + proc::CLAUSE_CODE) = chain_sentinels.undefined_code;
  for (int k = 1; k <= 3; ++k) {
    Addr c = code_space_alloc(64);
    Assembler kk(c, 64);
    kk.chain_header("skip_header", Operand::u32(0), 0);
    kk.op("get_constant_a1", {C(atom("a"))});
    if (k < 3) {
      // The junk values would reach the third clause if the label list did not restore the
      // argument registers when a clause fails.
      kk.op("put_constant_a2", {C(atom("junk"))});
      kk.op("put_constant_x", {X(6), C(atom("junk"))});
      kk.op("fail");
    } else {
      kk.op("put_value_x_a2", {X(6)});
      kk.op("proceed");
    }
    Addr end_mark = kk.here();
    kk.op_variant("clause_end", false, {Imm(int(c + 8) - int(end_mark + 2))});
    // No file number is laid here, so the size ends with the end mark's operand.
    half(c + clause::SIZE) = uint16_t(kk.here() - c);
    TrackingSpace::live[c] = kk.here() - c;
    kk.finish();
    V9002221(g, c);
  }
  // From the entry's switch block to its table, and from the only slot to the key cell.
  Addr key_cell = word(word(word(g + proc::ENTRY) + switch_block::TABLE));
  EXPECT_EQ(half(key_cell + 4), opcode("try_label_arityn"));
  EXPECT_EQ(half(key_cell + 6), argument_offset(6));
  Label q = a.label();
  a.bind(q);
  a.op("put_constant_a1", {C(atom("a"))});
  a.op("put_constant_a2", {C(atom("two"))});
  a.op("put_nil_a3");
  a.op("put_nil_a4");
  a.op("put_nil_x", {X(5)});
  a.op("put_constant_x", {X(6), C(atom("six"))});
  a.op("execute", {Proc(g)});
  a.finish();
  ASSERT_EQ(run(q), 0);
  // A2 held two at the call, so six here shows that the third clause ran and found A6 restored. B
  // back at the bottom shows that the last label removed the choice point.
  EXPECT_EQ(show(A(2)), "six");
  EXPECT_EQ(show(A(6)), "six");
  EXPECT_EQ(reg(frame::B), bottom_b);
}

TEST_F(ChainsIndex, ClausesAreCopiedOutOfTheImage) {
  add(1, constant(atom("a")));
  add(2, constant(atom("b")));
  add(3, variable());
  Addr image_entry = word(pred + proc::ENTRY);
  // The flag is set by hand, so clauses built in the test space pass for image clauses and the
  // copying can be checked without an image.
  half(pred + proc::FLAGS) = uint16_t(proc::KIND_STATIC | proc::IN_IMAGE);
  V9002607(pred);
  EXPECT_EQ(half(pred + proc::FLAGS) & proc::IN_IMAGE, 0u);
  Addr entry = word(pred + proc::ENTRY);
  EXPECT_NE(entry, image_entry);
  EXPECT_TRUE(is_switch_block(entry));  // the index is built again over the copies
  EXPECT_EQ(call("b"), (Ids{"2", "3"}));
  EXPECT_EQ(call(nullptr), (Ids{"1", "2", "3"}));
}

}  // namespace
}  // namespace vr::test
