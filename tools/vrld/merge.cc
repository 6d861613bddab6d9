// Merging one VOF input into the link state (see merge.h).
#include "merge.h"

#include <unistd.h>

#include <cstring>

#include "toollib/files.h"
#include "toollib/status.h"
#include "toollib/vof_chain.h"
#include "toollib/vof_contents.h"
#include "toollib/vof_symbols.h"
#include "vr/instructions.h"
#include "vr/symbol_table.h"

namespace vr::vrld {

using tool::VofFile;

uint32_t fixed_atom(LinkState& s, uint32_t number) {
  auto it = s.fixed_atoms.find(number);
  if (it != s.fixed_atoms.end()) return it->second;
  LinkAtom a;
  a.fixed = int32_t(number);
  a.text = number == 0 ? "[]" : number == 1 ? "." : "$anon";
  s.atoms.push_back(a);
  return s.fixed_atoms[number] = uint32_t(s.atoms.size() - 1);
}

uint32_t named_atom(LinkState& s, const std::string& text) {
  auto it = s.named_atoms.find(text);
  if (it != s.named_atoms.end()) return it->second;
  LinkAtom a;
  a.text = text;
  s.atoms.push_back(a);
  return s.named_atoms[text] = uint32_t(s.atoms.size() - 1);
}

uint32_t functor_of(LinkState& s, uint32_t atom, uint32_t arity) {
  auto it = s.atoms[atom].functors.find(arity);
  if (it != s.atoms[atom].functors.end()) return it->second;
  s.functors.push_back(LinkFunctor{atom, arity, {}, {}});
  return s.atoms[atom].functors[arity] = uint32_t(s.functors.size() - 1);
}

std::string procedure_text(const LinkState& s, uint32_t functor, const NameRef& module) {
  const LinkFunctor& f = s.functors[functor];
  const LinkAtom& name = s.atoms[f.atom];
  std::string m = module.literal || module.atom == NONE || s.atoms[module.atom].hidden
                      ? "$anon"
                      : s.atoms[module.atom].text;
  return m + ":" + (name.hidden ? "$anon" : name.text) + "/" + std::to_string(f.arity);
}

// On VOF_OK the caller owns the contents of file and must free them, as load_vof_input does after
// the merge. When reading or checking fails they are freed here.
int32_t read_vof_input(const std::string& name, VofFile* file) {
  int fd = -1;
  if (tool::open_read(&fd, name.c_str()) != VOF_OK) return tool::error_cell();
  const tool::VofCodeShapes shapes{OperandInfo, uint32_t(kVirtualOpcodeCount), operand_layouts,
                                  uint32_t(kOperandClassCount)};
  int32_t status = tool::vof_read_file(fd, file, &shapes);
  ::close(fd);
  if (status == VOF_OK) status = tool::vof_check_file(*file);
  if (status != VOF_OK) tool::vof_free_file(file);
  return tool::set_error(status);
}

namespace {

// Adapter for vof_walk_chain, which hands each place to a plain function together with an untyped
// pointer.
struct Collect {
  std::vector<uint32_t> places;
  static void add(void* self, uint32_t place) { static_cast<Collect*>(self)->places.push_back(place); }
};

constexpr uint32_t align4(uint32_t n) { return (n + 3) & ~3u; }

// Merges a single input and is then discarded. Its tables translate the input's own numbering
// (symbol entries, file ids, database references) into indices and numbers of the link state,
// while c_ and d_ translate its offsets.
class InputMerge {
 public:
  InputMerge(LinkState& s, const VofFile& f, bool hide) : s_(s), f_(f), hide_(hide) {}

  // The order matters. Decoding and checking come before the state is touched. Laying the segments
  // sets c_ and d_, which the later steps add to offsets; atoms() fills the table that name_at and
  // functor_at read; files() must precede procedures(), which translates file ids; and
  // procedures() finds the owners that dbrefs() records.
  int32_t run(std::vector<QueueNode>* deps_out) {
    if (tool::vof_decode(f_, &contents_) != VOF_OK || tool::vof_check_file_ids(f_, contents_) != VOF_OK ||
        tool::vof_map_symbols(f_, contents_, &symbols_) != VOF_OK)
      return tool::set_error(VOF_BAD_FILE);
    lay_segments();
    modules();
    dependencies(deps_out);
    if (!atoms() || !files() || !foreign_refs() || !procedures() || !dbrefs())
      return tool::set_error(VOF_BAD_FILE);
    s_.merged += 1;
    return VOF_OK;
  }

 private:
  // Lays one area after what is merged (at a 4-byte boundary, so that the
  // operands the code aligns stay aligned); returns where it starts.
  uint32_t lay(std::vector<uint8_t>& seg, const tool::VofSection& area, uint32_t padding) {
    // Trailing padding is not carried over. With 10 bytes merged and an area of 22 bytes, 2 of
    // them padding, the area starts at 12, takes 20 bytes and ends at 32.
    uint32_t used = area.size - padding;
    if (used < 4) used = 4;  // word 0 is always laid
    uint32_t at = s_.empty ? 0 : align4(uint32_t(seg.size()));
    // For the first input this cuts the segment to nothing, removing the placeholder word
    // LinkState starts with; for later ones it adds the alignment bytes.
    seg.resize(at, 0);
    seg.insert(seg.end(), area.data, area.data + (area.size < used ? area.size : used));
    seg.resize(at + used, 0);
    return at;
  }

  // The block chain of a segment: the input's first word becomes a link to
  // its own first filler, and the chain of what is merged leads to it.
  void block_chain(std::vector<uint8_t>& seg, uint32_t* cell, uint32_t at, uint32_t first_filler) {
    // Links are distances from the word that holds them. The first input lies at 0, so its filler
    // distance is also an offset and can serve as the head of the chain.
    if (at == 0) {
      *cell = first_filler;
      return;
    }
    write32(seg, at, first_filler);
    if (*cell == 0) {
      *cell = at;
      return;
    }
    uint32_t e = *cell;
    // Follows the links to the last block before this input. With the head at 8, a link of 12
    // there and 0 at 20, the walk stops at 20, and an input laid at 40 is joined by writing 20
    // there. The step limit ends the walk even if the links run in a circle.
    for (size_t steps = 0; steps < seg.size(); ++steps) {
      uint32_t link = read32(seg, e);
      if (link == 0 || e + link >= at) break;
      e += link;
    }
    write32(seg, e, at - e);
  }

  void lay_segments() {
    const VofHeader& h = f_.header;
    c_ = lay(s_.code, f_.code, h.code_padding);
    d_ = lay(s_.data, f_.data, h.data_padding);
    s_.empty = false;
    // The switch-block rings: exchange the successors of the two heads.
    constexpr uint32_t kRing = offsetof(VofSwitchBlock, ring);
    // Both ring heads are read before block_chain overwrites the input's first word with its
    // filler link. For the first input the two words are the same one, so head is cleared to keep
    // the ring from being joined to itself.
    uint32_t first = read32(s_.code, c_);
    uint32_t head = read32(s_.code, 0);
    if (c_ == 0) head = 0;
    if (first != 0) {
      uint32_t g = c_ + first;
      if (head == 0) {
        head = g;
      } else {
        // Ring links are distances too, and unsigned wrap-around stands for backward ones. With
        // head 100 linking to 120 (20) and a lone block g at 300 (0), head gets 200 and g gets
        // -180: the ring then runs 100, 300, 120 and on as before.
        uint32_t hl = read32(s_.code, head + kRing), gl = read32(s_.code, g + kRing);
        write32(s_.code, head + kRing, g + gl - head);
        write32(s_.code, g + kRing, head + hl - g);
      }
    }
    block_chain(s_.code, &s_.code_chain, c_, h.code_first_filler);
    // Word 0 of the merged code holds the ring head, so it is written last, after the block chain
    // has been dealt with.
    write32(s_.code, 0, head);
    block_chain(s_.data, &s_.data_chain, d_, h.data_first_filler);
  }

  void modules() {
    const tool::VofSection& t = f_.module_table;
    uint32_t pos = 4;
    for (const tool::VofModule& m : contents_.modules) {
      pos = align4(pos);
      // Each record begins with its own length in bytes and starts at a 4-byte boundary: one of 18
      // bytes at 4 ends at 22, and the next starts at 24. The bytes are copied, as the input is
      // freed after the merge.
      uint32_t bytes = read32_of(t, pos);
      s_.module_records.emplace_back(t.data + pos, t.data + pos + bytes);
      // A repeated module name is reported but does not fail the merge: its record is kept, and
      // the error status is set back.
      if (!s_.module_names.insert(m.name).second) {
        tool::set_error(VOF_MODULE_MULTIPLY_LOADED);
        tool::vof_report(m.name.c_str());
        tool::set_error(VOF_OK);
      }
      pos += bytes;
    }
  }

  static uint32_t read32_of(const tool::VofSection& t, uint32_t at) {
    uint32_t w = 0;
    if (uint64_t(at) + 4 <= t.size) std::memcpy(&w, t.data + at, 4);
    return w;
  }

  void dependencies(std::vector<QueueNode>* deps_out) {
    for (const tool::VofDependency& d : contents_.dependencies) {
      QueueNode n;
      n.kind = d.kind;
      n.spec = d.spec;
      n.codes = d.path_codes;
      n.source = s_.current_input;
      n.has_directory = d.has_from;
      n.directory = d.from;
      // VOF dependencies go back to load_tree, which decides whether to load or record them; the
      // others collect in the state for link_vof_files.
      if (d.kind == VOF_DEPENDENCY_VOF)
        deps_out->push_back(n);
      else
        s_.object_dependencies.push_back(n);
    }
  }

  // Takes over an input chain for a record's places.
  bool take_chain(tool::VofChainKind kind, bool has, uint32_t head, Places* into) {
    // An absent chain is a success with no places; false means that walking the chain failed.
    if (!has || head == 0) return true;
    Collect c;
    if (tool::vof_walk_chain(f_, kind, head, &Collect::add, &c) != VOF_OK) return false;
    for (uint32_t place : c.places) {
      if (kind == tool::VOF_DATA_CHAIN)
        into->data.push_back(place + d_);
      else if (place < f_.code.size)
        into->code.push_back(place + c_);
    }
    return true;
  }

  // Functor entries follow the atom they belong to, so current carries that atom forward. One
  // element is added to entry_symbol_ per entry: for foo, foo/2, bar it holds an atom index, a
  // functor index and an atom index. An atom in list 0 has no text and gets a new hidden record
  // each time.
  bool atoms() {
    uint32_t current = NONE;
    for (const tool::VofAtomEntry& e : contents_.atoms) {
      Places* uses;
      if (e.is_atom) {
        if (e.list == 0) {
          LinkAtom a;
          a.hidden = true;
          s_.atoms.push_back(a);
          current = uint32_t(s_.atoms.size() - 1);
        } else {
          current = named_atom(s_, e.text);
        }
        entry_symbol_.push_back(current);
        uses = &s_.atoms[current].uses;
      } else {
        uint32_t fn = functor_of(s_, current, e.arity);
        entry_symbol_.push_back(fn);
        uses = &s_.functors[fn].uses;
      }
      if (!take_chain(tool::VOF_TEXT_CHAIN, e.has_text, e.text_head, uses) ||
          !take_chain(tool::VOF_DATA_CHAIN, e.has_data, e.data_head, uses))
        return false;
    }
    return true;
  }

  // The atom a procedure-area word names.
  NameRef name_at(uint32_t area_offset) {
    tool::VofSymbolRef r = tool::vof_area_symbol(f_, symbols_, area_offset);
    NameRef n;
    if (r.from_chain) {
      uint32_t sym = entry_symbol_[r.entry];
      // A negative arity marks an atom entry; otherwise the element is a functor index and its
      // atom is taken.
      n.atom = r.arity < 0 ? sym : s_.functors[sym].atom;
    } else {
      n.literal = true;
      n.word = tool::vof_area_word(f_, area_offset);
    }
    return n;
  }

  // The functor a procedure's functor word names; NONE when it names none.
  uint32_t functor_at(uint32_t area_offset) {
    tool::VofSymbolRef r = tool::vof_area_symbol(f_, symbols_, area_offset);
    if (r.from_chain) {
      uint32_t sym = entry_symbol_[r.entry];
      // A plain atom names a procedure without arguments, hence arity 0.
      return r.arity < 0 ? functor_of(s_, sym, 0) : sym;
    }
    uint32_t w = tool::vof_area_word(f_, area_offset);
    // A word that no chain covers is accepted only if its low three bits are set and it names a
    // fixed atom; run() turns any other into VOF_BAD_FILE.
    if ((w & 7) != 7 || r.atom >= tool::VOF_FIXED_ATOMS) return NONE;
    return functor_of(s_, fixed_atom(s_, r.atom), uint32_t(r.arity));
  }

  static std::string name_text(const LinkState& s, const NameRef& n) {
    if (n.literal || n.atom == NONE || s.atoms[n.atom].hidden) return "$anon";
    return s.atoms[n.atom].text;
  }
  static bool same_name(const NameRef& a, const NameRef& b) {
    // Comparing indices is enough for named atoms, since named_atom keeps one record per text. A
    // literal never equals a record.
    if (a.literal || b.literal) return a.literal && b.literal && a.word == b.word;
    return a.atom == b.atom;
  }

  bool files() {
    // Every file id has been checked against the file count, which itself
    // is bounded by the procedure area's size.
    file_table_.assign(size_t(f_.header.file_count) + 1, 0);
    for (size_t i = 0; i < contents_.files.size(); ++i) {
      NameRef name = name_at(symbols_.file_at[i]);
      uint32_t n = contents_.files[i].file_id;
      if (n >= file_table_.size()) return false;
      const bool hidden = !name.literal && s_.atoms[name.atom].hidden;
      const LinkFile* existing = nullptr;
      for (const LinkFile& lf : s_.files)
        if (!hidden && same_name(lf.name, name)) existing = &lf;
      // A file that is already known is reported, and its id is mapped to the existing number. If
      // three files are merged, a new one becomes 4, while a repeat of the second maps to 2. Files
      // with hidden names never match. Numbers start at 1, so 0 in the table means no file.
      if (existing) {
        tool::set_error(VOF_FILE_MULTIPLY_LOADED);
        std::string text = name_text(s_, name) + " (" + existing->source + ")";
        tool::vof_report(text.c_str());
        file_table_[n] = existing->number;
        continue;
      }
      uint32_t number = uint32_t(s_.files.size() + 1);
      s_.files.push_back(LinkFile{name, number, s_.current_input});
      file_table_[n] = number;
    }
    return true;
  }

  bool foreign_refs() {
    for (size_t i = 0; i < contents_.foreign_refs.size(); ++i) {
      const tool::VofForeignRef& r = contents_.foreign_refs[i];
      LinkForeign lf{};
      lf.named = r.name != 0xFFFFFFFF;
      if (lf.named) lf.name = name_at(symbols_.foreign_at[i]);
      lf.offset = r.code_offset + c_;
      s_.foreign_refs.push_back(lf);
    }
    return true;
  }

  bool procedures() {
    dbref_owner_.assign(contents_.dbrefs.size(), NONE);
    for (size_t i = 0; i < contents_.procedures.size(); ++i) {
      const tool::VofProcedure& p = contents_.procedures[i];
      const uint32_t at = symbols_.procedure_at[i];
      uint32_t fn = functor_at(at);
      if (fn == NONE) return false;
      NameRef module = name_at(at + 4);
      uint32_t first = 0, last = 0;
      uint16_t flags = 0, file = 0;
      if (p.has_details) {
        first = p.first, last = p.last, flags = p.flags, file = p.file_id;
        if ((flags & 3) || (flags & PROC_MULTIFILE) || (flags & PROC_DECLARED)) {
          file = file < file_table_.size() ? uint16_t(file_table_[file]) : 0;
        }
        // Set before find_or_make, so the flag is in place both for a new record and for
        // merge_definition.
        if ((flags & 3) && hide_) flags |= PROC_SYSTEM;
        // Dynamic and interpreted procedures (kinds 3 and 2, as the
        // engine's writer saves consulted code) keep clause records in
        // the data segment; static code lies in the code segment.
        if ((flags & 3) >= 2) {
          // Offsets of 0 stand for "none" and must not be shifted. For kinds 2 and 3 only last is
          // moved: with d_ 64, a last of 16 becomes 80, while first is left as it is.
          if (last) last += d_;
        } else {
          if (first) first += c_;
          if (last) last += c_;
        }
      }
      Places uses;
      if (!take_chain(tool::VOF_TEXT_CHAIN, p.has_text, p.text_head, &uses) ||
          !take_chain(tool::VOF_DATA_CHAIN, p.has_data, p.data_head, &uses))
        return false;
      uint32_t proc = find_or_make(fn, module, p.has_details, first, last, flags, file);
      // The reference is taken only after find_or_make, which may grow the vector. Places are
      // appended, so the uses from several inputs add up in one record.
      LinkProcedure& lp = s_.procedures[proc];
      lp.uses.code.insert(lp.uses.code.end(), uses.code.begin(), uses.code.end());
      lp.uses.data.insert(lp.uses.data.end(), uses.data.begin(), uses.data.end());
      if (p.has_dbref && !owned_dbrefs(p.dbref_head, proc)) return false;
    }
    return true;
  }

  // The db-reference entries a procedure owns: a chain through their
  // fourth words, each holding the distance to the next.
  bool owned_dbrefs(uint32_t head, uint32_t proc) {
    uint32_t place = head;
    for (size_t steps = 0; steps <= dbref_owner_.size(); ++steps) {
      // Entries are 16 bytes long and their fourth word lies at 12. From head 12 (entry 0) a
      // distance of 32 leads to 44, which is entry 2. Distances may be negative, and a chain
      // longer than the table is refused, so a circular one cannot hang the loop.
      if (place % 16 != 12 || place / 16 >= dbref_owner_.size()) return false;
      dbref_owner_[place / 16] = proc;
      int32_t distance = contents_.dbrefs[place / 16].owner_link;
      if (distance == 0) return true;
      int64_t next = int64_t(place) + distance;
      if (next < 0) return false;
      place = uint32_t(next);
    }
    return false;
  }

  uint32_t find_or_make(uint32_t fn, const NameRef& module, bool details, uint32_t first,
                        uint32_t last, uint16_t flags, uint16_t file) {
    const bool anonymous = s_.atoms[s_.functors[fn].atom].fixed == 2;
    // Bit 32 keeps the two sorts of module apart: literal word 5 and atom record 5 give different
    // keys.
    const uint64_t key = module.literal ? (uint64_t(1) << 32) | module.word : module.atom;
    // Procedures whose name is fixed atom 2 are neither looked up nor indexed, so each gets a
    // record of its own even when arity and module agree.
    if (!anonymous) {
      auto it = s_.procedure_index.find({fn, key});
      if (it != s_.procedure_index.end()) {
        // An entry without details is a mere reference and adds only its uses; a definition has to
        // be combined with what the record holds.
        if (details) merge_definition(s_, it->second, first, last, flags, file, file_table_);
        return it->second;
      }
    }
    LinkProcedure p;
    p.functor = fn;
    p.module = module;
    p.details = details;
    p.first = first, p.last = last, p.flags = flags, p.file = file;
    s_.procedures.push_back(p);
    uint32_t proc = uint32_t(s_.procedures.size() - 1);
    s_.functors[fn].procedures.push_back(proc);
    if (!anonymous) s_.procedure_index[{fn, key}] = proc;
    // Runs after the record is stored, because the numbers go straight into its set. The clause
    // walk starts from last for kinds 2 and 3 and from first for static code.
    if ((flags & PROC_MULTIFILE) && last != 0)
      collect_file_numbers(s_, proc, (flags & 3) >= 2, (flags & 3) >= 2 ? last : first, file_table_,
                           &s_.procedures[proc].file_numbers);
    return proc;
  }

  bool dbrefs() {
    for (size_t k = 0; k < contents_.dbrefs.size(); ++k) {
      const VofDbrefEntry& e = contents_.dbrefs[k];
      LinkDbref r;
      if (!take_chain(tool::VOF_TEXT_CHAIN, e.text_chain != 0, e.text_chain, &r.uses) ||
          !take_chain(tool::VOF_DATA_CHAIN, e.data_chain != 0, e.data_chain, &r.uses))
        return false;
      r.object = e.object ? e.object + d_ : 0;
      // The owner was noted by procedures() and is already an index into the merged procedures;
      // NONE means that no procedure claimed the entry.
      r.owner = dbref_owner_[k];
      s_.dbrefs.push_back(r);
      if (r.owner != NONE) s_.procedures[r.owner].dbrefs.push_back(uint32_t(s_.dbrefs.size() - 1));
    }
    return true;
  }

  LinkState& s_;
  const VofFile& f_;
  const bool hide_;
  tool::VofContents contents_;
  tool::VofSymbols symbols_;
  // Where this input's code and data begin in the merged segments.
  uint32_t c_ = 0, d_ = 0;
  // Parallel to contents_.atoms; an element is an atom or functor index, depending on its entry.
  std::vector<uint32_t> entry_symbol_;
  // Indexed by the input's file id; gives the merged file number.
  std::vector<uint32_t> file_table_;
  std::vector<uint32_t> dbref_owner_;
};

}  // namespace

// A failure after the segments are laid leaves part of the input in the state, with merged not
// counted up. Nothing is rolled back, so the state must not be written out after an error.
int32_t merge_vof_file(LinkState& s, const VofFile& file, bool hide, std::vector<QueueNode>* deps_out) {
  return InputMerge(s, file, hide).run(deps_out);
}

}  // namespace vr::vrld
