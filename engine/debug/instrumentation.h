// Debugger instrumentation: rewriting code in place through the plain map
// (every twin back to its plain instruction) or the instrumented map (every
// plain instruction to its twin), for one instruction, one procedure, all
// procedures or the code still reachable from an address; and the small
// editor-interface output operations of the debugger.
//
// Conversion types: 1 plain map; 2 instrumented map, every call site
// registered in its callee's profile block first; 3 instrumented map with
// call instructions kept plain (calls are not counted). In types 2 and 3 a
// call of a procedure with ProcFlags 0x800 keeps its plain opcode.
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

enum ConversionType : int32_t { CONVERT_PLAIN = 1, CONVERT_PROFILE = 2, CONVERT_DEBUG = 3 };
enum ConvertOp : int32_t { OP_RESTORE = 1, OP_PROFILE = 2, OP_DEBUG = 3 };

// Maps the opcode at `at` through the plain map (mode 1) or the instrumented
// map (any other mode); the new opcode, or the old one when it is unknown.
uint32_t convert_instr(Addr at, int32_t mode);
// Rewrites all code of a procedure (record = pred_ref - 16) with a type.
void convert_proc_code(Addr record, int32_t type);
// Restores or instruments one procedure; check = 2 leaves system procedures
// alone unless they carry 0x40.
void convert_proc(int32_t op, int32_t check, Addr pred_ref);
void convert_procs(int32_t op, int32_t check);
// Instruments (type 2) the code execution can still reach from `at` in its
// procedure: kind 1 static code (multifile: clause blocks end with a file
// number), kind 3 dynamic code; other kinds do nothing.
void convert_clauses(Addr at, bool multifile, int32_t kind);
// Copies a procedure's clauses out of the linked image before its first
// instrumentation, so that image code is never rewritten.
void prepare_for_instrumenting(Addr pred_ref);

// Editor packets: 0x1E, the text, 0x1D, on the process's standard output.
void write_editor_packet(const char* text);
void editor_restore_reading_mode();

}  // namespace vr

extern "C" {
uint32_t V9002656(uint32_t at, int32_t mode);                   // p_convert_instr
void V9002286(uint32_t record, int32_t type);                   // convert a procedure's code
void V9002657(int32_t op, int32_t check, uint32_t pred_ref);    // p_convert_proc
void V9002658(int32_t op, int32_t check);                       // p_convert_procs
void V9002277(uint32_t at, int32_t multifile, int32_t kind);    // convert_clauses
void V9003068(const char* text);                                // write_atom_to_emacs
void V9003069(int32_t n);                                       // write_integer_to_emacs
void V9003008(int32_t n);                                       // tab_to_emacs
void V9002785(int32_t ch);                                      // put_char_to_emacs
void V9002680(void);                                            // p_flush_stdin
}
