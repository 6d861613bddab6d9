// Foreign libraries and the save lists of the VOF writer.
//
// The Prolog side loads a shared library by name (V9002664), looks its
// functions up (V9002665) and compiles ForeignStubs that call them. Neither
// a library nor a function travels as a native pointer: a library is a
// small handle (its slot in the library table plus one, checked on every
// use), a function the handle of its registered call descriptor
// (control/foreign_call.h), which foreign_call checks before each call.
//
// The registration lists tell the VOF writer which procedures, foreign
// functions and module names a save covers. They live in the code space;
// an empty head holds -1.
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

// The longest function name V9002665 looks up (before any "@").
constexpr uint32_t FOREIGN_NAME_MAX = 63;

// dlopen/3: loads the library at `path`; its handle, or 0 when it cannot be
// loaded (the loader's message is kept for foreign_library_error()).
int32_t load_foreign_library(const char* path);
// dlsym/3: the call handle of function `name` of a loaded library (the name
// cut at its first "@"), or 0 when the library handle is not a loaded
// library, the name is longer than FOREIGN_NAME_MAX, or the library has no
// such function.
uint32_t foreign_library_function(int32_t library, const char* name);
// Unloads a library; its handle is refused from then on. False for a
// handle that names no loaded library.
bool unload_foreign_library(int32_t library);
// The last loader message, or "".
const char* foreign_library_error();

// The platform's lookup of a C symbol by name: none here, always 0.
Addr find_symbol_address(const char* name);

// Registration lists (records in the code space).
struct SaveLists {
  Addr saved_procedures = Addr(-1);  // 8-byte nodes: ProcRecord address, next
  Addr foreign_names = Addr(-1);     // 12-byte nodes: name atom, function, next
  Addr module_names = Addr(-1);      // one atom word per module index
  uint32_t module_slots = 0;         // entries of module_names
};
SaveLists& save_lists();
// add_pred/1, add_foreign/2, add_index/2.
void add_saved_procedure(Addr pred_ref);
void add_foreign_name(uint32_t name_atom, uint32_t function);
void add_module_name(uint32_t name_atom, int32_t module_index);
// The writer's clean-up: frees every node and the table, heads to -1.
void release_save_lists();
// The name atom registered for a function handle (newest first), or 0.
uint32_t foreign_name_of(uint32_t function);

}  // namespace vr

extern "C" {
int32_t V9002664(const char* path, int32_t ignored);   // dlopen
int32_t V9002665(int32_t library, const char* name);   // dlsym
void V9002190(uint32_t pred_ref);                      // add_pred
void V9002186(uint32_t name_atom, uint32_t function);  // add_foreign
void V9002187(uint32_t name_atom, int32_t index);      // add_index
void VI_lost_foreign_function(void);
// Entry points with empty bodies.
void V9002703(void);
void V9003056(void);
void V9002213(void);
void V9002770(void);
}
