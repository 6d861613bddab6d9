// The VOF-to-object converter: turns one VOF file into a complete, ready to
// run image (code in dispatch form, the engine's atom and procedure tables,
// the index tables of the switch instructions, the start-up tables and
// PSEUDO) and the relocations and symbols of the COFF object that carries it.
//
// The image has two sections. `.text` is the text buffer (the VOF code, the
// atom strings and a "$anon" string) followed by the text segment (the index
// tables of static procedures). `.data` is the data area (the VOF data, then
// every table of the image at a fixed place) followed by the data segment
// (the tables of dynamic indexes and MFile). Every address the converter
// stores is an offset in its section, with a relocation that turns it into a
// run-time address.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "toollib/vof_chain.h"
#include "toollib/vof_contents.h"
#include "toollib/vof_file.h"
#include "vr/symbol_table.h"

namespace vr::vof2obj {

// Relocation targets: the two section symbols, or a symbol index.
// Dynamic and interpreted (consulted) procedures keep their clauses as
// clause records in the data area; the others as compiled code.
constexpr bool holds_clause_records(uint16_t flags) { return (flags & PROC_KIND_MASK) >= PROC_KIND_INTERPRETED; }

constexpr int32_t TARGET_TEXT = -2;
constexpr int32_t TARGET_DATA = -3;
constexpr uint32_t TEXT_SYMBOL_INDEX = 2;
constexpr uint32_t DATA_SYMBOL_INDEX = 4;
constexpr uint32_t FIRST_EXTERNAL_SYMBOL = 8;

constexpr uint32_t FIXED_ATOMS = 15;
constexpr uint32_t ATOMS_PER_PAGE = 8192;
constexpr uint32_t ATOMS_PER_HASH_PAGE = 10240;
constexpr uint32_t PROCS_PER_HASH_PAGE = 10240;
constexpr uint32_t ATOM_PAGE_BYTES = ATOMS_PER_PAGE * 8;
constexpr uint32_t HASH_PAGE_BYTES = BUCKETS_PER_PAGE * 4;
constexpr uint32_t FIXED_BLOCK_SIZE = 88;
constexpr uint32_t PSEUDO_SIZE = 352;
constexpr uint32_t FAIL_CODE = 2;  // text offset of the image's `fail`

struct Relocation {
  uint32_t offset;  // of the place within its section
  uint32_t symbol;  // 2 .text, 4 .data, or an external symbol's index
};

struct Symbol {
  std::string name;
  uint32_t value;
  int16_t section;  // 1 .text, 2 .data, 0 undefined
};

struct Options {
  bool no_warnings = false;  // -w
  bool extended = false;     // -x
};

// Linear-hashing limits of a hash of n pages of 2048 buckets.
LinearHash linear_hash_limits(uint32_t pages);

class Converter {
 public:
  explicit Converter(Options options) : options_(options) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter();

  // Reads the VOF file open on fd and runs every pass that builds the image.
  // 0 or a status (also in the error cell); messages are reported.
  int32_t load(int fd, const char* vof_name);


  // ---- the built image, for the writer and for tests ----------------------------------
  const std::vector<uint8_t>& text_buffer() const { return text_; }
  const std::vector<uint8_t>& text_segment() const { return text_segment_; }
  const std::vector<uint8_t>& data_area() const { return data_; }
  const std::vector<uint8_t>& data_segment() const { return data_segment_; }
  std::vector<uint8_t> text_section() const;
  std::vector<uint8_t> data_section() const;
  const std::vector<Relocation>& text_relocations() const { return text_relocs_; }
  const std::vector<Relocation>& data_relocations() const { return data_relocs_; }
  const std::vector<Symbol>& symbols() const { return symbols_; }  // from index 8
  uint32_t atom_count() const { return atoms_; }
  uint32_t procedure_count() const { return procs_; }
  uint32_t record_offset(uint32_t proc) const { return records_ + 40 * proc; }
  uint32_t symbol_table_offset() const { return symbol_table_; }
  uint32_t pseudo_offset() const { return pseudo_; }
  uint32_t fixed_block_offset() const { return fixed_block_; }
  // The number of a named atom, or -1.
  int32_t lookup_atom(const std::string& text) const;
  // The record index of a procedure, or -1 (not 0: record 0 is a procedure).
  int32_t lookup_procedure(uint32_t module, uint32_t name, uint32_t arity) const;
  std::string atom_text(uint32_t number) const;

  // Word access in the two sections, by section offset (buffer, then segment).
  uint32_t text_word(uint32_t offset) const;
  uint16_t text_half(uint32_t offset) const;
  uint32_t data_word(uint32_t offset) const;
  uint16_t data_half(uint32_t offset) const;

 private:
  friend class IndexBuilder;
  // ---- loading (converter.cc) ----
  int32_t read_sections(int fd);
  void make_text_buffer();
  void make_data_area();
  // ---- atoms and procedures (image_symbols.cc) ----
  int32_t bind_atoms();
  int32_t build_procedure_records();
  int32_t patch_chain(tool::VofChainKind kind, uint32_t head, uint32_t value);
  uint32_t atom_bucket(uint32_t hash) const;
  // ---- clause code (clause_conversion.cc) ----
  int32_t convert_procedures();
  uint32_t convert_clause(uint32_t block, uint32_t end_value, bool multifile);
  uint32_t convert_dynamic_clause(uint32_t offset, uint32_t end_value, bool multifile);
  bool is_implicitly_called(uint32_t module, uint32_t functor) const;
  void note_multifile_file(uint32_t file);
  void report_clause(const std::string& message);
  std::string procedure_name(uint32_t proc) const;
  // ---- indexes (index_builder.cc) ----
  int32_t build_static_indexes();
  void build_dynamic_index(uint32_t index_header);
  // ---- image tables (image_tables.cc) ----
  int32_t emit_code_bounds();
  int32_t emit_file_atoms();
  int32_t emit_foreign_symbols();
  int32_t emit_dbrefs();
  void build_mfile_table();
  int32_t build_pseudo_block();
  void emit_data_bounds();

  // ---- relocations and symbols ----
  void add_text_relocation(uint32_t offset, int32_t target);
  void add_data_relocation(uint32_t offset, int32_t target);
  uint32_t add_symbol(const std::string& name, int32_t target, uint32_t value);
  uint32_t add_undefined_symbol(const std::string& name);

  // ---- section access ----
  void set_text_word(uint32_t offset, uint32_t value);
  void set_text_half(uint32_t offset, uint16_t value);
  void set_data_word(uint32_t offset, uint32_t value);
  void set_data_half(uint32_t offset, uint16_t value);
  uint32_t text_end() const { return uint32_t(text_.size() + text_segment_.size()); }
  uint32_t data_end() const { return uint32_t(data_.size() + data_segment_.size()); }
  uint32_t append_text_word(uint32_t value);
  uint32_t append_data_word(uint32_t value);
  bool text_range(uint32_t offset, uint32_t bytes) const;
  bool data_range(uint32_t offset, uint32_t bytes) const;
  // The procedure-area word at the cursor; false past the area's end.
  bool next_area_word(uint32_t* value);

  Options options_;
  const char* vof_name_ = "";
  tool::VofFile file_{};
  bool file_loaded_ = false;
  tool::VofContents contents_;
  std::vector<uint8_t> text_, text_segment_, data_, data_segment_;
  std::vector<uint8_t> area_;  // the procedure area, patched
  std::vector<uint8_t> dbref_table_;
  uint32_t area_cursor_ = 0;
  uint32_t code_bytes_ = 0, string_bytes_ = 0;

  uint32_t atoms_ = 0, procs_ = 0, files_ = 0, foreign_refs_ = 0, dbref_count_ = 0;
  uint32_t atom_pages_ = 0, atom_hash_pages_ = 0, proc_hash_pages_ = 0;
  LinearHash atom_hash_{}, proc_hash_{};
  uint32_t hidden_head_ = 0, records_ = 0, atom_table_ = 0, atom_buckets_ = 0, proc_buckets_ = 0;
  uint32_t file_atoms_ = 0, foreign_syms_ = 0, dbrefs_ = 0, symbol_table_ = 0;
  uint32_t fixed_block_ = 0, pseudo_ = 0;
  uint32_t anon_text_ = 0;  // text offset of "$anon"
  std::vector<uint32_t> module_texts_;  // text offsets of the built-in modules' names, in table order

  std::vector<Relocation> text_relocs_, data_relocs_;
  std::vector<Symbol> symbols_;

  // Clause conversion.
  uint32_t current_proc_ = 0;
  uint32_t last_file_ = 0;
  struct MFileNode {
    uint32_t proc;
    std::vector<uint32_t> files;  // newest first
  };
  std::vector<MFileNode> mfile_;  // oldest first; written newest first
  std::map<uint32_t, uint32_t> converted_;  // block -> its next link, for blocks met twice
};

}  // namespace vr::vof2obj
