// Foreign libraries (dlopen, dlsym, dlclose behind checked handles), the
// lost-function target and the save lists of the VOF writer.
#include "control/foreign_libraries.h"

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "control/errors.h"
#include "control/foreign_call.h"
#include "control/regions.h"
#include "memory/alloc.h"
#include "memory/atom_gc.h"
#include "memory/atoms.h"
#include "memory/pseudo_cells.h"
#include "vof/vof_writer.h"
#include "vr/symbol_table.h"

namespace vr {
namespace {

// The library table: slot k holds the native handle of library k + 1.
std::vector<void*> libraries;
std::string loader_message;
// One call handle per native function, however often it is looked up.
struct LookedUp {
  uint32_t handle;
  int32_t library;
};
std::unordered_map<void (*)(), LookedUp> function_handles;
SaveLists lists;

// PSEUDO's module count: the entries of the module-name table.
constexpr PseudoWord PSEUDO_MODULE_COUNT = PseudoWord(0x138);
constexpr uint32_t SAVED_PROC_NODE = 8;
constexpr uint32_t FOREIGN_NAME_NODE = 12;

// The names in the save lists live only there until the save is written
// (the Prolog side hands them over one call at a time, making atoms in
// between): an atom collection keeps them.
void mark_save_list_atoms() {
  for (Addr n = lists.foreign_names; n != Addr(-1); n = word(n + 8)) atom_gc_mark_word(word(n));
  if (lists.module_names != Addr(-1))
    for (uint32_t k = 0; k < lists.module_slots; ++k) atom_gc_mark_word(word(lists.module_names + 4 * k));
}

void keep_save_list_atoms() {
  static bool added = false;
  if (!added) added = add_atom_root_scanner(mark_save_list_atoms);
}

void* library_of(int32_t handle) {
  if (handle <= 0 || uint32_t(handle) > libraries.size()) return nullptr;
  return libraries[uint32_t(handle) - 1];
}

}  // namespace

int32_t load_foreign_library(const char* path) {
  if (!path || !*path) {
    loader_message = "no library name";
    return 0;
  }
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    loader_message = e ? e : "cannot load the library";
    return 0;
  }
  // A library loaded again keeps its handle (dlopen counts the loads).
  for (size_t k = 0; k < libraries.size(); ++k) {
    if (libraries[k] == h) {
      dlclose(h);
      return int32_t(k + 1);
    }
  }
  for (size_t k = 0; k < libraries.size(); ++k) {
    if (!libraries[k]) {
      libraries[k] = h;
      return int32_t(k + 1);
    }
  }
  libraries.push_back(h);
  return int32_t(libraries.size());
}

uint32_t foreign_library_function(int32_t library, const char* name) {
  void* h = library_of(library);
  if (!h || !name) return 0;
  // The name up to its first "@", in a bounded buffer: a longer name is
  // refused rather than cut (a cut name could find another function).
  char buffer[FOREIGN_NAME_MAX + 1];
  uint32_t n = 0;
  while (name[n] && name[n] != '@') {
    if (n == FOREIGN_NAME_MAX) return 0;
    buffer[n] = name[n];
    ++n;
  }
  buffer[n] = 0;
  dlerror();
  void* sym = dlsym(h, buffer);
  if (!sym) return 0;
  auto fn = reinterpret_cast<void (*)()>(sym);
  auto it = function_handles.find(fn);
  if (it != function_handles.end()) return it->second.handle;
  uint32_t handle = register_foreign_function(fn);
  function_handles.emplace(fn, LookedUp{handle, library});
  return handle;
}

bool unload_foreign_library(int32_t library) {
  void* h = library_of(library);
  if (!h) return false;
  // The library's functions can no longer be called: their handles go.
  for (auto it = function_handles.begin(); it != function_handles.end();) {
    if (it->second.library == library) {
      unregister_foreign_function(it->second.handle);
      it = function_handles.erase(it);
    } else {
      ++it;
    }
  }
  libraries[uint32_t(library) - 1] = nullptr;
  dlclose(h);
  return true;
}

const char* foreign_library_error() { return loader_message.c_str(); }

Addr find_symbol_address(const char*) { return 0; }

SaveLists& save_lists() { return lists; }

void add_saved_procedure(Addr pred_ref) {
  Addr node = raw_get_space(SAVED_PROC_NODE);
  CriticalRegion region;
  word(node) = pred_ref - PRED_REF_OFFSET;
  word(node + 4) = lists.saved_procedures;
  lists.saved_procedures = node;
}

void add_foreign_name(uint32_t name_atom, uint32_t function) {
  keep_save_list_atoms();
  Addr node = raw_get_space(FOREIGN_NAME_NODE);
  CriticalRegion region;
  word(node) = name_atom;
  word(node + 4) = function;
  word(node + 8) = lists.foreign_names;
  lists.foreign_names = node;
}

void add_module_name(uint32_t name_atom, int32_t index) {
  keep_save_list_atoms();
  if (lists.module_names == Addr(-1)) {
    uint32_t count = pseudo_word(PSEUDO_MODULE_COUNT);
    if (count == 0) return;  // no module to name
    Addr table = raw_get_space(count * 4);
    std::memset(ptr<void>(table), 0, count * 4);
    CriticalRegion region;
    lists.module_names = table;
    lists.module_slots = count;
  }
  // An index outside the table is dropped: it names no module of the save.
  if (index < 0 || uint32_t(index) >= lists.module_slots) return;
  word(lists.module_names + 4 * uint32_t(index)) = name_atom;
}

void release_save_lists() {
  CriticalRegion region;
  for (Addr n = lists.saved_procedures; n != Addr(-1);) {
    Addr next = word(n + 4);
    raw_free_space(SAVED_PROC_NODE, n);
    n = next;
  }
  for (Addr n = lists.foreign_names; n != Addr(-1);) {
    Addr next = word(n + 8);
    raw_free_space(FOREIGN_NAME_NODE, n);
    n = next;
  }
  if (lists.module_names != Addr(-1)) raw_free_space(lists.module_slots * 4, lists.module_names);
  lists = SaveLists{};
}

uint32_t foreign_name_of(uint32_t function) {
  for (Addr n = lists.foreign_names; n != Addr(-1); n = word(n + 8))
    if (word(n + 4) == function) return word(n);
  return 0;
}

}  // namespace vr

int32_t V9002664(const char* path, int32_t) { return vr::load_foreign_library(path); }
int32_t V9002665(int32_t library, const char* name) {
  return int32_t(vr::foreign_library_function(library, name));
}
void V9002190(uint32_t pred_ref) { vr::add_saved_procedure(pred_ref); }
void V9002186(uint32_t name_atom, uint32_t function) { vr::add_foreign_name(name_atom, function); }
// add_index/2: the Prolog side passes the path of each source-file index,
// which is also the name the writer gives the file records of that file
// number.
void V9002187(uint32_t name_atom, int32_t index) {
  vr::add_module_name(name_atom, index);
  if (index >= 0) vr::set_writer_file_name(uint32_t(index), name_atom);
}
void VI_lost_foreign_function(void) {
  vr::raise_error(10, 0, VR_atom_from_string("foreign function"), 0, 0);
}
void V9002703(void) {}
void V9003056(void) {}
void V9002213(void) {}
void V9002770(void) {}
