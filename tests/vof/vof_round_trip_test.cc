// Round trips through the engine's VOF writer and loader: procedures are
// written, loaded back (replacing the ones in memory) and must answer as
// before; saved states get their prefix and restore arguments.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "control/engine_cells.h"
#include "control/engine_state.h"
#include "control/foreign_libraries.h"
#include "control/services.h"
#include "machine/instruction_set.h"
#include "control/report.h"
#include "memory/pseudo_cells.h"
#include "support/vof_load_fixture.h"
#include "toollib/vof_contents.h"
#include "toollib/vof_file.h"
#include "vof/module_info.h"
#include "vof/saved_state.h"
#include "vof/vof_loader.h"
#include "vof/vof_reader.h"
#include "vof/vof_writer.h"

namespace vr::test {
namespace {

// Adds saving to the loading fixture. A test saves procedure records to the scratch path and loads
// the same path, so the loaded clauses and code take the place of those in memory while the
// references the test holds go on naming the same procedures.
class VofRoundTrip : public VofLoadFixture {
 protected:
  // Takes record addresses, as record_of gives them, not the references that assert_clause and
  // all_ids work with. The result is the writer's status, 0 on success; the text it may leave in
  // what is dropped.
  int32_t save(std::vector<Addr> listed) {
    const char* what = "";
    return write_vof_file(SAVE_LISTED, listed, scratch, "", &what);
  }

  // The id of a stored clause p(Key, Id) :- true (a boxed key is stepped over).
  static int id_of_stored(Addr c) {
    Addr at = c + dyn::KEY_WORD;
    uint32_t k = word(at);
    at += 4;
    // A negative multiple of 4 in the key word gives the size of the box behind it. With -12 the
    // id is read 4 + 12 = 16 bytes past the key word; after any other key word the id follows
    // directly.
    if (int32_t(k) < 0 && (k & 3) == 0) at += uint32_t(-int32_t(k)) ;
    return small_int_value(word(at));
  }

  // The ids are filed under the key's text, so two keys with the same text would overwrite each
  // other. They stay in the order all_ids gives, so comparing two maps also compares clause order.
  std::map<std::string, std::vector<int>> answers(Addr pred, const std::vector<DynKey>& keys) {
    std::map<std::string, std::vector<int>> out;
    for (const DynKey& k : keys) out[k.text()] = all_ids(pred, k);
    return out;
  }
};

// As a clause key the variable matches every query, and as a query it matches every clause. The
// answers therefore depend on the order among clauses of different keys, not only on the order
// within one key.
const std::vector<DynKey> kKeys = {
    {DynKey::VAR, 0},      {DynKey::ATOM, 1},     {DynKey::ATOM, 2}, {DynKey::INT, 3},
    {DynKey::INT, -7},     {DynKey::COMPOUND, 4}, {DynKey::LIST, 5}, {DynKey::FLOAT, 6},
    {DynKey::BIGINT, 7},
};

TEST_F(VofRoundTrip, DynamicClausesAnswerAsBefore) {
  Addr p = dynamic_procedure("p", 2);
  int id = 0;
  // The two passes number the clauses 1 to 9 and 10 to 18, so the two clauses of a key never stand
  // side by side. {ATOM, 1}, the second key, has ids 2 and 11.
  for (const DynKey& k : kKeys) assert_clause(p, 1, k, ++id);
  for (const DynKey& k : kKeys) assert_clause(p, 1, k, ++id);
  auto before = answers(p, kKeys);
  ASSERT_EQ(save({record_of(p)}), 0);
  // Read between the save and the load: if the address were the same after loading, the old
  // clauses would still be in place and equal answers would prove nothing about the file.
  Addr first_before = word(p + proc::CLAUSE_CODE);
  ASSERT_EQ(load(scratch), 0);
  EXPECT_NE(word(p + proc::CLAUSE_CODE), first_before);  // the loaded clauses are in place
  EXPECT_EQ(answers(p, kKeys), before);
}

TEST_F(VofRoundTrip, ErasedClausesStayErased) {
  Addr p = dynamic_procedure("p", 2);
  assert_clause(p, 1, {DynKey::ATOM, 1}, 1);
  // All three clauses share one key, so the erased one lies between two live ones; a revived
  // clause or a changed order would both show against the expected {1, 3}.
  Addr gone = assert_clause(p, 1, {DynKey::ATOM, 1}, 2);
  assert_clause(p, 1, {DynKey::ATOM, 1}, 3);
  kill(gone);
  ASSERT_EQ(save({record_of(p)}), 0);
  ASSERT_EQ(load(scratch), 0);
  EXPECT_EQ(all_ids(p, {DynKey::ATOM, 1}), (std::vector<int>{1, 3}));
}

TEST_F(VofRoundTrip, ADynamicProcedureWithoutClausesStaysDynamic) {
  Addr p = dynamic_procedure("q", 1);
  ASSERT_EQ(save({record_of(p)}), 0);
  ASSERT_EQ(load(scratch), 0);
  EXPECT_EQ(proc_record(record_of(p)).flags & PROC_KIND_MASK, PROC_KIND_DYNAMIC);
  // A dynamic procedure without clauses holds the sentinel address here instead of a clause
  // address, so the load has to restore this word as well as the kind in the flags.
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
  int fd = ::open(scratch.c_str(), O_RDONLY);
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
  int fd = ::open(scratch.c_str(), O_RDONLY);
  ASSERT_EQ(tool::vof_read_file(fd, &f, nullptr), 0);
  ::close(fd);
  EXPECT_EQ(f.header.writer, VOF_WRITER_ENGINE);
  EXPECT_EQ(f.header.module_count, 0u);
  EXPECT_EQ(f.header.vof_dependency_count, 0u);
  EXPECT_EQ(tool::vof_check_file(f), 0);
  tool::vof_free_file(&f);
}

TEST_F(VofRoundTrip, AFailedSaveKeepsTheOldFile) {
  { std::ofstream(scratch) << "old contents"; }
  Addr p = dynamic_procedure("p", 2);
  const char* what = "";
  // A directory that does not exist: the temporary file cannot be made.
  EXPECT_NE(write_vof_file(SAVE_LISTED, {record_of(p)}, "/nonexistent/dir/x.vof", "", &what), 0);
  std::ifstream in(scratch);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "old contents");
}

// A clause p(Ref, id) :- true whose first argument is a database reference
// to `object`, attached at the back of pred.
Addr attach_ref_clause(DynamicFixture& f, Addr pred, Addr object, uint32_t number, int id) {
  // The key word -12 announces the 12-byte box right behind it: tag, object address and reference
  // number. The id is therefore the seventh word, where id_of_stored finds it.
  std::vector<uint32_t> w{functor_word(atom_from_cstring(":-"), 2) - 2, functor_word(atom_from_cstring("p"), 2) - 2,
                          uint32_t(-12), BOX_DBREF, object, number, make_small_int(id), atom_from_cstring("true")};
  uint32_t size = uint32_t(sizeof(DynRecordHead) + 4 * w.size());
  Addr rec = code_space_alloc(size);
  *ptr<DynRecordHead>(rec) = DynRecordHead{size, 0, 0, opcode_of(I_dynamic_clause), engine_cells().db_generation,
                                           engine_cells().live_death_stamp, 0};
  for (size_t i = 0; i < w.size(); ++i) word(rec + sizeof(DynRecordHead) + 4 * uint32_t(i)) = w[i];
  // A clause is addressed by a point HEAD_BYTES into its record, so this address, and not rec,
  // goes into the chain and back to the caller.
  Addr c = rec + dyn::HEAD_BYTES;
  // The service runs on a register block of its own. The engine state is put back only after that
  // block is popped, so the test goes on in the state it had before the call.
  int32_t state = engine_state();
  push_service_block(f.machine);
  V9002667(1, pred, c);
  pop_register_block(f.machine);
  engine_state() = state;
  return c;
}

// Every clause of a dynamic chain, index clauses in their place.
std::vector<Addr> clauses_of(Addr pred) {
  // A link with its low bit set ends a chain, at the top level and inside an index alike. An index
  // contributes the clauses of its inner chain but not itself; the walk then goes on from the
  // index's own next link.
  std::vector<Addr> out;
  Addr first = word(pred + proc::CLAUSE_CODE);
  if (first == chain_sentinels.no_clauses_code) return out;
  for (Addr e = first; !(e & 1); e = word(e + dyn::NEXT)) {
    if (dyn_is_index(e)) {
      for (Addr c = word(e + dyn::FIRST_CLAUSE); !(c & 1); c = word(c + dyn::NEXT)) out.push_back(c);
    } else {
      out.push_back(e);
    }
  }
  return out;
}

TEST_F(VofRoundTrip, DatabaseReferenceBoxesFollowTheirClauses) {
  Addr p = dynamic_procedure("p", 2), q = dynamic_procedure("q", 2);
  Addr outside = assert_clause(q, 1, {DynKey::ATOM, 1}, 1);
  uint32_t outside_number = add_dbref(outside, q);
  Addr inside = assert_clause(p, 1, {DynKey::ATOM, 2}, 2);
  uint32_t inside_number = add_dbref(inside, p);
  // Clause 3 refers to a clause of q, which is not saved, and clause 4 to clause 2 of p, which is.
  // The two show the unbound and the rebound case after loading.
  attach_ref_clause(*this, p, outside, outside_number, 3);
  attach_ref_clause(*this, p, inside, inside_number, 4);
  ASSERT_EQ(save({record_of(p)}), 0);

  // Both references are written; the one to a clause outside the file has
  // object offset 0, and the loader binds its uses to nothing.
  tool::VofFile f{};
  int fd = ::open(scratch.c_str(), O_RDONLY);
  ASSERT_EQ(tool::vof_read_file(fd, &f, nullptr), 0);
  ::close(fd);
  tool::VofContents contents;
  ASSERT_EQ(tool::vof_decode(f, &contents), 0);
  tool::vof_free_file(&f);
  ASSERT_EQ(contents.dbrefs.size(), 2u);
  EXPECT_EQ(contents.dbrefs[0].object, 0u);
  EXPECT_NE(contents.dbrefs[1].object, 0u);

  ASSERT_EQ(load(scratch), 0);
  std::vector<Addr> loaded = clauses_of(p);
  std::map<int, Addr> by_id;
  for (Addr c : loaded) by_id[id_of_stored(c)] = c;
  ASSERT_EQ(by_id.size(), 3u);
  Addr new_inside = by_id[2];
  uint32_t owner = 0, value = 0;
  // Loading made a new copy of clause 2, so the table is asked for the new address. A number above
  // inside_number shows a fresh registration instead of the old entry carried over.
  uint32_t number = table_lookup(new_inside, &owner, &value);
  EXPECT_GT(number, inside_number);
  EXPECT_EQ(value, p);
  Addr box4 = by_id[4] + dyn::KEY_BOX;
  EXPECT_EQ(word(box4), BOX_DBREF);
  // The box has to name the loaded copy and its new number; the address written at save time
  // belongs to the clause that was replaced.
  EXPECT_EQ(word(box4 + 4), new_inside);
  EXPECT_EQ(word(box4 + 8), number);
  Addr box3 = by_id[3] + dyn::KEY_BOX;
  EXPECT_EQ(word(box3 + 4), 0u);
  EXPECT_EQ(word(box3 + 8), 0u);
}

TEST_F(VofRoundTrip, AProcedureNamedByAFixedAtomIsWritten) {
  // An atom word is index * 8 + 7, here 3 * 8 + 7 = 31. The record is then made an empty dynamic
  // procedure by hand, with both the kind and the sentinel set before a clause is attached.
  Addr rec = find_proc(31, 2, user_, 1);  // the atom of index 3, the same in every engine
  ProcRecord& r = proc_record(rec);
  r.flags = PROC_KIND_DYNAMIC;
  r.clause_code = chain_sentinels.no_clauses_code;
  Addr p = pred_ref_of(rec);
  assert_clause(p, 1, {DynKey::ATOM, 1}, 5);
  ASSERT_EQ(save({rec}), 0);
  ASSERT_EQ(load(scratch), 0);
  EXPECT_EQ(all_ids(p, {DynKey::ATOM, 1}), std::vector<int>{5});
}

// A program save writes the compiled procedures of module user and of the
// other modules outside the built-in ones unless their code lies in the
// linked image (the program restarts in an image that has them already);
// built-in modules' procedures never.
TEST_F(VofRoundTrip, TheProgramSaveChoosesCompiledProceduresByModuleAndImageFlag) {
  // Module words as the linked image has them: user is atom 13, the
  // built-in modules' atoms lie at 3 to 14.
  const uint32_t user = 111, library = atom_from_cstring("saved_library"), builtin = 31;
  // The user word, 13 * 8 + 7 = 111, lies within the range of the built-in atoms, so a plain range
  // test would not do. The first word past atom 14 is 15 * 8 + 7 = 127, hence the bound of 126 for
  // the library.
  ASSERT_GT(library, 126u);
  struct Case {
    const char* name;
    uint32_t module;
    uint16_t flags;
    bool saved;
  };
  const Case cases[] = {
      {"user_compiled", user, PROC_KIND_STATIC, true},
      {"user_in_image", user, PROC_KIND_STATIC | PROC_IN_IMAGE, false},
      {"library_compiled", library, PROC_KIND_STATIC, true},
      {"library_in_image", library, PROC_KIND_STATIC | PROC_IN_IMAGE, false},
      {"builtin_compiled", builtin, PROC_KIND_STATIC, false},
      {"builtin_in_image", builtin, PROC_SYSTEM | PROC_KIND_STATIC | PROC_IN_IMAGE, false},
  };
  std::vector<Addr> records;
  for (const Case& c : cases) {
    Addr rec = find_proc(atom_from_cstring(c.name), 0, c.module, 1);
    proc_record(rec).flags = c.flags;
    // Records are kept in the order of the cases, because the loop below pairs records[i] with
    // cases[i].
    records.push_back(rec);
  }
  const std::vector<Addr> chosen = procedures_to_save(SAVE_PROGRAM);
  for (size_t i = 0; i < std::size(cases); ++i) {
    bool found = std::find(chosen.begin(), chosen.end(), records[i]) != chosen.end();
    EXPECT_EQ(found, cases[i].saved) << cases[i].name;
  }
}

TEST_F(VofRoundTrip, MultifileClausesKeepTheirFilesAndTheSaveChangesNone) {
  Addr p = dynamic_procedure("m", 2);
  ProcRecord& r = proc_record(record_of(p));
  r.flags = uint16_t(r.flags | PROC_MULTIFILE);
  r.file_number = 7;
  Addr c1 = make_clause({DynKey::ATOM, 1}, 1, 7);
  // This clause names file 9 while the procedure's record names file 7, so a save that took the
  // file from the record alone would give both clauses the same file.
  Addr c2 = make_clause({DynKey::ATOM, 2}, 2, 9);
  for (Addr c : {c1, c2}) {
    int32_t state = engine_state();
    push_service_block(machine);
    V9002667(1, p, c);
    pop_register_block(machine);
    engine_state() = state;
  }
  ASSERT_EQ(save({record_of(p)}), 0);
  // These checks have to come before the load, which replaces c1 and c2. They show that the
  // numbering used inside the file does not stay behind in memory.
  EXPECT_EQ(r.file_number, 7);
  EXPECT_EQ(dyn_file_number(c1), 7);
  EXPECT_EQ(dyn_file_number(c2), 9);
  ASSERT_EQ(load(scratch), 0);
  EXPECT_EQ(all_ids(p, {DynKey::ATOM, 1}), std::vector<int>{1});
  EXPECT_EQ(all_ids(p, {DynKey::ATOM, 2}), std::vector<int>{2});
  // The files were numbered 1 and 2 in the file and mapped to the numbers
  // the driver gave them (1, 2, ... in file-record order), bit 15 cleared.
  std::vector<uint16_t> files;
  for (Addr c : clauses_of(p)) files.push_back(dyn_file_number(c));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_LT(files[0], 0x8000);
  EXPECT_NE(files[0], files[1]);
}

#ifdef VR_COMPILED_LISTS_VOF
TEST_F(VofRoundTrip, StaticProceduresAnswerAsBefore) {
  ASSERT_EQ(load(VR_COMPILED_LISTS_VOF), 0);
  std::vector<Addr> saved;
  for (Addr r = first_proc_record(); r != PROC_CHAIN_END; r = next_proc_record(r))
    if ((proc_record(r).flags & PROC_KIND_MASK) == PROC_KIND_STATIC) saved.push_back(r);
  ASSERT_FALSE(saved.empty());
  Addr d = pred_ref_of(find_proc(atom_from_cstring("d"), 3, proc_record(saved[0]).module, 0));
  // PRED_REF_OFFSET is the reference made from record address 0, so this stops the test when d/3
  // was not found.
  ASSERT_NE(d, PRED_REF_OFFSET);
  Addr old_entry = word(d);
  ASSERT_EQ(save(saved), 0);
  ASSERT_EQ(load(scratch), 0);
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
  // Registers 21 and 22 feed the first two arguments of the query code, and register 9 takes the
  // variable that receives the answer. They are filled only after finish(), once the code is
  // complete.
  A(21) = term("plus(times(x, x), y)");
  A(22) = term("x");
  reg(frame::CP) = continuation;
  reg(frame::E) = bottom_e;
  // The derivative of x * x + y by x, left unsimplified: (1 * x + x * 1) + 0. The list has one
  // element, so a second solution would fail the test too.
  EXPECT_EQ(solutions(q, [&] { return show(A(9)); }),
            (std::vector<std::string>{"plus(plus(times(1,x),times(x,1)),0)"}));
}
#endif

TEST_F(VofRoundTrip, TheModuleTableIsReadBackFieldByField) {
  V9002695();
  V9002724("lists", atom_from_cstring("lists"), 1);
  V9002721("app", 3);
  V9002722("maplist", 2);
  V9002723(":");
  V9002723("?");
  const char* what = "";
  ASSERT_EQ(write_vof_file(SAVE_MODULES, {}, scratch, "", &what), 0);
  ASSERT_EQ(V9002693(scratch.c_str()), 1);
  char* name = nullptr;
  int32_t exports = 0, metas = 0, arity = 0, count = 0;
  // The engine keeps each text it hands out until its next call.
  V9002692(&name, &exports, &metas);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "lists");
  EXPECT_EQ(exports, 1);
  EXPECT_EQ(metas, 1);
  // The table is read in sequence: a module with its counts, its exports, then each meta entry
  // followed by as many argument texts as its count says. Here the count 2 is followed by ":" and
  // "?".
  V9002689(&name, &arity);
  EXPECT_STREQ(name, "app");
  EXPECT_EQ(arity, 3);
  V9002690(&name, &count);
  EXPECT_STREQ(name, "maplist");
  EXPECT_EQ(count, 2);
  for (const char* expected : {":", "?"}) {
    char* text = nullptr;
    V9002691(&text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, expected);
  }
  V9002672();
}

#ifdef VR_COMPILED_LISTS_VOF
// boxes.vof, compiled from tests/compiler/programs/boxes.pl, lies beside
// lists.vof.
std::string boxes_vof() {
  std::string lists = VR_COMPILED_LISTS_VOF;
  // Needs a slash in the configured path; without one the whole file name would be kept as the
  // directory.
  return lists.substr(0, lists.rfind('/')) + "/boxes.vof";
}

// Calls swap/2 on a term with boxed constants (a float in the head, a large
// integer in the answer).
std::vector<std::string> ask_swap(VofRoundTrip& t, Addr swap) {
  // Each call assembles a fresh query under its own label, so the same question can be put before
  // and after a reload. The procedure is named by reference and therefore runs whatever code is
  // loaded at that time.
  Label q = t.a.label();
  t.a.bind(q);
  t.a.op("put_value_x_a1", {X(21)});
  t.a.op("put_variable_x", {X(9)});
  t.a.op("put_value_x_a2", {X(9)});
  t.a.op("execute", {Proc(swap)});
  t.finish();
  t.A(21) = t.term("f(p, g(q, [r, s]), 2.5)");
  t.reg(frame::CP) = t.continuation;
  t.reg(frame::E) = t.bottom_e;
  return t.solutions(q, [&] { return t.show(t.A(9)); });
}

TEST_F(VofRoundTrip, BoxedConstantsSurviveLoadingAndSaving) {
  ASSERT_EQ(load(boxes_vof()), 0);
  Addr swap = 0;
  // The search goes by name and arity alone, whatever the module; swap stays 0 if nothing matches.
  for (Addr r = first_proc_record(); r != PROC_CHAIN_END; r = next_proc_record(r))
    if (proc_record(r).key == functor_word(atom_from_cstring("swap"), 2)) swap = pred_ref_of(r);
  ASSERT_NE(swap, 0u);
  const std::vector<std::string> expected{"h([s],r,q,p,1000000000#)"};
  EXPECT_EQ(ask_swap(*this, swap), expected);
  ASSERT_EQ(save({record_of(swap)}), 0);
  Addr old_entry = word(swap);
  ASSERT_EQ(load(scratch), 0);
  EXPECT_NE(word(swap), old_entry);
  EXPECT_EQ(ask_swap(*this, swap), expected);
}
#endif

// ---- saved states -------------------------------------------------------------------

TEST(SavedState, PrefixStartsTheProgramWithTheFile) {
  std::string prefix;
  ASSERT_TRUE(saved_state_prefix("/opt/vr/bin/vrwin", &prefix));
  EXPECT_EQ(prefix.size(), 256u);
  // Run by a shell, the line starts the program with +L, the state file itself ($0) and the user's
  // arguments ($*). Because of exec the shell is replaced and never reads on into the binary data.
  EXPECT_EQ(prefix.compare(0, 31, "exec /opt/vr/bin/vrwin +L $0 $*"), 0);
  EXPECT_EQ(prefix.back(), '\0');
}

TEST(SavedState, ALongProgramPathIsRefused) {
  std::string prefix;
  // The two lengths stand on either side of the limit: 189 characters still fit, 190 do not.
  EXPECT_TRUE(saved_state_prefix(std::string(189, 'p').c_str(), &prefix));
  EXPECT_FALSE(saved_state_prefix(std::string(190, 'p').c_str(), &prefix));
}

TEST_F(VofRoundTrip, ASavedStateIsClassifiedAndLoads) {
  Addr p = dynamic_procedure("p", 2);
  assert_clause(p, 1, {DynKey::INT, 4}, 9);
  std::string prefix;
  ASSERT_TRUE(saved_state_prefix("/usr/bin/vrwin", &prefix));
  const char* what = "";
  ASSERT_EQ(write_vof_file(SAVE_PROGRAM, {record_of(p)}, scratch, prefix, &what), 0);
  EXPECT_EQ(is_vof_file(scratch.c_str()), FILE_CLASS_SAVED_STATE);
  struct stat st{};
  ASSERT_EQ(::stat(scratch.c_str(), &st), 0);
  // The file has to be executable by its owner, since its prefix is meant to be run as a command.
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  ASSERT_EQ(load(scratch), 0);
  EXPECT_EQ(all_ids(p, {DynKey::INT, 4}), std::vector<int>{9});
}

TEST_F(VofRoundTrip, RestoreArgumentsCarryTheTraceFlags) {
  uint32_t saved = trace_flags;
  trace_flags = 0x20;
  std::vector<std::string> args = restore_arguments("/usr/bin/vrwin", "state.vof");
  // The global is put back before the first assertion, because a failing ASSERT leaves the test at
  // once and would pass the changed flags on to later tests.
  trace_flags = saved;
  ASSERT_GE(args.size(), 6u);
  EXPECT_EQ(args[0], "/usr/bin/vrwin");
  EXPECT_EQ(args[1], "+L");
  EXPECT_EQ(args[2], "state.vof");
  EXPECT_EQ(args[3], "+T");
  // The flags travel as a decimal number: 0x20 becomes "32".
  EXPECT_EQ(args[4], "32");
  EXPECT_EQ(args[5], "+z");
}

}  // namespace
}  // namespace vr::test
