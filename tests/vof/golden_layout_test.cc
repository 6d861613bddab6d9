// The golden VOF files decoded field by field, beside the byte comparisons
// of the compiler's golden test and the lister's golden listings: a golden
// file is regenerated from the writer's own output, so a writer fault would
// pass into it unseen. Here each file is read with the tests' own decoder
// (support/vof_layout.h) and held to the format's rules: the header's fixed
// words and counts, every section's length and place, the module table,
// dependencies, atom strings and atom block, the procedure area, and the
// text chains that name each procedure. The lister's golden listings are
// then rebuilt from the decoded fields by the listing rules and compared
// with the checked-in texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/vof_layout.h"

namespace vr::test {
namespace {

std::string text_of_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<uint8_t> bytes_of_file(const std::string& path) {
  const std::string t = text_of_file(path);
  return std::vector<uint8_t>(t.begin(), t.end());
}

std::string faults_of(const VofLayout& v) {
  std::string all;
  for (const std::string& f : v.faults) all += "  " + f + "\n";
  return all;
}

template <typename... Args>
std::string format(const char* f, Args... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, f, args...);
  return buf;
}

// The lister's procedure line: number, source file, kind letter, flag
// letters padded to four columns, module:name/arity.
std::string procedure_line(size_t i, const VofLayoutProcedure& p) {
  std::string line = format("%08d [%06d] ", int(i), int(p.file_id));
  const int kind = p.defined ? p.flags & 3 : 0;
  line += kind == 0 ? "U" : kind == 3 ? "D" : "S";
  int letters = 0;
  if (p.flags & 0x1000) line += "L", ++letters;
  if (p.flags & 0x4000) line += "V", ++letters;
  if (p.flags & 0x10) line += "M", ++letters;
  else if (p.flags & 0x20) line += "F", ++letters;
  line += std::string(size_t(3 - letters + 1), ' ');
  if (p.module == "$anon") line += format("%s/%d ", p.name.c_str(), p.arity);
  else line += format("%s:%s/%d ", p.module.c_str(), p.name.c_str(), p.arity);
  return line + "\n";
}

// Procedures the lister leaves out: import links and those of the
// system's modules (atoms 4 to 13).
bool listed(const VofLayoutProcedure& p) {
  if (p.flags & 0x40) return false;
  return !(p.module_word != 0xFFFFFFFFu && p.module_word >= 32 && p.module_word <= 111);
}

std::string procedures_listing(const VofLayout& v, bool undefined_only) {
  std::string out;
  for (size_t i = 0; i < v.procedures.size(); ++i) {
    const VofLayoutProcedure& p = v.procedures[i];
    const int kind = p.defined ? p.flags & 3 : 0;
    if (!listed(p) || (undefined_only && kind != 0)) continue;
    out += procedure_line(i, p);
  }
  return out;
}

// The loader numbers the file's atoms from 15 on, in the order of the atom
// strings; a text naming atom 0 or 1 is bound to that atom instead.
// The procedures matching the filters of -n, -m, -a, -f and -p (empty
// text or -1: any).
struct Filter {
  std::string name, module;
  int arity = -1, file = -1, number = -1;
};

std::string filtered_listing(const VofLayout& v, const Filter& f) {
  std::string out;
  for (size_t i = 0; i < v.procedures.size(); ++i) {
    const VofLayoutProcedure& p = v.procedures[i];
    if (!listed(p) || (!f.name.empty() && p.name != f.name) || (!f.module.empty() && p.module != f.module) ||
        (f.arity >= 0 && p.arity != f.arity) || (f.file >= 0 && p.file_id != f.file) ||
        (f.number >= 0 && int(i) != f.number))
      continue;
    out += procedure_line(i, p);
  }
  return out;
}

std::string atoms_listing(const VofLayout& v) {
  std::string out = "00000000 []\n00000001 .\n";
  int n = 15;
  for (const std::string& t : v.atoms)
    if (t != "[]" && t != ".") out += format("%08d %s\n", n++, t.c_str());
  return out;
}

std::string header_listing(const VofLayout& v) {
  std::string out = "\nFile header information:\n\n";
  for (int i = 0; i < 32; ++i) out += format("  %02d: %08lx\n", i, static_cast<unsigned long>(v.header[i]));
  return out + "\n";
}

std::string dependency_line(const VofLayoutDependency& d) {
  static const char* const opening[] = {"", "vantrel(", "library(", "system(", "language("};
  std::string out = "\t";
  for (int c : d.path_codes) out += opening[c];
  out += d.text + std::string(d.path_codes.size(), ')');
  if (d.has_source) out += " from " + d.source;
  return out + "\n";
}

std::string dependencies_listing(const VofLayout& v) {
  std::string out = format("Vof Dependencies:\t%d\n", int(v.header[6]));
  for (uint32_t i = 0; i < v.header[6] && i < v.dependencies.size(); ++i) out += dependency_line(v.dependencies[i]);
  out += format("Obj Dependencies:\t%d\n", int(v.header[7]));
  for (uint32_t i = v.header[6]; i < v.dependencies.size(); ++i) out += dependency_line(v.dependencies[i]);
  return out;
}

std::string modules_listing(const VofLayout& v) {
  std::string out = format("Number of modules: %d\n", int(v.modules.size()));
  for (const VofLayoutModule& m : v.modules) {
    out += "Module: " + m.name + "\n";
    out += format("  Exports: %d\n", int(m.exports.size()));
    for (const auto& e : m.exports) out += format("    %s/%d\n", e.first.c_str(), e.second);
    out += format("  Meta-predicates: %d\n", int(m.metas.size()));
    for (const auto& meta : m.metas) {
      out += "    " + meta.first + "(";
      for (size_t k = 0; k < meta.second.size(); ++k) out += meta.second[k] + (k + 1 < meta.second.size() ? "," : ")\n");
    }
  }
  return out;
}

#ifdef VOFDUMP_GOLDEN_DIR

std::string golden(const char* name) { return std::string(VOFDUMP_GOLDEN_DIR) + "/" + name; }

TEST(GoldenVofLayout, ListerGoldenFilesKeepTheFormat) {
  for (const char* file : {"records.vof", "stage0.vof"}) {
    const VofLayout v = decode_vof(bytes_of_file(golden(file)));
    EXPECT_TRUE(v.faults.empty()) << file << ":\n" << faults_of(v);
    EXPECT_EQ(v.prefix, 0u) << file << " is an object file, not a saved state";
    EXPECT_EQ(v.header[17], 0u) << file << " was written by the compiler back end";
    EXPECT_EQ(v.list0_atoms, 0) << file << ": the back end leaves list 0 empty";
  }
  const VofLayout records = decode_vof(bytes_of_file(golden("records.vof")));
  EXPECT_EQ(records.texts_of_fixed_atoms, 0) << "[] and . are literal atom words, with no atom string";
  EXPECT_TRUE(records.ring_chains.empty()) << "every chain starts at its last use and ends with 0 at its first";
  // stage0.vof, replayed from the stage-0 compiler's items, gives [] an atom
  // string and writes its two code-area uses as a ring started at the first
  // use; the readers accept both, so its listings stand, but the file is
  // not held to those two rules here.
}

TEST(GoldenVofLayout, ListerGoldenTextsFollowFromTheDecodedFields) {
  struct Listing {
    const char* vof;
    const char* text;
    std::string (*build)(const VofLayout&);
  } listings[] = {
      {"records.vof", "records.procedures.txt", [](const VofLayout& v) { return procedures_listing(v, false); }},
      {"records.vof", "records.undefined.txt", [](const VofLayout& v) { return procedures_listing(v, true); }},
      {"records.vof", "records.atoms.txt", atoms_listing},
      {"records.vof", "records.header.txt", header_listing},
      {"records.vof", "records.dependencies.txt", dependencies_listing},
      {"records.vof", "records.modules.txt", modules_listing},
      {"records.vof", "records.files.txt",
       [](const VofLayout& v) { return format("Number of Files: %d\n", int(v.file_records.size())); }},
      {"records.vof", "records.name_count.txt",
       [](const VofLayout& v) { return filtered_listing(v, Filter{"count", "", -1, -1, -1}); }},
      {"records.vof", "records.module_lists.txt",
       [](const VofLayout& v) { return filtered_listing(v, Filter{"", "lists", -1, -1, -1}); }},
      {"records.vof", "records.arity_1.txt",
       [](const VofLayout& v) { return filtered_listing(v, Filter{"", "", 1, -1, -1}); }},
      {"records.vof", "records.file_1.txt",
       [](const VofLayout& v) { return filtered_listing(v, Filter{"", "", -1, 1, -1}); }},
      {"records.vof", "records.proc_0.txt",
       [](const VofLayout& v) { return filtered_listing(v, Filter{"", "", -1, -1, 0}); }},
      {"records.vof", "records.proc_3.txt",
       [](const VofLayout& v) { return filtered_listing(v, Filter{"", "", -1, -1, 3}); }},
      {"stage0.vof", "stage0.procedures.txt", [](const VofLayout& v) { return procedures_listing(v, false); }},
      {"stage0.vof", "stage0.undefined.txt", [](const VofLayout& v) { return procedures_listing(v, true); }},
      {"stage0.vof", "stage0.atoms.txt", atoms_listing},
      {"stage0.vof", "stage0.header.txt", header_listing},
  };
  for (const Listing& l : listings) {
    const VofLayout v = decode_vof(bytes_of_file(golden(l.vof)));
    EXPECT_EQ(l.build(v), text_of_file(golden(l.text))) << l.text << " from " << l.vof;
  }
}

// records.vof holds one record of every kind (tests/vofdump/golden_records.cc):
// the decoded fields are those that program asked for.
TEST(GoldenVofLayout, RecordsGoldenHoldsEveryRecordKind) {
  const VofLayout v = decode_vof(bytes_of_file(golden("records.vof")));
  ASSERT_TRUE(v.faults.empty()) << faults_of(v);
  ASSERT_EQ(v.modules.size(), 1u);
  EXPECT_EQ(v.modules[0].name, "lists");
  ASSERT_EQ(v.dependencies.size(), 3u);
  EXPECT_EQ(v.dependencies[0].kind, 1);
  EXPECT_TRUE(v.dependencies[0].has_source) << "library(lists) was declared by records.pl";
  EXPECT_EQ(v.dependencies[1].kind, 1);
  EXPECT_NE(v.dependencies[2].kind, 1) << "the object dependency comes last";
  EXPECT_EQ(v.file_records.size(), 1u);
  EXPECT_EQ(v.named_foreign, 1) << "the foreign reference _native_sum";
  ASSERT_EQ(v.procedures.size(), 6u);
  const VofLayoutProcedure& declared = v.procedures[2];
  EXPECT_EQ(declared.name, "declared");
  EXPECT_TRUE(declared.flags & 0x4000) << "the V flag of a declared procedure";
  const VofLayoutProcedure& fact = v.procedures[3];
  EXPECT_EQ(fact.flags & 3, 3) << "fact/1 is dynamic";
  EXPECT_EQ(fact.first, 0u) << "a dynamic procedure's first offset is 0";
  EXPECT_NE(fact.second, 0u) << "and its second the data-area place of its first clause";
  EXPECT_EQ(v.procedures[1].flags & 0x10, 0x10) << "count/1 is multifile";
  EXPECT_EQ(v.procedures[5].flags & 0x1000, 0x1000) << "locked/0 is a system procedure";
  EXPECT_EQ(v.procedures[0].file_id, 1) << "append/3 comes from file record 1";
  EXPECT_EQ(v.file_records[0].second, 1u);
}

#endif  // VOFDUMP_GOLDEN_DIR

#ifdef VRC_GOLDEN_DIR

TEST(GoldenVofLayout, CompilerGoldenFilesKeepTheFormat) {
  for (const char* name : {"nrev", "kind", "shapes"}) {
    const std::string path = std::string(VRC_GOLDEN_DIR) + "/" + name + ".hex";
    const VofLayout v = decode_vof(bytes_of_hex(text_of_file(path)));
    EXPECT_TRUE(v.faults.empty()) << name << ":\n" << faults_of(v);
    EXPECT_EQ(v.header[17], 0u) << name << " was written by the compiler back end";
    EXPECT_EQ(v.texts_of_fixed_atoms, 0) << name << ": [] and . are literal atom words, with no atom string";
    EXPECT_TRUE(v.ring_chains.empty()) << name << ": every chain starts at its last use and ends with 0 at its first";
    for (size_t i = 0; i < v.procedures.size(); ++i)
      EXPECT_FALSE(v.procedures[i].name.empty()) << name << ": procedure " << i << " has a name";
  }
}

TEST(GoldenVofLayout, CompilerGoldenProcedures) {
  auto decoded = [](const char* name) {
    return decode_vof(bytes_of_hex(text_of_file(std::string(VRC_GOLDEN_DIR) + "/" + name + ".hex")));
  };
  const VofLayout kind = decoded("kind");
  EXPECT_EQ(kind.switch_blocks, 1) << "kind/2's clauses are indexed by one switch block, a ring of one";
  const VofLayout shapes = decoded("shapes");
  ASSERT_EQ(shapes.modules.size(), 1u);
  EXPECT_EQ(shapes.modules[0].name, "shapes");
  ASSERT_EQ(shapes.modules[0].exports.size(), 1u);
  EXPECT_EQ(shapes.modules[0].exports[0], (std::pair<std::string, int>{"area", 2}));
}

#endif  // VRC_GOLDEN_DIR

}  // namespace
}  // namespace vr::test
