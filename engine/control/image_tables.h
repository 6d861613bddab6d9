// The linked image's start-up tables as the Prolog side reads them while
// _initialize_prolog/0 runs (formats in vr/image.h): the file atoms and the
// multifile procedures, read once and then given to the code space, and the
// foreign symbols, looked up by number. Also the library paths that foreign
// linking passes to the linker.
//
// The tables are the image's own: no count is checked against the image's
// bounds.
#pragma once

#include <cstdint>

namespace vr {

// release 0: *count := number of file atoms, returns the first of them.
// release non-zero: *count := the table's word count; the table's memory
// goes to the code space; returns 0.
uint32_t p_get_fileatoms(int32_t release, int32_t* count);
int32_t p_get_an_atom(uint32_t address);
// The MFile iterator: 0 with the next entry's pred_ref and the address of
// its file numbers (ended by -1); 1 once every entry was handed out, when
// the table's memory goes to the code space.
int32_t p_get_mfile(int32_t restart, uint32_t* pred_ref, uint32_t* files);
// Entry n of ForeignSyms: 1 with the name (without its leading "_") and the
// address; 0 at the terminating entry.
int32_t p_get_foreign_handle(int32_t n, uint32_t* name, uint32_t* address);
// The atoms of "-L" + installation path 2 (through link_option) and of path
// 2 + "/libvr.a" (returned); the empty atom for both without a path 2.
uint32_t p_libvr_path(uint32_t* link_option);

}  // namespace vr

extern "C" {
uint32_t V9002685(int32_t release, int32_t* count);
int32_t V9002682(uint32_t address);
int32_t V9002687(int32_t restart, uint32_t* pred_ref, uint32_t* files);
int32_t V9002686(int32_t n, uint32_t* name, uint32_t* address);
uint32_t V9002700(uint32_t* link_option);
}
