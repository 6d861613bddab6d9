// The image's start-up tables (see image_tables.h).
#include "control/image_tables.h"

#include <string>

#include "control/installation_paths.h"
#include "memory/alloc.h"
#include "memory/atoms.h"
#include "vr/arena.h"
#include "vr/image.h"
#include "vr/symbol_table.h"

namespace vr {
namespace {

// The MFile cursor: the next entry and how many were handed out.
Addr mfile_cursor = 0;
uint32_t mfile_entries_done = 0;
// Each table goes to the code space once: a second release would hand the
// same memory out twice.
bool file_atoms_released = false;
bool mfile_released = false;

constexpr uint32_t MFILE_HEADER_BYTES = 8;

// A table read once goes to the code space, from its first 4-byte-aligned
// address to its end.
void release_table(Addr table, uint64_t end) {
  Addr start = (table + 3) & ~3u;
  if (end > start) raw_free_space(uint32_t(end - start) & ~3u, start);
}

}  // namespace

uint32_t p_get_fileatoms(int32_t release, int32_t* count) {
  Addr table = V9FileAtoms_ptr;
  uint32_t n = word(table);
  if (release == 0) {
    *count = int32_t(n - 1);
    return table + 4;
  }
  *count = int32_t(n);
  if (file_atoms_released) return 0;
  file_atoms_released = true;
  release_table(table, uint64_t(table) + 4ull * n);
  return 0;
}

int32_t p_get_an_atom(uint32_t address) { return int32_t(word(address)); }

int32_t p_get_mfile(int32_t restart, uint32_t* pred_ref, uint32_t* files) {
  Addr table = V9MFile_ptr;
  if (mfile_released) return 1;
  if (restart || mfile_cursor == 0) {
    mfile_cursor = table + MFILE_HEADER_BYTES;
    mfile_entries_done = 0;
  }
  if (mfile_entries_done == word(table + 4)) {
    mfile_released = true;
    release_table(table, uint64_t(table) + word(table));
    return 1;
  }
  *pred_ref = word(mfile_cursor) + PRED_REF_OFFSET;
  *files = mfile_cursor + 4;
  // Past the record, the first file number (always present) and the rest of
  // the list up to its -1.
  Addr p = mfile_cursor + 8;
  while (word(p) != MFILE_END_OF_FILES) p += 4;
  mfile_cursor = p + 4;
  ++mfile_entries_done;
  return 0;
}

int32_t p_get_foreign_handle(int32_t n, uint32_t* name, uint32_t* address) {
  Addr entry = V9ForeignSyms_ptr + 8 * uint32_t(n);
  AtomWord symbol = word(entry);
  if (symbol == 0) return 0;
  *name = atom_from_cstring(atom_cstring(symbol) + 1);
  *address = word(entry + 4);
  return 1;
}

uint32_t p_libvr_path(uint32_t* link_option) {
  static AtomWord option = 0, archive = 0;
  if (!archive) {
    const char* path = installation_path(2);
    option = atom_from_cstring(path ? (std::string("-L") + path).c_str() : "");
    archive = atom_from_cstring(path ? (std::string(path) + "/libvr.a").c_str() : "");
  }
  *link_option = option;
  return archive;
}

}  // namespace vr

extern "C" {
uint32_t V9002685(int32_t release, int32_t* count) { return vr::p_get_fileatoms(release, count); }
int32_t V9002682(uint32_t address) { return vr::p_get_an_atom(address); }
int32_t V9002687(int32_t restart, uint32_t* pred_ref, uint32_t* files) {
  return vr::p_get_mfile(restart, pred_ref, files);
}
int32_t V9002686(int32_t n, uint32_t* name, uint32_t* address) {
  return vr::p_get_foreign_handle(n, name, address);
}
uint32_t V9002700(uint32_t* link_option) { return vr::p_libvr_path(link_option); }
}
