// Clause chaining and first-argument index blocks of the back end: the
// layouts of static chains and switch blocks, dynamic chains and index
// blocks, the rings, the walkers and the key readers.
#include "compiler/back_end_fixture.h"
#include "vr/vof.h"

namespace vr::test {
namespace {

using namespace vr::vrc;

// Links small clauses into a fresh unit and checks the exact bytes: opcodes, link fields and the
// procedure's first and last offsets. The helpers emit the shortest clause that will do, so each
// expected offset follows from header size plus body size. Links are signed distances, mostly from
// the start of the header or block that holds them, and the walkers turn them back into offsets,
// with 0 for the end. The key tests then read the first-argument key back from hand-made clause
// code.
class VrcChains : public BackEndTest {
 protected:
  // Makes the procedure name/arity in module user, with no clauses yet.
  Handle proc(const char* name, uint32_t arity) {
    Handle f = new_functor(new_atom(name), arity);
    return new_procedure(f, new_atom("user"));
  }
  // Links a static clause whose code is one proceed; returns its header.
  uint32_t static_clause(Handle p, uint32_t arity, bool indexed, int32_t* result = nullptr) {
    // Aligned first, so that the offset taken here is the one where linking starts to write; after
    // a 10-byte clause at 4 the cursor goes from 14 to 16.
    align_current();
    uint32_t at = current_offset();
    // The result is the distance from the old cursor to the clause header: 36 when a switch block
    // was written in front, otherwise 0.
    int32_t r = link_static_clause(p, arity, indexed);
    if (result) *result = r;
    emit_opcode(vop(I_proceed));
    return at + static_cast<uint32_t>(r);
  }
  // Links a dynamic clause with a one-word stored term; returns its header.
  uint32_t dynamic_clause(Handle p, bool indexed, uint32_t term = 1) {
    select_data_segment();
    // Returns the clause header even when an index block was put before it, so no correction is
    // needed as for static clauses.
    uint32_t at = link_dynamic_clause(p, indexed);
    emit32(term);
    return at;
  }
  // Signed, because links also lead backwards, as the -84 of a second switch block does.
  static int32_t link_at(uint32_t offset) { return static_cast<int32_t>(word_at(offset)); }
};

TEST_F(VrcChains, ThreePlainStaticClauses) {
  Handle p = proc("p", 1);
  uint32_t at[3];
  for (uint32_t& a : at) a = static_clause(p, 1, false);
  // The unit's cursor starts at 4. Each clause takes 8 bytes of header and 2 of proceed, aligned
  // to 12, which gives 4, 16 and 28.
  EXPECT_EQ(at[0], 4u);
  EXPECT_EQ(at[1], 16u);
  EXPECT_EQ(at[2], 28u);
  const uint32_t ops[3] = {vop(I_try_arity1), vop(I_retry_arity1), vop(I_trust_arity1)};
  // Each link is the distance to the next header, 16 - 4 = 12; the last clause has 0.
  const int32_t links[3] = {12, 12, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(half_at(at[i]), ops[i]) << i;
    EXPECT_EQ(half_at(at[i] + 2), 0u) << i;
    EXPECT_EQ(link_at(at[i] + 4), links[i]) << i;
  }
  EXPECT_EQ(procedure_of(p)->first, 4u);
  EXPECT_EQ(procedure_of(p)->last, 28u);
  EXPECT_EQ(vop(I_try_arity1), 1510u);
}

TEST_F(VrcChains, ALoneClauseSkipsTheHeader) {
  Handle p = proc("p", 0);
  uint32_t c = static_clause(p, 0, false);
  EXPECT_EQ(half_at(c), vop(I_skip_header));
  EXPECT_EQ(link_at(c + 4), 0);
  EXPECT_EQ(has_clauses(p), 1);
}

TEST_F(VrcChains, ThreeIndexedStaticClausesShareOneSwitchBlock) {
  Handle p = proc("p", 1);
  int32_t r[3];
  uint32_t at[3];
  for (int i = 0; i < 3; ++i) at[i] = static_clause(p, 1, true, &r[i]);
  // Only the first clause opens a block, 36 bytes from 4 to 40; the later two join it.
  EXPECT_EQ(r[0], 36);
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(r[2], 0);
  EXPECT_EQ(at[0], 40u);
  EXPECT_EQ(at[1], 52u);
  EXPECT_EQ(at[2], 64u);
  // The block at 4.
  EXPECT_EQ(half_at(4), vop(I_switch_on_first_arg));
  EXPECT_EQ(half_at(6), 36u);
  EXPECT_EQ(link_at(8), 0);
  EXPECT_EQ(half_at(12), vop(I_switch_reenter));
  // The procedure's arity, kept in the block.
  EXPECT_EQ(half_at(14), 1u);
  EXPECT_EQ(word_at(16), 0u);
  EXPECT_EQ(word_at(20), 0u);
  // Distances from the block's start at 4: 36 leads to the first clause at 40, and the 60 in the
  // next field to the last clause at 64.
  EXPECT_EQ(link_at(24), 36);
  EXPECT_EQ(link_at(28), 60);
  // The ring link of switch blocks; 0 while this is the unit's only block.
  EXPECT_EQ(link_at(32), 0);
  EXPECT_EQ(word_at(36), 0u);
  EXPECT_EQ(half_at(40), vop(I_try_arity1));
  EXPECT_EQ(link_at(44), 12);
  EXPECT_EQ(half_at(52), vop(I_retry_arity1));
  EXPECT_EQ(link_at(56), 12);
  EXPECT_EQ(half_at(64), vop(I_trust_arity1));
  EXPECT_EQ(link_at(68), 0);
  // First and last both name the block, not the clauses in it: to the procedure the block is one
  // element of its chain.
  EXPECT_EQ(procedure_of(p)->first, 4u);
  EXPECT_EQ(procedure_of(p)->last, 4u);
  // Walkers.
  EXPECT_EQ(first_switch_block(), 4u);
  EXPECT_EQ(next_switch_block(4), 0u);
  EXPECT_EQ(first_block_clause(4), 40u);
  EXPECT_EQ(next_block_clause(4, 40), 52u);
  EXPECT_EQ(next_block_clause(4, 52), 64u);
  EXPECT_EQ(next_block_clause(4, 64), 0u);
  end_unit();
  // Ending the unit stores the offset of the first switch block in the word at 0, which the cursor
  // start of 4 leaves free.
  EXPECT_EQ(word_at(0), 4u);
}

TEST_F(VrcChains, APlainClauseAfterABlockSplicesItsInnerChain) {
  Handle p = proc("p", 1);
  static_clause(p, 1, true);
  static_clause(p, 1, true);
  uint32_t plain = static_clause(p, 1, false);
  EXPECT_EQ(plain, 64u);
  // With a second element in the outer chain the block's own head turns from a switch into a try,
  // whose link 60 leads to the plain clause at 64.
  EXPECT_EQ(half_at(4), vop(I_try_arity1));
  EXPECT_EQ(link_at(8), 60);
  // The outer try stands before the block's first clause, so that clause now sets the alternative
  // where it would otherwise try.
  EXPECT_EQ(half_at(40), vop(I_set_alternative));
  // The block's last clause would be a trust if nothing followed; it is now a retry whose link, 52
  // + 12, runs on into the plain clause.
  EXPECT_EQ(half_at(52), vop(I_retry_arity1));
  EXPECT_EQ(link_at(56), 12);
  EXPECT_EQ(link_at(28), 60);  // the block's end is now the plain clause
  EXPECT_EQ(half_at(64), vop(I_trust_arity1));
  EXPECT_EQ(procedure_of(p)->last, 64u);
  EXPECT_EQ(next_block_clause(4, 40), 52u);
  // The plain clause is reached through the chain but does not belong to the block, so the walk
  // ends at 52.
  EXPECT_EQ(next_block_clause(4, 52), 0u);
}

TEST_F(VrcChains, AnIndexedClauseAfterPlainOnesOpensABlockAtTheEnd) {
  Handle p = proc("p", 2);
  uint32_t first = static_clause(p, 2, false);
  int32_t r;
  uint32_t c = static_clause(p, 2, true, &r);
  // The block lies just before its first clause: the plain clause at 4 ends at 14, the block
  // starts at 16 and the clause at 52.
  uint32_t block = c - 36;
  EXPECT_EQ(r, 36);
  EXPECT_EQ(half_at(first), vop(I_try_arity2));
  EXPECT_EQ(link_at(first + 4), static_cast<int32_t>(block - first));
  EXPECT_EQ(half_at(block), vop(I_trust_arity2));
  // Alone within its block, the clause has nothing to retry, so its header is skipped just as for
  // a procedure of one clause.
  EXPECT_EQ(half_at(c), vop(I_skip_header));
  EXPECT_EQ(procedure_of(p)->last, block);
}

TEST_F(VrcChains, LargeAritiesUseTheGeneralForms) {
  Handle p = proc("p", 7);
  static_clause(p, 7, true);
  static_clause(p, 7, true);
  static_clause(p, 7, false);
  // Seven is past the arities with instructions of their own, so the forms that serve any arity
  // appear in the block and the clauses.
  EXPECT_EQ(half_at(4), vop(I_try_arityn));
  EXPECT_EQ(half_at(14), 7u);
  EXPECT_EQ(half_at(52), vop(I_retry_arityn));
  EXPECT_EQ(half_at(64), vop(I_trust_arityn));
}

TEST_F(VrcChains, SwitchBlocksOfTheUnitFormARing) {
  Handle p = proc("p", 1);
  Handle q = proc("q", 1);
  static_clause(p, 1, true);  // block at 4, clause at 40, code to 50
  // Leaves a gap, so that the distances between blocks differ and a wrong link shows.
  pad_to(88);
  int32_t r;
  uint32_t c = static_clause(q, 1, true, &r);
  ASSERT_EQ(c, 124u);
  EXPECT_EQ(first_switch_block(), 4u);
  // Two blocks point at each other: 4 + 84 = 88 and 88 - 84 = 4.
  EXPECT_EQ(link_at(4 + 28), 84);
  EXPECT_EQ(link_at(88 + 28), -84);
  EXPECT_EQ(next_switch_block(4), 88u);
  EXPECT_EQ(next_switch_block(88), 0u);
  Handle s = proc("s", 1);
  pad_to(200);
  static_clause(s, 1, true);  // a third block: the first leads to it, it back to the second
  // A new block goes in right behind the first: 4 + 196 = 200, then 200 - 112 = 88, and 88 still
  // leads back to 4. The walk thus gives the first block, then the newest, and ends where the ring
  // closes.
  EXPECT_EQ(link_at(4 + 28), 196);
  EXPECT_EQ(link_at(200 + 28), -112);
  EXPECT_EQ(next_switch_block(4), 200u);
  EXPECT_EQ(next_switch_block(200), 88u);
  EXPECT_EQ(next_switch_block(88), 0u);
}

TEST_F(VrcChains, ThreePlainDynamicClauses) {
  Handle p = proc("d", 1);
  uint32_t at[3];
  for (uint32_t& a : at) a = dynamic_clause(p, false);
  // A dynamic header is 24 bytes and the stored term 4, so clauses are 28 apart.
  EXPECT_EQ(at[0], 4u);
  EXPECT_EQ(at[1], 32u);
  EXPECT_EQ(at[2], 60u);
  // The previous links close into a ring: the first clause's 56 leads from 4 to the last at 60.
  // The next links do not; they end with 0.
  const int32_t previous[3] = {56, -28, -28};
  const int32_t next[3] = {28, 28, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(word_at(at[i]), 0u);
    EXPECT_EQ(link_at(at[i] + 4), previous[i]) << i;
    EXPECT_EQ(half_at(at[i] + 8), vop(I_dynamic_retry)) << i;
    EXPECT_EQ(half_at(at[i] + 10), vop(I_dynamic_clause)) << i;
    EXPECT_EQ(word_at(at[i] + 12), 0u);
    EXPECT_EQ(word_at(at[i] + 16), VOF_DEATH_LIVE);
    EXPECT_EQ(link_at(at[i] + 20), next[i]) << i;
  }
  EXPECT_EQ(procedure_of(p)->first, 0u);
  // The clause pointer of the first clause, 8 past its header at 4. The walkers take and return
  // such pointers, so 40 is the clause at 32.
  EXPECT_EQ(procedure_of(p)->last, 12u);
  EXPECT_EQ(next_dynamic_clause(12), 40u);
  EXPECT_EQ(next_dynamic_clause(68), 0u);
}

TEST_F(VrcChains, ALoneDynamicClauseEntersDirectly) {
  Handle p = proc("d", 0);
  uint32_t c = dynamic_clause(p, false);
  EXPECT_EQ(half_at(c + 8), vop(I_dynamic_enter));
  // A lone clause is its own previous, at distance 0.
  EXPECT_EQ(link_at(c + 4), 0);
  EXPECT_EQ(link_at(c + 20), 0);
}

TEST_F(VrcChains, ThreeIndexedDynamicClausesShareOneIndexBlock) {
  Handle p = proc("d", 1);
  uint32_t at[3];
  for (uint32_t& a : at) a = dynamic_clause(p, true);
  // The index block takes 44 bytes from 4, so the first clause starts at 48; the others follow at
  // 28 bytes each.
  EXPECT_EQ(at[0], 48u);
  EXPECT_EQ(at[1], 76u);
  EXPECT_EQ(at[2], 104u);
  EXPECT_EQ(word_at(4), 44u);
  EXPECT_EQ(half_at(12), vop(I_dynamic_switch_enter));
  EXPECT_EQ(half_at(14), vop(I_dynamic_switch));
  // Distance from the block's pointer 12 to the first clause's pointer, 12 + 44 = 56.
  EXPECT_EQ(word_at(36), 44u);
  for (uint32_t a : at) EXPECT_EQ(half_at(a + 8), vop(I_dynamic_retry_2));
  EXPECT_EQ(first_index_block(), 12u);
  EXPECT_EQ(next_index_block(12), 0u);
  EXPECT_EQ(first_index_clause(12), 56u);
  EXPECT_EQ(next_dynamic_clause(56), 84u);
  EXPECT_EQ(next_dynamic_clause(84), 112u);
  EXPECT_EQ(next_dynamic_clause(112), 0u);
  // The first clause's previous field leads to the last.
  EXPECT_EQ(link_at(48 + 4), 56);
}

TEST_F(VrcChains, APlainDynamicClauseAfterAnIndexBlockAndABlockAfterIt) {
  Handle p = proc("d", 1);
  dynamic_clause(p, true);                    // block at 4 (pointer 12), clause at 48
  uint32_t plain = dynamic_clause(p, false);  // at 76
  EXPECT_EQ(plain, 76u);
  // Once a plain clause follows, the block itself is tried as one element of the outer chain and
  // no longer entered directly.
  EXPECT_EQ(half_at(12), vop(I_dynamic_retry));
  EXPECT_EQ(link_at(12 + 12), 72);            // the block's next: 84 - 12
  EXPECT_EQ(link_at(8), 72);                  // the first element's previous leads to the last
  uint32_t second = dynamic_clause(p, true);  // a new block at 104 (pointer 112)
  EXPECT_EQ(second, 148u);
  EXPECT_EQ(half_at(112), vop(I_dynamic_retry));
  // The previous field sits 4 past the block's start at 104, and 104 - 28 = 76.
  EXPECT_EQ(link_at(108), -28);  // back to the plain clause
  EXPECT_EQ(first_index_block(), 12u);
  // The walk over index blocks passes over the plain clause between them.
  EXPECT_EQ(next_index_block(12), 112u);
  EXPECT_EQ(next_index_block(112), 0u);
}

TEST_F(VrcChains, StaticKeys) {
  Handle p = proc("p", 1);
  Handle a = new_atom("red");
  Handle f = new_functor(a, 2);
  struct Key {
    const char* title;
    std::function<void()> code;
    // What the reader returns: 0 for a key known by value, 1 for a float, 2 for an atom or functor
    // handle or a list.
    int32_t kind;
    uint32_t key;
    double fkey;
  };
  const Key keys[] = {
      {"small integer",
       [] {
         emit_opcode(vop(I_get_constant_a1));
         emit_small_integer(5);
       },
       0, 5, 0},
      {"fixed atom",
       [] {
         emit_opcode(vop(I_get_constant_a1));
         // The tag 7 is in the low three bits and the atom number above them: 31 gives key 3.
         emit32(7 + 8 * 3);
       },
       0, 3, 0},
      {"atom placeholder",
       [&] {
         emit_opcode(vop(I_get_constant_a1));
         emit32(a);
       },
       2, a, 0},
      {"structure",
       [&] {
         emit_opcode(vop(I_get_structure_a1));
         emit32(f);
       },
       2, f, 0},
      {"list", [] { emit_opcode(vop(I_get_list_a1)); }, 2, 0, 0},
      {"integer box",
       [] {
         emit_opcode(vop(I_get_boxed_a1));
         put_integer_box(8, 1 << 30);
       },
       0, 1u << 30, 0},
      {"float box",
       [] {
         emit_opcode(vop(I_get_boxed_a1));
         put_float_box(8, 2.5);
       },
       1, 0, 2.5},
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(k.title);
    align_current();
    uint32_t at = current_offset();
    link_static_clause(p, 1, false);
    k.code();
    // Starts at a value no case expects, so a key of 0, as for the list, must really have been
    // stored.
    uint32_t key = 99;
    double fkey = 0;
    EXPECT_EQ(static_clause_key(at, &key, &fkey), k.kind);
    EXPECT_EQ(key, k.key);
    EXPECT_EQ(fkey, k.fkey);
  }
  // The placeholders went into the use chains of the code segment.
  EXPECT_NE(atom_of(a)->code_chain, 0u);
  EXPECT_NE(functor_of(f)->code_chain, 0u);
  // The atom was used once, so its word holds the end of the chain, 0, where the handle was
  // emitted.
  EXPECT_EQ(word_at(atom_of(a)->code_chain), 0u);
}

TEST_F(VrcChains, DynamicKeys) {
  Handle p = proc("d", 1);
  Handle a = new_atom("blue");
  select_data_segment();
  struct Key {
    const char* title;
    // The header ends 24 bytes past the clause's start, which is 16 past its pointer; the key is
    // read from the third word on.
    std::vector<uint32_t> words;  // from the clause pointer + 16
    int32_t kind;
    uint32_t key;
  };
  const Key keys[] = {
      {"list", {0, 0, 1}, 2, 0},
      {"small integer", {0, 0, 9 * 8 + 3}, 0, 9},
      {"atom placeholder", {0, 0, a}, 2, a},
      {"integer box", {0, 0, 0x80000000u, VOF_BOX_INTEGER, 77}, 0, 77},
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(k.title);
    uint32_t at = link_dynamic_clause(p, false);
    for (uint32_t w : k.words) emit32(w);
    uint32_t key = 99;
    // No case here holds a float, so no place for one is passed.
    EXPECT_EQ(dynamic_clause_key(at + 8, &key, nullptr), k.kind);
    EXPECT_EQ(key, k.key);
  }
  EXPECT_NE(atom_of(a)->data_chain, 0u);
}

TEST_F(VrcChains, TableFieldSetters) {
  store_at_16(100, 5);
  store_at_20(100, 6);
  EXPECT_EQ(word_at(116), 5u);
  EXPECT_EQ(word_at(120), 6u);
}

}  // namespace
}  // namespace vr::test
