// The converter on test VOF files: the image it lays out (atoms, procedure
// records, converted code, PSEUDO, the start-up tables), the COFF object it
// writes (read back by binutils, LLVM and the runner), and the relocation
// of that object by the runner compared with binutils' linker.
#include <gtest/gtest.h>

#include "support/ci_skips.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "coff_image.h"
#include "coff_writer.h"
#include "converter.h"
#include "toollib/status.h"
#include "vof2obj/kernel_vof.h"
#include "vr/instructions.h"

namespace vr::vof2obj {
namespace {

using test::KernelVof;

// The kernels' hook procedures have no clauses: no "Undefined" warnings.
const Options quiet{true, false};

// Reserves a unique name by creating the file: mkstemps replaces the X's in `buf` and needs the
// suffix length to find them in front of the suffix. The file exists and is empty on return, so a
// test that checks whether a program wrote it must remove it first. The caller deletes it at the
// end.
std::string temp_path(const char* suffix) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/vof2obj-testXXXXXX" + suffix;
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  int fd = mkstemps(buf.data(), int(std::strlen(suffix)));
  if (fd >= 0) ::close(fd);
  return buf.data();
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty vector, not an error, so it shows up in the caller's
// comparison or parse.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Converts the file's bytes; the status of the load.
int32_t convert(Converter& c, const std::vector<uint8_t>& vof) {
  std::string path = temp_path(".vof");
  write_file(path, vof);
  // The converter reads from a file descriptor, so the bytes take a detour through a temporary
  // file, which is gone again before the status is returned.
  FILE* f = std::fopen(path.c_str(), "rb");
  int32_t status = c.load(fileno(f), path.c_str());
  std::fclose(f);
  std::remove(path.c_str());
  return status;
}

// Runs a command (argument vector); its exit status and its output (both
// streams).
int run(const std::vector<std::string>& words, std::string* output) {
  // Each word is put in single quotes so that the shell passes spaces and special characters on
  // unchanged; a word must therefore not contain a single quote itself. The redirection merges the
  // error stream into the pipe, which lets tests search messages and normal output together.
  std::string cmd;
  for (const std::string& w : words) cmd += "'" + w + "' ";
  cmd += "2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  output->clear();
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
  int status = pclose(p);
  // The result is -1 when the shell did not exit normally, as it is above when the pipe could not
  // be opened, so it cannot be confused with an exit status of 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `command -v` is built into the shell and is no program of its own, hence the explicit `sh -c`.
bool have_program(const char* name) {
  std::string out;
  return run({"sh", "-c", std::string("command -v ") + name}, &out) == 0;
}

// A kernel with two static procedures: p/0 (proceed) and q/1, whose clause
// loads an atom and a boxed integer and executes p/0.
struct SmallKernel {
  KernelVof k;
  uint32_t p, q, p_block, q_block, q_box;
  SmallKernel() {
    // A block head takes 8 bytes, with the chain opcode at +0 and the link at +4, so the first
    // instruction of a clause lies at +8. The tests below read the converted text at these
    // distances.
    p_block = k.begin_block(I_skip_header);
    k.op(I_proceed);
    k.end_block(p_block);
    q_block = k.begin_block(I_skip_header);
    k.wide_op(I_put_constant_a1);
    k.atom_use("hello");
    k.wide_op(I_execute);
    // Offset of the operand of execute, noted before the placeholder word is added. p/0 has no
    // procedure number yet at this point, so the use is attached to it further down, once both
    // procedures exist.
    uint32_t call = k.code.size;
    k.code.add32(0);
    k.op(I_box_block);
    // The box header must start on a 4-byte boundary, and the box opcode before it may end between
    // two.
    k.align4();
    q_box = k.code.add32(VOF_BOX_INTEGER);
    k.code.add32(123456789);
    k.end_block(q_block);
    p = k.procedure({3, "p", 0, PROC_KIND_STATIC, p_block, p_block, 0, true, {}, {}});
    q = k.procedure({3, "q", 1, PROC_KIND_STATIC, q_block, q_block, 0, true, {}, {}});
    // Links the placeholder word into p/0's uses, through which the converter finds it and writes
    // the procedure reference there.
    k.proc(p).code_uses.push_back(call);
  }
};

// Follows one small kernel through the whole layout. Expected positions come from the offsets
// noted while the code was emitted, since code keeps its offsets from the VOF file to .text.
TEST(Vof2obj, LaysOutAtomsProceduresAndConvertedCode) {
  SmallKernel s;
  Converter c(quiet);
  ASSERT_EQ(convert(c, s.k.build()), VOF_OK);
  int32_t p_atom = c.lookup_atom("p"), hello = c.lookup_atom("hello");
  // Numbers 0 to 14 belong to the fixed atoms, so a name that comes from the file starts at 15 or
  // above.
  ASSERT_GE(p_atom, 15);
  ASSERT_GE(hello, 15);
  EXPECT_EQ(c.lookup_atom("nothing"), -1);
  int32_t p = c.lookup_procedure(3, uint32_t(p_atom), 0);
  ASSERT_GE(p, 0);
  // The module is part of the key: p/0 exists in module 3 and must not be found through module 4.
  EXPECT_EQ(c.lookup_procedure(4, uint32_t(p_atom), 0), -1);
  const uint32_t rec = c.record_offset(uint32_t(p));
  EXPECT_EQ(c.data_word(rec + offsetof(ProcRecord, entry)), s.p_block);
  // Clause code in dispatch form; the lone clause's link is the end value.
  EXPECT_EQ(c.text_half(s.p_block), opcode_of_row(I_skip_header));
  EXPECT_EQ(c.text_half(s.p_block + 8), opcode_of_row(I_proceed));
  // The end value is p's own procedure reference with bit 0 set; the set bit tells it apart from a
  // link to a further clause.
  EXPECT_EQ(c.text_word(s.p_block + 4), (rec + PRED_REF_OFFSET) | 1);
  // q's clause: the atom word, p's procedure reference, the heap box header.
  EXPECT_EQ(c.text_word(s.q_block + 12), uint32_t(hello) * 8 + 7);
  EXPECT_EQ(c.text_word(s.q_box), 0x00F84017u);
  // Conversion replaces the box header by its heap form but leaves the integer behind it as it
  // was.
  EXPECT_EQ(c.text_word(s.q_box + 4), 123456789u);
  // The reference to p/0 is the operand of the second wide instruction: that one starts at +16,
  // right after the atom word, and its operand follows at +20.
  bool found = false;
  for (const Relocation& r : c.text_relocations())
    if (r.offset == s.q_block + 20) found = r.symbol == DATA_SYMBOL_INDEX;
  EXPECT_TRUE(found) << "the procedure reference is relocated against .data";
  // The image's first two code words.
  EXPECT_EQ(c.text_half(0), opcode_of_row(I_handler_area_end));
  EXPECT_EQ(c.text_half(2), opcode_of_row(I_fail));
  // PSEUDO names the kernel's hook procedures.
  int32_t diag = c.lookup_procedure(3, uint32_t(c.lookup_atom("diagnose_builtin")), 4);
  ASSERT_GE(diag, 0);
  EXPECT_EQ(c.data_word(c.pseudo_offset()), c.record_offset(uint32_t(diag)) + PRED_REF_OFFSET);
  EXPECT_EQ(c.data_word(c.pseudo_offset() + 0x128), c.symbol_table_offset());
  // The last word of the fixed block holds the block's own size.
  EXPECT_EQ(c.data_word(c.fixed_block_offset() + FIXED_BLOCK_SIZE - 4), FIXED_BLOCK_SIZE);
  // The SymbolTable's counts.
  EXPECT_EQ(c.data_word(c.symbol_table_offset() + offsetof(SymbolTable, atom_index_count)),
            c.atom_count());
  EXPECT_EQ(c.data_word(c.symbol_table_offset() + offsetof(SymbolTable, proc_count)),
            c.procedure_count());
}

// The flag word an image procedure gets: compiled code laid in the image's
// text adds "code lies in the linked image" (0x80) to the file's flags; a
// procedure without code, or a dynamic one, keeps the file's flags.
TEST(Vof2obj, CompiledProceduresInTheImageCarryTheInImageFlag) {
  struct Case {
    const char* name;
    uint16_t file_flags;
    bool with_code;
    uint16_t image_flags;
  };
  const Case cases[] = {
      {"static_system", PROC_SYSTEM | PROC_KIND_STATIC, true, PROC_SYSTEM | PROC_IN_IMAGE | PROC_KIND_STATIC},
      {"static_user", PROC_KIND_STATIC, true, PROC_IN_IMAGE | PROC_KIND_STATIC},
      {"static_multifile", PROC_SYSTEM | PROC_MULTIFILE | PROC_KIND_STATIC, true,
       PROC_SYSTEM | PROC_IN_IMAGE | PROC_MULTIFILE | PROC_KIND_STATIC},
      {"callable_from_c", PROC_SYSTEM | PROC_CALLABLE_FROM_C | PROC_KIND_STATIC, true,
       PROC_SYSTEM | PROC_CALLABLE_FROM_C | PROC_IN_IMAGE | PROC_KIND_STATIC},
      {"declared_only", PROC_DECLARED, false, PROC_DECLARED},
      {"dynamic_empty", PROC_SYSTEM | PROC_KIND_DYNAMIC, false, PROC_SYSTEM | PROC_KIND_DYNAMIC},
  };
  SmallKernel s;
  for (const Case& c : cases) {
    // Offset 0 can stand for "no code" because word 0 of the code area is reserved and no block
    // starts there.
    uint32_t block = 0;
    if (c.with_code) {
      block = s.k.begin_block(I_skip_header);
      s.k.op(I_proceed);
      s.k.end_block(block);
    }
    s.k.procedure({KernelVof::SYSTEM, c.name, 0, c.file_flags, block, block, 0, true, {}, {}});
  }
  Converter conv(quiet);
  ASSERT_EQ(convert(conv, s.k.build()), VOF_OK);
  for (const Case& c : cases) {
    int32_t atom = conv.lookup_atom(c.name);
    ASSERT_GE(atom, 0) << c.name;
    int32_t p = conv.lookup_procedure(KernelVof::SYSTEM, uint32_t(atom), 0);
    ASSERT_GE(p, 0) << c.name;
    // The flags field is 16 bits wide, so it is read as a half word; a full word would take in the
    // bytes of the neighbouring field.
    EXPECT_EQ(conv.data_half(conv.record_offset(uint32_t(p)) + offsetof(ProcRecord, flags)), c.image_flags)
        << c.name;
  }
}

// The built-in modules' names are their fixed atoms and are found by name,
// as is "$anon" (atom 2); "[]" and "." keep their fixed atoms but are left
// out of the hash chains, which the engine's start-up links them into
// (linking them twice closed a ring that made later lookups loop).
TEST(Vof2obj, FixedAtomsAreNamedAndChainedOnce) {
  KernelVof k;
  const char* texts[] = {"system", "format", "advice_data", "$anon", "[]", ".", "hello"};
  uint32_t block = k.begin_block(I_skip_header);
  std::vector<uint32_t> places;
  for (const char* t : texts) {
    k.wide_op(I_put_constant_a1);
    // The operand's offset has to be taken after the opcode, whose padding depends on the
    // position, and before atom_use appends the operand word.
    places.push_back(k.code.size);
    k.atom_use(t);
  }
  k.op(I_proceed);
  k.end_block(block);
  k.procedure({3, "r", 0, PROC_KIND_STATIC, block, block, 0, true, {}, {}});
  Converter c(quiet);
  ASSERT_EQ(convert(c, k.build()), VOF_OK);
  const struct {
    const char* text;
    int32_t found;    // by name, -1 for none
    uint32_t number;  // the atom the code names
  } rows[] = {{"system", 3, 3}, {"format", 6, 6}, {"advice_data", 13, 13}, {"$anon", 2, 2},
              {"[]", -1, 0},    {".", -1, 1},     {"hello", -2, 0}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].text);
    const int32_t found = c.lookup_atom(rows[i].text);
    // The value -2 marks a name without a fixed number: the converter picks one of 15 or above,
    // and the code must name the same atom that the lookup returns.
    if (rows[i].found == -2) {
      ASSERT_GE(found, 15);
      EXPECT_EQ(c.text_word(places[i]), uint32_t(found) * 8 + 7);
    } else {
      EXPECT_EQ(found, rows[i].found);
      // The code word is right even where the lookup fails: "[]" is atom 0 and gives 7, "." is
      // atom 1 and gives 15, while both lookups return -1.
      EXPECT_EQ(c.text_word(places[i]), rows[i].number * 8 + 7);
    }
  }
}

TEST(Vof2obj, AnImageWithoutForeignNamesHasSeventeenSymbolRecords) {
  SmallKernel s;
  Converter c(quiet);
  ASSERT_EQ(convert(c, s.k.build()), VOF_OK);
  std::string error;
  std::vector<uint8_t> obj = write_coff(coff_contents(c), "a_rather_long_object_name.o", 0, &error);
  ASSERT_FALSE(obj.empty()) << error;
  runner::CoffObject o;
  ASSERT_TRUE(runner::parse_coff(obj.data(), obj.size(), &o, &error)) << error;
  // Eight records come first, and the nine named symbols follow at indexes 8 to 16, which makes
  // 17.
  ASSERT_EQ(o.symbols.size(), 17u);
  const char* names[] = {"_V9LOTEXT", "_V9HITEXT",  "_V9FileAtoms", "_V9PSEUDO", "_V9ForeignSyms",
                         "_V9Dbrefs", "_V9MFile",   "_V9LODATA",    "_V9HIDATA"};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(o.symbols[8 + i].name, names[i]);
  uint32_t symbols_at, strings;
  std::memcpy(&symbols_at, obj.data() + 8, 4);
  // The string table starts right behind the 17 symbol records of 18 bytes each, and its first
  // word is its size, which includes that word.
  std::memcpy(&strings, obj.data() + symbols_at + 17 * 18, 4);
  // Names of up to 8 characters stay inside their record, so `_V9MFile` takes no room here. The
  // other eight names, each with an ending zero, need 10 + 10 + 13 + 10 + 15 + 10 + 10 + 10 = 88
  // bytes; the size word adds 4.
  EXPECT_EQ(strings, 92u);
  // The .file record's name, cut to 14 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(obj.data() + symbols_at + 18), 14),
            "a_rather_long_");
  EXPECT_EQ(o.text_bytes % 8, 0u);
  EXPECT_EQ(o.data_bytes % 8, 0u);
}

TEST(Vof2obj, AMissingHookProcedureIsAnError) {
  // Built without the hook procedures, so PSEUDO has nothing to name. The conversion ends with an
  // error that names a missing hook, even under options that keep warnings quiet.
  KernelVof k(false);
  uint32_t b = k.begin_block(I_skip_header);
  k.op(I_proceed);
  k.end_block(b);
  k.procedure({3, "p", 0, PROC_KIND_STATIC, b, b, 0, true, {}, {}});
  Converter c(quiet);
  testing::internal::CaptureStderr();
  EXPECT_EQ(convert(c, k.build()), VOF_ABORTED);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("diagnose_builtin/4"), std::string::npos) << err;
}

// Covers three kinds of foreign name: an ordinary function used twice, a symbol that the object
// defines itself, and an engine export. They differ in whether they become an undefined symbol and
// whether they get a ForeignSyms pair.
TEST(Vof2obj, ForeignNamesBecomeExternalsAndForeignSyms) {
  KernelVof k;
  uint32_t b = k.begin_block(I_skip_header);
  k.wide_op(I_put_constant_a1);
  uint32_t abc1 = k.foreign_use("_abc");
  k.wide_op(I_put_constant_a1);
  uint32_t abc2 = k.foreign_use("_abc");
  k.wide_op(I_put_constant_a1);
  uint32_t pseudo = k.foreign_use("_V9PSEUDO");
  k.wide_op(I_put_constant_a1);
  uint32_t exported = k.foreign_use("_V9002928");
  k.op(I_proceed);
  k.end_block(b);
  k.procedure({3, "p", 0, PROC_KIND_STATIC, b, b, 0, true, {}, {}});
  Converter c(quiet);
  ASSERT_EQ(convert(c, k.build()), VOF_OK);
  std::vector<std::string> undefined;
  uint32_t abc_index = 0;
  for (size_t i = 0; i < c.symbols().size(); ++i) {
    // Section number 0 marks a COFF symbol as undefined here, to be supplied by the linker.
    if (c.symbols()[i].section != 0) continue;
    undefined.push_back(c.symbols()[i].name);
    // Relocations name a symbol by its index in the object's table, where the converter's own list
    // starts at FIRST_EXTERNAL_SYMBOL; the position in the list alone would point at another
    // record.
    if (c.symbols()[i].name == "_abc") abc_index = FIRST_EXTERNAL_SYMBOL + uint32_t(i);
  }
  // The two uses of `_abc` share one symbol, and `_V9PSEUDO` is absent because the object defines
  // it.
  EXPECT_EQ(undefined, (std::vector<std::string>{"_abc", "_V9002928"}));
  int uses = 0;
  for (const Relocation& r : c.text_relocations()) {
    if (r.symbol == abc_index) {
      EXPECT_TRUE(r.offset == abc1 || r.offset == abc2);
      ++uses;
    }
    if (r.offset == pseudo) {
      EXPECT_EQ(r.symbol, DATA_SYMBOL_INDEX);
    }
    if (r.offset == exported) {
      EXPECT_NE(r.symbol, abc_index);
    }
  }
  EXPECT_EQ(uses, 2);
  // The relocation is against the start of .data, so the word in the code carries the distance to
  // PSEUDO as its addend.
  EXPECT_EQ(c.text_word(pseudo), c.pseudo_offset());
  // One ForeignSyms pair, for "_abc", then the 0 word.
  runner::CoffObject o;
  std::string error;
  std::vector<uint8_t> obj = write_coff(coff_contents(c), "f.o", 0, &error);
  ASSERT_TRUE(runner::parse_coff(obj.data(), obj.size(), &o, &error)) << error;
  uint32_t syms = 0;
  // With both section bases given as 0, the symbol's address is its plain offset in .data, which
  // data_word accepts.
  ASSERT_TRUE(runner::coff_symbol_address(o, "_V9ForeignSyms", 0, 0, &syms));
  EXPECT_EQ(c.data_word(syms), uint32_t(c.lookup_atom("_abc")) * 8 + 7);
  // A pair is 8 bytes. The zero word directly after the first pair shows that `_V9002928` is an
  // undefined symbol but gets no pair.
  EXPECT_EQ(c.data_word(syms + 8), 0u);
}

// ---- the object writer's relocation counts --------------------------------------------

struct CountCase {
  uint32_t data_relocations;
  uint16_t sections, count_field;
  uint32_t characteristics;
};

class CoffRelocationCount : public testing::TestWithParam<CountCase> {};

TEST_P(CoffRelocationCount, UsesTheOverflowFormAbove65534) {
  const CountCase& k = GetParam();
  CoffContents c;
  c.text.assign(8, 0);
  c.data.assign(16, 0);
  // The offsets cycle through 0, 4, 8 and 12, so any number of relocations stays inside the 16
  // data bytes.
  for (uint32_t i = 0; i < k.data_relocations; ++i) c.data_relocations.push_back({(i % 4) * 4, 4});
  std::string error;
  std::vector<uint8_t> obj = write_coff(c, "x.o", 0, &error);
  ASSERT_FALSE(obj.empty());
  uint16_t sections, count;
  uint32_t characteristics;
  // The section count stands at offset 2 of the 20-byte file header. Section headers of 40 bytes
  // follow, .text before .data, so the data header starts at 60; its relocation count is at +32
  // and its characteristics are at +36.
  std::memcpy(&sections, obj.data() + 2, 2);
  std::memcpy(&count, obj.data() + 20 + 40 + 32, 2);
  std::memcpy(&characteristics, obj.data() + 20 + 40 + 36, 4);
  EXPECT_EQ(sections, k.sections);
  EXPECT_EQ(count, k.count_field);
  EXPECT_EQ(characteristics, k.characteristics);
  runner::CoffObject o;
  ASSERT_TRUE(runner::parse_coff(obj.data(), obj.size(), &o, &error)) << error;
  // The reader must return the real number also for 65535, where the 16-bit field holds just the
  // overflow mark 0xFFFF.
  EXPECT_EQ(o.data_relocations.size(), k.data_relocations);
  // binutils reads the same count.
  if (k.data_relocations > 3 && have_program("objdump")) {
    std::string path = temp_path(".obj"), out;
    write_file(path, obj);
    // The status is that of grep, the last command of the pipe, and is 0 when at least one line
    // matched. The output is then the number of matching lines, one for each relocation listed.
    EXPECT_EQ(run({"sh", "-c", "objdump -r " + path + " | grep -ci dir32"}, &out), 0);
    EXPECT_EQ(std::stoul(out), k.data_relocations) << out;
    std::remove(path.c_str());
  }
}

// 65534 is the last count written directly. At 65535 the count field reads 0xFFFF and the
// characteristics gain 0x01000000, the COFF flag for an overflowed relocation count.
INSTANTIATE_TEST_SUITE_P(Counts, CoffRelocationCount,
                         testing::Values(CountCase{3, 3, 3, 0x40}, CountCase{65534, 3, 65534, 0x40},
                                         CountCase{65535, 3, 0xFFFF, 0x01000040}));

TEST(CoffWriter, RefusesMoreTextRelocationsThanItsCountHolds) {
  CoffContents c;
  c.text.assign(8, 0);
  // One more than 65535, the largest value of a 16-bit count. The writer answers with an empty
  // vector and a message instead of a cut count.
  c.text_relocations.assign(65536, Relocation{0, 2});
  std::string error;
  EXPECT_TRUE(write_coff(c, "x.o", 0, &error).empty());
  EXPECT_FALSE(error.empty());
}

TEST(CoffWriter, WritesRelocationsInOffsetOrder) {
  CoffContents c;
  c.text.assign(16, 0);
  // Given as 8, 0, 4 on purpose, so that keeping the input order would fail the checks below.
  c.text_relocations = {{8, 2}, {0, 4}, {4, 2}};
  std::string error;
  std::vector<uint8_t> obj = write_coff(c, "x.o", 0, &error);
  runner::CoffObject o;
  ASSERT_TRUE(runner::parse_coff(obj.data(), obj.size(), &o, &error)) << error;
  ASSERT_EQ(o.text_relocations.size(), 3u);
  EXPECT_EQ(o.text_relocations[0].offset, 0u);
  EXPECT_EQ(o.text_relocations[1].offset, 4u);
  EXPECT_EQ(o.text_relocations[2].offset, 8u);
}

// ---- the object as other tools read it --------------------------------------------------

std::string small_object_file(const std::vector<std::string>& foreign = {}) {
  KernelVof k;
  uint32_t b = k.begin_block(I_skip_header);
  // The comma keeps opcode and operand together as one loop step. A name that is passed twice
  // yields two uses of the same symbol.
  for (const std::string& f : foreign) k.wide_op(I_put_constant_a1), k.foreign_use(f);
  k.op(I_proceed);
  k.end_block(b);
  k.procedure({3, "p", 0, PROC_KIND_STATIC, b, b, 0, true, {}, {}});
  Converter c(quiet);
  // An empty path tells the caller that the conversion failed. Any other result names a file that
  // the caller has to remove.
  if (convert(c, k.build()) != VOF_OK) return "";
  std::string error;
  std::string path = temp_path(".obj");
  write_file(path, write_coff(coff_contents(c), "small.obj", 0, &error));
  return path;
}

TEST(Vof2obj, BinutilsAndLlvmReadTheObject) {
  std::string obj = small_object_file({"_abc"});
  ASSERT_FALSE(obj.empty());
  std::string out;
  // Each tool is tried only if it is installed; with neither of them the test checks no more than
  // that the conversion succeeded.
  if (have_program("objdump")) {
    EXPECT_EQ(run({"objdump", "-x", "-r", obj}, &out), 0) << out;
    EXPECT_NE(out.find("pe-i386"), std::string::npos) << out;
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;
    EXPECT_NE(out.find("_V9PSEUDO"), std::string::npos) << out;
  }
  if (have_program("llvm-readobj")) {
    EXPECT_EQ(run({"llvm-readobj", "--file-headers", "--sections", "--relocations", "--symbols", obj},
                  &out),
              0)
        << out;
    EXPECT_EQ(out.find("warning"), std::string::npos) << out;
    EXPECT_NE(out.find("IMAGE_FILE_MACHINE_I386"), std::string::npos) << out;
  }
  std::remove(obj.c_str());
}

// binutils' linker, given the section addresses the runner uses and a value
// for the foreign function, relocates the object to the same bytes as the
// runner.
TEST(Vof2obj, TheRunnerRelocatesLikeBinutilsLinker) {
  if (!have_program("ld") || !have_program("objcopy")) VR_SKIP_WITHOUT("no binutils");
  std::string out;
  // binutils may be present without support for this target, so the linker is asked for its list
  // of emulations.
  if (run({"sh", "-c", "ld -V | grep -q i386pe"}, &out) != 0) VR_SKIP_WITHOUT("ld without i386pe");
  std::string obj = small_object_file({"_abc", "_abc"});
  ASSERT_FALSE(obj.empty());
  std::vector<uint8_t> bytes = read_file(obj);
  runner::CoffObject o;
  std::string error;
  ASSERT_TRUE(runner::parse_coff(bytes.data(), bytes.size(), &o, &error)) << error;
  // The two bases and the function's value lie far apart, so a relocation against the wrong
  // section or symbol changes the bytes and fails the comparison.
  const uint32_t text_base = 0x00100000, data_base = 0x00200000, abc = 0x80001234;
  char text_arg[64], data_arg[64], abc_arg[64];
  std::snprintf(text_arg, sizeof text_arg, ".text=0x%x", text_base);
  std::snprintf(data_arg, sizeof data_arg, ".data=0x%x", data_base);
  std::snprintf(abc_arg, sizeof abc_arg, "_abc=0x%x", abc);
  std::string exe = temp_path(".exe"), text_bin = temp_path(".text"), data_bin = temp_path(".data");
  // Image base 0 keeps the linked addresses equal to the bases that relocate_coff gets below. The
  // defsym option supplies `_abc`, which the object leaves undefined.
  ASSERT_EQ(run({"ld", "-m", "i386pe", "--image-base", "0", "--section-start", text_arg,
                 "--section-start", data_arg, "--defsym", abc_arg, "-e", "0", "-o", exe, obj},
                &out),
            0)
      << out;
  // Extracts the bare bytes of each section, without the headers of the executable, so that they
  // can be compared directly.
  ASSERT_EQ(run({"objcopy", "-O", "binary", "-j", ".text", exe, text_bin}, &out), 0) << out;
  ASSERT_EQ(run({"objcopy", "-O", "binary", "-j", ".data", exe, data_bin}, &out), 0) << out;

  // Relocation changes the bytes in place, so it works on copies of the sections.
  std::vector<uint8_t> text(o.text, o.text + o.text_bytes), data(o.data, o.data + o.data_bytes);
  // Resolves `_abc` alone. For another undefined name it returns false instead of supplying an
  // address.
  auto resolve = [&](const std::string& name, uint32_t* value) {
    if (name != "_abc") return false;
    *value = abc;
    return true;
  };
  ASSERT_TRUE(runner::relocate_coff(o, text.data(), data.data(), text_base, data_base, resolve, &error))
      << error;
  std::vector<uint8_t> ld_text = read_file(text_bin), ld_data = read_file(data_bin);
  // The linker may pad a section beyond the object's bytes, so both sides are brought to the
  // object's length before the comparison.
  ld_text.resize(text.size());
  ld_data.resize(data.size());
  EXPECT_TRUE(ld_text == text) << "the .text bytes differ";
  EXPECT_TRUE(ld_data == data) << "the .data bytes differ";
  for (const std::string& f : {obj, exe, text_bin, data_bin}) std::remove(f.c_str());
}

}  // namespace
}  // namespace vr::vof2obj

namespace vr::vof2obj {
namespace {

// The whole road: vof2obj converts a kernel, vrlink links it with the
// engine, and the executable starts the engine on it, runs its top-level
// entry and ends with the status halt/1 was given.
TEST(Vof2obj, ConvertedKernelLinksAndRunsItsEntry) {
  if (!have_program("c++")) VR_SKIP_WITHOUT("no C++ compiler for vrlink");
  std::string vof = temp_path(".vof"), obj = temp_path(".obj"), exe = temp_path(".exe");
  write_file(vof, KernelVof::halting(7).build());
  std::string out;
  ASSERT_EQ(run({VOF2OBJ_PROGRAM, "-w", vof, "-o", obj}, &out), 0) << out;
  ASSERT_EQ(run({VRLINK_PROGRAM, "-o", exe, obj}, &out), 0) << out;
  // The status 7 comes from the kernel's own halt goal, so it shows that its entry ran to the end;
  // a plain 0 could also come from a program that did nothing.
  EXPECT_EQ(run({exe}, &out), 7) << out;
  for (const std::string& f : {vof, obj, exe}) std::remove(f.c_str());
}

struct UsageCase {
  std::vector<std::string> words;
  int status;
  const char* message;
};

class Vof2objCommandLine : public testing::TestWithParam<UsageCase> {};

TEST_P(Vof2objCommandLine, ReportsAndEndsWithTheStatus) {
  const UsageCase& k = GetParam();
  // The rows hold just the arguments; the program's path is put in front of them here.
  std::vector<std::string> words = {VOF2OBJ_PROGRAM};
  words.insert(words.end(), k.words.begin(), k.words.end());
  std::string out;
  EXPECT_EQ(run(words, &out), k.status) << out;
  EXPECT_NE(out.find(k.message), std::string::npos) << out;
}

// No test creates a.vof, yet the first three rows get statuses of their own and not the 30 of an
// input that cannot be opened.
INSTANTIATE_TEST_SUITE_P(
    Words, Vof2objCommandLine,
    testing::Values(UsageCase{{"a.vof"}, 32, "usage: vof2obj [-wx] voffile -o objfile"},
                    UsageCase{{"-q", "a.vof", "-o", "a.obj"}, 31, "vof2obj: Unknown option"},
                    UsageCase{{"a.vof", "-o"}, 16, "-o"},
                    UsageCase{{"/nonexistent/a.vof", "-o", "/nonexistent/a.obj"}, 30,
                              "/nonexistent/a.vof"}));

TEST(Vof2obj, ADamagedFileIsRefusedWithoutAnObject) {
  SmallKernel s;
  std::vector<uint8_t> bytes = s.k.build();
  // Cut the file inside its sections.
  bytes.resize(bytes.size() - 64);
  std::string vof = temp_path(".vof"), obj = temp_path(".obj");
  // temp_path has already created this file; without the removal the check at the end would find
  // it whatever the program did.
  std::remove(obj.c_str());
  write_file(vof, bytes);
  std::string out;
  EXPECT_NE(run({VOF2OBJ_PROGRAM, vof, "-o", obj}, &out), 0) << out;
  EXPECT_NE(access(obj.c_str(), F_OK), 0) << "no object file is left behind";
  std::remove(vof.c_str());
}

}  // namespace
}  // namespace vr::vof2obj

namespace vr::vof2obj {
namespace {

// A dynamic procedure with an index over four clauses: two of atom 5, a
// boxed integer and an unbound first argument.
TEST(Vof2obj, BuildsTheTableOfADynamicIndex) {
  KernelVof k;
  // Appends the 24-byte head shared by index and clauses: size at +0, previous at +4, opcode at
  // +8, kind at +10, birth at +12, death at +16 and next at +20. Returns the offset of the head;
  // the caller appends the body, whose length must agree with `size`.
  auto record = [&](uint32_t size, uint16_t kind) {
    uint32_t h = k.data.add32(size);
    k.data.add32(0);  // previous
    k.data.add16(2 * I_noop), k.data.add16(kind);
    k.data.add32(7), k.data.add32(VOF_DEATH_LIVE);  // birth, death
    k.data.add32(0);  // next, linked below
    return h;
  };
  const uint32_t index = record(44, VOF_VOP_DYNAMIC_SWITCH);
  // The body of the index puts the mask at +24, the key count at +28, the first clause at +32, the
  // ring at +36 and the table at +40, 44 bytes with the head. Mask, ring and table are left 0 for
  // the converter to fill.
  k.data.add32(0), k.data.add32(3);  // mask, key count
  const uint32_t first_word = k.data.add32(0);
  k.data.add32(0), k.data.add32(0);  // ring, table
  struct Clause {
    uint32_t first_arg;
    bool boxed;
  };
  // The first argument of each clause, in clause order: atom 5 is the word 47, the second clause
  // has a box instead of a word, and the plain 1 is the unbound argument.
  const Clause clauses[] = {{5 * 8 + 7, false}, {0, true}, {5 * 8 + 7, false}, {1, false}};
  std::vector<uint32_t> headers;
  for (const Clause& c : clauses) {
    uint32_t h = record(c.boxed ? 44 : 40, VOF_VOP_DYNAMIC_CLAUSE);
    k.data.add32(make_small_int(1)), k.data.add32(make_small_int(2));
    if (c.boxed) {
      // The key word at +32 is followed by the box header at +36 and the integer at +40, which
      // makes this clause 4 bytes longer than the others.
      k.data.add32(0x80000000u);
      k.data.add32(VOF_BOX_INTEGER), k.data.add32(123456789);
    } else {
      k.data.add32(c.first_arg);
      k.data.add32(make_small_int(3));
    }
    headers.push_back(h);
  }
  // Links are distances between heads, not offsets. The records lie back to back, so they are 40,
  // 44 and 40; the last clause keeps 0.
  for (size_t i = 0; i + 1 < headers.size(); ++i) k.data.set32(headers[i] + 20, headers[i + 1] - headers[i]);
  // The index is 44 bytes long and the first clause follows it directly, so this distance is 44.
  k.data.set32(first_word, headers[0] - index);
  // For a dynamic procedure the clause code is a data offset, and it points at the opcode of the
  // index, 8 bytes into its record.
  k.procedure({3, "d", 1, PROC_KIND_DYNAMIC, 0, index + 8, 0, true, {}, {}});

  Converter c(quiet);
  ASSERT_EQ(convert(c, k.build()), VOF_OK);
  const uint32_t mask = c.data_word(index + 24), table = c.data_word(index + 40);
  EXPECT_EQ(mask, 12u);  // four words for three keys
  // The mask selects a byte offset, so the result is already a multiple of 4. Atom 5 has the word
  // 47: 47 >> 1 is 23, and 23 & 12 is 4, the second table word. The integer 123456789 leads to 8,
  // the third.
  auto bucket = [&](uint32_t hash) { return c.data_word(table + ((hash >> 1) & mask)); };
  auto find = [&](uint32_t hash, uint32_t key) {
    uint32_t s = bucket(hash);
    // A table word with bit 0 clear points straight at a key block, whose first word is the key.
    // With bit 0 set it leads, less 1, to a chain of cells that hold a key block and the next
    // cell, ended by 0.
    if (!(s & 1)) return c.data_word(s) == key ? s : 0u;
    for (uint32_t cell = s - 1; cell; cell = c.data_word(cell + 4))
      if (c.data_word(c.data_word(cell)) == key) return c.data_word(cell);
    return 0u;
  };
  // Atom 5: a chain of two bucket items, in clause order.
  const uint32_t atom_key = find(5 * 8 + 7, 5 * 8 + 7);
  ASSERT_NE(atom_key, 0u);
  EXPECT_EQ(c.data_half(atom_key + 4), opcode_of_row(I_dynamic_retry_bucket));
  EXPECT_EQ(c.data_word(atom_key + 8), headers[0] + 12);
  // The first item has the key word in front, so its clause is at +8 and its successor at +12. The
  // second item has no key word, and the same fields lie 4 bytes lower. Clauses are named by their
  // birth word, at +12 of the record.
  const uint32_t second = c.data_word(atom_key + 12);
  EXPECT_EQ(c.data_word(second + 4), headers[2] + 12);
  EXPECT_EQ(c.data_word(second + 8), 0u);
  // The boxed key: its key word names the clause's key word; a goto item.
  const uint32_t box_key = find(123456789, headers[1] + 32);
  ASSERT_NE(box_key, 0u);
  EXPECT_EQ(c.data_half(box_key + 4), opcode_of_row(I_dynamic_goto));
  EXPECT_EQ(c.data_word(box_key + 8), headers[1] + 12);
  // The unbound first argument: a goto item without key word.
  const uint32_t unbound = c.data_word(index + 36);
  EXPECT_EQ(c.data_half(unbound), opcode_of_row(I_dynamic_goto));
  EXPECT_EQ(c.data_word(unbound + 4), headers[3] + 12);
  // The clauses themselves are converted: birth 0, heap box header, opcodes.
  EXPECT_EQ(c.data_word(headers[1] + 12), 0u);
  EXPECT_EQ(c.data_word(headers[1] + 36), 0x00F84017u);
  EXPECT_EQ(c.data_half(headers[0] + 10), opcode_of_virtual(VOF_VOP_DYNAMIC_CLAUSE));
  // After conversion the chain runs from the last clause to the index and from there to the
  // procedure record. Both links carry bit 0, unlike the plain distances in the VOF file.
  const uint32_t rec = c.record_offset(uint32_t(c.lookup_procedure(3, uint32_t(c.lookup_atom("d")), 1)));
  EXPECT_EQ(c.data_word(headers[3] + 20), (index + 8) | 1) << "the last clause leads back to its index";
  EXPECT_EQ(c.data_word(index + 20), (rec + PRED_REF_OFFSET) | 1) << "the index ends the chain";
}

}  // namespace
}  // namespace vr::vof2obj

namespace vr::vof2obj {
namespace {

// Option forms that convert: the object is written and the status is 0.
struct GoodWords {
  std::vector<std::string> words;  // "V" the VOF file, "O" the object, "B" another word
  const char* message;             // expected on the output, or ""
};

class Vof2objOptions : public testing::TestWithParam<GoodWords> {};

TEST_P(Vof2objOptions, ConvertAndWriteTheObject) {
  SmallKernel s;
  std::string vof = temp_path(".vof"), obj = temp_path(".obj");
  // Removes the empty file made by temp_path, so that the object parsed below can only be one the
  // program wrote.
  std::remove(obj.c_str());
  write_file(vof, s.k.build());
  std::vector<std::string> words = {VOF2OBJ_PROGRAM};
  for (const std::string& w : GetParam().words)
    words.push_back(w == "V" ? vof : w == "O" ? obj : w == "B" ? "b.vof" : w);
  std::string out;
  EXPECT_EQ(run(words, &out), 0) << out;
  // An empty message is found in any output, so those rows check just the status and the object.
  EXPECT_NE(out.find(GetParam().message), std::string::npos) << out;
  runner::CoffObject o;
  std::vector<uint8_t> bytes = read_file(obj);
  std::string error;
  EXPECT_TRUE(runner::parse_coff(bytes.data(), bytes.size(), &o, &error)) << error;
  std::remove(vof.c_str());
  std::remove(obj.c_str());
}

// Letters may share one dash, and in `-ow` the object's name is the next word. A second input is
// ignored with a warning, so b.vof need not exist. The last row omits `-w` and therefore gets the
// warning about hook procedures without clauses, still with status 0.
INSTANTIATE_TEST_SUITE_P(
    Words, Vof2objOptions,
    testing::Values(GoodWords{{"-wx", "V", "-o", "O"}, ""}, GoodWords{{"-ow", "O", "V"}, ""},
                    GoodWords{{"V", "B", "-o", "O"}, "Extraneous argument ignored: b.vof"},
                    GoodWords{{"V", "-o", "O"}, "Undefined: system:diagnose_builtin/4"}));

TEST(Vof2obj, MultifileClausesListTheirFilesInMFile) {
  KernelVof k;
  // Four clauses from two files: the second entry is file 5 again, with bit 15 set.
  const uint16_t files[] = {5, 5 | 0x8000, 7, 5};
  std::vector<uint32_t> blocks;
  for (uint16_t f : files) {
    uint32_t b = k.begin_block(I_skip_header);
    k.op(I_proceed);
    // The file number follows the 2-byte proceed opcode, which puts it at +10 of the block.
    k.code.add16(f);
    k.end_block(b);
    blocks.push_back(b);
  }
  // The distance to the next block is known only once that block exists, so the links are filled
  // in afterwards. The area is a list of items of different widths; adding up the widths finds the
  // item that starts at +4 of the block, its link word.
  for (size_t i = 0; i + 1 < blocks.size(); ++i) {
    uint32_t pos = 0;
    for (auto& item : k.code.items) {
      if (pos == blocks[i] + 4) item.value = blocks[i + 1] - blocks[i];
      pos += item.width;
    }
  }
  k.procedure({3, "m", 0, PROC_KIND_STATIC | PROC_MULTIFILE, blocks[0], blocks[0], 0, true, {}, {}});
  k.source_file("first", 1);
  k.source_file("beyond", 3);  // above the file count: ignored
  Converter c(quiet);
  ASSERT_EQ(convert(c, k.build()), VOF_OK);
  EXPECT_EQ(c.text_half(blocks[1] + 10), 5u) << "bit 15 of the file number is cleared";
  uint32_t mfile = 0, file_atoms = 0;
  for (const Symbol& s : c.symbols()) {
    if (s.name == "_V9MFile") mfile = s.value;
    if (s.name == "_V9FileAtoms") file_atoms = s.value;
  }
  const int32_t m = c.lookup_procedure(3, uint32_t(c.lookup_atom("m")), 0);
  ASSERT_GE(m, 0);
  // File 5 is listed once although three clauses name it, one of them as 0x8005; file 7 comes
  // before it.
  const uint32_t expected[] = {24, 1, c.record_offset(uint32_t(m)), 7, 5, 0xFFFFFFFF};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(c.data_word(mfile + 4 * i), expected[i]) << "word " << i;
  EXPECT_EQ(c.data_word(file_atoms), 3u);
  EXPECT_EQ(c.data_word(file_atoms + 4), uint32_t(c.lookup_atom("first")) * 8 + 7);
  EXPECT_EQ(c.data_word(file_atoms + 8), 23u) << "a file without a record keeps $anon";
}

TEST(Vof2obj, ExtendedWarningsNameProceduresNothingUses) {
  KernelVof k;
  // The module is given by the atom "user", so the module number is left 0.
  k.procedure({0, "lonely", 2, 0, 0, 0, 0, false, {}, {}, "user"});
  k.procedure({0, "exported", 0, PROC_CALLABLE_FROM_C, 0, 0, 0, true, {}, {}, "user"});
  std::vector<uint8_t> vof = k.build();
  // The same bytes are converted with and without extended warnings, so the option is the one
  // difference between the two runs.
  for (bool extended : {false, true}) {
    Converter c(Options{true, extended});
    testing::internal::CaptureStderr();
    ASSERT_EQ(convert(c, vof), VOF_OK);
    std::string err = testing::internal::GetCapturedStderr();
    // The warning has to be present exactly when the option is on. The second procedure is unused
    // as well, but being callable from C keeps it out of the messages in both runs.
    EXPECT_EQ(err.find("Not used: user:lonely/2") != std::string::npos, extended) << err;
    EXPECT_EQ(err.find("exported"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace vr::vof2obj
