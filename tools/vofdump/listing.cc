// The listings of vofdump. A file is read and checked whole by the tool
// library; procedures and atoms carry the numbers the converter gives them
// (vof_symbols.h), and virtual opcodes stay as the file holds them.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "dump.h"
#include "toollib/file_specs.h"
#include "toollib/files.h"
#include "toollib/runtime.h"
#include "toollib/status.h"
#include "toollib/vof_contents.h"
#include "toollib/vof_file.h"
#include "toollib/vof_header.h"
#include "toollib/vof_symbols.h"
#include "vr/instructions.h"
#include "vr/symbol_table.h"

namespace vr::vofdump {
namespace {

// Reads a VOF file into a Loaded record and prints the part of it that the mode selects. load runs
// the reading, decoding, checking and symbol steps, and a Lister then formats procedures, atoms or
// dependencies from the result without changing it. dump_file makes the choice; the header and
// module table modes leave before load and read the file by themselves, with fewer checks. A
// failed step ends in a fatal error that names the file, before the listing starts.
constexpr uint16_t kHiddenFromListing = 0x40;
constexpr uint16_t kLocked = 0x1000;
constexpr uint16_t kVisible = 0x4000;
constexpr uint16_t kMultifile = 0x10;
constexpr uint16_t kForeignFlag = 0x20;
// Both ends count: a procedure whose module atom is 4 to 13 is left out of the listings.
constexpr uint32_t kFirstBuiltInModule = 4, kLastBuiltInModule = 13;

// Owns what was read from one file; the destructor hands the file back to the tool library. A
// Lister keeps a reference to this record, so the record must outlive it.
struct Loaded {
  tool::VofFile file{};
  tool::VofContents contents;
  tool::VofSymbols symbols;
  ~Loaded() { tool::vof_free_file(&file); }
};

void load(const std::string& name, Loaded* l) {
  int fd = -1;
  if (tool::open_read(&fd, name.c_str()) != VOF_OK) tool::fatal_error(name.c_str());
  const tool::VofCodeShapes shapes{OperandInfo, uint32_t(kVirtualOpcodeCount), operand_layouts,
                                  uint32_t(kOperandClassCount)};
  int32_t status = tool::vof_read_file(fd, &l->file, &shapes);
  ::close(fd);
  // The steps run while status stays VOF_OK, so the first failure is the one reported. The id
  // check and the symbol mapping take the contents that vof_decode fills, so they must come after
  // it.
  if (status == VOF_OK) status = tool::vof_decode(l->file, &l->contents);
  if (status == VOF_OK) status = tool::vof_check_file(l->file);
  if (status == VOF_OK) status = tool::vof_check_file_ids(l->file, l->contents);
  if (status == VOF_OK) status = tool::vof_map_symbols(l->file, l->contents, &l->symbols);
  if (status != VOF_OK) {
    tool::set_error(status);
    tool::fatal_error(name.c_str());
  }
}

class Lister {
 public:
  Lister(const DumpOptions& o, const std::string& name, const Loaded& l)
      : o_(o), name_(name), l_(l) {}

  void prefix() const {
    if (o_.prefix) std::printf("%s: ", name_.c_str());
  }

  // One procedure's name, module, arity, kind and file.
  struct Proc {
    uint32_t name, module, arity, file;
    uint16_t flags;
  };
  Proc procedure(uint32_t i) const {
    const tool::VofProcedure& p = l_.contents.procedures[i];
    const uint32_t at = l_.symbols.procedure_at[i];
    // Two symbol words lie side by side: the functor at this address and the module 4 bytes on.
    tool::VofSymbolRef f = tool::vof_area_symbol(l_.file, l_.symbols, at);
    tool::VofSymbolRef m = tool::vof_area_symbol(l_.file, l_.symbols, at + 4);
    Proc r{};
    r.name = f.atom;
    r.arity = f.arity < 0 ? 0 : uint32_t(f.arity);
    r.module = m.atom;
    // Without details the flags read as 0, so the procedure is listed as undefined, with file 0.
    r.flags = p.has_details ? p.flags : 0;
    r.file = p.has_details ? p.file_id : 0;
    return r;
  }
  // A number past the end of the table reads as "$anon", which print_procedure_line takes as the
  // sign to leave out the module and its colon.
  std::string text(uint32_t atom) const {
    if (atom >= l_.symbols.texts.size()) return "$anon";
    return l_.symbols.texts[atom];
  }

  // Returns false when the procedure is left out and nothing was printed, so that print_procedure
  // adds no empty line.
  bool print_procedure_line(uint32_t i) const {
    Proc p = procedure(i);
    if ((p.flags & kHiddenFromListing) || (p.module >= kFirstBuiltInModule && p.module <= kLastBuiltInModule))
      return false;
    prefix();
    std::printf("%08u [%06u] ", i, p.file);
    // The low two bits hold the kind: 0 prints U, 3 prints D, and both 1 and 2 print S.
    const uint16_t kind = p.flags & 3;
    std::fputs(kind == 0 ? "U" : kind == 3 ? "D" : "S", stdout);
    // An absent flag adds a space at the end, which keeps the column five characters wide: all
    // three flags give "SLVM ", and V alone gives "SV" and three spaces. M and F share one place,
    // and M wins.
    int spaces = 1;
    if (p.flags & kLocked) std::fputs("L", stdout); else ++spaces;
    if (p.flags & kVisible) std::fputs("V", stdout); else ++spaces;
    if (p.flags & kMultifile) std::fputs("M", stdout);
    else if (p.flags & kForeignFlag) std::fputs("F", stdout);
    else ++spaces;
    std::printf("%*s", spaces, "");
    const std::string module = text(p.module);
    if (module == "$anon")
      std::printf("%s/%u ", text(p.name).c_str(), p.arity);
    else
      std::printf("%s:%s/%u ", module.c_str(), text(p.name).c_str(), p.arity);
    return true;
  }
  void print_procedure(uint32_t i) const {
    if (o_.undefined_only && (procedure(i).flags & 3) != 0) return;
    if (print_procedure_line(i)) std::printf("\n");
  }

  // The atom number of a text, or NONE.
  int64_t atom_of(const std::string& t) const {
    // The first match counts. Hidden atoms are passed over, and so are the numbers from 2 to just
    // below VOF_FIXED_ATOMS.
    for (uint32_t n = 0; n < l_.symbols.texts.size(); ++n)
      if (!l_.symbols.hidden[n] && l_.symbols.texts[n] == t && (n < 2 || n >= tool::VOF_FIXED_ATOMS))
        return n;
    return NONE;
  }

  void procedures() const {
    const uint32_t count = uint32_t(l_.contents.procedures.size());
    // The names are looked up once per file, because atom numbers belong to the file's own table.
    // A text that is not there gives NONE, which differs from ANY and from every atom number, so
    // nothing is listed.
    int64_t name = ANY, module = ANY;
    if (o_.mode == MODE_FILTERED) {
      if (o_.have_name) name = atom_of(o_.name_text);
      if (o_.have_module) module = atom_of(o_.module_text);
    }
    for (uint32_t i = 0; i < count; ++i) {
      if (o_.mode == MODE_FILTERED) {
        Proc p = procedure(i);
        if (name != ANY && name != p.name) continue;
        if (module != ANY && module != p.module) continue;
        if (o_.arity != ANY && o_.arity != p.arity) continue;
        if (o_.file != ANY && o_.file != p.file) continue;
      }
      print_procedure(i);
    }
  }

  void atoms() const {
    for (uint32_t n = 0; n < l_.symbols.texts.size(); ++n) {
      if (l_.symbols.texts[n] == "$anon") continue;
      prefix();
      std::printf("%08u %s\n", n, l_.symbols.texts[n].c_str());
    }
  }

  void file_count() const {
    prefix();
    std::printf("Number of Files: %u\n", uint32_t(l_.contents.files.size()));
  }

  void dependencies() const {
    const VofHeader& h = l_.file.header;
    const auto& deps = l_.contents.dependencies;
    // Both kinds lie in one array, VOF dependencies first. With counts 2 and 3 the first call
    // prints entries 0 and 1 and the second entries 2 to 4; the test against deps.size() stops at
    // the array's end whatever the header counts say.
    auto list = [&](const char* title, uint32_t count, size_t from) {
      prefix();
      std::printf("%s\t%u\n", title, count);
      for (size_t k = from; k < from + count && k < deps.size(); ++k) {
        const tool::VofDependency& d = deps[k];
        prefix();
        std::printf("\t");
        std::fflush(stdout);
        tool::print_dependency(stdout, reinterpret_cast<const unsigned char*>(d.path_codes.c_str()),
                               d.spec.c_str(), d.has_from ? d.from.c_str() : nullptr);
      }
    };
    list("Vof Dependencies:", h.vof_dependency_count, 0);
    list("Obj Dependencies:", h.object_dependency_count, h.vof_dependency_count);
  }

 private:
  const DumpOptions& o_;
  const std::string& name_;
  const Loaded& l_;
};

// Takes the names straight from the decoded contents, so it needs neither vof_check_file nor the
// symbol mapping that load adds.
void print_module_table(const std::string& name) {
  Loaded l;
  int fd = -1;
  if (tool::open_read(&fd, name.c_str()) != VOF_OK) tool::fatal_error(name.c_str());
  const tool::VofCodeShapes shapes{OperandInfo, uint32_t(kVirtualOpcodeCount), operand_layouts,
                                  uint32_t(kOperandClassCount)};
  int32_t status = tool::vof_read_file(fd, &l.file, &shapes);
  ::close(fd);
  if (status == VOF_OK) status = tool::vof_decode(l.file, &l.contents);
  if (status == VOF_OK) status = tool::vof_check_file_ids(l.file, l.contents);
  if (status != VOF_OK) {
    tool::set_error(status);
    tool::fatal_error(name.c_str());
  }
  std::printf("Number of modules: %u\n", uint32_t(l.contents.modules.size()));
  for (const tool::VofModule& m : l.contents.modules) {
    std::printf("Module: %s\n", m.name.c_str());
    std::printf("  Exports: %u\n", uint32_t(m.exports.size()));
    for (const tool::VofExport& e : m.exports) std::printf("    %s/%d\n", e.name.c_str(), e.arity);
    std::printf("  Meta-predicates: %u\n", uint32_t(m.metas.size()));
    for (const tool::VofMetaDeclaration& d : m.metas) {
      std::printf("    %s(", d.name.c_str());
      for (size_t k = 0; k < d.specs.size(); ++k)
        std::printf(k + 1 < d.specs.size() ? "%s," : "%s", d.specs[k].c_str());
      std::printf(")\n");
    }
  }
}

void print_header(const std::string& name) {
  int fd = -1;
  if (tool::open_read(&fd, name.c_str()) != VOF_OK) tool::fatal_error(name.c_str());
  VofHeader h{};
  if (tool::vof_read_header(fd, &h, nullptr) != VOF_OK) {
    ::close(fd);
    tool::fatal_error(name.c_str());
  }
  if (::close(fd) != 0) {
    tool::set_error(VOF_SYSTEM_CALL);
    tool::fatal_error(name.c_str());
  }
  std::printf("\nFile header information:\n\n");
  for (int n = 0; n < 32; ++n) std::printf("  %02d: %08" PRIx32 "\n", n, vof_header_word(h, n));
  std::printf("\n");
}

}  // namespace

void dump_file(const DumpOptions& o, const std::string& name) {
  if (o.mode == MODE_HEADER) return print_header(name);
  if (o.mode == MODE_MODULES) return print_module_table(name);
  Loaded l;
  load(name, &l);
  Lister lister(o, name, l);
  switch (o.mode) {
    case MODE_PROCEDURES:
    case MODE_FILTERED:
      lister.procedures();
      break;
    case MODE_ONE_PROCEDURE:
      // Tested before the number is narrowed to 32 bits: otherwise 4294967296 would become 0 and
      // list the first procedure. A number outside the table prints nothing.
      if (o.proc_number >= 0 && uint64_t(o.proc_number) < l.contents.procedures.size())
        lister.print_procedure(uint32_t(o.proc_number));
      break;
    case MODE_ATOMS:
      lister.atoms();
      break;
    case MODE_FILE_COUNT:
      lister.file_count();
      break;
    case MODE_DEPENDENCIES:
      lister.dependencies();
      break;
    default:
      break;
  }
}

}  // namespace vr::vofdump
