// The unit's symbol records: atoms, functors, procedures, source files and
// foreign references, their orders, the procedure flags, the sorting of the
// atom list and the binding of atoms to fixed engine atoms.
#include <cstdio>
#include <cstring>

#include "compiler/backend.h"
#include "compiler/unit.h"
#include "toollib/alloc.h"
#include "toollib/runtime.h"
#include "toollib/status.h"
#include "vr/vof.h"

namespace vr::vrc {

using namespace vr::tool;

namespace {

// Handle 0 means the same to new_foreign_ref; neither value can be a real handle.
constexpr uint32_t kNamelessForeign = 0xFFFFFFFF;
constexpr uint32_t kMaxAtomLength = 0xFFFF;  // the atom strings store a 16-bit length

// Bytes of one entry of the atom-string section: length, text, NUL, padding.
uint32_t atom_string_bytes(uint32_t length) { return 2 + ((length + 2) & ~1u); }

// Texts compared as unsigned bytes.
int compare_texts(const char* a, uint32_t alen, const char* b, uint32_t blen) {
  // The common prefix decides first; if it is equal the shorter text sorts lower, so ab comes
  // before abc.
  int c = std::memcmp(a, b, alen < blen ? alen : blen);
  if (c != 0) return c;
  return alen < blen ? -1 : alen > blen ? 1 : 0;
}
bool atom_greater(const AtomRec* a, const AtomRec* b) {
  return compare_texts(a->text, a->length, b->text, b->length) > 0;
}

// Merges two sorted lists; on equal texts the first list's record comes first.
AtomRec* merge(AtomRec* first, AtomRec* second) {
  // A dummy head on the stack spares a special case for the first record taken.
  AtomRec head{};
  AtomRec* tail = &head;
  while (first && second) {
    if (atom_greater(first, second)) {
      tail->next = second;
      second = second->next;
    } else {
      tail->next = first;
      first = first->next;
    }
    tail = tail->next;
  }
  tail->next = first ? first : second;
  return head.next;
}

// Stores the value at every place of a use chain of the current segment.
void resolve_chain(uint32_t first, uint32_t value) {
  // Each place holds the distance to the next one, and the last link leads back to the first.
  // Places 8 and 20 hold 12 and 0xFFFFFFF4, and 20 plus the latter wraps to 8. The link must be
  // read before the value overwrites it.
  if (first == 0) return;
  uint32_t place = first;
  // A ring has at most one place per word of the segment: a damaged one ends.
  uint32_t steps = cursor_offset() / 4 + 1;
  do {
    uint32_t link = read32(place);
    write32(place, value);
    place += link;
  } while (place != first && --steps > 0);
}

void report_illegal_procedure(uint32_t n) {
  std::fflush(stdout);
  std::fprintf(stderr, "Error: illegal procedure defined for atom %u\n", n);
}

}  // namespace

Handle new_atom(const char* text) {
  size_t length = std::strlen(text);
  if (length > kMaxAtomLength) {
    set_error(VOF_MESSAGE);
    fatal_error("atom text longer than 65535 bytes");
  }
  // The chains, the functor list and the bound flag are not set here, so this relies on emalloc
  // returning zeroed memory.
  auto* a = static_cast<AtomRec*>(emalloc(sizeof(AtomRec)));
  a->text = estrdup(text);
  a->length = static_cast<uint32_t>(length);
  a->next = unit.atoms;
  unit.atoms = a;
  unit.atom_count += 1;
  // Entries are padded to an even size: length 3 takes 6 bytes, length 4 takes 8. bind_atom
  // subtracts the same amount.
  unit.atom_text_bytes += atom_string_bytes(a->length);
  return a->handle = make_handle(RecordKind::atom, a);
}

Handle new_functor(Handle atom, uint32_t arity) {
  AtomRec* a = atom_of(atom);
  auto* f = static_cast<FunctorRec*>(emalloc(sizeof(FunctorRec)));
  f->arity = arity;
  f->atom = a;
  // Stops at the first arity that is not smaller, which keeps the list ascending. There is no
  // search for an existing functor: a repeated arity gets a second record, placed before the older
  // one.
  FunctorRec** at = &a->functors;
  while (*at && (*at)->arity < arity) at = &(*at)->next;
  f->next = *at;
  *at = f;
  return f->handle = make_handle(RecordKind::functor, f);
}

Handle new_procedure(Handle functor, Handle module_atom) {
  FunctorRec* f = functor_of(functor);
  AtomRec* m = atom_of(module_atom);
  auto* p = static_cast<ProcRec*>(emalloc(sizeof(ProcRec)));
  p->module = m;
  p->functor = f;
  // Same insertion scheme as for functors, ordered by the text of the module atom.
  ProcRec** at = &f->procedures;
  while (*at && compare_texts((*at)->module->text, (*at)->module->length, m->text, m->length) < 0) {
    at = &(*at)->next;
  }
  p->next = *at;
  *at = p;
  unit.procedure_count += 1;
  return p->handle = make_handle(RecordKind::procedure, p);
}

uint32_t new_file(Handle name_atom) {
  auto* file = static_cast<FileRec*>(emalloc(sizeof(FileRec)));
  file->name = atom_of(name_atom);
  file->next = unit.files;
  unit.files = file;
  unit.file_count += 1;
  return file->number = unit.file_count;
}

Handle new_foreign_ref(Handle name_atom) {
  auto* r = static_cast<ForeignRec*>(emalloc(sizeof(ForeignRec)));
  // The reference is tied to the cursor of the current segment at the time of the call.
  r->offset = cursor_offset();
  ForeignRec** at = &unit.foreign_refs;
  if (name_atom == 0 || name_atom == kNamelessForeign) {
    r->name = nullptr;
  } else {
    AtomRec* name = atom_of(name_atom);
    r->name = name;
    // Nameless references skip this walk and go to the front, so a named one has to pass them
    // before names can be compared.
    while (*at && ((*at)->name == nullptr || compare_texts((*at)->name->text, (*at)->name->length,
                                                           name->text, name->length) < 0)) {
      at = &(*at)->next;
    }
  }
  r->next = *at;
  *at = r;
  unit.foreign_count += 1;
  return r->handle = make_handle(RecordKind::foreign, r);
}

// ---- procedure flags ----------------------------------------------------------------------

void set_kind(Handle procedure, uint32_t kind) {
  ProcRec* p = procedure_of(procedure);
  p->flags = static_cast<uint16_t>((p->flags & ~PROC_KIND_MASK) | (kind & PROC_KIND_MASK));
}
uint32_t kind_of(Handle procedure) { return procedure_of(procedure)->flags & PROC_KIND_MASK; }
void set_flags(Handle procedure, uint32_t bits) {
  ProcRec* p = procedure_of(procedure);
  p->flags = static_cast<uint16_t>(p->flags | bits);
}
int32_t test_flags(Handle procedure, uint32_t bits) {
  return (procedure_of(procedure)->flags & bits) != 0;
}
void set_file(Handle procedure, uint32_t file) {
  procedure_of(procedure)->file = static_cast<uint16_t>(file);
}
uint32_t file_of(Handle procedure) { return procedure_of(procedure)->file; }
int32_t file_index(Handle procedure, uint32_t* file_out) {
  ProcRec* p = procedure_of(procedure);
  // The high bit is added to the number, so file 3 comes out as 0x8003; without a valid file the
  // output is the bare bit.
  if (p->flags & PROC_FILE_VALID) {
    *file_out = p->file | 0x8000u;
    return 1;
  }
  *file_out = 0x8000;
  return 0;
}
// Tests last because first stays 0 for a dynamic procedure.
int32_t has_clauses(Handle procedure) { return procedure_of(procedure)->last != 0; }
// Only the 0x1000 flag survives, so the kind becomes 0 and the file is no longer valid. The use
// chains and the handle stay as they were.
void clear_procedure(Handle procedure) {
  ProcRec* p = procedure_of(procedure);
  p->flags &= PROC_KEPT_ON_CLEAR;
  p->first = p->last = 0;
  p->file = 0;
}

// ---- unit lists -------------------------------------------------------------------------

void sort_atoms() {
  // Natural merge sort: runs grown at both ends, merged by a binary counter.
  AtomRec* stack[32];
  int depth = 0;
  uint32_t runs = 0;
  AtomRec* rest = unit.atoms;
  while (rest) {
    AtomRec* first = rest;
    AtomRec* last = rest;
    rest = rest->next;
    first->next = nullptr;
    while (rest) {
      AtomRec* r = rest;
      // Both tests are strict, so a text equal to either end closes the run and equal texts keep
      // their order. From b, c, a, b the first run is a, b, c and the second b starts a new one.
      if (atom_greater(r, last)) {
        rest = r->next;
        r->next = nullptr;
        last->next = r;
        last = r;
      } else if (atom_greater(first, r)) {
        rest = r->next;
        r->next = first;
        first = r;
      } else {
        break;
      }
    }
    runs += 1;
    AtomRec* run = first;
    // One merge for each factor of two in the run count: the fourth run merges twice, the third
    // not at all. The stacked run is older and goes first, which keeps ties in order.
    for (uint32_t k = runs; depth > 0 && k % 2 == 0; k /= 2) run = merge(stack[--depth], run);
    if (depth == 32) run = merge(stack[--depth], run);  // never with fewer than 2^32 runs
    stack[depth++] = run;
  }
  AtomRec* result = depth > 0 ? stack[--depth] : nullptr;
  while (depth > 0) result = merge(stack[--depth], result);
  unit.atoms = result;
}

// Only the counts restart; the file and foreign records stay on their lists.
void reset_file_counts() {
  unit.file_count = 0;
  unit.foreign_count = 0;
}

// Replaces every chained use of the atom and its functors with final words, then takes the atom
// out of the unit's counts. A first binding leaves the data segment current, so a caller that goes
// on emitting code must select code again.
uint32_t bind_atom(Handle atom, uint32_t n) {
  AtomRec* a = atom_of(atom);
  if (a->bound) return a->atom_word;  // its chains were resolved the first time
  uint32_t word = n * 8 + 7;
  // resolve_chain works on the current segment, so each chain needs its own segment selected
  // first.
  select_code();
  resolve_chain(a->code_chain, word);
  for (FunctorRec* f = a->functors; f; f = f->next) {
    // The arity sits above the atom number: arity 2 with n = 5 gives 0x200002F in code and, ending
    // in 5 instead of 7, 0x200002D in data.
    resolve_chain(f->code_chain, (((f->arity << 21) + n) * 8) + 7);
    f->code_chain = 0;
    // Only atoms 0, 1 and 2 may own procedures; for others this is reported and the binding still
    // goes on.
    if (f->procedures && n >= 3) report_illegal_procedure(n);
  }
  select_data();
  resolve_chain(a->data_chain, word);
  a->data_chain = 0;
  for (FunctorRec* f = a->functors; f; f = f->next) {
    resolve_chain(f->data_chain, (((f->arity << 21) + n) * 8) + 5);
    f->data_chain = 0;
    if (f->procedures && n >= 3) report_illegal_procedure(n);
  }
  if (n < 3) {
    // The procedures of atoms 0, 1 and 2 are written with fixed functor words.
    AtomRec*& fixed = unit.fixed_atoms[n];
    if (!fixed) fixed = static_cast<AtomRec*>(emalloc(sizeof(AtomRec)));
    // Several atoms may be bound to the same number, so the functors are appended behind those
    // already collected.
    FunctorRec** tail = &fixed->functors;
    while (*tail) tail = &(*tail)->next;
    *tail = a->functors;
    // The functors now belong to the fixed record alone.
    a->functors = nullptr;
  }
  unit.atom_count -= 1;
  unit.atom_text_bytes -= atom_string_bytes(a->length);
  // Overwrites the chain start, so it must follow the code pass above.
  a->code_chain = word;
  a->atom_word = word;
  a->bound = true;
  return word;
}

}  // namespace vr::vrc
