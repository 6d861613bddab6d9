// The module information of a VOF file, read one field at a time by the
// Prolog side (over the tool library's reader): the modules a file defines,
// their exports and meta-predicate declarations. Texts returned are new
// blocks the caller owns.
#pragma once

#include <cstdint>

extern "C" {
int32_t V9002693(const char* path);                          // p_get_vof_module_cnt
void V9002692(char** name, int32_t* exports, int32_t* metas);  // p_get_vof_module
void V9002689(char** name, int32_t* arity);                  // p_get_vof_export
void V9002690(char** name, int32_t* count);                  // p_get_vof_meta
void V9002691(char** text);                                  // p_get_vof_meta_arg
void V9002672();                                             // p_end_vof_module_info
}
