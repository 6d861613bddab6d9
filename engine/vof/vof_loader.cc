// The VOF loader's steps (see vof_loader.h): reading and binding a file,
// the loader entries, the decisions, installing, foreign names, database
// references and releasing the loader's memory.
#include "vof/vof_loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "control/engine_cells.h"
#include "control/events.h"
#include "machine/term_walk.h"
#include "memory/alloc.h"
#include "memory/heap_state.h"
#include "memory/atom_gc.h"
#include "memory/atoms.h"
#include "memory/clause_chains.h"
#include "memory/dbrefs.h"
#include "memory/dynamic_clauses.h"
#include "memory/procs.h"
#include "memory/pseudo_cells.h"
#include "toollib/status.h"
#include "toollib/vof_chain.h"
#include "vof/vof_reader.h"
#include "vr/instructions.h"

namespace vr {

uint32_t bound_goal_functor() { return atom_from_cstring("$Vantrel: bound") | 3u << 24; }

namespace {

constexpr uint32_t MAX_ATOM_TEXT = 65532;

VofLoad the_load;

Addr alloc_block(uint32_t size) {
  Addr a = try_raw_align_space(size, 4);
  return a == HEAP_END ? 0 : a;
}

uint32_t get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Values of the procedure-area words bound through text chains, by place
// (code size + offset in the procedure area).
struct Binder {
  VofLoad& L;
  std::map<uint32_t, uint32_t> area_values;
  bool ok = true;

  // Writes `value` into every use of a chain. Text chains may pass through
  // the procedure area (when `area_allowed`), data chains stay in the data
  // area.
  bool bind(tool::VofChainKind kind, uint32_t head, uint32_t value, bool area_allowed) {
    struct Ctx {
      Binder* self;
      tool::VofChainKind kind;
      uint32_t value;
      bool area_allowed;
    } ctx{this, kind, value, area_allowed};
    int32_t s = tool::vof_walk_chain(
        L.file, kind, head,
        [](void* c, uint32_t place) {
          auto* x = static_cast<Ctx*>(c);
          VofLoad& l = x->self->L;
          if (x->kind == tool::VOF_DATA_CHAIN) {
            std::memcpy(ptr(l.data + place), &x->value, 4);
          } else if (place >= l.code_bytes) {
            if (!x->area_allowed) x->self->ok = false;
            x->self->area_values[place] = x->value;
          } else {
            std::memcpy(ptr(l.code + place), &x->value, 4);
          }
        },
        &ctx);
    return s == VOF_OK && ok;
  }

  // A procedure-area word: its bound value, or the literal it holds.
  uint32_t area_word(uint32_t offset, bool* bound) const {
    auto it = area_values.find(L.code_bytes + offset);
    *bound = it != area_values.end();
    return *bound ? it->second : get32(L.file.procedure_area.data + offset);
  }
};

// A literal atom word in a file: one of the fixed atoms every engine shares.
bool is_literal_atom(uint32_t w) { return (w & 7) == 7 && w < VOF_LITERAL_ATOM_LIMIT; }
bool is_literal_functor(uint32_t w) { return (w & 7) == 7 && (w & 0xFFFFFF) < VOF_LITERAL_ATOM_LIMIT; }

void close_file(VofLoad& L) {
  if (L.fd >= 0) ::close(L.fd);
  L.fd = -1;
}

void free_host_file(VofLoad& L) {
  if (L.file_held) tool::vof_free_file(&L.file);
  L.file_held = false;
  L.file = tool::VofFile{};
  L.contents = tool::VofContents{};
}

void free_tables(VofLoad& L) {
  if (L.entries) raw_free_space(48 * L.entry_count, L.entries);
  L.entries = 0;
  L.entry_count = 0;
  if (L.module_files) raw_free_space(4 * L.module_files_words, L.module_files);
  L.module_files = 0;
  L.module_files_words = 0;
  L.file_map.clear();
  L.file_names.clear();
  L.foreign.clear();
  L.dbref_owner.clear();
  L.dbref_uses.clear();
}

void remove_hook_entry() { V9002845(); }

// An atom collection during a load: the atoms the file bound live only in
// the block (and the loader's name lists) until the procedures that use
// them are installed. Every word of the block that reads as an atom, a
// functor or a stored term's functor cell keeps its atom.
void mark_load_atoms() {
  VofLoad& L = the_load;
  if (L.block) {
    for (Addr a = L.block; a + 4 <= L.block + L.block_bytes; a += 4) {
      uint32_t w = word(a);
      atom_gc_mark_word((w & 7) == 5 ? w + 2 : w);
    }
  }
  for (uint32_t a : L.file_names) atom_gc_mark_word(a);
  for (const LoadedForeignRef& f : L.foreign) atom_gc_mark_word(f.name);
}

// Binds the atoms and functors of the atom block: list 0 atoms are new
// anonymous atoms, list 1 atoms come from the atom strings.
int32_t bind_atoms(Binder& b) {
  VofLoad& L = b.L;
  uint32_t atom = 0;
  bool have_atom = false;
  for (const tool::VofAtomEntry& a : L.contents.atoms) {
    uint32_t code_form, data_form;
    if (a.is_atom) {
      if (a.list == 0) {
        atom = new_anonymous_atom();
      } else {
        if (a.text.size() > MAX_ATOM_TEXT) return VOF_BAD_FILE;
        atom = atom_from_segment(a.text.data(), uint32_t(a.text.size()));
      }
      have_atom = true;
      code_form = data_form = atom;
    } else {
      if (!have_atom) return VOF_BAD_FILE;
      code_form = functor_word(atom, a.arity);
      data_form = code_form - 2;
    }
    if (a.has_text && !b.bind(tool::VOF_TEXT_CHAIN, a.text_head, code_form, true)) return VOF_BAD_FILE;
    if (a.has_data && !b.bind(tool::VOF_DATA_CHAIN, a.data_head, data_form, false)) return VOF_BAD_FILE;
  }
  return VOF_OK;
}

// The file-record names and the foreign references.
int32_t bind_names(Binder& b) {
  VofLoad& L = b.L;
  uint32_t files = uint32_t(L.contents.files.size());
  for (uint32_t i = 0; i < files; ++i) {
    bool bound;
    uint32_t name = b.area_word(8 * i, &bound);
    if (!bound && !is_literal_atom(name)) return VOF_BAD_FILE;
    uint32_t id = L.contents.files[i].file_id;
    if (id == 0 || id > files) return VOF_BAD_FILE;
    L.file_names.push_back(name);
  }
  uint32_t base = 8 * files + 4;
  uint32_t previous_text = 0;
  uint32_t previous_name = 0;
  for (uint32_t j = 0; j < L.contents.foreign_refs.size(); ++j) {
    const tool::VofForeignRef& r = L.contents.foreign_refs[j];
    if (L.code_bytes < 8 || r.code_offset < 4 || r.code_offset > L.code_bytes - 4) return VOF_BAD_FILE;
    bool bound;
    uint32_t name = b.area_word(base + 8 * j, &bound);
    if (!bound && name == 0xFFFFFFFFu) {
      // The operand holds a virtual opcode: it becomes that opcode.
      // A damaged file may place it off a word boundary: read and write it
      // byte-wise so that no misaligned access is made.
      unsigned char* at = ptr<unsigned char>(L.code + r.code_offset);
      uint32_t v;
      std::memcpy(&v, at, 4);
      if (v >= kVirtualOpcodeCount) return VOF_BAD_FILE;
      v = opcode_of_virtual(v);
      std::memcpy(at, &v, 4);
      continue;
    }
    if (!bound && !is_literal_atom(name)) return VOF_BAD_FILE;
    // A C symbol's text starts with an underscore, which the engine's name
    // for it lacks. Consecutive records of one name share its atom.
    if (name != previous_text) {
      previous_text = name;
      uint32_t length = atom_length(name);
      const char* text = atom_cstring(name);
      previous_name = length > 0 && text[0] == '_' ? atom_from_segment(text + 1, length - 1) : name;
    }
    L.foreign.push_back({previous_name, r.code_offset});
  }
  return VOF_OK;
}

// Binds the procedures' uses and builds the loader entries.
int32_t build_entries(Binder& b, std::string* culprit) {
  VofLoad& L = b.L;
  uint32_t count = uint32_t(L.contents.procedures.size());
  L.entries = alloc_block(48 * (count ? count : 1));
  if (!L.entries) return VOF_NO_MEMORY;
  L.entry_count = count;
  std::memset(ptr(L.entries), 0, 48 * (count ? count : 1));
  uint32_t files = uint32_t(L.contents.files.size());
  L.module_files_words = files + 2;
  L.module_files = alloc_block(4 * L.module_files_words);
  if (!L.module_files) return VOF_NO_MEMORY;
  std::memset(ptr(L.module_files), 0xFF, 4 * L.module_files_words);
  L.file_map.assign(files + 1, 0);
  L.dbref_owner.assign(L.contents.dbrefs.size(), 0);

  uint32_t pos = 8 * (files + uint32_t(L.contents.foreign_refs.size())) + 8;
  for (uint32_t i = 0; i < count; ++i) {
    const tool::VofProcedure& p = L.contents.procedures[i];
    bool functor_bound, module_bound;
    uint32_t functor = b.area_word(pos, &functor_bound);
    uint32_t module = b.area_word(pos + 4, &module_bound);
    pos += 8 + (p.has_details ? 12 : 0) + 4 * (p.has_text + p.has_data + p.has_dbref);
    if (!functor_bound && !is_literal_functor(functor)) return VOF_BAD_FILE;
    if (!module_bound && !is_literal_atom(module)) return VOF_BAD_FILE;
    if ((functor & 7) != 7 || (module & 7) != 7 || module >= 0x1000000) return VOF_BAD_FILE;

    LoaderEntry& e = loader_entry(i);
    unsigned arity = functor_arity(functor);
    e.functor = functor;
    e.module = module;
    e.arg_offset = arity <= 4 ? 2028 : 2048 - 4 * arity;
    e.abolish = ABOLISH_NONE;
    Addr rec = find_proc(functor & 0xFFFFFF, arity, module, 0);
    bool is_new = rec == 0;
    if (is_new) rec = find_proc(functor & 0xFFFFFF, arity, module, 1);
    e.proc = rec;
    ProcRecord& pr = proc_record(rec);
    // A debugger redirection of the procedure's entry is undone.
    if (pr.flags & PROC_REDIRECTED) {
      pr.entry = pr.saved_entry;
      pr.flags = uint16_t(pr.flags & ~PROC_REDIRECTED);
    }
    Addr pred_ref = pred_ref_of(rec);

    if (p.has_details) {
      e.flags = uint16_t(p.flags & ~PROC_IN_IMAGE);
      e.file = p.file_id;
      e.vof_file = p.file_id;
      if (p.file_id > files) return VOF_BAD_FILE;
      bool dynamic = holds_clause_records(e.flags);
      if (dynamic && (e.flags & PROC_IN_USE)) {
        e.decision = DECIDE_NOTHING;
        e.flags &= 0x7ffc;
        e.entry = e.clause_code = undefined_code();
      } else {
        if (dynamic) {
          e.entry = dynamic_entry_code();
          e.clause_code = p.last ? L.data + p.last : no_clauses_code();
        } else {
          e.entry = p.first ? L.code + p.first : undefined_code();
          e.clause_code = p.last ? L.code + p.last : undefined_code();
        }
        Addr old = pr.clause_code;
        if (is_new || old == undefined_code() || old == no_clauses_code()) {
          e.decision = DECIDE_INSTALL;
        } else if (dynamic && (e.flags & PROC_DECLARED) && p.last == 0) {
          // A volatile procedure travels without its clauses: the ones the
          // running system holds stay.
          e.decision = DECIDE_NOTHING;
        } else if (pr.flags & PROC_MULTIFILE) {
          unsigned kind = e.flags & PROC_KIND_MASK, old_kind = pr.flags & PROC_KIND_MASK;
          int32_t status = 0;
          if (!(e.flags & PROC_MULTIFILE))
            status = VOF_NEEDS_MULTIFILE;
          else if (kind != 0 && kind != old_kind)
            status = old_kind == PROC_KIND_STATIC ? VOF_DYNAMIC_TO_STATIC : VOF_STATIC_TO_DYNAMIC;
          if (status) {
            char text[600];
            std::snprintf(text, sizeof text, "%.*s:%.*s/%u", int(atom_length(module)), atom_cstring(module),
                          int(atom_length(functor & 0xFFFFFF)), atom_cstring(functor & 0xFFFFFF), arity);
            *culprit = text;
            return status;
          }
          e.decision = DECIDE_ADD_MULTIFILE;
        } else {
          e.decision = DECIDE_REDEFINE;
        }
      }
    } else {
      e.decision = DECIDE_NOTHING;
      e.entry = e.clause_code = undefined_code();
    }
    if (p.has_text && !b.bind(tool::VOF_TEXT_CHAIN, p.text_head, pred_ref, false)) return VOF_BAD_FILE;
    if (p.has_data) {
      // Self-relative procedure references with bits 31 and 1 set. They are
      // cells of stored terms: a use off a word boundary is a damaged file.
      struct Ctx {
        VofLoad* l;
        Addr pred_ref;
        bool ok;
      } ctx{&L, pred_ref, true};
      int32_t s = tool::vof_walk_chain(
          L.file, tool::VOF_DATA_CHAIN, p.data_head,
          [](void* c, uint32_t place) {
            auto* x = static_cast<Ctx*>(c);
            if (place % 4 != 0) {
              x->ok = false;
              return;
            }
            Addr use = x->l->data + place;
            word(use) = encode_self_relative(use, x->pred_ref);
          },
          &ctx);
      if (s != VOF_OK || !ctx.ok) return VOF_BAD_FILE;
    }
    if (p.has_dbref) {
      uint32_t n = uint32_t(L.contents.dbrefs.size());
      uint32_t at = p.dbref_head / 16;
      for (uint32_t steps = 0;; ++steps) {
        if (at >= n || steps > n) return VOF_BAD_FILE;
        L.dbref_owner[at] = pred_ref;
        int32_t link = L.contents.dbrefs[at].owner_link;
        if (link == 0) break;
        if (link > 0 || link % 16 != 0 || int64_t(at) * 16 + link < 0) return VOF_BAD_FILE;
        at = uint32_t(int64_t(at) + link / 16);
      }
    }
  }
  return VOF_OK;
}

// The uses of each database reference: the first payload word of a box.
int32_t bind_dbrefs(VofLoad& L) {
  L.dbref_uses.assign(L.contents.dbrefs.size(), {});
  for (size_t i = 0; i < L.contents.dbrefs.size(); ++i) {
    const VofDbrefEntry& d = L.contents.dbrefs[i];
    if (d.object != 0 && (d.object < 8 || d.object % 4 != 0 || d.object > L.data_bytes - 4)) return VOF_BAD_FILE;
    Addr object = d.object ? L.data + d.object : 0;
    struct Ctx {
      VofLoad* l;
      std::vector<Addr>* uses;
      tool::VofChainKind kind;
      bool ok;
    };
    for (tool::VofChainKind kind : {tool::VOF_TEXT_CHAIN, tool::VOF_DATA_CHAIN}) {
      uint32_t head = kind == tool::VOF_TEXT_CHAIN ? d.text_chain : d.data_chain;
      Ctx ctx{&L, &L.dbref_uses[i], kind, true};
      int32_t s = tool::vof_walk_chain(
          L.file, kind, head,
          [](void* c, uint32_t place) {
            auto* x = static_cast<Ctx*>(c);
            uint32_t size = x->kind == tool::VOF_TEXT_CHAIN ? x->l->code_bytes : x->l->data_bytes;
            // The second payload word receives the reference's number later.
            // Both are words of a box, which starts on a word boundary.
            if (place >= size || size - place < 8 || place % 4 != 0) {
              x->ok = false;
              return;
            }
            x->uses->push_back((x->kind == tool::VOF_TEXT_CHAIN ? x->l->code : x->l->data) + place);
          },
          &ctx);
      if (s != VOF_OK || !ctx.ok) return VOF_BAD_FILE;
    }
    for (Addr use : L.dbref_uses[i]) word(use) = object;
  }
  return VOF_OK;
}

int32_t read_sections(VofLoad& L) {
  tool::VofCodeShapes shapes{OperandInfo, kVirtualOpcodeCount, operand_layouts, kOperandClassCount};
  int32_t s = tool::vof_read_file(L.fd, &L.file, &shapes);
  if (s != VOF_OK) return s;
  L.file_held = true;
  s = tool::vof_decode(L.file, &L.contents);
  if (s != VOF_OK) return s;
  L.code_bytes = L.file.header.code_bytes;
  L.data_bytes = L.file.header.data_bytes;
  if (uint64_t(L.code_bytes) + L.data_bytes > 0x40000000u) return VOF_BAD_FILE;
  L.block_bytes = L.code_bytes + L.data_bytes;
  if (L.block_bytes == 0) return VOF_OK;
  L.block = alloc_block(L.block_bytes);
  if (!L.block) return VOF_NO_MEMORY;
  L.code = L.block;
  L.data = L.block + L.code_bytes;
  if (L.code_bytes) std::memcpy(ptr(L.code), L.file.code.data, L.code_bytes);
  if (L.data_bytes) std::memcpy(ptr(L.data), L.file.data.data, L.data_bytes);
  return VOF_OK;
}

void free_block(VofLoad& L) {
  if (L.block && !L.committed) raw_free_space(L.block_bytes, L.block);
  L.block = 0;
  L.code = L.data = 0;
}

}  // namespace

VofLoad& vof_load() { return the_load; }

Addr undefined_code() { return pseudo_word(PSEUDO_UNDEFINED_CODE); }
Addr no_clauses_code() { return pseudo_word(PSEUDO_NO_CLAUSES_CODE); }
Addr dynamic_entry_code() { return pseudo_word(PseudoWord(PSEUDO_DYNAMIC_ENTRY)); }

int32_t loader_report(int32_t status, const char* argument) {
  tool::set_error(status);
  engine_vof_report(argument);
  return status;
}

}  // namespace vr

using namespace vr;

extern "C" void V9002538() {
  add_interrupt_hook(remove_hook_entry);
  add_atom_root_scanner(mark_load_atoms);
}

extern "C" void V9003014() { remove_interrupt_hook(remove_hook_entry); }

extern "C" void V9002845() {
  VofLoad& L = vof_load();
  free_block(L);
  // The descriptor of an abandoned load is closed here too, so that no
  // failure path leaks it; the later free_vof finds it closed.
  close_file(L);
  remove_interrupt_hook(remove_hook_entry);
}

extern "C" int32_t V9002573(const char* path) {
  VofLoad& L = vof_load();
  // What a previous load left behind (an abandoned load keeps its tables).
  close_file(L);
  free_host_file(L);
  free_tables(L);
  L.block = 0;
  L.code = L.data = 0;
  L.committed = false;
  L.path = path ? path : "";
  L.fd = ::open(L.path.c_str(), O_RDONLY);
  if (L.fd < 0) return loader_report(VOF_SYSTEM_CALL, L.path.c_str());
  int32_t s = read_sections(L);
  if (s != VOF_OK) return loader_report(s, L.path.c_str());
  close_file(L);
  Binder b{L, {}, true};
  s = bind_atoms(b);
  if (s == VOF_OK) s = bind_names(b);
  if (s != VOF_OK) return loader_report(s, L.path.c_str());
  std::string culprit;
  s = build_entries(b, &culprit);
  if (s != VOF_OK) return loader_report(s, culprit.empty() ? L.path.c_str() : culprit.c_str());
  s = bind_dbrefs(L);
  if (s != VOF_OK) return loader_report(s, L.path.c_str());
  return VOF_OK;
}

extern "C" int32_t V9002588(int32_t file, uint32_t* name) {
  VofLoad& L = vof_load();
  uint32_t files = uint32_t(L.file_names.size());
  if (file == -1) {
    L.file_cursor = -1;
    if (!L.file_map.empty()) L.file_map[0] = 0;
  } else if (L.file_cursor >= 0 && uint32_t(L.file_cursor) < files) {
    L.file_map[L.current_file_id] = uint32_t(file);
  }
  uint32_t next = uint32_t(L.file_cursor + 1);
  if (next >= files) {
    L.file_cursor = int32_t(files);
    *name = ATOM_NIL;
    return 0;
  }
  L.file_cursor = int32_t(next);
  L.current_file_id = L.contents.files[next].file_id;
  *name = L.file_names[next];
  return next + 1 < files ? 2 : 1;
}

extern "C" int32_t V9002489(int32_t answer, uint32_t* pred_ref, uint32_t* loaded, int32_t* file,
                            uint32_t* list) {
  VofLoad& L = vof_load();
  if (answer < 0) {
    L.accept_all = answer == -2;
    L.entry_cursor = -1;
  } else if (L.entry_cursor >= 0 && uint32_t(L.entry_cursor) < L.entry_count) {
    LoaderEntry& e = loader_entry(uint32_t(L.entry_cursor));
    if (answer == 0) {
      e.decision = DECIDE_KEEP_OLD;
      e.abolish = ABOLISH_LOADED;
    } else if (answer == 1 || answer == 2) {
      if (answer == 1) L.accept_all = true;
      e.decision = DECIDE_INSTALL;
      e.abolish = ABOLISH_OLD;
    }
  }
  *list = L.module_files;
  for (uint32_t i = uint32_t(L.entry_cursor + 1); i < L.entry_count; ++i) {
    L.entry_cursor = int32_t(i);
    LoaderEntry& e = loader_entry(i);
    if (e.decision == DECIDE_NOTHING || e.decision == DECIDE_KEEP_OLD) continue;
    ProcRecord& pr = proc_record(e.proc);
    uint32_t vof_id = e.vof_file;
    uint32_t number = vof_id < L.file_map.size() ? L.file_map[vof_id] : 0;
    if (e.flags & PROC_MULTIFILE) {
      // The module-file list: the engine's file numbers the loaded clauses
      // come from.
      unsigned kind = e.flags & PROC_KIND_MASK;
      uint32_t* used = ptr<uint32_t>(L.module_files);
      uint32_t count = uint32_t(L.file_map.size()) - 1;
      if (kind == PROC_KIND_STATIC)
        remap_static_clause_files(loader_handle(i), L.file_map.data(), used, count, false);
      else if (holds_clause_records(e.flags))
        remap_dynamic_clause_files(loader_handle(i), L.file_map.data(), used, count, false);
      else
        used[0] = 0xFFFFFFFFu;
    }
    e.file = uint16_t(number);
    *file = int32_t(number);
    *pred_ref = pred_ref_of(e.proc);
    *loaded = loader_handle(i);
    switch (e.decision) {
      case DECIDE_REDEFINE:
        if (e.flags & PROC_FOREIGN) return 4;
        if ((e.flags & PROC_MULTIFILE) || (!L.accept_all && pr.file_number != e.file)) return 1;
        e.decision = DECIDE_INSTALL;
        e.abolish = ABOLISH_OLD;
        continue;
      case DECIDE_INSTALL:
        if (e.flags & PROC_MULTIFILE) return 2;
        continue;
      case DECIDE_ADD_MULTIFILE:
        return 3;
      default:
        continue;
    }
  }
  L.entry_cursor = int32_t(L.entry_count);
  return 0;
}

extern "C" int32_t V9002458(int32_t restart, uint32_t* handle) {
  VofLoad& L = vof_load();
  if (restart) L.abolish_cursor = 0;
  for (uint32_t i = L.abolish_cursor; i < L.entry_count; ++i) {
    LoaderEntry& e = loader_entry(i);
    if (e.abolish == ABOLISH_NONE) continue;
    L.abolish_cursor = i + 1;
    if (e.abolish == ABOLISH_OLD) {
      *handle = pred_ref_of(e.proc);
      return 1;
    }
    *handle = loader_handle(i);
    return 2;
  }
  L.abolish_cursor = L.entry_count;
  return 0;
}

extern "C" int32_t V9002571() {
  VofLoad& L = vof_load();
  for (uint32_t i = 0; i < L.entry_count; ++i) {
    LoaderEntry& e = loader_entry(i);
    if (e.decision == DECIDE_ADD_MULTIFILE) join_loaded_multifile(e);
    if (e.decision != DECIDE_INSTALL) continue;
    ProcRecord& pr = proc_record(e.proc);
    pr.entry = e.entry;
    pr.clause_code = e.clause_code;
    pr.flags = uint16_t(e.flags | (pr.flags & PROC_DEBUG_CLASS_4));
    pr.file_number = e.file;
  }
  // The loaded dynamic clauses were born in the current generation: calls
  // from now on see them, calls already running do not.
  engine_cells().db_generation += 1;
  // From here on installed procedures run the loaded code: an interrupt
  // must no longer give the block back.
  L.committed = true;
  return int32_t(L.file.header.procedure_count);
}

extern "C" int32_t V9002488(int32_t restart, uint32_t* name) {
  VofLoad& L = vof_load();
  if (restart) L.foreign_cursor = 0;
  if (L.foreign_cursor >= L.foreign.size()) {
    *name = ATOM_NIL;
    L.foreign_cursor = 0;
    return 0;
  }
  uint32_t n = L.foreign[L.foreign_cursor].name;
  *name = n;
  while (L.foreign_cursor < L.foreign.size() && L.foreign[L.foreign_cursor].name == n) ++L.foreign_cursor;
  return 1;
}

extern "C" void V9002426(uint32_t name, uint32_t value) {
  VofLoad& L = vof_load();
  if (L.foreign_cursor >= L.foreign.size() || L.foreign[L.foreign_cursor].name != name || !L.code) return;
  while (L.foreign_cursor < L.foreign.size() && L.foreign[L.foreign_cursor].name == name) {
    std::memcpy(ptr<unsigned char>(L.code + L.foreign[L.foreign_cursor].code_offset), &value, 4);
    ++L.foreign_cursor;
  }
}

extern "C" void V9002300() {
  VofLoad& L = vof_load();
  for (size_t i = 0; i < L.contents.dbrefs.size() && i < L.dbref_uses.size(); ++i) {
    const VofDbrefEntry& d = L.contents.dbrefs[i];
    uint32_t number = 0;
    if (d.object != 0 && L.data) number = add_dbref(L.data + d.object, L.dbref_owner[i]);
    for (Addr use : L.dbref_uses[i]) word(use + 4) = number;
  }
}

extern "C" void V9002449() {
  VofLoad& L = vof_load();
  close_file(L);
  free_host_file(L);
  free_tables(L);
  // The loaded clauses stay where they are; the block is no longer the
  // loader's.
  L.block = 0;
  L.code = L.data = 0;
  L.committed = false;
}
