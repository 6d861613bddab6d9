// Queries from C on the machine side: the engine cells that the C entry
// stubs and the query interface share, the QueryFrame layout, and the
// emulator entries that the C query interface calls (each reserves a fresh
// emulator frame, loads the registers from the newest register block, runs,
// releases the frame and returns a status with EngineState back at 1).
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace vr {

// One record in the arena (from the engine cell page).
struct QueryCells {
  uint32_t query_start_p;      // where a query starts: the stub's entry + 10
  uint32_t query_arg_list;     // next item of the C argument list
  uint32_t open_query_frame;   // QueryFrame of the query most recently opened
  uint32_t query_frame_ptr;    // newest QueryFrame (chained through word 5)
  uint32_t unify_operand[2];   // the two TermRefs of VR_unify / VR_compare
  uint32_t entering_query_id;  // the id an open query's stub stores in its frame
  uint32_t next_query_id;      // 11, 15, 19, ...: never 0
  uint32_t innermost_open_query;  // newest OpenQuery record (chained through word 2), or 0
};
static_assert(sizeof(QueryCells) == 36);
QueryCells& query_cells();

// The QueryFrame: an environment whose word before it keeps V9000023.
namespace qframe {
constexpr uint32_t PREV_E = 0;
constexpr uint32_t CP = 4;
constexpr uint32_t RESUME_P = 8;         // where the first next solution goes on, or 0
constexpr uint32_t GOAL = 12;            // Y1: goal structure of the outputs, or 0
constexpr uint32_t ID = 16;              // Y2: query id, 0 for a once-query
constexpr uint32_t PREV = 20;            // Y3: previous QueryFrame
constexpr uint32_t OUTPUTS = 24;         // Y4..: C result addresses
constexpr uint32_t ROOM = 1148;          // room checked before pushing one
constexpr uint32_t SOLUTION_BLOCK = 28;  // a choice point saving one word
}  // namespace qframe
static_assert(qframe::GOAL == 8 + 4 * 1 && qframe::OUTPUTS == 8 + 4 * 4);

// Statuses: 0, -1, -2, or -3 (an atom argument was no atom).
int enter_query();
int enter_open_query();
// True when the newest register block is the start block or the solution
// block of the open query whose QueryFrame is `frame`: only then is that
// query the innermost run, which may be advanced, cut or closed (C code
// running below a newer run sees that run's block instead).
bool newest_block_is_query(Addr frame);
// Resumes the open query whose QueryFrame is `frame` (the innermost).
int next_solution_entry(Addr frame);
void cut_query_entry();
void close_query_entry();
// 0 unified (the bindings belong to the caller), -1 not unifiable.
int unify_entry();
// -1, 0 or 1: the standard order of the two unify operands.
int compare_entry();

// The standard order of terms: negative, 0 or positive.
int compare_terms(TermCell a, TermCell b);

// The atom of a C string import (text at an arena address, 0 for the empty
// atom), made as a call into C from the emulator.
TermCell import_string_atom(EmulatorRun& run, Addr text);

// The emulator frame stack's mark (how many frames are in use), and its
// release back to a mark (a jump to a top-level driver leaves the frames of
// the runs it abandoned).
Addr emulator_frame_mark();
void release_emulator_frames(Addr mark);

}  // namespace vr
