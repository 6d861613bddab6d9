// The system-variable fields that the system's Prolog names in arithmetic
// (an atom operand is the address of the field of that name): each name's
// byte offset in the PSEUDO record. The engine's own words sit where the
// engine reads them (include/vr/pseudo.h); the words only the Prolog side
// reads take record words whose initial values the image gives them (the
// unknown flag's 2 for error, the style checks' 1 for on, ...). The
// database's reclamation words (killed count, flag, saved count) are words
// the image leaves 0; the kill-group and dead-code lists are the ones the
// engine's atom collector walks. The loader's clause run (the procedure
// that took the previous clause and the length of its run) is two more
// words left 0.
#pragma once

#include <cstdint>
#include <string>

#include "vr/pseudo.h"

namespace vr::stage0 {

struct PseudoField {
  const char* name;
  uint32_t offset;
};

inline constexpr PseudoField kPseudoFields[] = {
    {"atom_limit", PSEUDO_ATOM_LIMIT},
    {"clause_run_procedure", 0x050},
    {"clause_run_length", 0x054},
    {"db_killed_count", 0x00c},
    {"db_kill_groups", PSEUDO_DEAD_DYNAMIC_CODE},
    {"db_reclaim_flag", 0x014},
    {"db_reclaim_saved_count", 0x018},
    {"debug_mode", PSEUDO_DEBUG_MODE},
    {"dead_dynamic_code", PSEUDO_DEAD_DYNAMIC_CODE},
    {"dead_compiled_code", PSEUDO_DEAD_COMPILED_CODE},
    {"unknown", 0x040},
    {"single_var", 0x078},
    {"discontiguous", 0x07c},
    {"advice_switch", 0x08c},
    {"file_errors", 0x098},
    {"quiet_reclaim", 0x09c},
    {"escapes_off", PSEUDO_ESCAPES_OFF},
    {"system_type", PSEUDO_SYSTEM_TYPE},
    {"start_mode", PSEUDO_START_MODE},
    {"db_dead_code", PSEUDO_DEAD_COMPILED_CODE},
    {"gc_off", PSEUDO_GC_OFF},
    {"gc_margin", PSEUDO_GC_MARGIN},
    {"gc_quiet", 0x0dc},
    {"planner_percentage", PSEUDO_PLANNER_PERCENTAGE},
    {"setof_procedure", PSEUDO_SETOF_PROCEDURE},
    {"no_heap_lines", 0x0f8},
    {"no_clauses_code", PSEUDO_NO_CLAUSES_CODE},
    {"undefined_code", PSEUDO_UNDEFINED_CODE},
    {"dynamic_entry_code", PSEUDO_DYNAMIC_ENTRY_CODE},
    {"debugger_stub_1", PSEUDO_DEBUG_STUB_1},
    {"multiple", 0x120},
    {"exception_block", PSEUDO_PENDING_BLOCK},
    {"syntax_errors", 0x134},
    {"record_procedure", PSEUDO_RECORD_PROCEDURE},
    {"debugger_stub_2", PSEUDO_DEBUG_STUB_2},
    {"debugger_stub_3", PSEUDO_DEBUG_STUB_3},
    {"debugger_stub_4", PSEUDO_DEBUG_STUB_4},
};

// The offset of a named field; false for a name that is none.
inline bool pseudo_field_offset(const std::string& name, uint32_t& offset) {
  for (const PseudoField& f : kPseudoFields) {
    if (name == f.name) {
      offset = f.offset;
      return true;
    }
  }
  return false;
}

}  // namespace vr::stage0
