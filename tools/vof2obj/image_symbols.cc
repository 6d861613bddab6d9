// The image's atom table, atom hash and procedure records, built from the
// VOF atom block and procedure area in the engine's own formats, and the
// final atom words, functor words and procedure references written into
// every place that uses them (see converter.h).
#include <cstring>

#include "converter.h"
#include "toollib/status.h"
#include "toollib/vof_chain.h"

namespace vr::vof2obj {
namespace {

constexpr uint32_t ATOM_FLAG = 0x80;
constexpr uint32_t ATOM_FLAG_CLEARS = 0x7F;
constexpr uint32_t DATA_FUNCTOR_TAG = 5;
constexpr uint32_t SELF_RELATIVE_PROC = 0x80000002;
constexpr uint16_t KIND_MASK = PROC_KIND_MASK;

uint32_t code_atom_word(uint32_t n) { return n * 8 + 7; }
uint32_t functor_code_word(uint32_t arity, uint32_t n) { return ((arity << 21) + n) * 8 + 7; }
uint32_t functor_data_word(uint32_t arity, uint32_t n) {
  return ((arity << 21) + n) * 8 + DATA_FUNCTOR_TAG;
}

struct Places {
  std::vector<uint32_t> list;
  static void add(void* self, uint32_t place) { static_cast<Places*>(self)->list.push_back(place); }
};

}  // namespace

uint32_t Converter::atom_bucket(uint32_t hash) const {
  return atom_buckets_ + 4 * linear_hash_bucket(hash, atom_hash_);
}

// Every place of a chain gets the value. Places of a text chain at or above
// the code size are words of the procedure area.
int32_t Converter::patch_chain(tool::VofChainKind kind, uint32_t head, uint32_t value) {
  Places places;
  if (tool::vof_walk_chain(file_, kind, head, &Places::add, &places) != VOF_OK)
    return tool::set_error(VOF_BAD_FILE);
  for (uint32_t place : places.list) {
    if (kind == tool::VOF_DATA_CHAIN) {
      set_data_word(place, value);
    } else if (place >= code_bytes_) {
      uint32_t at = place - code_bytes_;
      std::memcpy(area_.data() + at, &value, 4);
    } else {
      set_text_word(place, value);
    }
  }
  return VOF_OK;
}

int32_t Converter::bind_atoms() {
  auto slot = [&](uint32_t n) { return atom_table_ + 8 * n; };
  auto give_anon_text = [&](uint32_t n) {
    set_data_word(slot(n), anon_text_);
    add_data_relocation(slot(n), TARGET_TEXT);
  };
  auto flag = [&](uint32_t n) {
    uint32_t w = data_word(slot(n) + 4);
    set_data_word(slot(n) + 4, (w & ~ATOM_FLAG_CLEARS) | ATOM_FLAG);
  };
  // Puts atom n at the head of its text's hash chain.
  auto hash_atom = [&](uint32_t n, const std::string& text) {
    uint32_t bucket =
        atom_bucket(atom_hash(reinterpret_cast<const unsigned char*>(text.data()), uint32_t(text.size())));
    uint32_t head = data_word(bucket);
    uint32_t link = data_word(slot(n) + 4);
    set_data_word(slot(n) + 4, (link & ~ATOM_LINK_BITS) | (head & ATOM_LINK_BITS));
    set_data_word(bucket, (head & ~ATOM_LINK_BITS) | (n << ATOM_LINK_SHIFT));
  };
  // A listed atom with a built-in module's name is that module's atom.
  auto module_atom_named = [&](const std::string& text) -> uint32_t {
    for (const BuiltInModuleAtom& m : kBuiltInModuleAtoms)
      if (text == m.name) return m.number;
    return 0;
  };
  // The fixed atoms from 3 on: the built-in modules get their names, the
  // others (and "$anon") the text "$anon" outside any chain.
  for (uint32_t n = 3; n < FIXED_ATOMS; ++n) {
    set_data_word(slot(n) + 4, data_word(slot(n) + 4) | ATOM_LINK_BITS);
    size_t i = 0;
    while (i < std::size(kBuiltInModuleAtoms) && kBuiltInModuleAtoms[i].number != n) ++i;
    if (i == std::size(kBuiltInModuleAtoms)) {
      give_anon_text(n);
      continue;
    }
    set_data_word(slot(n), module_texts_[i]);
    add_data_relocation(slot(n), TARGET_TEXT);
    hash_atom(n, kBuiltInModuleAtoms[i].name);
  }
  // "$anon" itself is a named atom (the functor of the report nodes of
  // inline built-ins), found by its text as in the engine's own table.
  give_anon_text(ATOM_INDEX_ANON);
  hash_atom(ATOM_INDEX_ANON, "$anon");

  uint32_t next = FIXED_ATOMS, recent = 0;
  uint32_t string_at = 0;  // the next atom string
  for (const tool::VofAtomEntry& e : contents_.atoms) {
    uint32_t code_value, data_value;
    if (e.is_atom) {
      uint32_t n;
      if (e.list == 0) {
        n = next++;
        if (n >= atoms_) return tool::set_error(VOF_BAD_FILE);
        give_anon_text(n);
        set_data_word(slot(n) + 4, data_word(slot(ATOM_INDEX_ANON) + 4));
      } else {
        uint16_t length;
        std::memcpy(&length, text_.data() + code_bytes_ + string_at, 2);
        const uint32_t text_at = code_bytes_ + string_at + 2;
        string_at += 2 + (length / 2u) * 2u + 2u;
        const std::string text(reinterpret_cast<const char*>(text_.data() + text_at), length);
        if (uint32_t module = module_atom_named(text)) {
          n = module;  // named and hashed above
        } else if (text == "$anon") {
          n = ATOM_INDEX_ANON;
        } else {
          n = text == "[]" ? ATOM_INDEX_NIL : text == "." ? ATOM_INDEX_DOT : next++;
          if (n >= atoms_) return tool::set_error(VOF_BAD_FILE);
          set_data_word(slot(n), text_at);
          add_data_relocation(slot(n), TARGET_TEXT);
          // The atom heads its bucket's chain; "[]" and "." are chained by
          // the engine's start-up (chaining them twice closes a ring).
          if (n != ATOM_INDEX_NIL && n != ATOM_INDEX_DOT) hash_atom(n, text);
        }
      }
      recent = n;
      code_value = data_value = code_atom_word(n);
    } else {
      code_value = functor_code_word(e.arity, recent);
      data_value = functor_data_word(e.arity, recent);
    }
    flag(recent);
    if (e.has_text && patch_chain(tool::VOF_TEXT_CHAIN, e.text_head, code_value) != VOF_OK)
      return tool::error_cell();
    if (e.has_data && patch_chain(tool::VOF_DATA_CHAIN, e.data_head, data_value) != VOF_OK)
      return tool::error_cell();
  }
  return VOF_OK;
}

std::string Converter::atom_text(uint32_t number) const {
  if (number >= atoms_) return "";
  uint32_t text_at = data_word(atom_table_ + 8 * number);
  if (text_at < 2 || text_at >= text_.size()) return number == 0 ? "[]" : number == 1 ? "." : "";
  uint16_t length;
  std::memcpy(&length, text_.data() + text_at - 2, 2);
  if (uint64_t(text_at) + length > text_.size()) return "";
  return std::string(reinterpret_cast<const char*>(text_.data() + text_at), length);
}

int32_t Converter::lookup_atom(const std::string& text) const {
  uint32_t bucket = atom_bucket(
      atom_hash(reinterpret_cast<const unsigned char*>(text.data()), uint32_t(text.size())));
  uint32_t n = data_word(bucket) >> ATOM_LINK_SHIFT;
  for (uint32_t steps = 0; n != ATOM_LINK_END && n < atoms_ && steps <= atoms_; ++steps) {
    if (atom_text(n) == text) return int32_t(n);
    n = data_word(atom_table_ + 8 * n + 4) >> ATOM_LINK_SHIFT;
  }
  return -1;
}

int32_t Converter::lookup_procedure(uint32_t module, uint32_t name, uint32_t arity) const {
  if (name >= atoms_ || module >= atoms_ || name == ATOM_INDEX_ANON) return -1;
  const uint32_t functor = functor_code_word(arity, name), module_word = code_atom_word(module);
  uint32_t r = data_word(proc_buckets_ + 4 * linear_hash_bucket(name, proc_hash_));
  for (uint32_t steps = 0; r != PROC_CHAIN_END && steps <= procs_; ++steps) {
    if (r < records_ || r >= records_ + 40 * procs_) return -1;
    if (data_word(r + 4) == functor && data_word(r + 8) == module_word)
      return int32_t((r - records_) / 40);
    r = data_word(r);
  }
  return -1;
}

int32_t Converter::build_procedure_records() {
  const uint32_t undefined = fixed_block_;
  const uint32_t interpreter_hook = fixed_block_ + 8;
  uint32_t count = 0;
  for (uint32_t i = 0; i < procs_; ++i) {
    const tool::VofProcedure& p = contents_.procedures.at(i);
    const uint32_t rec = record_offset(i);
    // Functor and module words as the atom binding patched them.
    uint32_t functor, module;
    if (!next_area_word(&functor) || !next_area_word(&module)) return tool::set_error(VOF_BAD_FILE);
    area_cursor_ += (p.has_details ? 12 : 0) + 4 * (p.has_text + p.has_data + p.has_dbref);
    const uint32_t arity = functor >> 24, name = (functor >> 3) & 0x1FFFFF;
    set_data_word(rec + offsetof(ProcRecord, key), functor);
    set_data_word(rec + offsetof(ProcRecord, module), module);
    set_data_word(rec + offsetof(ProcRecord, arg_offset), proc_arg_offset(arity));

    // Chain the record: anonymous names hang from the hidden list.
    uint32_t head_word = name == ATOM_INDEX_ANON
                             ? hidden_head_
                             : proc_buckets_ + 4 * linear_hash_bucket(name, proc_hash_);
    uint32_t old = data_word(head_word);
    set_data_word(rec + offsetof(ProcRecord, chain_link), old);
    set_data_word(head_word, rec);
    add_data_relocation(old == PROC_CHAIN_END ? head_word : rec, TARGET_DATA);
    if (name != ATOM_INDEX_ANON) ++count;

    // Entry, clause code, flags, file.
    uint32_t entry = undefined, clause = undefined;
    int32_t entry_target = TARGET_DATA, clause_target = TARGET_DATA;
    uint16_t flags = 0, file = 0;
    if (p.has_details) {
      const bool dynamic = holds_clause_records(p.flags);
      if (dynamic && (p.flags & PROC_IN_USE)) {
        flags = PROC_IN_USE;
      } else if (dynamic) {
        flags = p.flags, file = p.file_id;
        if (p.first) entry = p.first, entry_target = TARGET_TEXT;
        else entry = interpreter_hook;
        if (p.last) clause = p.last;
        else clause = FAIL_CODE, clause_target = TARGET_TEXT;
      } else {
        flags = p.flags, file = p.file_id;
        if (p.first) entry = p.first, entry_target = TARGET_TEXT;
        if (p.last) clause = p.last, clause_target = TARGET_TEXT;
        // Compiled code laid in the image's text: the engine copies it to
        // code space before changing it, and the atom collector does not
        // walk it (every atom it names is permanent).
        if (p.first && (flags & KIND_MASK) == PROC_KIND_STATIC) flags |= PROC_IN_IMAGE;
      }
    }
    set_data_word(rec + offsetof(ProcRecord, entry), entry);
    set_data_word(rec + offsetof(ProcRecord, clause_code), clause);
    set_data_half(rec + offsetof(ProcRecord, flags), flags);
    set_data_half(rec + offsetof(ProcRecord, file_number), file);
    add_data_relocation(rec + offsetof(ProcRecord, entry), entry_target);
    add_data_relocation(rec + offsetof(ProcRecord, clause_code), clause_target);

    // With -x: procedures that nothing uses.
    const uint32_t module_number = module >> 3;
    if (options_.extended && !p.has_text && !p.has_data && module_number != ATOM_INDEX_ANON &&
        (module_number < 3 || module_number >= FIXED_ATOMS) && !(flags & PROC_CALLABLE_FROM_C)) {
      tool::set_error(VOF_NOT_USED);
      tool::vof_report(procedure_name(i).c_str());
    }

    // Uses: code places get the procedure reference, data places a
    // self-relative reference, db-reference entries the procedure reference.
    const uint32_t pref = rec + PRED_REF_OFFSET;
    if (p.has_text) {
      Places places;
      if (tool::vof_walk_chain(file_, tool::VOF_TEXT_CHAIN, p.text_head, &Places::add, &places))
        return tool::set_error(VOF_BAD_FILE);
      for (uint32_t place : places.list) {
        if (place >= code_bytes_) return tool::set_error(VOF_BAD_FILE);
        set_text_word(place, pref);
        add_text_relocation(place, TARGET_DATA);
      }
    }
    if (p.has_data) {
      Places places;
      if (tool::vof_walk_chain(file_, tool::VOF_DATA_CHAIN, p.data_head, &Places::add, &places))
        return tool::set_error(VOF_BAD_FILE);
      for (uint32_t place : places.list)
        set_data_word(place, (pref - place - 4) | SELF_RELATIVE_PROC);
    }
    if (p.has_dbref && p.dbref_head) {
      // The chain runs through the db-reference table: each place holds the
      // distance to the next, 0 at the end.
      uint32_t place = p.dbref_head;
      const uint32_t start = place;
      for (uint32_t steps = 0;; ++steps) {
        if (place % 4 || uint64_t(place) + 4 > dbref_table_.size() || steps > dbref_table_.size() / 4)
          return tool::set_error(VOF_BAD_FILE);
        int32_t distance;
        std::memcpy(&distance, dbref_table_.data() + place, 4);
        std::memcpy(dbref_table_.data() + place, &pref, 4);
        if (distance == 0) break;
        int64_t next = int64_t(place) + distance;
        if (next < 0 || uint32_t(next) == start) break;
        place = uint32_t(next);
      }
    }
  }
  set_data_word(symbol_table_ + offsetof(SymbolTable, proc_count), count);
  return VOF_OK;
}

std::string Converter::procedure_name(uint32_t proc) const {
  uint32_t rec = record_offset(proc);
  uint32_t functor = data_word(rec + 4), module = data_word(rec + 8);
  return atom_text(module >> 3) + ":" + atom_text((functor >> 3) & 0x1FFFFF) + "/" +
         std::to_string(functor >> 24);
}

}  // namespace vr::vof2obj
