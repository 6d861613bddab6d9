// The image layout: lays out a linked image for fixed arena addresses in the
// engine's own formats, so that the engine adopts it in place at start-up.
//
// The code area holds, from its start: the end-label opcode, the shared
// `fail` (the no-clauses code), the code the caller emits, and the pool of
// atom texts. The data area holds, in order: the hidden-procedure list head
// and the procedure records, the atom record pages, the atom and procedure
// bucket pages, FileAtoms, ForeignSyms, Dbrefs, the SymbolTable, the fixed
// block of sentinel code, PSEUDO, MFile, and then the installation-path
// block, the executable kind word and the instruction-table fingerprint word.
//
// Atoms: 0 "[]" and 1 "." are fixed and given their texts by the engine at
// start-up; 2 is "$anon"; 3 to 14 are the system's built-in modules (texts
// "$anon" unless named here); named atoms take numbers from 15 in the order
// they are first asked for. Procedures named by atom 2 are not hashed: they
// hang from the hidden-procedure list.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vr/arena.h"  // Addr: every address is an arena offset
#include "vr/image.h"
#include "vr/symbol_table.h"

namespace vr::image {

using ProcId = uint32_t;

constexpr uint32_t FIRST_LISTED_ATOM = 15;
constexpr uint32_t FIRST_MODULE_ATOM = 3;
constexpr uint32_t LAST_MODULE_ATOM = 14;
constexpr uint32_t IMAGE_HASH_BUCKETS = 2048;

// Text offsets of the code area's first two instructions.
constexpr uint32_t END_LABEL_OFFSET = 0;
constexpr uint32_t FAIL_CODE_OFFSET = 2;
constexpr uint32_t FIRST_CODE_OFFSET = 4;

// Byte offsets in the fixed block before PSEUDO.
constexpr uint32_t FIXED_UNDEFINED = 0;         // raise_or_call '$undefined_trap'/2
constexpr uint32_t FIXED_INTERPRETER_HOOK = 8;  // raise_or_call '$interpreter_hook'/2
constexpr uint32_t FIXED_APPLY = 16;            // four code words of the apply family
constexpr uint32_t FIXED_DEBUG_STUBS = 24;      // four zero-operand raise_or_calls

// A laid-out image: the container header and the two areas' bytes, with the
// addresses of what the caller asked for.
struct LaidOutImage {
  LinkedImageHeader header{};
  std::vector<uint8_t> text;
  std::vector<uint8_t> data;
  std::vector<Addr> records;  // ProcRecord address of each ProcId
  Addr symbol_table = 0;
  Addr fixed_block = 0;

  Addr record(ProcId p) const { return records.at(p); }
  Addr pred_ref(ProcId p) const { return records.at(p) + PRED_REF_OFFSET; }
  // The container: header, code area, data area.
  std::vector<uint8_t> container() const;
};

class ImageLayout {
 public:
  // Both bases 64 KB aligned and arena addresses; the data area must not
  // overlap the code area (checked when laying out).
  ImageLayout(Addr text_base, Addr data_base);

  // ---- atoms -----------------------------------------------------------------------
  // The atom of a text, made on first use ("[]" and "." give the fixed atoms).
  AtomWord atom(std::string_view text);
  // A new atom whose text is "$anon" and that no name finds.
  AtomWord hidden_atom();
  // Gives a built-in module atom (3 to 14) a name that finds it.
  void name_module_atom(uint32_t index, std::string_view text);
  // The number of a named atom, or -1.
  int32_t lookup_atom(std::string_view text) const;
  uint32_t atom_count() const { return uint32_t(atoms_.size()); }

  // ---- code ------------------------------------------------------------------------
  // The address the next code word goes to.
  Addr code_address() const { return text_base_ + uint32_t(code_.size()); }
  Addr emit_half(uint16_t w);
  // Pads to a 4-byte boundary first.
  Addr emit_word(uint32_t w);
  // An instruction's opcode word for a virtual opcode (the padded form's
  // pad word included); its operands follow with emit_half/emit_word.
  Addr emit_opcode(uint32_t virtual_opcode);
  // A 32-bit word that receives the procedure's pred_ref when laid out.
  Addr emit_pred_ref(ProcId p);
  Addr fail_code() const { return text_base_ + FAIL_CODE_OFFSET; }

  // ---- procedures and tables ----------------------------------------------------------
  // A procedure record. An entry or clause code of 0 takes the sentinel of
  // the kind: for a dynamic procedure the interpreter-hook entry and the
  // `fail` clause code, for any other the undefined-procedure code.
  ProcId procedure(AtomWord module, AtomWord name, uint32_t arity, uint16_t flags, Addr entry = 0,
                   Addr clause_code = 0, uint16_t file = 0);
  // The procedure of module/name/arity, or -1.
  int64_t lookup_procedure(AtomWord module, AtomWord name, uint32_t arity) const;

  // A linked source file: its number (1, 2, ...).
  uint16_t source_file(AtomWord name);
  // A multifile procedure and the files that contribute clauses (at least one).
  void multifile(ProcId p, std::vector<uint32_t> files);
  // A C function the image calls: its name (with the leading "_") and address.
  void foreign_symbol(AtomWord name, Addr address);
  // A database reference made at link time.
  void dbref(Addr object, uint32_t value);

  void installation_path(int which, std::string_view text);
  void executable_kind(int32_t kind) { kind_ = kind; }
  void fingerprint(uint32_t value) { fingerprint_ = value; }

  LaidOutImage finish() const;

 private:
  struct Atom {
    std::string text;
    bool named;   // found by its text (hashed)
    bool hashed;  // in a bucket chain of the image
  };
  struct Procedure {
    AtomWord module, name;
    uint32_t arity;
    uint16_t flags, file;
    Addr entry, clause_code;
  };
  struct Multifile {
    ProcId proc;
    std::vector<uint32_t> files;
  };

  Addr text_base_, data_base_;
  std::vector<Atom> atoms_;
  std::map<std::string, uint32_t, std::less<>> atom_index_;
  std::vector<uint8_t> code_;
  std::vector<std::pair<uint32_t, ProcId>> pred_ref_uses_;  // code offset, procedure
  std::vector<Procedure> procs_;
  std::vector<AtomWord> files_;
  std::vector<Multifile> multifiles_;
  std::vector<std::pair<AtomWord, Addr>> foreign_;
  std::vector<std::pair<Addr, uint32_t>> dbrefs_;
  std::string paths_[INSTALLATION_PATHS];
  int32_t kind_ = EXECUTABLE_DEVELOPMENT;
  uint32_t fingerprint_;
};

}  // namespace vr::image
