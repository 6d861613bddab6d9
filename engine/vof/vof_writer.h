// The engine's VOF writer: saves loaded procedures as a VOF file that the
// loader (and the tools) read back. Three kinds of save: 1 the procedures of
// the modules the module-information builder describes, 2 everything a
// saved state needs, 3 the procedures on the listed-procedures save list.
//
// The writer walks the live procedure and clause structures and lays out the
// code and data areas in file form, collecting every atom, functor,
// procedure, database reference, source file and foreign function it meets
// with its relocation chains; then it writes the tables, the relocation area
// and the header last. The file is written under a temporary name in the
// target's directory and renamed over the target only when complete, so a
// failed save never destroys an existing file.
//
// Static chains are written as plain chains of clause blocks and dynamic
// chains as plain chains of clause records: the loader builds the
// first-argument indexes of both again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vr/arena.h"

namespace vr {

enum SaveType : int32_t { SAVE_MODULES = 1, SAVE_PROGRAM = 2, SAVE_LISTED = 3 };

// The procedures (ProcRecord addresses) a save of this type covers.
std::vector<Addr> procedures_to_save(int32_t type);

// Writes the procedures to `path` (a saved state's prefix first when
// `prefix` is not empty). Returns 0, or the errno of the failed file
// operation with *what naming it.
int write_vof_file(int32_t type, const std::vector<Addr>& procedures, const std::string& path,
                   const std::string& prefix, const char** what);

// The atom the writer names source file `number` by (the Prolog side
// registers them; unregistered numbers get the empty atom).
void set_writer_file_name(uint32_t number, uint32_t name_atom);

}  // namespace vr

extern "C" {
void V9002695();                                          // p_init_save_module
void V9002724(const char* name, uint32_t id, int32_t exports);  // p_save_module
void V9002721(const char* name, int32_t arity);           // p_save_export
void V9002722(const char* name, int32_t count);           // p_save_meta
void V9002723(const char* spec);                          // p_save_meta_arg
void V9002725(int32_t type, uint32_t path);               // p_save_vof
void V9002260();                                          // clean_up_savevof
}
