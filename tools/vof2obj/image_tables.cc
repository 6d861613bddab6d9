// The image's start-up tables (FileAtoms, ForeignSyms, Dbrefs, MFile), the
// fixed block of sentinel code, PSEUDO with its initial values and hook
// procedures, and the symbols that name them and the image's bounds (see
// converter.h).
#include <cstdio>
#include <cstring>
#include <map>

#include "converter.h"
#include "toollib/status.h"
#include "toollib/vof_chain.h"
#include "vr/instructions.h"

namespace vr::vof2obj {
namespace {

// Virtual opcodes of the instructions the image tables hold.
constexpr uint32_t VOP_END_LABEL = 2 * I_handler_area_end;
constexpr uint32_t VOP_FAIL = 2 * I_fail;
constexpr uint32_t VOP_RAISE_OR_CALL = 2 * I_raise_or_call + 1;  // padded form
constexpr uint32_t VOP_APPLY[4] = {2 * I_apply, 2 * I_debug_apply, 2 * I_apply_interpreted,
                                   2 * I_apply_singleton};
// Pins the virtual numbering, twice the instruction's row plus one for the padded form: row 350
// gives 701. If the instruction list is renumbered, the build stops here.
static_assert(VOP_END_LABEL == 2172 && VOP_FAIL == 68 && VOP_RAISE_OR_CALL == 701);
static_assert(VOP_APPLY[0] == 712 && VOP_APPLY[3] == 752);

constexpr uint16_t APPLY_FLAGS = PROC_SYSTEM | PROC_IN_IMAGE;

// Does no bounds check of its own, so the caller must first hold v below kVirtualOpcodeCount.
uint32_t table_word(uint32_t v) { return reinterpret_cast<const uint32_t*>(&V9000061)[v]; }

}  // namespace

// Both bounds come from the text's size at the time of the call, so text appended later would lie
// beyond _V9HITEXT. emit_foreign_symbols works out the same last word from text_end() again, so
// the size must not change between the two calls.
int32_t Converter::emit_code_bounds() {
  if (text_end() % 8) append_text_word(0);
  add_symbol("_V9LOTEXT", TARGET_TEXT, 0);
  add_symbol("_V9HITEXT", TARGET_TEXT, text_end() - 4);
  auto st = [&](size_t field, uint32_t v) {
    set_data_word(symbol_table_ + uint32_t(field), v);
  };
  // For fields that hold an offset into the data section: the relocation turns it into an address
  // at link time. Plain counts go through st instead, since a relocation would corrupt them.
  auto st_address = [&](size_t field, uint32_t v) {
    st(field, v);
    add_data_relocation(symbol_table_ + uint32_t(field), TARGET_DATA);
  };
  st(offsetof(SymbolTable, atom_index_count), atoms_);
  for (uint32_t p = 0; p < atom_pages_; ++p)
    st_address(offsetof(SymbolTable, atom_pages) + 4 * p, atom_table_ + p * ATOM_PAGE_BYTES);
  for (uint32_t k = 0; k < atom_hash_pages_; ++k)
    st_address(offsetof(SymbolTable, atom_bucket_pages) + 4 * k, atom_buckets_ + k * HASH_PAGE_BYTES);
  for (uint32_t k = 0; k < proc_hash_pages_; ++k)
    st_address(offsetof(SymbolTable, proc_bucket_pages) + 4 * k, proc_buckets_ + k * HASH_PAGE_BYTES);
  // Overwrites the first half of the code's first word, where build_static_indexes finds the head
  // of its chain of switch blocks. That method therefore has to run before this one.
  set_text_half(0, opcode_of_virtual(VOP_END_LABEL));
  // FAIL_CODE is the shared failure target: PSEUDO words and index entries without clauses point
  // here, so the offset must hold a fail instruction.
  set_text_half(FAIL_CODE, opcode_of_virtual(VOP_FAIL));
  return VOF_OK;
}

// Fills a table whose word n is the atom of file number n and whose word 0 is the table's length
// in words. The records are read through area_cursor_, which emit_foreign_symbols also advances,
// so the two calls must follow the order of the records in the area.
int32_t Converter::emit_file_atoms() {
  add_symbol("_V9FileAtoms", TARGET_DATA, file_atoms_);
  // An atom word is the atom's index shifted left by three with tag 7 in the low bits: index 5
  // gives 47, and 47 >> 3 gives 5 back.
  const uint32_t anon_word = ATOM_INDEX_ANON * 8 + 7;
  // Numbers that no record names, or whose record has atom 0, keep this placeholder.
  for (uint32_t k = 1; k <= files_; ++k) set_data_word(file_atoms_ + 4 * k, anon_word);
  for (uint32_t k = 0; k < files_; ++k) {
    uint32_t atom, number;
    if (!next_area_word(&atom) || !next_area_word(&number)) return tool::set_error(VOF_BAD_FILE);
    // The range check also protects word 0, which holds the length. A record outside the range is
    // skipped without an error, and the later of two records for one number wins.
    if (atom != 0 && number >= 1 && number <= files_) set_data_word(file_atoms_ + 4 * number, atom);
  }
  area_cursor_ += 4;  // the 0 that ends the file records
  set_data_word(file_atoms_, files_ + 1);
  return VOF_OK;
}

// Resolves each (name, offset) reference according to its name: an opcode table word, an address
// in PSEUDO, a code bound, or an undefined symbol left to the linker. Names of the last kind that
// do not start with _V9 also get a pair in the ForeignSyms table: the atom word, then the symbol's
// address.
int32_t Converter::emit_foreign_symbols() {
  add_symbol("_V9PSEUDO", TARGET_DATA, pseudo_);
  add_symbol("_V9ForeignSyms", TARGET_DATA, foreign_syms_);
  std::map<uint32_t, uint32_t> symbol_of;  // name atom word -> symbol index
  uint32_t next_pair = foreign_syms_;
  for (uint32_t k = 0; k < foreign_refs_; ++k) {
    uint32_t name, offset;
    if (!next_area_word(&name) || !next_area_word(&offset)) return tool::set_error(VOF_BAD_FILE);
    // The place must lie in the first code_bytes_ of the text; words appended behind the code are
    // not valid targets.
    if (!text_range(offset, 4) || offset >= code_bytes_) return tool::set_error(VOF_BAD_FILE);
    if (name == 0xFFFFFFFF) {
      // An operand that holds a virtual opcode gets the opcode table's word.
      uint32_t v = text_word(offset);
      if (v >= uint32_t(kVirtualOpcodeCount)) return tool::set_error(VOF_BAD_FILE);
      set_text_word(offset, table_word(v));
      continue;
    }
    if ((name & 7) != 7 || (name >> 3) >= atoms_) return tool::set_error(VOF_BAD_FILE);
    const std::string text = atom_text(name >> 3);
    if (text == "_V9PSEUDO") {
      // The operand already holds an offset within PSEUDO, so the base is added, not stored: 0x14C
      // becomes pseudo_ + 0x14C.
      set_text_word(offset, text_word(offset) + pseudo_);
      add_text_relocation(offset, TARGET_DATA);
      continue;
    }
    if (text == "_V9LOTEXT" || text == "_V9HITEXT") {
      // The image's own code bounds (emit_code_bounds): the first word and
      // the last word of the code area.
      set_text_word(offset, text == "_V9LOTEXT" ? 0 : text_end() - 4);
      add_text_relocation(offset, TARGET_TEXT);
      continue;
    }
    auto it = symbol_of.find(name);
    // A repeated name reuses its symbol and adds no second pair; it only gets another text
    // relocation below.
    if (it == symbol_of.end()) {
      it = symbol_of.emplace(name, add_undefined_symbol(text)).first;
      if (text.compare(0, 3, "_V9") != 0) {
        set_data_word(next_pair, name);
        set_data_word(next_pair + 4, 0);
        add_data_relocation(next_pair + 4, int32_t(it->second));
        next_pair += 8;
      }
    }
    add_text_relocation(offset, int32_t(it->second));
  }
  area_cursor_ += 4;  // the 0 that ends the foreign references
  // A zero word in place of a name ends the pairs, and stands alone when there are none.
  set_data_word(next_pair, 0);
  return VOF_OK;
}

// The table is a count followed by eight bytes for each entry, object then owner. Every place on
// an entry's two chains is patched with the object's address and the entry's number, which starts
// at 1.
int32_t Converter::emit_dbrefs() {
  add_symbol("_V9Dbrefs", TARGET_DATA, dbrefs_);
  set_data_word(dbrefs_, dbref_count_);
  struct Places {
    std::vector<uint32_t> list;
    static void add(void* self, uint32_t p) { static_cast<Places*>(self)->list.push_back(p); }
  };
  for (uint32_t i = 1; i <= dbref_count_; ++i) {
    VofDbrefEntry e;
    std::memcpy(&e, dbref_table_.data() + 16 * (i - 1), sizeof e);
    // Entry 1 takes the words at 4 and 8, entry 2 those at 12 and 16; the count sits at 0.
    const uint32_t object_word = dbrefs_ + 8 * i - 4, owner_word = dbrefs_ + 8 * i;
    if (e.object >= data_.size()) return tool::set_error(VOF_BAD_FILE);
    set_data_word(object_word, e.object);
    // An entry without an object keeps 0, which no relocation may move.
    if (e.object) add_data_relocation(object_word, TARGET_DATA);
    set_data_word(owner_word, uint32_t(e.owner_link));
    add_data_relocation(owner_word, TARGET_DATA);
    for (tool::VofChainKind kind : {tool::VOF_TEXT_CHAIN, tool::VOF_DATA_CHAIN}) {
      const uint32_t head = kind == tool::VOF_TEXT_CHAIN ? e.text_chain : e.data_chain;
      Places places;
      // The whole chain is collected before the first patch, so overwriting a place cannot disturb
      // the walk.
      if (tool::vof_walk_chain(file_, kind, head, &Places::add, &places) != VOF_OK)
        return tool::set_error(VOF_BAD_FILE);
      for (uint32_t place : places.list) {
        if (kind == tool::VOF_TEXT_CHAIN) {
          if (place >= code_bytes_ || !text_range(place, 8)) return tool::set_error(VOF_BAD_FILE);
          set_text_word(place, e.object);
          // Only the first word of the pair is an address; the entry number must stay unrelocated.
          set_text_word(place + 4, i);
          add_text_relocation(place, TARGET_DATA);
        } else {
          if (!data_range(place, 8)) return tool::set_error(VOF_BAD_FILE);
          set_data_word(place, e.object);
          set_data_word(place + 4, i);
          add_data_relocation(place, TARGET_DATA);
        }
      }
    }
  }
  return VOF_OK;
}

// Appends a two-word header, then for each node its procedure record, its file numbers and an end
// mark of 0xFFFFFFFF. Nodes are written in the reverse of their order in mfile_.
void Converter::build_mfile_table() {
  const uint32_t start = data_end();
  add_symbol("_V9MFile", TARGET_DATA, start);
  append_data_word(0);
  append_data_word(0);
  uint32_t numbers = 0;
  for (auto node = mfile_.rbegin(); node != mfile_.rend(); ++node) {
    uint32_t at = append_data_word(record_offset(node->proc));
    add_data_relocation(at, TARGET_DATA);
    for (uint32_t f : node->files) append_data_word(f), ++numbers;
    append_data_word(0xFFFFFFFF);
  }
  // The size in bytes, known only now: the file numbers, two extra words for each node and the two
  // header words. Two nodes with three files between them give 4 * (3 + 4 + 2) = 36.
  set_data_word(start, 4 * (numbers + 2 * uint32_t(mfile_.size()) + 2));
  set_data_word(start + 4, uint32_t(mfile_.size()));
}

int32_t Converter::build_pseudo_block() {
  // The kernel procedures PSEUDO names. A missing one would leave the
  // engine a hook that runs whatever record 0 is, so it is an error.
  bool missing = false;
  // Returns 0 on failure but lets the caller go on, so one run reports each missing procedure.
  auto pref = [&](uint32_t module, const char* name, uint32_t arity) -> uint32_t {
    int32_t n = lookup_atom(name);
    int32_t p = n < 0 ? -1 : lookup_procedure(module, uint32_t(n), arity);
    if (p < 0) {
      char message[512];
      std::snprintf(message, sizeof message, "Missing kernel procedure %s:%s/%u",
                    atom_text(module).c_str(), name, arity);
      tool::set_error(VOF_MESSAGE);
      tool::vof_report(message);
      missing = true;
      return 0;
    }
    return record_offset(uint32_t(p)) + PRED_REF_OFFSET;
  };
  struct Word {
    uint32_t offset, value;
    int32_t target;  // 0: none
  };
  const uint32_t fixed = fixed_block_;
  // Building this list runs all the pref lookups. The words at 0x100, 0x104, 0x108, 0x148, 0x154
  // and 0x158 point at the six raise_or_call instructions written into the fixed block below.
  const Word words[] = {
      {0x00, pref(3, "diagnose_builtin", 4), TARGET_DATA},
      {0x04, pref(3, "diagnose_foreign", 4), TARGET_DATA},
      {0x20, 1, 0},
      {0x24, 1, 0},
      {0x3C, 127, 0},
      {0x40, 2, 0},
      {0x44, 100000, 0},
      {0x78, 1, 0},
      {0x7C, 1, 0},
      {0x80, 10, 0},
      {0x84, 0xFFFFFFFF, 0},
      {0x88, 127, 0},
      {0x90, 1, 0},
      {0x94, 1, 0},
      {0xAC, 1, 0},
      {0xBC, FAIL_CODE, TARGET_TEXT},
      {0xD8, 0x100000, 0},
      {0xDC, 1, 0},
      {0xE0, 0x3F800000, 0},
      {0xE4, 10, 0},
      {0xE8, pref(4, "$interpreter_hook", 2), TARGET_DATA},
      {0xF4, pref(11, "Setof", 1), TARGET_DATA},
      {0xFC, FAIL_CODE, TARGET_TEXT},
      {0x100, fixed + 0, TARGET_DATA},
      {0x104, fixed + 8, TARGET_DATA},
      {0x108, fixed + 24, TARGET_DATA},
      {0x120, 1, 0},
      {0x128, symbol_table_, TARGET_DATA},
      {0x12C, hidden_head_, TARGET_DATA},
      {0x134, 1, 0},
      {0x138, files_ + 1, 0},
      {0x144, pref(13, "Recorded", 2), TARGET_DATA},
      {0x148, fixed + 32, TARGET_DATA},
      {0x14C, pref(4, "$undefined_trap", 2), TARGET_DATA},
      {0x154, fixed + 40, TARGET_DATA},
      {0x158, fixed + 48, TARGET_DATA},
  };
  for (const Word& w : words) {
    set_data_word(pseudo_ + w.offset, w.value);
    if (w.target) add_data_relocation(pseudo_ + w.offset, w.target);
  }
  const uint32_t undefined_trap = data_word(pseudo_ + 0x14C);
  const uint32_t interpreter_hook = data_word(pseudo_ + 0xE8);
  // Checked only after the lookups are done; the fixed block and the apply records are then left
  // unwritten.
  if (missing) return tool::set_error(VOF_ABORTED);

  // The fixed block.
  const uint16_t raise_or_call = opcode_of_virtual(VOP_RAISE_OR_CALL);
  // One instruction takes eight bytes: opcode half, zero half, operand word. A zero operand must
  // not be relocated, or it would become the address of the data section's start.
  auto raise_or_call_at = [&](uint32_t at, uint32_t operand, bool relocated) {
    set_data_half(at, raise_or_call);
    set_data_half(at + 2, 0);
    set_data_word(at + 4, operand);
    if (relocated) add_data_relocation(at + 4, TARGET_DATA);
  };
  raise_or_call_at(fixed + 0, undefined_trap, true);
  raise_or_call_at(fixed + 8, interpreter_hook, true);
  // Four bare opcodes of two bytes each fill offsets 16 to 23, between the hook instructions and
  // the four with a zero operand.
  for (int k = 0; k < 4; ++k) set_data_half(fixed + 16 + 2 * k, opcode_of_virtual(VOP_APPLY[k]));
  for (int k = 0; k < 4; ++k) raise_or_call_at(fixed + 24 + 8 * k, 0, false);
  set_data_word(fixed + FIXED_BLOCK_SIZE - 4, FIXED_BLOCK_SIZE);

  // The apply family runs the fixed block's code words. A kernel without
  // one of them simply has no such procedure.
  const char* apply_family[4] = {"apply", "debug_apply", "apply_interpreted", "apply_singleton"};
  for (int k = 0; k < 4; ++k) {
    int32_t n = lookup_atom(apply_family[k]);
    int32_t p = n < 0 ? -1 : lookup_procedure(3, uint32_t(n), 2);
    if (p < 0) continue;
    uint32_t rec = record_offset(uint32_t(p));
    set_data_half(rec + offsetof(ProcRecord, flags),
                  uint16_t(data_half(rec + offsetof(ProcRecord, flags)) | APPLY_FLAGS));
    // Procedure k enters at its own opcode, so apply_singleton (k = 3) starts at fixed + 22. The
    // loop below only redirects relocations these words already have; it adds none.
    set_data_word(rec + offsetof(ProcRecord, entry), fixed + 16 + 2 * k);
    set_data_word(rec + offsetof(ProcRecord, clause_code), fixed + 16 + 2 * k);
    // Both words now name the data section, whatever they named before.
    for (Relocation& r : data_relocs_)
      if (r.offset == rec + offsetof(ProcRecord, entry) ||
          r.offset == rec + offsetof(ProcRecord, clause_code))
        r.symbol = DATA_SYMBOL_INDEX;
  }
  return VOF_OK;
}

// Must come after the last append to the data section, the MFile and dynamic index tables
// included. _V9HIDATA is the offset just past the data, whereas _V9HITEXT names the last word
// itself.
void Converter::emit_data_bounds() {
  if (data_end() % 8) append_data_word(0);
  add_symbol("_V9LODATA", TARGET_DATA, 0);
  add_symbol("_V9HIDATA", TARGET_DATA, data_end());
}

}  // namespace vr::vof2obj
