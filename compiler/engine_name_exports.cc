// Functions that libvrc.so carries under the engine's export names, so that
// the compiler's Prolog code finds them in the back end: the VOF
// module-information reader (over the tool library's reader), the stash
// of a read term's position numbers and the words of a database reference.
#include <cstdint>

#include "toollib/vof_module_info.h"
#include "vr/vr.h"

// The engine's term interface and arena, referenced weakly: a program that
// links the back end without the engine still links.
#pragma weak VR_get_db_reference
#pragma weak vu_arena_base
extern "C" unsigned char* vu_arena_base;

namespace {

// The five position numbers of the term last read.
int32_t clause_position[5];

}  // namespace

extern "C" {

// Opens a VOF file and reads its module table; the number of modules.
__attribute__((visibility("default"))) int32_t V9002693(const char* path) {
  return vr::tool::vof_module_info_open(path, nullptr);
}
// The next module: name (a new text), export count, meta-predicate count.
__attribute__((visibility("default"))) void V9002692(char** name, int32_t* exports,
                                                     int32_t* metas) {
  vr::tool::vof_module_info_module(name, exports, metas);
}
// The next export of the current module.
__attribute__((visibility("default"))) void V9002689(char** name, int32_t* arity) {
  vr::tool::vof_module_info_export(name, arity);
}
// The next meta-predicate declaration of the current module.
__attribute__((visibility("default"))) void V9002690(char** name, int32_t* count) {
  vr::tool::vof_module_info_meta(name, count);
}
// The next argument specification of the current declaration.
__attribute__((visibility("default"))) void V9002691(char** spec) {
  vr::tool::vof_module_info_meta_arg(spec);
}
// Frees the reader's buffer and resets it.
__attribute__((visibility("default"))) void V9002672(void) { vr::tool::vof_module_info_end(); }

// Stores / gives back the five position numbers of the term just read.
__attribute__((visibility("default"))) void V9002975(int32_t a, int32_t b, int32_t c, int32_t d,
                                                     int32_t e) {
  const int32_t v[5] = {a, b, c, d, e};
  for (int i = 0; i < 5; ++i) clause_position[i] = v[i];
}
__attribute__((visibility("default"))) void V9002181(int32_t* a, int32_t* b, int32_t* c, int32_t* d,
                                                     int32_t* e) {
  int32_t* out[5] = {a, b, c, d, e};
  for (int i = 0; i < 5; ++i) *out[i] = clause_position[i];
}

// The two words of the database reference the term designates, stored at
// the arena addresses word1 and word2 (nothing without an engine or for a
// term that is no database reference).
__attribute__((visibility("default"))) void V9002311(VR_term term, uint32_t word1, uint32_t word2) {
  VR_db_ref ref;
  if (!VR_get_db_reference || !&vu_arena_base || !vu_arena_base) return;
  if (!VR_get_db_reference(term, &ref)) return;
  *reinterpret_cast<uint32_t*>(vu_arena_base + word1) = ref.word[0];
  *reinterpret_cast<uint32_t*>(vu_arena_base + word2) = ref.word[1];
}

}  // extern "C"
