// The atom collector: registration counts, and for each kind of holder an
// atom that survives a collection while held and is collected by the next
// one once dropped; the walks of heap cells and stored terms; the sweep's
// statistics and the reuse of collected slots.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control/foreign_libraries.h"
#include "io/stream_table.h"
#include "memory/atom_gc.h"
#include "memory/atom_table_exports.h"
#include "memory/clause_chains.h"
#include "memory/code_walk.h"
#include "memory/procs.h"
#include "memory/stack_machine.h"
#include "support/tables_fixture.h"
#include "vr/image.h"
#include "vr/instructions.h"
#include "vof/vof_writer.h"
#include "vr/vr_streams.h"

namespace vr::test {
namespace {

class AtomGc : public TablesFixture {
 public:
  StackMachineLinks saved_links{};
  Addr term_cells = 0;  // the two cells: first block, top
  Addr term_block = 0;

  void SetUp() override {
    TablesFixture::SetUp();
    saved_links = stack_machine();
    // A term stack of one 1 KB block, empty; no stacks and no register block.
    term_block = raw_align_space(1024, 1024);
    word(term_block) = 0;
    term_cells = raw_get_space(8);
    word(term_cells) = term_block;
    word(term_cells + 4) = term_block + 4;
    StackMachineLinks links{};
    links.term_stack_first = term_cells;
    links.term_stack_top = term_cells + 4;
    set_stack_machine_links(links);
    install_atom_collector();
    reset_atom_gc_statistics();
  }
  void TearDown() override {
    set_stack_machine_links(saved_links);
    pseudo_word(PSEUDO_PENDING_BLOCK) = 0;
    pseudo_word(PSEUDO_DEAD_DYNAMIC_CODE) = 0;
    pseudo_word(PSEUDO_DEAD_COMPILED_CODE) = 0;
    TablesFixture::TearDown();
  }

  bool alive(AtomWord w, const std::string& text) {
    const AtomRecord& r = atom_record(atom_index(w));
    return r.text != atom_record(ATOM_INDEX_ANON).text && text_of(w) == text;
  }
  bool on_free_list(AtomWord w) {
    const SymbolTable& t = symbol_table();
    uint32_t index = t.free_slot_head;
    for (uint32_t n = 0; n < t.free_slot_count; ++n) {
      if (index == atom_index(w)) return true;
      index = atom_record(index).link >> ATOM_LINK_SHIFT;
    }
    return false;
  }

  // A stored term f(Atom) laid as the assert built-ins lay it, at `at`.
  void store_f_of(Addr at, AtomWord a) {
    word(at) = functor_word(atom("f"), 1) - 2;
    word(at + 4) = a;
  }
  // A clause block whose body puts the atom in A1: the padded or unpadded
  // put_constant_a1 as the address asks, then the end mark.
  Addr clause_naming(AtomWord a) {
    Addr block = raw_get_space(32);
    std::memset(ptr<uint8_t>(block), 0, 32);
    Addr operand = store_opcode(true, 2 * I_put_constant_a1, block + clause::BODY);
    word(operand) = a;
    Addr end = operand + 4;
    half(end) = opcode_of_row(I_clause_end);
    half(end + 2) = uint16_t(int16_t(int32_t(block + clause::BODY) - int32_t(end + 2)));
    half(block + clause::SIZE) = uint16_t(end + 4 - block);
    word(block + clause::NEXT) = 1;
    return block;
  }
};

Addr held_cell = 0;
void scan_held_cell() {
  if (held_cell) atom_gc_mark_word(word(held_cell));
}

// ---- registration -----------------------------------------------------------------

struct CountStep {
  bool raise;  // register (true) or unregister
  int32_t expected;
};
struct CountCase {
  const char* name;
  int32_t start_registrations;
  std::vector<CountStep> steps;
};

TEST_F(AtomGc, RegistrationCountsAndThePermanentCount) {
  const CountCase cases[] = {
      {"one up, one down", 0, {{true, 1}, {false, 0}}},
      {"down from 0 stays 0", 0, {{false, 0}, {false, 0}, {true, 1}}},
      {"127 ups make it permanent", 126, {{true, 127}, {true, 128}, {false, 128}, {true, 128}}},
      {"permanent stays permanent", 128, {{false, 128}, {false, 128}}},
  };
  int n = 0;
  for (const CountCase& c : cases) {
    AtomWord w = atom(("counted " + std::to_string(n++)).c_str());
    for (int32_t i = 0; i < c.start_registrations; ++i) register_atom(w);
    for (const CountStep& s : c.steps)
      EXPECT_EQ(s.raise ? VR_register_atom(w) : VR_unregister_atom(w), s.expected) << c.name;
  }
}

TEST_F(AtomGc, RegistrationRefusesWhatIsNotAnAtom) {
  const uint32_t words[] = {make_small_int(3), atom_limit(), atom_limit() + 8, BOX_FLOAT, 0x100};
  for (uint32_t w : words) {
    VR_errno = 0;
    EXPECT_EQ(VR_register_atom(w), -2) << std::hex << w;
    EXPECT_EQ(VR_errno, 1010);
    VR_errno = 0;
    EXPECT_EQ(VR_unregister_atom(w), -2) << std::hex << w;
    EXPECT_EQ(VR_errno, 1010);
  }
}

// ---- holders: kept while held, collected once dropped ------------------------------

struct Holder {
  const char* name;
  std::function<void(AtomGc&, AtomWord)> hold;
  std::function<void(AtomGc&)> drop;
};

TEST_F(AtomGc, AHeldAtomSurvivesAndIsCollectedOnceDropped) {
  Addr record = 0, node = 0, item = 0, chain = 0;
  const Holder holders[] = {
      {"a registration", [](AtomGc&, AtomWord a) { register_atom(a); },
       [](AtomGc&) {}},  // dropped below by unregistering the same atom
      {"a term reference",
       [](AtomGc& f, AtomWord a) {
         word(f.term_block + 4) = a;
         word(f.term_cells + 4) = f.term_block + 8;
       },
       [](AtomGc& f) { word(f.term_cells + 4) = f.term_block + 4; }},
      {"the pending exception",
       [](AtomGc& f, AtomWord a) {
         Addr block = raw_get_space(24 + 8);
         word(block) = 32;
         f.store_f_of(block + 24, a);
         pseudo_word(PSEUDO_PENDING_BLOCK) = block;
       },
       [](AtomGc&) { pseudo_word(PSEUDO_PENDING_BLOCK) = 0; }},
      {"a stream's path", [](AtomGc&, AtomWord a) { stream_services.register_atom(a); },
       [](AtomGc&) {}},
      {"a registered root scanner",
       [](AtomGc&, AtomWord a) {
         held_cell = raw_get_space(4);
         word(held_cell) = a;
         add_atom_root_scanner(scan_held_cell);
       },
       [](AtomGc&) {
         remove_atom_root_scanner(scan_held_cell);
         held_cell = 0;
       }},
      {"dead dynamic code",
       [&](AtomGc& f, AtomWord a) {
         record = raw_get_space(24 + 8);
         std::memset(ptr<uint8_t>(record), 0, 32);
         word(record + 20) = 1;
         f.store_f_of(record + 24, a);
         item = raw_get_space(12);
         word(item) = record + 8;
         word(item + 8) = 0;
         node = raw_get_space(20);
         word(node + 4) = item;
         word(node + 16) = 0;
         pseudo_word(PSEUDO_DEAD_DYNAMIC_CODE) = node;
       },
       [](AtomGc&) { pseudo_word(PSEUDO_DEAD_DYNAMIC_CODE) = 0; }},
      {"dead compiled code",
       [&](AtomGc& f, AtomWord a) {
         chain = f.clause_naming(a);
         node = raw_get_space(12);
         word(node) = chain;
         word(node + 8) = 0;
         pseudo_word(PSEUDO_DEAD_COMPILED_CODE) = node;
       },
       [](AtomGc&) { pseudo_word(PSEUDO_DEAD_COMPILED_CODE) = 0; }},
      // A save gathers its foreign and file names one call at a time, with
      // Prolog code (and collections) in between, before it writes them.
      {"a save's foreign name", [](AtomGc&, AtomWord a) { add_foreign_name(a, 1); },
       [](AtomGc&) { release_save_lists(); }},
      {"a save's file name", [](AtomGc&, AtomWord a) { set_writer_file_name(7, a); },
       [](AtomGc&) { V9002260(); }},
  };
  int n = 0;
  for (const Holder& h : holders) {
    std::string text = "held by " + std::string(h.name) + std::to_string(n++);
    AtomWord a = atom(text.c_str());
    h.hold(*this, a);
    garbage_collect_atoms();
    EXPECT_TRUE(alive(a, text)) << h.name << ": collected while held";
    h.drop(*this);
    if (std::string(h.name) == "a registration") unregister_atom(a);
    if (std::string(h.name) == "a stream's path") stream_services.unregister_atom(a);
    garbage_collect_atoms();
    EXPECT_TRUE(on_free_list(a)) << h.name << ": kept once dropped";
  }
}

TEST_F(AtomGc, PermanentAndFixedAtomsAreNeverCollected) {
  AtomWord image_atom = atom("named by image code");
  make_atom_permanent(image_atom);
  garbage_collect_atoms();
  EXPECT_TRUE(alive(image_atom, "named by image code"));
  // The fixed atoms have count 0 but are constants of the engine.
  for (AtomWord fixed : {ATOM_NIL, ATOM_DOT, atom("$anon")}) EXPECT_FALSE(on_free_list(fixed)) << fixed;
  EXPECT_EQ(text_of(ATOM_NIL), "[]");
  EXPECT_EQ(text_of(ATOM_DOT), ".");
  // An anonymous atom is in no chain: never collected.
  AtomWord anonymous = new_anonymous_atom();
  garbage_collect_atoms();
  EXPECT_FALSE(on_free_list(anonymous));
}

TEST_F(AtomGc, AProcedureKeepsItsNameAndModule) {
  AtomWord name = atom("procedure name"), module = atom("procedure module");
  find_proc(name, 2, module, 1);
  garbage_collect_atoms();
  EXPECT_TRUE(alive(name, "procedure name"));
  EXPECT_TRUE(alive(module, "procedure module"));
}

TEST_F(AtomGc, AClauseAddedBehindImageCodeKeepsItsAtoms) {
  // A static procedure whose first clause lies in the linked image's code
  // area (its atoms are permanent, as the image lays them) and whose second
  // was added at run time: the collection steps over the image clause and
  // still walks the added one.
  AtomWord in_image = atom("named by the image clause"), added = atom("named by the added clause");
  make_atom_permanent(in_image);
  Addr first = clause_naming(in_image), second = clause_naming(added);
  Addr record = find_proc(atom("joined procedure"), 0, atom("user"), 1);
  ProcRecord& p = proc_record(record);
  word(first + clause::NEXT) = second;
  word(second + clause::NEXT) = pred_ref_of(record) | 1;
  p.entry = first;
  p.clause_code = second;
  p.flags = PROC_KIND_STATIC;
  const uint32_t saved_low = V9LOTEXT_ptr, saved_high = V9HITEXT_ptr;
  V9LOTEXT_ptr = first;
  V9HITEXT_ptr = first + half(first + clause::SIZE) - 4;
  garbage_collect_atoms();
  V9LOTEXT_ptr = saved_low;
  V9HITEXT_ptr = saved_high;
  EXPECT_TRUE(alive(added, "named by the added clause"));
  EXPECT_TRUE(alive(in_image, "named by the image clause"));
  p.flags = 0;
  p.entry = p.clause_code = 0;
}

TEST_F(AtomGc, TheClauseRecordsOfDynamicAndInterpretedProceduresKeepTheirAtoms) {
  // Both kinds keep their clauses as stored terms in a chain of dynamic
  // records (kind 2 holds consulted procedures); a procedure of either kind
  // keeps the atoms its clauses name.
  struct KindCase {
    const char* name;
    uint16_t flags;
  };
  const KindCase cases[] = {
      {"dynamic", PROC_KIND_DYNAMIC},
      {"interpreted", 2},
  };
  int n = 0;
  for (const KindCase& c : cases) {
    std::string text = std::string("named by an ") + c.name + " clause " + std::to_string(n);
    AtomWord a = atom(text.c_str());
    Addr record = raw_get_space(24 + 8);
    std::memset(ptr<uint8_t>(record), 0, 32);
    word(record + 20) = 1;  // the chain ends after this element
    store_f_of(record + 24, a);
    std::string name = std::string("procedure of kind ") + std::to_string(n++);
    ProcRecord& p = proc_record(find_proc(atom(name.c_str()), 1, atom("user"), 1));
    p.flags = c.flags;
    p.clause_code = record + 8;
    garbage_collect_atoms();
    EXPECT_TRUE(alive(a, text)) << c.name << ": collected while its clause names it";
    p.flags = 0;
    p.clause_code = 0;
    garbage_collect_atoms();
    EXPECT_TRUE(on_free_list(a)) << c.name << ": kept once the clause is gone";
  }
}

// ---- the walks --------------------------------------------------------------------

struct CellsCase {
  const char* name;
  std::vector<uint32_t> cells;  // word 0xA70 stands for the atom's word
  bool kept;
};

TEST_F(AtomGc, HeapCellsAndStoredTermsMarkOnlyWhatTheyName) {
  constexpr uint32_t A = 0xA70;
  const uint32_t f1 = functor_word(0x7, 1);  // patched below to the atom's functor
  const CellsCase heap_cases[] = {
      {"an atom cell", {A}, true},
      {"a functor word names its atom", {f1 + 1, make_small_int(1)}, true},
      {"a float's payload is not an atom", {BOX_FLOAT, A, A}, false},
      {"a small integer", {make_small_int(int32_t(A))}, false},
  };
  int n = 0;
  for (const CellsCase& c : heap_cases) {
    std::string text = "heap atom " + std::to_string(n++);
    AtomWord a = atom(text.c_str());
    Addr cells = raw_get_space(uint32_t(4 * c.cells.size()));
    for (size_t i = 0; i < c.cells.size(); ++i) {
      uint32_t w = c.cells[i];
      if (w == A) w = a;
      if (w == f1 + 1) w = functor_word(a, 1);
      word(cells + 4 * i) = w;
    }
    atom_gc_mark_heap_cells(cells, cells + uint32_t(4 * c.cells.size()));
    garbage_collect_atoms();
    EXPECT_EQ(alive(a, text), c.kept) << c.name;
  }
}

struct StoredCase {
  const char* name;
  std::vector<uint32_t> words;  // 0xA70 for the atom's word, 0xA75 for its functor f/1 - 2
  bool kept;
};

TEST_F(AtomGc, StoredTermWalk) {
  constexpr uint32_t A = 0xA70, F = 0xA75;
  const StoredCase cases[] = {
      {"the atom itself", {A}, true},
      {"argument of a structure", {F, A}, true},
      {"functor of a structure", {F, make_small_int(0)}, true},
      {"inside a list", {1, make_small_int(1), A}, true},
      {"behind a box", {functor_word(atom_word(3), 2) - 2, 0u - 12u, BOX_FLOAT, 0, 0, A}, true},
      {"box payload only", {0u - 12u, BOX_FLOAT, A, A}, false},
      {"past the term's end", {make_small_int(1), A}, false},
  };
  int n = 0;
  for (const StoredCase& c : cases) {
    std::string text = "stored atom " + std::to_string(n++);
    AtomWord a = atom(text.c_str());
    Addr term = raw_get_space(uint32_t(4 * c.words.size()));
    for (size_t i = 0; i < c.words.size(); ++i)
      word(term + 4 * i) = c.words[i] == A ? a : c.words[i] == F ? functor_word(a, 1) - 2 : c.words[i];
    atom_gc_mark_stored_term(term);
    garbage_collect_atoms();
    EXPECT_EQ(alive(a, text), c.kept) << c.name;
  }
}

// ---- sweep, statistics and reuse ------------------------------------------------------

TEST_F(AtomGc, SecondCollectionFreesNothingAndBothAreCounted) {
  int32_t in_use_before = 0, used_before = 0, free_before = 0;
  V9002217(&in_use_before, &used_before, &free_before);
  for (int i = 0; i < 5; ++i) atom(("dropped " + std::to_string(i)).c_str());
  garbage_collect_atoms();
  int32_t runs = 0, bytes = 0, ms = -1;
  V9002215(&runs, &bytes, &ms);
  EXPECT_EQ(runs, 1);
  EXPECT_GE(bytes, 5 * 10);
  int32_t in_use = 0, used = 0, free = 0;
  EXPECT_EQ(V9002217(&in_use, &used, &free), in_use);
  EXPECT_LE(in_use, in_use_before);
  garbage_collect_atoms();
  int32_t runs2 = 0, bytes2 = 0;
  V9002215(&runs2, &bytes2, &ms);
  EXPECT_EQ(runs2, 2);
  EXPECT_EQ(bytes2, bytes) << "the second collection freed something";
  EXPECT_GE(ms, 0);
}

TEST_F(AtomGc, CollectedSlotsAreReusedNewestFirstAndNeverEnumerated) {
  AtomWord first = atom("reuse first"), second = atom("reuse second");
  garbage_collect_atoms();
  ASSERT_TRUE(on_free_list(first) && on_free_list(second));
  for (TermCell w = first_symbol_word(); w != make_small_int(0); w = next_symbol_word(w)) {
    EXPECT_NE(w, first);
    EXPECT_NE(w, second);
  }
  // The sweep frees in bucket order; the slot freed last comes back first.
  uint32_t head = symbol_table().free_slot_head;
  AtomWord fresh = atom("reuse third");
  EXPECT_EQ(atom_index(fresh), head);
  EXPECT_EQ(text_of(fresh), "reuse third");
}

TEST_F(AtomGc, AnAbandonedCollectionsMarksAreClearedByTheNext) {
  AtomWord a = atom("left marked");
  // An earlier collection cut short: its mark and the in-progress flag stay.
  atom_record(atom_index(a)).link |= ATOM_MARK;
  symbol_table().text_bytes |= TEXT_BYTES_GC_FLAG;
  garbage_collect_atoms();
  EXPECT_TRUE(on_free_list(a));
  EXPECT_EQ(symbol_table().text_bytes & TEXT_BYTES_GC_FLAG, 0u);
}

}  // namespace
}  // namespace vr::test
