// The back end's VOF writer: files that the tool library's reader accepts
// field for field, the layout of every section, and failures that leave no
// file behind.
#include <sys/resource.h>

#include <csignal>
#include <cstring>

#include "compiler/sample_units.h"
#include "compiler/vof_file_fixture.h"
#include "toollib/runtime.h"
#include "vr/vof.h"

namespace vr::test {
namespace {

using namespace vr::vrc;
using tool::VOF_DATA_CHAIN;
using tool::VOF_TEXT_CHAIN;

// Writes a unit larger than the file-size limit allows.
void write_past_size_limit(const std::string& out) {
  // Runs only in the child process of a death test, because the ignored signal and the lowered
  // limit would otherwise stay in force for later tests.
  compiler_tool_start("vrc");
  // 5000 words of 4 bytes are 20000 bytes, well past the 4096 that the limit below allows.
  for (int i = 0; i < 5000; ++i) emit32(static_cast<uint32_t>(i));
  end_unit();
  // By default SIGXFSZ kills the process. Ignored, it lets the write fail with an error code,
  // which write_unit can report before it exits with status 1.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = 4096;
  setrlimit(RLIMIT_FSIZE, &limit);
  write_unit(out.c_str());
}

// Tests build a unit through the back end's calls, close it with end_unit, write it with
// write_unit and read it back. word_in serves the checks that look at raw bytes instead of decoded
// fields.
class VrcWriter : public VofFileTest {
 protected:
  uint32_t word_in(const std::vector<uint8_t>& b, uint32_t at) {
    uint32_t w;
    // Copied with memcpy because the offset need not be aligned; the word is taken in the host's
    // byte order. The caller must make sure that at + 4 lies inside b.
    std::memcpy(&w, b.data() + at, 4);
    return w;
  }
};

// One module with one export, two procedures, one file, one foreign
// reference and six atoms: every section but the empty ones is one block.
TEST_F(VrcWriter, ASmallUnitReadsBackFieldForField) {
  Handle m = new_atom("m");
  Handle p_atom = new_atom("p");
  Handle q_atom = new_atom("q");
  Handle file_atom = new_atom("f.pl");
  Handle ffn = new_atom("ffn");
  Handle other = new_atom("other");
  // The atoms were made in the order m, p, q, f.pl, ffn, other; the sorted order is what the list
  // of entries below expects.
  sort_atoms();
  new_module("m", 1);
  add_export("p", 1);
  Handle p = new_procedure(new_functor(p_atom, 1), m);
  Handle q = new_procedure(new_functor(q_atom, 0), m);  // called, not defined here
  set_kind(p, 1);
  uint32_t file = new_file(file_atom);
  set_file(p, file);
  // Joins the kind set above instead of replacing it: kind 1 and 0x10 read back as flags 0x11.
  set_flags(p, 0x10);
  uint32_t foreign_at = 0;
  uint32_t call_at = 0;
  // The body runs while the clause is being assembled and captures by reference, so call_at and
  // foreign_at are set by the time the call returns.
  uint32_t pc = emit_static_clause(p, 1, false, [&] {
    emit_opcode(vop(I_get_constant_a1));
    emit_use(other);
    emit_opcode(vop(I_call));
    // Taken after the opcode and before the operand, so it is the place of the operand word that
    // q's chain must name.
    call_at = current_offset();
    emit_use(q);
    emit16(8);
    foreign_at = current_offset();
    new_foreign_ref(ffn);
    emit32(0);
    emit_opcode(vop(I_proceed));
  });
  end_unit();
  std::string out = path("small.vof");
  write_unit(out.c_str());

  // The 128-byte header and eight blocks of 64: module table, code, data, sub-header, procedure
  // bitmap, procedure area, atom block and atom strings.
  EXPECT_EQ(bytes_of(out).size(), 640u);
  ReadBack r;
  read_back(out, &r);
  const VofHeader& h = r.file.header;
  EXPECT_EQ(std::string(h.magic), "VOF");
  EXPECT_EQ(h.version, VOF_VERSION);
  EXPECT_EQ(h.atom_count, 6u);
  EXPECT_EQ(h.procedure_count, 2u);
  EXPECT_EQ(h.module_count, 1u);
  EXPECT_EQ(h.file_count, 1u);
  EXPECT_EQ(h.foreign_ref_count, 1u);
  EXPECT_EQ(h.module_table_bytes, 64u);
  EXPECT_EQ(h.code_bytes, 64u);
  EXPECT_EQ(h.data_bytes, 64u);
  // Only 4 bytes of the data block are in use, although the unit puts nothing there itself: 64 - 4
  // = 60.
  EXPECT_EQ(h.data_padding, 60u);
  EXPECT_EQ(h.dependency_bytes, 0u);
  EXPECT_EQ(h.atom_string_bytes, 64u);
  EXPECT_EQ(h.writer, VOF_WRITER_COMPILER);
  EXPECT_EQ(h.word4, 1u);
  EXPECT_EQ(r.file.sub.procedure_bitmap_bytes, 64u);
  EXPECT_EQ(r.file.sub.procedure_area_bytes, 64u);
  EXPECT_EQ(r.file.sub.atom_block_bytes, 64u);

  const tool::VofContents& c = r.contents;
  ASSERT_EQ(c.modules.size(), 1u);
  EXPECT_EQ(c.modules[0].name, "m");
  ASSERT_EQ(c.modules[0].exports.size(), 1u);
  EXPECT_EQ(c.modules[0].exports[0].name, "p");
  EXPECT_EQ(c.modules[0].exports[0].arity, 1);

  // The atom block: an empty list 0, then the atoms in text order, each
  // followed by its functors.
  std::vector<std::string> entries;
  for (const tool::VofAtomEntry& a : c.atoms)
    entries.push_back(a.is_atom ? a.text : "/" + std::to_string(a.arity));
  EXPECT_EQ(entries, (std::vector<std::string>{"f.pl", "ffn", "m", "other", "p", "/1", "q", "/0"}));
  for (const tool::VofAtomEntry& a : c.atoms) EXPECT_EQ(a.list, 1);

  ASSERT_EQ(c.files.size(), 1u);
  EXPECT_EQ(c.files[0].file_id, 1u);
  ASSERT_EQ(c.foreign_refs.size(), 1u);
  EXPECT_EQ(c.foreign_refs[0].code_offset, foreign_at);

  ASSERT_EQ(c.procedures.size(), 2u);
  const tool::VofProcedure& rp = c.procedures[0];
  EXPECT_TRUE(rp.has_details);
  // With a single clause, first and last are the same offset.
  EXPECT_EQ(rp.first, pc);
  EXPECT_EQ(rp.last, pc);
  EXPECT_EQ(rp.flags, 0x11);
  EXPECT_EQ(rp.file_id, 1u);
  EXPECT_FALSE(rp.has_text);
  // q never got a kind or flags, so it has no details, yet the call to it still gives it a text
  // chain.
  const tool::VofProcedure& rq = c.procedures[1];
  EXPECT_FALSE(rq.has_details);
  ASSERT_TRUE(rq.has_text);
  EXPECT_EQ(chain_places(r.file, VOF_TEXT_CHAIN, rq.text_head), (std::vector<uint32_t>{call_at}));
  EXPECT_FALSE(rq.has_data);

  // The atom "other" is used once in the code; "m" twice, as the module of
  // both procedure entries in the procedure area; "f.pl" by the file record.
  uint32_t code_bytes = h.code_bytes;
  for (const tool::VofAtomEntry& a : c.atoms) {
    if (!a.is_atom) continue;
    std::vector<uint32_t> places = chain_places(r.file, VOF_TEXT_CHAIN, a.text_head);
    if (a.text == "other") {
      // The clause's first opcode is at pc + 8 and takes 2 bytes; its operand word starts at pc +
      // 12, leaving 2 bytes between them.
      EXPECT_EQ(places, (std::vector<uint32_t>{pc + 12}));
    } else if (a.text == "m") {
      ASSERT_EQ(places.size(), 2u);
      for (uint32_t pl : places) EXPECT_GE(pl, code_bytes);
    } else if (a.text == "f.pl" || a.text == "ffn") {
      ASSERT_EQ(places.size(), 1u) << a.text;
      EXPECT_GE(places[0], code_bytes);
    }
  }
  // The code reads back as it was assembled.
  EXPECT_EQ(r.file.code.data[pc + 8] | (r.file.code.data[pc + 9] << 8), vop(I_get_constant_a1) + 1);
}

// Even an empty unit has code, data, sub-header, procedure area and atom blocks, while the module
// table and the procedure bitmap take no space.
TEST_F(VrcWriter, AUnitWithoutProcedures) {
  end_unit();
  std::string out = path("empty.vof");
  write_unit(out.c_str());
  ReadBack r;
  read_back(out, &r);
  EXPECT_EQ(r.file.header.module_table_bytes, 0u);
  EXPECT_EQ(r.file.header.procedure_count, 0u);
  EXPECT_EQ(r.file.sub.procedure_bitmap_bytes, 0u);
  EXPECT_EQ(r.file.sub.procedure_area_bytes, 64u);
  // The procedure area starts with two 0 words even when no entry follows them. When there are
  // procedures, the first entry therefore starts at offset 8.
  EXPECT_EQ(
      word_in(std::vector<uint8_t>(r.file.procedure_area.data, r.file.procedure_area.data + 8), 0),
      0u);
  EXPECT_EQ(
      word_in(std::vector<uint8_t>(r.file.procedure_area.data, r.file.procedure_area.data + 8), 4),
      0u);
  // Header, code, data, sub-header, procedure area, atom block.
  EXPECT_EQ(bytes_of(out).size(), 128u + 64 * 5);
}

// File ids count up from 1 as files are made, so one.pl is 1 and two.pl is 2, and the records come
// back as 2, 1.
TEST_F(VrcWriter, FileRecordsNewestFirst) {
  new_file(new_atom("one.pl"));
  new_file(new_atom("two.pl"));
  end_unit();
  std::string out = path("files.vof");
  write_unit(out.c_str());
  ReadBack r;
  read_back(out, &r);
  ASSERT_EQ(r.contents.files.size(), 2u);
  EXPECT_EQ(r.contents.files[0].file_id, 2u);
  EXPECT_EQ(r.contents.files[1].file_id, 1u);
}

TEST_F(VrcWriter, ProceduresWithoutAKindHaveNoDetails) {
  Handle user = new_atom("user");
  Handle p = new_procedure(new_functor(new_atom("p"), 0), user);
  Handle q = new_procedure(new_functor(new_atom("q"), 0), user);
  // A flag alone is enough to give a procedure details: q has no kind either, but unlike p it
  // reads back with them.
  set_flags(q, 0x4000);
  (void)p;
  sort_atoms();
  end_unit();
  std::string out = path("kinds.vof");
  write_unit(out.c_str());
  ReadBack r;
  read_back(out, &r);
  ASSERT_EQ(r.contents.procedures.size(), 2u);
  EXPECT_FALSE(r.contents.procedures[0].has_details);
  EXPECT_TRUE(r.contents.procedures[1].has_details);
  EXPECT_EQ(r.contents.procedures[1].flags, 0x4000);
}

TEST_F(VrcWriter, TwoModulesOfOneFunctorChainThroughTheProcedureArea) {
  Handle user = new_atom("user");
  Handle lists = new_atom("lists");
  Handle f = new_functor(new_atom("app"), 3);
  new_procedure(f, user);
  // The same functor in a second module makes a second procedure, so app/3 gets two entries whose
  // functor words share one chain.
  new_procedure(f, lists);
  new_procedure(new_functor(new_atom("zz"), 0), user);
  sort_atoms();
  end_unit();
  std::string out = path("modules.vof");
  write_unit(out.c_str());
  ReadBack r;
  read_back(out, &r);
  uint32_t code_bytes = r.file.header.code_bytes;
  for (const tool::VofAtomEntry& a : r.contents.atoms) {
    std::vector<uint32_t> places = chain_places(r.file, VOF_TEXT_CHAIN, a.text_head);
    if (a.is_atom && a.text == "user") {
      EXPECT_EQ(places.size(), 2u);  // the modules of app/3 in user and of zz/0
    } else if (!a.is_atom && a.arity == 3) {
      // The chain runs from the second entry's functor word to the first's.
      ASSERT_EQ(places.size(), 2u);
      // The chain starts at the later entry and leads back to the earlier one, so places come in
      // falling order.
      EXPECT_GT(places[0], places[1]);
      EXPECT_EQ(places[1], code_bytes + 8);  // the first entry, after the two 0 words
    }
  }
}

TEST_F(VrcWriter, ProceduresOfAFixedAtomComeFirstWithLiteralFunctorWords) {
  Handle user = new_atom("user");
  Handle dot = new_atom(".");
  Handle p = new_procedure(new_functor(dot, 2), user);
  set_kind(p, 1);
  new_procedure(new_functor(new_atom("a"), 0), user);
  sort_atoms();
  // Binding comes after the procedure was made, so the functor already in use must still be
  // written with the atom's fixed number. The next test binds first.
  bind_atom(dot, 1);
  end_unit();
  std::string out = path("fixed.vof");
  write_unit(out.c_str());
  ReadBack r;
  read_back(out, &r);
  ASSERT_EQ(r.contents.procedures.size(), 2u);
  // The word is the arity in the top byte plus number * 8 + 7. For arity 2 and number 1 the low
  // part is 8 + 7 = 15.
  EXPECT_EQ(r.contents.procedures[0].functor, (2u << 24) + 15);
  for (const tool::VofAtomEntry& a : r.contents.atoms) EXPECT_NE(a.text, ".");
  // Three atoms were made, but a bound atom is neither counted nor listed in the atom block.
  EXPECT_EQ(r.file.header.atom_count, 2u);  // a and user
}

// A procedure made after its name atom was bound (a built-in module's name
// such as format, bound before a unit's clauses) is written, with the fixed
// functor word of that atom; nothing of the unit is left out.
TEST_F(VrcWriter, ProceduresMadeAfterTheirNameIsBoundAreWritten) {
  const struct {
    const char* name;
    uint32_t number;
    uint32_t arity;
  } cases[] = {{"format", 6, 3}, {"foreign", 5, 2}, {".", 1, 2}};
  for (const auto& c : cases) {
    // Each case needs a unit of its own, since atoms, bindings and procedures of the previous case
    // would otherwise be written again.
    reset_unit();
    start_unit();
    Handle user = new_atom("user");
    Handle name = new_atom(c.name);
    sort_atoms();
    bind_atom(name, c.number);
    Handle p = new_procedure(new_functor(name, c.arity), user);
    set_kind(p, 1);
    new_procedure(new_functor(new_atom("a"), 0), user);
    end_unit();
    std::string out = path("bound_first.vof");
    write_unit(out.c_str());
    ReadBack r;
    read_back(out, &r);
    ASSERT_EQ(r.contents.procedures.size(), 2u) << c.name;
    // For format/3 with number 6 the low part is 6 * 8 + 7 = 55, under a top byte of 3.
    EXPECT_EQ(r.contents.procedures[0].functor, (c.arity << 24) + c.number * 8 + 7) << c.name;
    for (const tool::VofAtomEntry& a : r.contents.atoms) EXPECT_NE(a.text, c.name);
  }
}

TEST_F(VrcWriter, ModuleTableLayout) {
  // The number given to new_module equals the count of exports added after it. add_meta_arg adds
  // to the latest meta, so mp/2 gets its two specs in call order.
  new_module("mymod", 2);
  add_export("p", 1);
  add_export("qq", 3);
  add_meta("mp", 2);
  add_meta_arg("+");
  add_meta_arg(":");
  new_module("m2", 0);
  end_unit();
  std::string out = path("mods.vof");
  write_unit(out.c_str());
  std::vector<uint8_t> b = bytes_of(out);
  // The table follows the 128-byte header. Its length of 55 counts its own 4 bytes and mymod's 33
  // rounded up to 36, but takes m2's last record at its unpadded 15.
  EXPECT_EQ(word_in(b, 128), 4u + 36 + 15);  // the total length
  EXPECT_EQ(word_in(b, 132), 33u);           // mymod's record
  EXPECT_EQ(b[132 + 33], 0);                 // zeros up to the next 4-byte boundary
  EXPECT_EQ(word_in(b, 132 + 36), 15u);      // m2's record
  ReadBack r;
  read_back(out, &r);
  ASSERT_EQ(r.contents.modules.size(), 2u);
  const tool::VofModule& mm = r.contents.modules[0];
  EXPECT_EQ(mm.name, "mymod");
  ASSERT_EQ(mm.exports.size(), 2u);
  EXPECT_EQ(mm.exports[1].name, "qq");
  EXPECT_EQ(mm.exports[1].arity, 3);
  ASSERT_EQ(mm.metas.size(), 1u);
  EXPECT_EQ(mm.metas[0].specs, (std::vector<std::string>{"+", ":"}));
  EXPECT_EQ(r.contents.modules[1].name, "m2");
}

TEST_F(VrcWriter, ASegmentIsWrittenUpToItsCursor) {
  for (int i = 0; i < 8; ++i) emit32(0xFFFFFFFF);
  // Moves back over words already emitted. Only 12 bytes count as code, so the padding is 64 - 12
  // = 52, and the ones beyond the cursor must come out as zeros.
  move_cursor(12);
  end_unit();
  std::string out = path("cursor.vof");
  write_unit(out.c_str());
  ReadBack r;
  read_back(out, &r);
  EXPECT_EQ(r.file.header.code_padding, 52u);
  EXPECT_EQ(word_in(std::vector<uint8_t>(r.file.code.data, r.file.code.data + 64), 8), 0xFFFFFFFFu);
  for (uint32_t at = 12; at < 64; ++at) EXPECT_EQ(r.file.code.data[at], 0) << at;
}

// Kind 1 goes to one list, kinds 2 and 3 to the other. A repeated spec is dropped within a list,
// keeping the first from name, but the same spec may stand in both lists.
TEST_F(VrcWriter, DependenciesOncePerListWithTheirFromNames) {
  record_dependency(1, "library(lists)", "a.pl");
  record_dependency(1, "library(lists)", "b.pl");
  record_dependency(2, "library(lists)", "");
  record_dependency(3, "x", nullptr);
  end_unit();
  std::string out = path("deps.vof");
  write_unit(out.c_str());
  ReadBack r;
  read_back(out, &r);
  EXPECT_EQ(r.file.header.vof_dependency_count, 1u);
  EXPECT_EQ(r.file.header.object_dependency_count, 2u);
  const auto& d = r.contents.dependencies;
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].kind, 1);
  EXPECT_EQ(d[0].spec, "library(lists)");
  EXPECT_TRUE(d[0].has_from);
  EXPECT_EQ(d[0].from, "a.pl");
  EXPECT_EQ(d[1].kind, 2);
  EXPECT_FALSE(d[1].has_from);
  EXPECT_EQ(d[2].spec, "x");
  // An entry takes its spec's length plus 3, and a from name adds its length plus 2. So 14 + 3 + 4
  // + 2 = 23 here, and (14 + 3) + (1 + 3) = 21 for the other list.
  EXPECT_EQ(vof_dependencies.bytes, 14u + 3 + 4 + 2);
  EXPECT_EQ(object_dependencies.bytes, 17u + 4);
  // The lists survive the write; the reset empties them.
  reset_unit();
  EXPECT_TRUE(vof_dependencies.entries.empty());
}

TEST_F(VrcWriter, NrevUnitChainsAndRings) {
  assemble_nrev();
  std::string out = path("nrev.vof");
  write_unit(out.c_str());
  ReadBack r;
  read_back(out, &r);
  EXPECT_EQ(r.file.header.atom_count, 3u);  // app, nrev, user
  ASSERT_EQ(r.contents.procedures.size(), 2u);
  // app/3 is called once (in nrev) and executed once (in itself).
  const tool::VofProcedure& app = r.contents.procedures[0];
  EXPECT_EQ(chain_places(r.file, VOF_TEXT_CHAIN, app.text_head).size(), 2u);
  uint32_t ring_head;
  // The first word of the code area holds the head of the ring of switch blocks.
  std::memcpy(&ring_head, r.file.code.data, 4);
  EXPECT_EQ(ring_head, app.first);  // the first switch block
}

TEST_F(VrcWriter, DynamicProcedureNamesItsFirstClauseInTheDataArea) {
  Handle d = new_procedure(new_functor(new_atom("d"), 1), new_atom("user"));
  set_kind(d, 3);
  // Must come before the clauses are linked, so that their words go to the data area instead of
  // the code.
  select_data_segment();
  for (int i = 0; i < 3; ++i) {
    // The second argument is true for the first two clauses and false for the last.
    link_dynamic_clause(d, i < 2);
    emit32(0);
    emit32(0);
    emit_small_integer(i);
  }
  end_unit();
  std::string out = path("dyn.vof");
  write_unit(out.c_str());
  ReadBack r;
  read_back(out, &r);
  ASSERT_EQ(r.contents.procedures.size(), 1u);
  const tool::VofProcedure& p = r.contents.procedures[0];
  EXPECT_TRUE(p.has_details);
  EXPECT_EQ(p.flags & 3, 3);
  // All clauses are in the data area, so first, a code offset for static procedures, stays 0.
  EXPECT_EQ(p.first, 0u);
  EXPECT_EQ(p.last, 12u);  // the index block's clause pointer
  const uint8_t* data = r.file.data.data;
  uint16_t kind;
  // The index block follows the data area's first 4 bytes, and its 16-bit opcode is 10 bytes into
  // the block.
  std::memcpy(&kind, data + 4 + 10, 2);
  EXPECT_EQ(kind, vop(I_dynamic_switch));
  // The 156 bytes in use round up to three blocks of 64, which leaves 192 - 156 = 36 of padding.
  EXPECT_EQ(r.file.header.data_bytes, 192u);  // 4 + 44 + 3 * 36 = 156 used
  EXPECT_EQ(r.file.header.data_padding, 36u);
}

TEST_F(VrcWriter, AFailedWriteLeavesNoFileBehind) {
  std::string out = path("full.vof");
  {
    // An older file under the target name shows whether a failed write damages what was there
    // before.
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(fd, "old", 3), 3);
    ::close(fd);
  }
  EXPECT_EXIT(write_past_size_limit(out), testing::ExitedWithCode(1), "full.vof");
  // Only the old file may remain, so partial output under another name must be gone too. Names
  // that start with a dot would not show up here.
  EXPECT_EQ(files_in_dir(), (std::vector<std::string>{"full.vof"}));
  std::vector<uint8_t> old = bytes_of(out);
  EXPECT_EQ(std::string(old.begin(), old.end()), "old");
}

TEST_F(VrcWriter, AnUnwritableDirectoryIsFatal) {
  std::string out = dir + "/missing/x.vof";
  // The block runs in a child process, so the exit ends only the child. Starting the tool there as
  // vrc matches the prefix expected in the message.
  EXPECT_EXIT(
      {
        compiler_tool_start("vrc");
        end_unit();
        write_unit(out.c_str());
      },
      testing::ExitedWithCode(1), "vrc: .*missing/x.vof.*No such file or directory");
}

TEST_F(VrcWriter, HandlesOfAWrittenUnitAreStale) {
  Handle a = new_atom("a");
  end_unit();
  write_unit(path("stale.vof").c_str());
  // The handle outlives its unit on purpose: using it in the new unit must stop the process
  // instead of reaching some record of that unit.
  start_unit();
  EXPECT_DEATH(emit_use(a), "invalid record handle");
}

}  // namespace
}  // namespace vr::test
