// The VOF writer: writes the unit assembled in the segments and symbol
// records as one VOF file, and frees the unit as it goes.
//
// The file is written under an unpredictable temporary name beside the
// target (created exclusively, registered as an output so that a fatal
// error deletes it) and renamed over the target only when it is complete.
// The header goes last, once every count is known.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/backend.h"
#include "compiler/unit.h"
#include "toollib/files.h"
#include "toollib/runtime.h"
#include "toollib/status.h"
#include "vr/vof.h"

namespace vr::vrc {

using namespace vr::tool;

DependencyList vof_dependencies;
DependencyList object_dependencies;

namespace {

const char* output_path = nullptr;  // the target, for messages

[[noreturn]] void write_failed() { fatal_error(output_path); }

void check(int32_t status) {
  if (status != VOF_OK) write_failed();
}

// A byte buffer that lays out one section.
struct Bytes {
  std::vector<uint8_t> data;
  uint32_t size() const { return static_cast<uint32_t>(data.size()); }
  void byte(uint8_t b) { data.push_back(b); }
  void half(uint16_t v) {
    data.insert(data.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 2);
  }
  void word(uint32_t v) {
    data.insert(data.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
  }
  void text(const std::string& t) {
    data.insert(data.end(), t.begin(), t.end());
    data.push_back(0);
  }
  void align4() {
    while (data.size() % 4) data.push_back(0);
  }
  void set_word(uint32_t at, uint32_t v) { std::memcpy(data.data() + at, &v, 4); }
  // Zero-filled up to the given size (never cut).
  void pad_to(uint32_t n) {
    if (data.size() < n) data.resize(n, 0);
  }
};

void write_section(int fd, const Bytes& b) {
  if (b.size() != 0) check(write_block(fd, b.data.data(), b.size()));
}

int write_piece(void* handle, const void* address, uint32_t count) {
  return write_exactly(*static_cast<int*>(handle), address, count);
}

// Writes a segment up to its cursor rounded up to 64 bytes, with zeros
// behind the cursor, and frees it. Returns the rounded size; the padding
// goes to *padding.
uint32_t write_segment(int fd, PageSegment* record, uint32_t* padding) {
  select_segment(record);
  uint32_t used = cursor_offset();
  uint32_t size = vof_round_up(used);
  ensure_segment_pages(used, size - used);
  for (uint32_t at = used; at < size; at += 2) write16(at, 0);
  check(write_segment_range(write_piece, &fd, 0, size));
  free_segment();
  *padding = size - used;
  return size;
}

// The module table: a total-length word, then one record per module on a
// 4-byte boundary.
Bytes build_module_table(uint32_t table_bytes) {
  Bytes b;
  b.word(0);
  for (const ModuleRec& m : unit.modules) {
    b.align4();
    uint32_t start = b.size();
    b.word(0);
    b.word(static_cast<uint32_t>(m.exports.size()));
    b.word(static_cast<uint32_t>(m.metas.size()));
    b.text(m.name);
    for (const auto& [name, arity] : m.exports) {
      b.text(name);
      b.byte(static_cast<uint8_t>(arity));
    }
    for (const MetaDeclaration& d : m.metas) {
      b.text(d.name);
      b.byte(static_cast<uint8_t>(d.arity));
      for (const std::string& spec : d.specs) b.text(spec);
    }
    b.set_word(start, b.size() - start);
  }
  b.set_word(0, b.size());
  b.pad_to(table_bytes);
  return b;
}

Bytes build_dependencies(uint32_t area_bytes) {
  Bytes b;
  for (const DependencyList* list : {&vof_dependencies, &object_dependencies}) {
    for (const Dependency& d : list->entries) {
      b.byte(d.kind);
      b.byte(0);  // no path codes: the text carries the whole specification
      b.text(d.spec);
      if (d.has_from) {
        b.byte(VOF_DEPENDENCY_FROM);
        b.text(d.from);
      }
    }
  }
  b.pad_to(area_bytes);
  return b;
}

// The procedure area with the atom strings, the procedure bitmap and the
// counts the sub-header needs.
struct RelocationArea {
  uint32_t code_bytes;  // header word 13: procedure-area words are named from here
  Bytes area;
  Bytes strings;
  std::vector<uint8_t> bitmap;  // grown as entries are added
  uint32_t procedures = 0;
  uint32_t atoms = 0;
  uint32_t files = 0;
  uint32_t foreign_refs = 0;

  // A word of the area that becomes the new first place of a code chain.
  void chain_link(uint32_t* chain) {
    uint32_t at = area.size();
    area.word(*chain);
    *chain = at + code_bytes;
  }
  void atom_use(AtomRec* a) {
    if (a->bound)
      area.word(a->atom_word);
    else
      chain_link(&a->code_chain);
  }
  void set_bit(uint32_t entry, int plane) {
    uint32_t at = (entry / 8) * 4 + plane;
    if (bitmap.size() <= at) bitmap.resize((entry / 8 + 1) * 4, 0);
    bitmap[at] |= static_cast<uint8_t>(0x80u >> (entry % 8));
  }
  void procedure(uint32_t functor_word_or_link, FunctorRec* f, ProcRec* p, bool literal) {
    if (literal)
      area.word(functor_word_or_link);
    else
      chain_link(&f->code_chain);
    atom_use(p->module);
    uint32_t entry = procedures++;
    if (p->flags & (PROC_DETAIL_KINDS | PROC_WRITE_DETAILS)) {
      set_bit(entry, PROC_PLANE_DETAILS);
      area.word(p->first);
      area.word(p->last);
      area.half(p->flags);
      area.half(p->file);
    }
    if (p->code_chain) {
      set_bit(entry, PROC_PLANE_TEXT);
      area.word(p->code_chain);
    }
    if (p->data_chain) {
      set_bit(entry, PROC_PLANE_DATA);
      area.word(p->data_chain);
    }
    if (p->dbref_chain) {
      set_bit(entry, PROC_PLANE_DBREF);
      area.word(p->dbref_chain);
    }
  }
};

bool named(const AtomRec* a) { return !a->bound; }

void build_relocation_area(RelocationArea* r) {
  for (FileRec* file = unit.files; file; file = file->next) {
    r->atom_use(file->name);
    r->area.word(file->number);
    r->files += 1;
  }
  r->area.word(0);
  for (ForeignRec* ref = unit.foreign_refs; ref; ref = ref->next) {
    if (ref->name)
      r->atom_use(ref->name);
    else
      r->area.word(0xFFFFFFFF);
    r->area.word(ref->offset);
    r->foreign_refs += 1;
  }
  r->area.word(0);
  for (uint32_t n = 0; n < 3; ++n) {
    if (!unit.fixed_atoms[n]) continue;
    for (FunctorRec* f = unit.fixed_atoms[n]->functors; f; f = f->next) {
      for (ProcRec* p = f->procedures; p; p = p->next) {
        r->procedure((f->arity << 24) + n * 8 + 7, f, p, true);
      }
    }
  }
  // An atom bound after its procedures were made (the name of a built-in
  // module such as format, bound before a unit's clauses) keeps its
  // functors: their procedures are written with fixed functor words too,
  // rather than left out of the file.
  for (AtomRec* a = unit.atoms; a; a = a->next) {
    if (named(a)) continue;
    for (FunctorRec* f = a->functors; f; f = f->next) {
      for (ProcRec* p = f->procedures; p; p = p->next) r->procedure((f->arity << 24) + a->atom_word, f, p, true);
    }
  }
  for (AtomRec* a = unit.atoms; a; a = a->next) {
    if (!named(a)) continue;
    r->strings.half(static_cast<uint16_t>(a->length));
    r->strings.data.insert(r->strings.data.end(), a->text, a->text + a->length);
    r->strings.byte(0);
    if (r->strings.size() % 2) r->strings.byte(0);
    r->atoms += 1;
    for (FunctorRec* f = a->functors; f; f = f->next) {
      for (ProcRec* p = f->procedures; p; p = p->next) r->procedure(0, f, p, false);
    }
  }
}

// The atom block: an empty list 0 (its END), then the named atoms each
// followed by its functors, then the END of list 1.
struct AtomBlock {
  std::vector<uint8_t> flags;
  Bytes arities;
  Bytes heads;
  uint32_t entries = 0;
  uint32_t functors = 0;

  uint32_t next(int plane_or_none) {
    uint32_t e = entries++;
    if (flags.size() < (e / 8 + 1) * 4) flags.resize((e / 8 + 1) * 4, 0);
    if (plane_or_none >= 0) set(e, plane_or_none);
    return e;
  }
  void set(uint32_t e, int plane) {
    flags[(e / 8) * 4 + plane] |= static_cast<uint8_t>(0x80u >> (e % 8));
  }
  void chains(uint32_t e, uint32_t code, uint32_t data) {
    if (code) {
      set(e, ATOM_PLANE_TEXT);
      heads.word(code);
    }
    if (data) {
      set(e, ATOM_PLANE_DATA);
      heads.word(data);
    }
  }
};

void build_atom_block(AtomBlock* b) {
  b->next(ATOM_PLANE_END);
  for (AtomRec* a = unit.atoms; a; a = a->next) {
    if (!named(a)) continue;
    uint32_t e = b->next(ATOM_PLANE_ATOM);
    b->chains(e, a->code_chain, a->data_chain);
    for (FunctorRec* f = a->functors; f; f = f->next) {
      uint32_t fe = b->next(-1);
      b->arities.byte(static_cast<uint8_t>(f->arity));
      b->chains(fe, f->code_chain, f->data_chain);
      b->functors += 1;
    }
  }
  b->next(ATOM_PLANE_END);
}

// Opens the temporary output beside the target.
int open_output(const char* path, std::string* temp) {
  *temp = std::string(path) + ".XXXXXX";
  int fd;
  check(create_temp_output(&fd, temp->data()));
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) {
    set_error(VOF_SYSTEM_CALL);
    write_failed();
  }
  return fd;
}

void write_at(int fd, off_t offset, const void* bytes, size_t n) {
  if (lseek(fd, offset, SEEK_SET) != offset) {
    set_error(VOF_SYSTEM_CALL);
    write_failed();
  }
  check(write_exactly(fd, bytes, n));
}

}  // namespace

void write_unit(const char* path) {
  output_path = path;
  std::string temp;
  int fd = open_output(path, &temp);

  VofHeader h{};
  write_at(fd, 0, &h, sizeof h);  // the header is written last, over these zeros

  if (unit.module_table_bytes != 0) {
    h.module_table_bytes = (unit.module_table_bytes + 67) & ~63u;
    write_section(fd, build_module_table(h.module_table_bytes));
  }
  h.code_bytes = write_segment(fd, &unit.code, &h.code_padding);
  h.data_bytes = write_segment(fd, &unit.data, &h.data_padding);

  uint32_t dependency_bytes = vof_dependencies.bytes + object_dependencies.bytes;
  uint32_t dependency_count =
      static_cast<uint32_t>(vof_dependencies.entries.size() + object_dependencies.entries.size());
  h.dependency_bytes = (dependency_bytes + dependency_count + 63) & ~63u;
  write_section(fd, build_dependencies(h.dependency_bytes));

  RelocationArea r;
  r.code_bytes = h.code_bytes;
  build_relocation_area(&r);
  AtomBlock block;
  build_atom_block(&block);

  h.atom_string_bytes = vof_round_up(r.strings.size());
  r.strings.pad_to(h.atom_string_bytes);
  write_section(fd, r.strings);

  VofSubHeader sub{};
  sub.procedure_bitmap_bytes = (((r.procedures + 1) & ~1u) + 62) & ~63u;
  sub.procedure_area_bytes = vof_round_up(r.area.size());
  sub.atom_flag_bytes = (((block.functors + r.atoms + 3) | 1) + 1) & ~3u;
  sub.arity_bytes = (block.functors + 3) & ~3u;
  sub.chain_head_bytes = block.heads.size();
  sub.atom_block_bytes = (sub.atom_flag_bytes + sub.arity_bytes + sub.chain_head_bytes + 63) & ~63u;
  check(write_exactly(fd, &sub, sizeof sub));

  Bytes bitmap;
  bitmap.data = std::move(r.bitmap);
  bitmap.pad_to(sub.procedure_bitmap_bytes);
  write_section(fd, bitmap);
  r.area.pad_to(sub.procedure_area_bytes);
  write_section(fd, r.area);

  Bytes atom_block;
  atom_block.data = std::move(block.flags);
  atom_block.pad_to(sub.atom_flag_bytes);
  block.arities.pad_to(sub.arity_bytes);
  atom_block.data.insert(atom_block.data.end(), block.arities.data.begin(),
                         block.arities.data.end());
  atom_block.data.insert(atom_block.data.end(), block.heads.data.begin(), block.heads.data.end());
  atom_block.pad_to(sub.atom_block_bytes);
  write_section(fd, atom_block);

  std::memcpy(h.magic, "VOF", 4);
  const uint8_t line_end[4] = {0x0C, 0x0D, 0x0A, 0x00};
  std::memcpy(h.line_end, line_end, 4);
  h.version = VOF_VERSION;
  h.format_marker = VOF_FORMAT_MARKER;
  h.byte_order = VOF_BYTE_ORDER;
  h.word4 = 1;
  h.vof_dependency_count = static_cast<uint32_t>(vof_dependencies.entries.size());
  h.object_dependency_count = static_cast<uint32_t>(object_dependencies.entries.size());
  h.atom_count = r.atoms;
  h.procedure_count = r.procedures;
  h.module_count = static_cast<uint32_t>(unit.modules.size());
  h.file_count = r.files;
  h.writer = VOF_WRITER_COMPILER;
  h.foreign_ref_count = r.foreign_refs;
  write_at(fd, 0, &h, sizeof h);

  if (fsync(fd) != 0) {
    set_error(VOF_SYSTEM_CALL);
    write_failed();
  }
  check(close_output(fd));  // unregistered: from here the temporary is ours to remove
  if (std::rename(temp.c_str(), path) != 0) {
    int saved = errno;
    std::remove(temp.c_str());
    errno = saved;
    set_error(VOF_SYSTEM_CALL);
    write_failed();
  }
  free_unit_records();
  drop_handles();
}

void reset_unit() {
  vof_dependencies = DependencyList{};
  object_dependencies = DependencyList{};
  for (PageSegment* s : {&unit.code, &unit.data}) {
    select_segment(s);
    if (live_segment.words.pages) free_segment();
  }
  select_segment(nullptr);
  free_unit_records();
  drop_handles();
}

void free_unit_records() {
  auto free_functors = [](FunctorRec* f) {
    while (f) {
      for (ProcRec* p = f->procedures; p;) {
        ProcRec* next = p->next;
        std::free(p);
        p = next;
      }
      FunctorRec* next = f->next;
      std::free(f);
      f = next;
    }
  };
  for (AtomRec* a = unit.atoms; a;) {
    AtomRec* next = a->next;
    free_functors(a->functors);
    std::free(a->text);
    std::free(a);
    a = next;
  }
  for (AtomRec*& fixed : unit.fixed_atoms) {
    if (fixed) free_functors(fixed->functors);
    std::free(fixed);
    fixed = nullptr;
  }
  for (FileRec* f = unit.files; f;) {
    FileRec* next = f->next;
    std::free(f);
    f = next;
  }
  for (ForeignRec* f = unit.foreign_refs; f;) {
    ForeignRec* next = f->next;
    std::free(f);
    f = next;
  }
  unit.atoms = nullptr;
  unit.files = nullptr;
  unit.foreign_refs = nullptr;
  unit.modules.clear();
  unit.atom_count = unit.procedure_count = unit.module_count = 0;
  unit.file_count = unit.foreign_count = 0;
  unit.atom_text_bytes = unit.module_table_bytes = 0;
}

}  // namespace vr::vrc
