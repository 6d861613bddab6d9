// The unit's symbol records: list orders, the atom sort, procedure flags,
// binding atoms to fixed engine atoms, module records and the handles.
#include <string>
#include <vector>

#include "compiler/back_end_fixture.h"

namespace vr::test {
namespace {

using namespace vr::vrc;

// Builds symbol records through the new_ functions and checks the linked lists, counters and byte
// totals they leave in the global unit. Handles are what callers hold; atom_of, functor_of and
// procedure_of turn them into records, whose next links give the list order. The byte totals are
// checked against sizes worked out by hand, and the segment words show how uses of a symbol are
// resolved.
std::vector<std::string> atom_texts() {
  std::vector<std::string> out;
  for (AtomRec* a = unit.atoms; a; a = a->next) out.emplace_back(a->text);
  return out;
}

TEST_F(BackEndTest, AtomsStandNewestFirstUntilSorted) {
  for (const char* t : {"foo", "bar", "user"}) new_atom(t);
  EXPECT_EQ(atom_texts(), (std::vector<std::string>{"user", "bar", "foo"}));
  sort_atoms();
  EXPECT_EQ(atom_texts(), (std::vector<std::string>{"bar", "foo", "user"}));
  EXPECT_EQ(unit.atom_count, 3u);
  // With a two-byte length, foo takes 2 + 3 + 1 = 6 bytes, and user takes 7, filled to 8.
  EXPECT_EQ(unit.atom_text_bytes, 6u + 6 + 8);  // length, text, NUL, even fill
}

TEST_F(BackEndTest, SortOrdersManyRunsAsUnsignedBytes) {
  // Includes an empty text, a duplicate and bytes above 127. Compared as signed, the byte c3 would
  // sort before the letters. Both b entries must remain, as new_atom does not merge equal texts.
  const char* texts[] = {"m", "b", "\xc3\xa9t\xc3\xa9", "a", "z", "ab", "", "aa", "b", "y",
                         "c", "x"};
  for (const char* t : texts) new_atom(t);
  sort_atoms();
  std::vector<std::string> want(std::begin(texts), std::end(texts));
  std::sort(want.begin(), want.end());  // std::string compares as unsigned bytes
  EXPECT_EQ(atom_texts(), want);
}

TEST_F(BackEndTest, FunctorsByArityProceduresByModule) {
  Handle foo = new_atom("foo");
  Handle f2 = new_functor(foo, 2);
  Handle f1 = new_functor(foo, 1);
  // f1 was created last yet comes first, as its arity is lower.
  EXPECT_EQ(atom_of(foo)->functors, functor_of(f1));
  EXPECT_EQ(functor_of(f1)->next, functor_of(f2));
  Handle user = new_atom("user");
  Handle lists = new_atom("lists");
  Handle pu = new_procedure(f1, user);
  Handle pl = new_procedure(f1, lists);
  EXPECT_EQ(functor_of(f1)->procedures, procedure_of(pl));
  EXPECT_EQ(procedure_of(pl)->next, procedure_of(pu));
  EXPECT_EQ(unit.procedure_count, 2u);
}

TEST_F(BackEndTest, ForeignReferencesNamelessFirstThenByName) {
  Handle b = new_atom("b");
  Handle a = new_atom("a");
  // A foreign reference records the cursor's offset, hence the 12 expected below.
  pad_to(12);
  new_foreign_ref(b);
  // This value means no name; the record's name pointer is then null.
  new_foreign_ref(0xFFFFFFFF);
  new_foreign_ref(a);
  std::vector<std::string> order;
  for (ForeignRec* r = unit.foreign_refs; r; r = r->next)
    order.push_back(r->name ? r->name->text : "none");
  EXPECT_EQ(order, (std::vector<std::string>{"none", "a", "b"}));
  EXPECT_EQ(unit.foreign_refs->offset, 12u);
  EXPECT_EQ(unit.foreign_count, 3u);
}

TEST_F(BackEndTest, FilesAreNumberedInOrder) {
  Handle n = new_atom("f.pl");
  EXPECT_EQ(new_file(n), 1u);
  EXPECT_EQ(new_file(n), 2u);
  EXPECT_EQ(new_file(n), 3u);
  // The same name registered three times gives three records, and the newest heads the list.
  EXPECT_EQ(unit.files->number, 3u);
}

TEST_F(BackEndTest, ProcedureFlags) {
  Handle p = new_procedure(new_functor(new_atom("p"), 1), new_atom("user"));
  set_kind(p, 3);
  EXPECT_EQ(kind_of(p), 3u);
  // The kind is replaced, not merged: or-ing 1 into 3 would leave 3.
  set_kind(p, 1);
  EXPECT_EQ(kind_of(p), 1u);
  set_flags(p, 0x1010);
  EXPECT_EQ(test_flags(p, 0x10), 1);
  EXPECT_EQ(test_flags(p, 0x4000), 0);
  set_file(p, 3);
  EXPECT_EQ(file_of(p), 3u);
  uint32_t out = 0;
  EXPECT_EQ(file_index(p, &out), 1);
  // File 3 with 0x8000 added. Without a file the call returns 0 and still stores 0x8000.
  EXPECT_EQ(out, 0x8003u);
  clear_procedure(p);
  // Of the flags set above only 0x1000 survives; 0x10, the kind and the file number are dropped.
  EXPECT_EQ(procedure_of(p)->flags, 0x1000);
  EXPECT_EQ(file_of(p), 0u);
  EXPECT_EQ(file_index(p, &out), 0);
  EXPECT_EQ(out, 0x8000u);
  EXPECT_EQ(has_clauses(p), 0);
}

TEST_F(BackEndTest, BindingAnAtomResolvesItsUsesAndItsFunctors) {
  Handle nil = new_atom("[]");
  Handle f = new_functor(nil, 2);
  pad_to(16);
  emit_use(nil);
  emit_use(f);  // at 20
  select_data_segment();
  emit_use(f);  // at 4
  uint32_t before = unit.atom_text_bytes;
  // The word for a fixed atom in code is number * 8 + 7, so atom 0 gives 7.
  EXPECT_EQ(bind_atom(nil, 0), 7u);
  select_code_segment();
  EXPECT_EQ(word_at(16), 7u);
  // The functor word has the arity, 2, in its top byte above the atom's word. In the data segment
  // the low bits are 5 in place of 7.
  EXPECT_EQ(word_at(20), 0x02000007u);
  select_data_segment();
  EXPECT_EQ(word_at(4), 0x02000005u);
  EXPECT_EQ(unit.atom_count, 0u);
  // The bound atom leaves the unit's table, and its 2 + 2 + 1 bytes, filled to 6, leave the total.
  EXPECT_EQ(unit.atom_text_bytes, before - 6);
  // Later uses are the literal words.
  emit_use(f);
  EXPECT_EQ(word_at(8), 0x02000005u);
  select_code_segment();
  emit_use(nil);
  EXPECT_EQ(word_at(24), 7u);
  // The functor moved to the record of the fixed atom 0.
  ASSERT_NE(unit.fixed_atoms[0], nullptr);
  EXPECT_EQ(unit.fixed_atoms[0]->functors, functor_of(f));
}

TEST_F(BackEndTest, BindingAnAtomWithProceduresToAnOrdinaryNumberReportsIt) {
  Handle a = new_atom("x");
  new_procedure(new_functor(a, 1), new_atom("user"));
  testing::internal::CaptureStderr();
  // 5 * 8 + 7 = 47. The conflict is reported but the binding still takes place, so a later attempt
  // with 9 returns 47 and not 79.
  EXPECT_EQ(bind_atom(a, 5), 47u);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "Error: illegal procedure defined for atom 5\n"
            "Error: illegal procedure defined for atom 5\n");
  // A second binding changes nothing.
  EXPECT_EQ(bind_atom(a, 9), 47u);
}

TEST_F(BackEndTest, ModuleTableBytes) {
  // A module takes 12 bytes plus its name and NUL: 12 + 6 = 18.
  EXPECT_EQ(new_module("mymod", 2), 18u);
  add_export("p", 1);
  add_export("qq", 3);
  add_meta("mp", 2);
  add_meta_arg("+");
  add_meta_arg(":");
  // An export or meta entry takes its name, a NUL and one further byte, and a meta argument its
  // text and a NUL: 18 + 3 + 4 + 4 + 2 + 2 = 33.
  EXPECT_EQ(unit.module_table_bytes, 33u);
  // The next module starts at a multiple of four, so 33 is first raised to 36.
  EXPECT_EQ(new_module("m2", 0), 36u + 12 + 3);
  EXPECT_EQ(unit.module_count, 2u);
}

TEST_F(BackEndTest, AMetaDeclarationWithoutAModuleMakesANamelessOne) {
  add_export("lost", 1);  // no module: ignored
  add_meta("mp", 1);
  ASSERT_EQ(unit.modules.size(), 1u);
  EXPECT_EQ(unit.modules[0].name, "");
  // The empty name still costs its NUL, giving 12 + 1, and mp adds 2 + 1 + 1.
  EXPECT_EQ(unit.module_table_bytes, 13u + 4);
}

TEST_F(BackEndTest, HandlesAreEvenSmallAndChecked) {
  Handle a = new_atom("a");
  Handle f = new_functor(a, 1);
  Handle p = new_procedure(f, a);
  for (Handle h : {a, f, p}) {
    EXPECT_NE(h, 0u);
    EXPECT_EQ(h % 2, 0u);
    EXPECT_LT(h, 1u << 28);
  }
  // A handle is checked for the kind of record too: a valid atom handle is no functor handle. Each
  // death runs in a child, so the handles stay usable here.
  EXPECT_DEATH(functor_of(a), "invalid record handle");
  EXPECT_DEATH(emit_use(0), "invalid record handle");
  EXPECT_DEATH(emit_use(a + 16 * 1000), "invalid record handle");
  // Must come after the other checks, since it invalidates every handle made above.
  reset_unit();
  start_unit();
  EXPECT_DEATH(emit_use(a), "invalid record handle");  // stale: its unit is gone
}

TEST_F(BackEndTest, AtomTextsAreCopied) {
  std::string text = "volatile";
  Handle a = new_atom(text.c_str());
  // The new text has the same length and overwrites the string's buffer in place, so a record that
  // kept the caller's pointer would now read X's.
  text.assign("XXXXXXXX");
  EXPECT_STREQ(atom_of(a)->text, "volatile");
}

}  // namespace
}  // namespace vr::test
