// The VOF reader against files written by the test builder: read back field
// for field, in both byte orders and behind a saved-state prefix, and a table
// of truncated, oversized and corrupted files with the status each must give.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

#include "support/vof_builder.h"
#include "toollib/status.h"
#include "toollib/vof_chain.h"
#include "toollib/vof_contents.h"
#include "toollib/vof_file.h"
#include "toollib/vof_header.h"
#include "vr/instructions.h"

namespace vr::test {
namespace {

using tool::VofContents;
using tool::VofFile;

// A file in memory with a descriptor at offset 0.
struct MemFile {
  // The struct owns this descriptor and closes it in its destructor. A copy would close the same
  // number a second time, so pass it by reference or use it in place.
  int fd;
  explicit MemFile(const std::vector<uint8_t>& bytes) {
    fd = ::memfd_create("vof", MFD_CLOEXEC);
    if (!bytes.empty()) {
      // EXPECT is used because a fatal ASSERT holds a return statement that a constructor cannot
      // take. An empty vector skips the write and leaves a file of length zero, which the "empty
      // file" case relies on.
      EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    ::lseek(fd, 0, SEEK_SET);
  }
  ~MemFile() { ::close(fd); }
};

// Null shapes means that the reader gets no instruction table at all, which is enough for a native
// file but gives VOF_CONVERSION_NEEDED for a swapped one. After VOF_OK the caller must release the
// file with vof_free_file; after any other status the tests release nothing.
int32_t read_bytes(const std::vector<uint8_t>& bytes, VofFile* file, const TestShapes* shapes) {
  // The descriptor is closed when this function returns, while callers go on reading the sections
  // of *file. Whatever the reader hands back therefore must not need the descriptor.
  MemFile m(bytes);
  // The count 2200 travels with the classes table, and the mutation test below passes the same
  // number by hand. Keep both in step with the table. With null shapes this struct is filled in
  // but not passed on.
  tool::VofCodeShapes s{shapes ? shapes->classes : nullptr, shapes ? 2200u : 0u, operand_layouts,
                        uint32_t(kOperandClassCount)};
  return tool::vof_read_file(m.fd, file, shapes ? &s : nullptr);
}

// Callback for vof_walk_chain: the untyped context is the vector that receives the places, in the
// order in which the walk reaches them.
void collect(void* context, uint32_t place) { static_cast<std::vector<uint32_t>*>(context)->push_back(place); }

std::vector<uint32_t> chain_places(const VofFile& f, tool::VofChainKind kind, uint32_t head) {
  std::vector<uint32_t> places;
  // The function returns a value, so a fatal ASSERT cannot be used here. After a failed walk the
  // places gathered so far are still returned, and the caller's own check then usually fails too.
  EXPECT_EQ(tool::vof_walk_chain(f, kind, head, collect, &places), VOF_OK);
  return places;
}

// Each table's size is asserted before its elements are indexed, since a shorter decoded table
// would otherwise be read past its end. A failed ASSERT leaves only this function; the calling
// test runs on.
void expect_same_contents(const VofBuilder& b, const VofContents& c) {
  ASSERT_EQ(c.modules.size(), b.modules.size());
  for (size_t i = 0; i < b.modules.size(); ++i) {
    EXPECT_EQ(c.modules[i].name, b.modules[i].name);
    ASSERT_EQ(c.modules[i].exports.size(), b.modules[i].exports.size());
    for (size_t e = 0; e < b.modules[i].exports.size(); ++e) {
      EXPECT_EQ(c.modules[i].exports[e].name, b.modules[i].exports[e].name);
      EXPECT_EQ(c.modules[i].exports[e].arity, b.modules[i].exports[e].arity);
    }
    ASSERT_EQ(c.modules[i].metas.size(), b.modules[i].metas.size());
    for (size_t m = 0; m < b.modules[i].metas.size(); ++m) {
      EXPECT_EQ(c.modules[i].metas[m].name, b.modules[i].metas[m].name);
      EXPECT_EQ(c.modules[i].metas[m].specs, b.modules[i].metas[m].specs);
    }
  }
  // The builder keeps two dependency lists but the decoder returns one, with the VOF dependencies
  // first and the object dependencies behind them. With 2 and 1 entries, the object dependency is
  // expected at index 2.
  std::vector<tool::VofDependency> deps = b.vof_dependencies;
  deps.insert(deps.end(), b.object_dependencies.begin(), b.object_dependencies.end());
  ASSERT_EQ(c.dependencies.size(), deps.size());
  for (size_t i = 0; i < deps.size(); ++i) {
    EXPECT_EQ(c.dependencies[i].kind, deps[i].kind);
    EXPECT_EQ(c.dependencies[i].path_codes, deps[i].path_codes);
    EXPECT_EQ(c.dependencies[i].spec, deps[i].spec);
    EXPECT_EQ(c.dependencies[i].has_from, deps[i].has_from);
    EXPECT_EQ(c.dependencies[i].from, deps[i].from);
  }
  ASSERT_EQ(c.atoms.size(), b.atoms.size());
  for (size_t i = 0; i < b.atoms.size(); ++i) {
    EXPECT_EQ(c.atoms[i].is_atom, b.atoms[i].is_atom) << i;
    EXPECT_EQ(c.atoms[i].list, b.atoms[i].list) << i;
    EXPECT_EQ(c.atoms[i].arity, b.atoms[i].arity) << i;
    EXPECT_EQ(c.atoms[i].text, b.atoms[i].text) << i;
    EXPECT_EQ(c.atoms[i].has_text, b.atoms[i].has_text) << i;
    // The head is compared even when has_text is false, so for an absent chain the decoder must
    // leave the same value that the builder's record holds. The data heads and the optional
    // procedure fields below are held to the same rule.
    EXPECT_EQ(c.atoms[i].text_head, b.atoms[i].text_head) << i;
    EXPECT_EQ(c.atoms[i].has_data, b.atoms[i].has_data) << i;
    EXPECT_EQ(c.atoms[i].data_head, b.atoms[i].data_head) << i;
  }
  ASSERT_EQ(c.files.size(), b.files.size());
  for (size_t i = 0; i < b.files.size(); ++i) {
    EXPECT_EQ(c.files[i].name, b.files[i].name);
    EXPECT_EQ(c.files[i].file_id, b.files[i].file_id);
  }
  ASSERT_EQ(c.foreign_refs.size(), b.foreign_refs.size());
  for (size_t i = 0; i < b.foreign_refs.size(); ++i) {
    EXPECT_EQ(c.foreign_refs[i].name, b.foreign_refs[i].name);
    EXPECT_EQ(c.foreign_refs[i].code_offset, b.foreign_refs[i].code_offset);
  }
  ASSERT_EQ(c.procedures.size(), b.procedures.size());
  for (size_t i = 0; i < b.procedures.size(); ++i) {
    const tool::VofProcedure &x = c.procedures[i], &y = b.procedures[i];
    EXPECT_EQ(x.functor, y.functor);
    EXPECT_EQ(x.module, y.module);
    EXPECT_EQ(x.has_details, y.has_details);
    EXPECT_EQ(x.first, y.first);
    EXPECT_EQ(x.last, y.last);
    EXPECT_EQ(x.flags, y.flags);
    EXPECT_EQ(x.file_id, y.file_id);
    EXPECT_EQ(x.has_text, y.has_text);
    EXPECT_EQ(x.text_head, y.text_head);
    EXPECT_EQ(x.has_data, y.has_data);
    EXPECT_EQ(x.data_head, y.data_head);
    EXPECT_EQ(x.has_dbref, y.has_dbref);
    EXPECT_EQ(x.dbref_head, y.dbref_head);
  }
  ASSERT_EQ(c.dbrefs.size(), b.dbrefs.size());
  // The records are compared as 16 raw bytes each, so every byte counts, including any that no
  // named field covers.
  for (size_t i = 0; i < b.dbrefs.size(); ++i) EXPECT_EQ(std::memcmp(&c.dbrefs[i], &b.dbrefs[i], 16), 0);
}

TEST(VofReader, ReadsBackWhatTheBuilderWrote) {
  VofBuilder b = sample_vof();
  VofFile f;
  ASSERT_EQ(read_bytes(b.build(), &f, nullptr), VOF_OK);
  EXPECT_FALSE(f.has_prefix);
  EXPECT_FALSE(f.other_byte_order);
  EXPECT_EQ(f.header.module_count, 1u);
  EXPECT_EQ(f.header.procedure_count, 2u);
  EXPECT_EQ(f.header.atom_count, 2u);
  EXPECT_EQ(f.header.code_bytes, b.code_bytes());
  // The header's code length is the rounded-up one and the padding is the part added by rounding.
  // If 200 bytes of code were rounded up to 256, the padding would be 56.
  EXPECT_EQ(f.header.code_padding, b.code_bytes() - b.code.size);
  VofContents c;
  ASSERT_EQ(tool::vof_decode(f, &c), VOF_OK);
  expect_same_contents(b, c);

  // The module table of one module with p/1, qq/3 and mp(+, :).
  uint32_t total, record;
  // The section is a plain byte array, so the words are copied out instead of being read through a
  // cast pointer. The two lengths differ by 4, the size of one length word, and both change when
  // the sample's module changes.
  std::memcpy(&total, f.module_table.data, 4);
  std::memcpy(&record, f.module_table.data + 4, 4);
  EXPECT_EQ(total, 37u);
  EXPECT_EQ(record, 33u);

  // Chains of both forms and through the procedure area.
  const uint32_t hello_uses[] = {b.atoms[0].text_head};
  std::vector<uint32_t> ring = chain_places(f, tool::VOF_TEXT_CHAIN, hello_uses[0]);
  EXPECT_EQ(ring.size(), 2u);  // a ring of two: first, then last, then back at the first
  // The other chain form has no closing link: its head is the last use, and each link leads to an
  // earlier place until the first use ends the walk.
  std::vector<uint32_t> backward = chain_places(f, tool::VOF_TEXT_CHAIN, b.atoms[1].text_head);
  ASSERT_EQ(backward.size(), 2u);
  EXPECT_GT(backward[0], backward[1]);  // from the last use back to the first
  // Text chain offsets run on past the code: an offset equal to code_bytes() is the first byte of
  // the procedure area. This chain has its single use exactly there.
  EXPECT_EQ(chain_places(f, tool::VOF_TEXT_CHAIN, b.atoms[2].text_head),
            std::vector<uint32_t>{b.code_bytes()});
  EXPECT_EQ(chain_places(f, tool::VOF_DATA_CHAIN, b.atoms[0].data_head).size(), 1u);
  tool::vof_free_file(&f);
}

TEST(VofReader, RingsOfManyUsesVisitEveryUseOnce) {
  for (bool ring : {false, true}) {
    VofBuilder b = sample_vof();
    VofChain chain{ring};
    std::vector<uint32_t> uses;
    // The half-word before each use keeps the uses from lying directly behind one another. The
    // data area only grows, so the offsets in uses are already in ascending order.
    for (int i = 0; i < 5; ++i) b.data.add16(0), uses.push_back(chain.add_use(b.data));
    b.atoms[2].has_data = true;
    // The head is taken after the last add_use because adding a use can move it: in the backward
    // form the newest use is the head.
    b.atoms[2].data_head = chain.head;
    VofFile f;
    ASSERT_EQ(read_bytes(b.build(), &f, nullptr), VOF_OK) << ring;
    std::vector<uint32_t> seen = chain_places(f, tool::VOF_DATA_CHAIN, chain.head);
    // The two forms visit the uses in different orders, so only the sorted places are compared.
    // Duplicates are kept by the sort, so a use visited twice fails the comparison just as a
    // skipped one does.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, uses) << ring;
    tool::vof_free_file(&f);
  }
}

TEST(VofReader, SavedStatePrefixIsSkippedAndCopied) {
  VofBuilder b = sample_vof();
  b.saved_state_prefix = true;
  VofFile f;
  ASSERT_EQ(read_bytes(b.build(), &f, nullptr), VOF_OK);
  EXPECT_TRUE(f.has_prefix);
  // Only the first five bytes are compared, without the literal's closing null, because the text
  // of the prefix goes on after them.
  EXPECT_EQ(std::memcmp(f.prefix, "exec ", 5), 0);
  tool::vof_free_file(&f);
}

TEST(VofReader, OtherByteOrderConvertsToTheNativeFile) {
  TestShapes shapes;
  VofBuilder native = sample_vof();
  VofBuilder swapped = native;
  swapped.other_byte_order = true;
  VofFile a, b;
  ASSERT_EQ(read_bytes(native.build(), &a, &shapes), VOF_OK);
  ASSERT_EQ(read_bytes(swapped.build(), &b, &shapes), VOF_OK);
  EXPECT_TRUE(b.other_byte_order);
  // The whole header is compared, the byte-order word included, so conversion must leave that word
  // in native form too. What remains of the difference is the other_byte_order flag in the
  // VofFile.
  EXPECT_EQ(std::memcmp(&a.header, &b.header, sizeof a.header), 0);
  EXPECT_EQ(std::memcmp(&a.sub, &b.sub, sizeof a.sub), 0);
  int index = 0;
  // The list of member pointers lets one loop cover all the sections. The index in a failure
  // message is the position in this list: 0 is the module table, 1 the code, 2 the data.
  for (auto section : {&VofFile::module_table, &VofFile::code, &VofFile::data, &VofFile::dbrefs,
                       &VofFile::dependencies, &VofFile::atom_strings, &VofFile::procedure_bitmap,
                       &VofFile::procedure_area, &VofFile::atom_block}) {
    ASSERT_EQ((a.*section).size, (b.*section).size);
    // Bytes are compared one at a time so that a failure names the section and the offset where
    // conversion went wrong, which a single memcmp could not do.
    for (uint32_t i = 0; i < (a.*section).size; ++i)
      ASSERT_EQ((a.*section).data[i], (b.*section).data[i]) << "section " << index << " byte " << i;
    ++index;
  }
  VofContents c;
  ASSERT_EQ(tool::vof_decode(b, &c), VOF_OK);
  // The swapped file is checked against the native builder, since both builders hold the same
  // contents and differ only in the order in which they write them.
  expect_same_contents(native, c);
  tool::vof_free_file(&a);
  tool::vof_free_file(&b);

  // Without the instruction shapes the code cannot be converted.
  VofFile d;
  EXPECT_EQ(read_bytes(swapped.build(), &d, nullptr), VOF_CONVERSION_NEEDED);
}

// Instructions with a 16-bit register operand before their 32-bit operand:
// in the padded form the pad word stands right behind the opcode, so the
// register comes after the pad. Converted from the other byte order, every
// operand must read as in the native file.
TEST(VofReader, OtherByteOrderConvertsRegisterOperandsOfPaddedForms) {
  struct Case {
    uint8_t cls;
    bool padded;
    bool trailing_e16;
  };
  // The cases come in pairs, an unpadded class followed by its padded partner, such as 3 and 4.
  // The last pair also has a half-word behind the 32-bit operand.
  const Case cases[] = {{3, false, false},  {4, true, false},  {11, false, false}, {12, true, false},
                        {15, false, false}, {16, true, false}, {21, false, true},  {22, true, true}};
  constexpr uint16_t kOpcode = 120;
  for (const Case& c : cases) {
    TestShapes shapes;
    // The reader learns an opcode's operand class only from this table, so a single opcode number
    // can take on each class under test in turn.
    shapes.classes[kOpcode] = c.cls;
    VofBuilder native = sample_vof();
    // Behind the sample clause (which ends on a 4-byte boundary).
    native.code.add16(kOpcode);
    if (c.padded) native.code.add16(0);
    // For an opcode at n, the register is at n+2 and the word at n+4; with the pad they move to
    // n+4 and n+6. The value has two different bytes, so an unconverted register shows up as
    // 0x2801 instead of 0x0128.
    uint32_t reg = native.code.add16(0x0128);
    native.code.add32(0x11223344);
    if (c.trailing_e16) native.code.add16(0x0006);
    // The added instruction can push the code into another block and so change code_bytes(). The
    // old head would then fall inside the code instead of on the first word of the procedure area.
    // The swapped copy is made after this so that it gets the new head.
    native.atoms[2].text_head = native.code_bytes();  // the procedure-area use follows the code
    VofBuilder swapped = native;
    swapped.other_byte_order = true;
    VofFile a, b;
    ASSERT_EQ(read_bytes(native.build(), &a, &shapes), VOF_OK) << int(c.cls);
    ASSERT_EQ(read_bytes(swapped.build(), &b, &shapes), VOF_OK) << int(c.cls);
    ASSERT_EQ(a.code.size, b.code.size);
    uint16_t read_reg;
    // The register is checked by itself first, so that a failure points at this operand; the
    // memcmp below then covers the rest of the code and its padding.
    std::memcpy(&read_reg, b.code.data + reg, 2);
    EXPECT_EQ(read_reg, 0x0128) << "class " << int(c.cls);
    EXPECT_EQ(std::memcmp(a.code.data, b.code.data, a.code.size), 0) << "class " << int(c.cls);
    tool::vof_free_file(&a);
    tool::vof_free_file(&b);
  }
}

// Every operand class that static code can hold, laid out as the instruction
// table's operand layouts say (words for C F P B A R I L, half-words for the
// others, the pad half-word behind the opcode of a padded form): converted
// from the other byte order, each instruction reads as in the native file.
TEST(VofReader, OtherByteOrderConvertsEveryStaticOperandClass) {
  constexpr uint16_t kOpcode = 120;
  int tried = 0;
  for (unsigned cls = 1; cls < kOperandClassCount; ++cls) {
    // Classes of no instruction or of dynamic code only, the chain header
    // and switch_reenter (their walks are the clause blocks'), and box_block
    // (boxes follow it) are left to the other tests.
    if (!operand_class_is_valid(cls) || cls == 43 || cls == 44 || cls == 40 || cls == 41 || cls == 47) continue;
    TestShapes shapes;
    shapes.classes[kOpcode] = uint8_t(cls);
    VofBuilder native = sample_vof();
    native.code.add16(kOpcode);
    // Both counters are raised before use, so the first half-word is 0x0203 and the first word
    // 0x12233445, and each later operand differs from the one before. Bytes left unswapped or
    // operands exchanged with each other therefore show up in the comparison.
    uint16_t half = 0x0102;
    uint32_t word = 0x11223344;
    // The layout string has one letter per operand, in the order of the code. The loop stops at
    // the closing null before strchr sees it, which matters because strchr would report a null
    // character as found.
    for (const char* l = operand_layouts[cls]; *l; ++l) {
      if (*l == 'p') native.code.add16(0);
      else if (std::strchr("CFPBARIL", *l)) native.code.add32(word += 0x01010101);
      else native.code.add16(half += 0x0101);
    }
    while (native.code.size % 4) native.code.add16(0);
    native.atoms[2].text_head = native.code_bytes();  // the procedure-area use follows the code
    VofBuilder swapped = native;
    swapped.other_byte_order = true;
    VofFile a, b;
    ASSERT_EQ(read_bytes(native.build(), &a, &shapes), VOF_OK) << "class " << cls;
    ASSERT_EQ(read_bytes(swapped.build(), &b, &shapes), VOF_OK) << "class " << cls << " " << operand_layouts[cls];
    ASSERT_EQ(a.code.size, b.code.size);
    EXPECT_EQ(std::memcmp(a.code.data, b.code.data, a.code.size), 0) << "class " << cls << " " << operand_layouts[cls];
    tool::vof_free_file(&a);
    tool::vof_free_file(&b);
    ++tried;
  }
  // Guards the filter at the top of the loop: if it came to skip nearly every class, the test
  // would otherwise pass without having converted anything.
  EXPECT_GT(tried, 40);
}

// Offsets of the sections of a file without prefix, from its own header.
struct Layout {
  // The fields stand in file order. The headers hold only lengths, so each offset is the previous
  // section's offset plus that section's length.
  uint32_t module_table, code, data, dbrefs, dependencies, atom_strings, sub, bitmap, area, block;
  // Needs an undamaged file in native byte order with no prefix, because the lengths are copied
  // out as they stand and trusted. Build it before any damage is done.
  explicit Layout(const std::vector<uint8_t>& bytes) {
    VofHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    module_table = VOF_HEADER_BYTES;
    code = module_table + h.module_table_bytes;
    data = code + h.code_bytes;
    dbrefs = data + h.data_bytes;
    dependencies = dbrefs + h.dbref_bytes;
    atom_strings = dependencies + h.dependency_bytes;
    sub = atom_strings + h.atom_string_bytes;
    VofSubHeader s;
    // The sizes of the last sections are in the sub-header, whose own place is known only once the
    // lengths in the main header have been added up.
    std::memcpy(&s, bytes.data() + sub, sizeof s);
    bitmap = sub + VOF_SUB_HEADER_BYTES;
    area = bitmap + s.procedure_bitmap_bytes;
    block = area + s.procedure_area_bytes;
  }
};

// Writes in native byte order and checks no bounds: at + 4 must not exceed the size of the vector.
void put32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
void put16(std::vector<uint8_t>& bytes, uint32_t at, uint16_t v) { std::memcpy(bytes.data() + at, &v, 2); }

TEST(VofReader, DamagedFilesGiveTheirStatus) {
  using Damage = std::function<void(std::vector<uint8_t>&, const Layout&)>;
  const VofBuilder sample = sample_vof();
  struct Case {
    const char* what;
    Damage damage;
    int32_t status;
  };
  const uint32_t code_bytes = sample.code_bytes();
  // Plain numbers are offsets into the main header; offsets taken from l lie in later sections.
  // The values choose which check is reached: a code length of 100 fails because it is no multiple
  // of 64, while 0xFFFFFFC0 is a multiple and so gets as far as the comparison with the end of the
  // file.
  const Case cases[] = {
      {"empty file", [](auto& b, auto&) { b.clear(); }, VOF_PREMATURE_EOF},
      {"100 bytes", [](auto& b, auto&) { b.resize(100); }, VOF_PREMATURE_EOF},
      {"header only", [](auto& b, auto&) { b.resize(128); }, VOF_PREMATURE_EOF},
      {"last block missing", [](auto& b, auto&) { b.resize(b.size() - 64); }, VOF_PREMATURE_EOF},
      {"cut in the code", [](auto& b, auto& l) { b.resize(l.code + 10); }, VOF_PREMATURE_EOF},
      {"not VOF", [](auto& b, auto&) { b[1] = 'X'; }, VOF_BAD_MAGIC},  // read as a prefix, then a header
      {"bad magic behind a prefix",
       [](auto& b, auto&) {
         // The 256 blanks push the header to offset 256, so the second byte of its magic is now at
         // 257. The offsets in Layout no longer fit after this insertion, and this case uses none
         // of them.
         b.insert(b.begin(), 256, ' ');
         b[257] = 'X';
       },
       VOF_BAD_MAGIC},
      {"version 72", [](auto& b, auto&) { put16(b, 8, 72); }, VOF_WRONG_VERSION},
      {"marker 2", [](auto& b, auto&) { put16(b, 10, 2); }, VOF_WRONG_VERSION},
      {"byte order", [](auto& b, auto&) { put32(b, 12, 0x01020403); }, VOF_UNKNOWN_BYTE_ORDER},
      {"code length not a block", [](auto& b, auto&) { put32(b, 52, 100); }, VOF_RECORD_FORMAT},
      {"code length past the end", [](auto& b, auto&) { put32(b, 52, 0xFFFFFFC0); }, VOF_PREMATURE_EOF},
      {"sections past the end", [](auto& b, auto&) { put32(b, 64, 0x7FFFFFC0); }, VOF_PREMATURE_EOF},
      {"procedure area past the end",
       [](auto& b, auto& l) { put32(b, l.sub + 4, 0xFFFFFF00); }, VOF_PREMATURE_EOF},
      {"module count beyond the table", [](auto& b, auto&) { put32(b, 40, 5); }, VOF_BAD_FILE},
      {"module table length", [](auto& b, auto& l) { put32(b, l.module_table, 4000); }, VOF_BAD_FILE},
      {"module record length", [](auto& b, auto& l) { put32(b, l.module_table + 4, 0xFFFFFFF0); }, VOF_BAD_FILE},
      {"export count", [](auto& b, auto& l) { put32(b, l.module_table + 8, 0x10000000); }, VOF_BAD_FILE},
      {"dependency count", [](auto& b, auto&) { put32(b, 24, 0x7FFFFFFF); }, VOF_BAD_FILE},
      {"procedure count", [](auto& b, auto&) { put32(b, 36, 0x10000000); }, VOF_BAD_FILE},
      {"atom flag bytes", [](auto& b, auto& l) { put32(b, l.sub + 8, 0x7FFFFFFF); }, VOF_BAD_FILE},
      {"no END in the atom block",
       [](auto& b, auto& l) { std::memset(b.data() + l.block, 0x10, 4 * 16); }, VOF_BAD_FILE},
      {"atom string length",
       [](auto& b, auto& l) { put16(b, l.atom_strings, 0xFFFF); }, VOF_BAD_FILE},
      {"file list without end",
       [](auto& b, auto& l) {
         // Each word of the area is overwritten, up to the atom block, so the search for the end
         // of the list must be stopped by the area's limit and not by its contents.
         for (uint32_t at = l.area; at < l.block; at += 4) put32(b, at, 7);
       },
       VOF_BAD_FILE},
      {"foreign reference outside the code",
       [code_bytes](auto& b, auto& l) { put32(b, l.area + 16, code_bytes + 8); }, VOF_BAD_FILE},
      {"clause offset outside the code", [code_bytes](auto& b, auto& l) { put32(b, l.area + 32, code_bytes); },
       VOF_BAD_FILE},
      {"db-reference count", [](auto& b, auto&) { put32(b, 72, 1000); }, VOF_BAD_FILE},
      {"db-reference owner link", [](auto& b, auto& l) { put32(b, l.dbrefs + 12, 16); }, VOF_BAD_FILE},
      {"switch ring head outside", [](auto& b, auto& l) { put32(b, l.code, 0x7FFFFFF0); }, VOF_BAD_FILE},
      {"filler chain outside", [](auto& b, auto&) { put32(b, 92, 0x12345678); }, VOF_BAD_FILE},
      {"code padding", [](auto& b, auto&) { put32(b, 84, 0x10000); }, VOF_BAD_FILE},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = sample.build();
    // Computed from the undamaged bytes, since several cases shorten the file or falsify the very
    // lengths that the offsets are added up from.
    Layout layout(bytes);
    c.damage(bytes, layout);
    VofFile f;
    EXPECT_EQ(read_bytes(bytes, &f, nullptr), c.status) << c.what;
    // The status must also be left in the library's error cell, not just returned, so both ways of
    // learning the result have to agree.
    EXPECT_EQ(tool::error_cell(), c.status) << c.what;
    if (c.status == VOF_OK) tool::vof_free_file(&f);
  }
}

TEST(VofReader, DamagedChainsGiveBadFile) {
  struct Case {
    const char* what;
    std::function<void(VofBuilder&)> damage;
  };
  // The damage is done to the builder before the file is written, so all headers and lengths are
  // consistent and only the chain itself is wrong. The refusal has to come from vof_read_file,
  // before any caller walks the chain.
  const Case cases[] = {
      {"head outside the code", [](VofBuilder& b) { b.atoms[0].text_head = 0x7FFFFFF0; }},
      {"head on the reserved word", [](VofBuilder& b) { b.atoms[1].text_head = 2; }},
      {"head inside the procedure area but past it",
       [](VofBuilder& b) { b.atoms[2].text_head = b.code_bytes() + 0x10000; }},
      {"distance out of the area", [](VofBuilder& b) { b.code.set32(b.atoms[1].text_head, 0x40000000); }},
      {"loop that misses its start",
       [](VofBuilder& b) {
         // The first use is made to lead back to the last, so the two form a
         // loop; a third use entering the loop is never returned to.
         uint32_t last = b.atoms[1].text_head;
         // A link is a signed distance from its own place to the next one. With the last use at 40
         // and the first at 20, the word at 40 holds -20, and the unsigned sum wraps round to 20.
         uint32_t first = last + static_cast<uint32_t>(static_cast<int32_t>(b.code.get32(last)));
         // The way back is the positive distance, 20 in that example, so the walk now goes 40, 20,
         // 40 and so on.
         b.code.set32(first, last - first);
         VofChain extra{false};
         // Makes the new use link to the old last one. A new use at 60 leads to 40 and then round
         // the loop without ever coming back to 60, so a walk that only watches for its starting
         // place would not end.
         extra.last = last;
         b.data.add16(0);
         b.atoms[1].text_head = extra.add_use(b.code);
         b.code.add16(0);
       }},
      {"data chain pointing into nowhere", [](VofBuilder& b) { b.data.set32(b.atoms[0].data_head, 0x800); }},
  };
  for (const Case& c : cases) {
    VofBuilder b = sample_vof();
    c.damage(b);
    VofFile f;
    EXPECT_EQ(read_bytes(b.build(), &f, nullptr), VOF_BAD_FILE) << c.what;
  }
}

TEST(VofReader, HeaderChecks) {
  struct Case {
    uint16_t version, marker;
    int32_t status;
  };
  // Version and marker are judged separately: 70 and 71 pass with marker 1, while 71 with marker 2
  // is refused. Each row runs in both byte orders and must give the same status, so the fields
  // have to be compared after conversion.
  const Case cases[] = {{71, 1, VOF_OK}, {70, 1, VOF_OK}, {72, 1, VOF_WRONG_VERSION}, {71, 2, VOF_WRONG_VERSION}};
  for (const Case& c : cases) {
    for (bool swapped : {false, true}) {
      VofBuilder b = sample_vof();
      b.version = c.version, b.format_marker = c.marker, b.other_byte_order = swapped;
      MemFile m(b.build());
      VofHeader h;
      EXPECT_EQ(tool::vof_read_header(m.fd, &h, nullptr), c.status) << c.version << " " << swapped;
      if (c.status == VOF_OK) {
        // The function takes no argument, so its answer rests on state left by the latest header
        // read. Ask before another header is read.
        EXPECT_EQ(tool::vof_other_byte_order(), swapped);
        EXPECT_EQ(h.version, c.version);
        EXPECT_EQ(h.procedure_count, 2u);  // counts readable in native order
        // Four bytes are compared, so the literal's closing null is part of the check. The magic
        // is a byte string and reads the same in both byte orders.
        EXPECT_EQ(std::memcmp(h.magic, "VOF", 4), 0);
      }
    }
  }
}

// A deterministic random-mutation run over a seed corpus of files in both
// byte orders: whatever the damage, the reader answers with a status and
// never reads or writes outside its buffers (the sanitizer build checks).
TEST(VofReader, MutatedFilesNeverCrashTheReader) {
  TestShapes shapes;
  std::vector<std::vector<uint8_t>> corpus;
  for (bool swapped : {false, true}) {
    for (bool prefix : {false, true}) {
      // Two byte orders, each with and without prefix, give four seeds. The rounds take them in
      // turn, so 4000 rounds use each one 1000 times.
      VofBuilder b = sample_vof();
      b.other_byte_order = swapped, b.saved_state_prefix = prefix;
      corpus.push_back(b.build());
    }
  }
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    // A xorshift generator: the fixed seed makes each run repeat the same damage, so a failing
    // round can be reproduced. The state must not start at zero, since it would then stay zero.
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  int ok = 0;
  // One descriptor serves all the rounds, which is why each round has to empty the file, fill it
  // and set the offset back to the start.
  int fd = ::memfd_create("fuzz", MFD_CLOEXEC);
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> bytes = corpus[round % corpus.size()];
    int edits = 1 + static_cast<int>(next() % 6);
    for (int e = 0; e < edits; ++e) {
      uint64_t r = next();
      // One random number supplies several choices: the low bits pick the kind of edit, the bits
      // from 8 up the new value and those from 16 up the place. The place is taken modulo the
      // current size, which an earlier cut may have reduced.
      size_t at = static_cast<size_t>(r >> 16) % bytes.size();
      switch (r % 4) {
        case 0: bytes[at] = static_cast<uint8_t>(r >> 8); break;  // one byte
        // The remainder binds tighter than the shift, so the bit number is (r >> 8) % 8. A value
        // of 11 gives bit 3 and flips 0x08.
        case 1: bytes[at] ^= static_cast<uint8_t>(1u << (r >> 8) % 8); break;  // one bit
        case 2:  // a whole word, often a small or extreme value
          // Also ensures that the size is at least 4, so the subtraction below cannot wrap. The
          // place is rounded down to a word boundary, and the very last word is redirected to
          // offset 0: in 128 bytes, 124 becomes 0, while 126 makes no edit.
          if (at + 4 <= bytes.size()) {
            const uint32_t values[] = {0, 1, 4, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, static_cast<uint32_t>(r >> 32)};
            put32(bytes, static_cast<uint32_t>(at & ~size_t{3}) < bytes.size() - 4 ? static_cast<uint32_t>(at & ~size_t{3}) : 0,
                  values[(r >> 8) % 7]);
          }
          break;
        // Of the numbers that reach this case only those with remainder 3 modulo 16 cut, about one
        // edit in sixteen. Cutting at offset 0 leaves an empty file.
        case 3: if (r % 16 == 3) bytes.resize(at); break;  // sometimes cut the file
      }
      // A further edit would take a remainder by the size, which is now zero. The empty file is
      // still given to the reader.
      if (bytes.empty()) break;
    }
    // Without this, a file shorter than the previous round's would keep the old tail and hide the
    // cut.
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    if (!bytes.empty()) {
      // pwrite leaves the file offset alone, and the reader moved it in the previous round, so the
      // offset still has to be set back before the next read.
      ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    ::lseek(fd, 0, SEEK_SET);
    VofFile f;
    tool::VofCodeShapes s{shapes.classes, 2200, operand_layouts, uint32_t(kOperandClassCount)};
    testing::internal::CaptureStderr();
    int32_t status = tool::vof_read_file(fd, &f, &s);
    testing::internal::GetCapturedStderr();
    EXPECT_GE(status, 0);
    EXPECT_LT(status, VOF_STATUS_COUNT);
    if (status == VOF_OK) {
      ++ok;
      VofContents c;
      // A file that vof_read_file accepts must also decode, so the reader's checks have to cover
      // everything the decoder depends on.
      EXPECT_EQ(tool::vof_decode(f, &c), VOF_OK);
      tool::vof_free_file(&f);
    }
  }
  ::close(fd);
  EXPECT_GT(ok, 0);  // some mutations leave a readable file, so the whole reader ran
}

}  // namespace
}  // namespace vr::test
