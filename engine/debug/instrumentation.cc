// Debugger instrumentation (see instrumentation.h).
#include "debug/instrumentation.h"

#include <cstdio>

#include "control/regions.h"
#include "debug/clause_inspection.h"
#include "debug/profile_blocks.h"
#include "memory/clause_chains.h"
#include "memory/code_walk.h"
#include "memory/debugger_entries.h"
#include "memory/dynamic_clauses.h"
#include "memory/procs.h"
#include "vr/instructions.h"
#include "vr/symbol_table.h"

namespace vr {
namespace {

// Rewrites 16-bit opcodes in place through plain_map or instrumented_map, leaving operands where
// they are. convert_procs passes procedures to convert_proc, which checks their flags, prepares
// image code and calls convert_proc_code inside a CriticalRegion; that function walks the static
// or the dynamic chain by the procedure's kind. convert_clauses enters the same walks from a code
// address within a procedure. PROC_INSTRUMENTED records which form the code is in, and it is
// updated in the same region as the code, before choose_debugger_entry runs.
constexpr uint32_t GUARD = 1u << 24;

const uint32_t* map_of(int32_t type) { return type == CONVERT_PLAIN ? plain_map : instrumented_map; }

// Maps the u16 at `at`; false when the opcode is unknown (nothing changes).
bool map_at(Addr at, const uint32_t* map) {
  // The maps are indexed by virtual opcode, so the stored opcode is translated first. The low 16
  // bits of the map entry are the opcode to store.
  uint16_t v = virtual_opcode_of(half(at));
  if (v == kNoVirtualOpcode) return false;
  half(at) = uint16_t(map[v] & 0xFFFF);
  return true;
}

// A row covers two virtual opcodes, 2 * row and 2 * row + 1, so 40 and 41 both belong to row 20.
// Both bounds are inclusive.
bool row_between(Addr at, unsigned lo, unsigned hi) {
  uint16_t v = virtual_opcode_of(half(at));
  return v != kNoVirtualOpcode && (v >> 1) >= lo && (v >> 1) <= hi;
}
// Try labels, plain and profiled.
bool is_try_label(Addr at) { return row_between(at, I_try_label_arity1, I_try_label_arity1 + 9); }
bool is_label_cell(Addr at) { return row_between(at, I_try_label_arity1, I_try_label_arity1 + 29); }
bool is_trust_label(Addr at) { return row_between(at, I_trust_label_arity1, I_trust_label_arity1 + 9); }
// The dynamic index cells: dynamic_goto, dynamic_retry_bucket and their hooked twins.
bool is_dyn_index_cell(Addr at) { return row_between(at, I_dynamic_goto, I_dynamic_goto + 3); }

uint16_t flags_of(Addr pred_ref) { return proc_record(record_of(pred_ref)).flags; }

// Rewrites the instruction at x; its length, or 0 to end the walk.
uint32_t rewrite_instruction(Addr x, int32_t type) {
  // Decoding comes before the opcode is overwritten. The length, operand class and virtual opcode
  // used below all describe the instruction as it was found.
  CodeStep s = code_step(x);
  if (!s.known) return 0;
  uint16_t v = s.virtual_opcode;
  half(x) = uint16_t(map_of(type)[v] & 0xFFFF);
  if (uint32_t pos = call_operand_position(s.operand_class)) {
    uint16_t plain = uint16_t(plain_map[v] & 0xFFFF);
    // The operand position counts 16-bit words from the opcode: position 3 puts the callee's word
    // at x + 6.
    Addr callee = word(x + 2 * pos);
    // The opcode was already mapped above, so the plain one is put back here. The same happens
    // below for callees with the 0x800 flag, whatever the type, but their call sites are still
    // registered in type 2.
    if (type == CONVERT_DEBUG) half(x) = plain;
    if (type == CONVERT_PROFILE && callee) add_call_site(x + 2, record_of(callee));
    if (callee && (flags_of(callee) & PROC_DEBUG_CLASS_800)) half(x) = plain;
  }
  return uint32_t(s.length);
}

void rewrite_clause_block(Addr block, int32_t type, bool multifile) {
  map_at(block + clause::OPCODE, map_of(type));
  // In a multifile procedure the last two bytes of a block hold a file number. A block of size 40
  // is walked up to offset 38, or the number would be decoded as an opcode.
  Addr end = block + half(block + clause::SIZE) - (multifile ? 2 : 0);
  for (Addr x = block + clause::BODY; x < end;) {
    uint32_t length = rewrite_instruction(x, type);
    if (length == 0) break;  // the box block behind the end mark, or an unknown opcode
    x += length;
  }
}

// A label cell and the cells its alternative words lead to.
void map_label_run(Addr label, const uint32_t* map) {
  // The guard bounds the walk at 2^24 cells, so a chain that loops still ends. The cell is mapped
  // before its alternative word is tested, which includes the last one, whose word is odd.
  for (uint32_t guard = 0; guard < GUARD; ++guard) {
    map_at(label, map);
    Addr alt = word(label + label_cell::ALT);
    if (alt & 1) return;
    label = alt;
  }
}

void rewrite_switch_block(Addr block, int32_t type, bool multifile) {
  const uint32_t* map = map_of(type);
  map_at(block + switch_block::OPCODE, map);
  Addr table = word(block + switch_block::TABLE);
  // The mask is a byte offset over 4-byte slots: a mask of 28 means 8 slots.
  uint32_t slots = word(block + switch_block::MASK) / 4 + 1;
  for (uint32_t i = 0; i < slots; ++i) {
    Addr slot = word(table + 4 * i);
    if (slot == 0) continue;
    if ((slot & 1) == 0) {
      // Only try labels are rewritten from the table. Clause blocks are reached through the clause
      // list below, so an entry that leads straight to one clause needs nothing here.
      if (is_try_label(slot + 4)) map_label_run(slot + 4, map);
      continue;
    }
    for (Addr cell = slot - 1; cell; cell = word(cell + 4)) {
      Addr entry = word(cell);
      if (is_try_label(entry + 4)) map_label_run(entry + 4, map);
    }
  }
  Addr list = word(block + switch_block::LIST_ENTRY);
  if (list != chain_sentinels.no_clauses_code && is_try_label(list)) map_label_run(list, map);
  Addr last = word(block + switch_block::LAST_CLAUSE);
  Addr c = word(block + switch_block::FIRST_CLAUSE);
  for (uint32_t guard = 0; guard < GUARD && c != last && !(c & 1); ++guard) {
    rewrite_clause_block(c, type, multifile);
    c = word(c + clause::NEXT);
  }
  // The loop above stops short of the last clause. It is rewritten here only if the block's next
  // word is odd, that is, if the block ends the chain.
  if (word(block + clause::NEXT) & 1) rewrite_clause_block(last, type, multifile);
}

void rewrite_static_element(Addr e, int32_t type, bool multifile) {
  if (is_switch_block(e)) rewrite_switch_block(e, type, multifile);
  else rewrite_clause_block(e, type, multifile);
}

// Every element from e on, following next words to the chain's end.
void rewrite_static_chain_from(Addr e, int32_t type, bool multifile) {
  for (uint32_t guard = 0; guard < GUARD && !(e & 1); ++guard) {
    rewrite_static_element(e, type, multifile);
    // The next word lies at the same offset in a switch block as in a clause block, so one step
    // serves both. The clauses under a switch block were handled with it.
    e = word(e + clause::NEXT);
  }
}

// Maps the cells of a dynamic index cell list (next words at offset 8).
void map_dyn_cells(Addr cell, const uint32_t* map) {
  for (uint32_t guard = 0; guard < GUARD && cell; ++guard) {
    map_at(cell + dyn_cell::OPCODE, map);
    cell = word(cell + dyn_cell::NEXT);
  }
}

void map_dyn_key_entry(Addr entry, const uint32_t* map) {
  // An entry that does not begin with an index cell is left alone, and its further list is not
  // followed.
  if (!is_dyn_index_cell(entry + dyn_key::OPCODE)) return;
  map_at(entry + dyn_key::OPCODE, map);
  map_dyn_cells(word(entry + dyn_key::FURTHER), map);
}

// Unlike static clauses, dynamic ones have just their entry opcode mapped; their bodies are not
// walked. An index also gets its list cells, its table entries and the clauses it covers
// rewritten.
void rewrite_dynamic_element(Addr e, int32_t type) {
  const uint32_t* map = map_of(type);
  map_at(e + dyn::OPCODE, map);
  if (!dyn_is_index(e)) return;
  Addr list = word(e + dyn::LIST_ENTRY);
  if (list != chain_sentinels.no_clauses_code && is_dyn_index_cell(list)) map_dyn_cells(list, map);
  Addr table = word(e + dyn::TABLE);
  uint32_t slots = word(e + dyn::MASK) / 4 + 1;
  for (uint32_t i = 0; i < slots; ++i) {
    Addr slot = word(table + 4 * i);
    if (slot == 0) continue;
    if ((slot & 1) == 0) {
      map_dyn_key_entry(slot, map);
      continue;
    }
    for (Addr cell = slot - 1; cell; cell = word(cell + 4)) map_dyn_key_entry(word(cell), map);
  }
  Addr c = word(e + dyn::FIRST_CLAUSE);
  for (uint32_t guard = 0; guard < GUARD && !(c & 1); ++guard) {
    map_at(c + dyn::OPCODE, map);
    c = word(c + dyn::NEXT);
  }
}

void rewrite_dynamic_chain_from(Addr e, int32_t type) {
  for (uint32_t guard = 0; guard < GUARD && !(e & 1); ++guard) {
    rewrite_dynamic_element(e, type);
    e = word(e + dyn::NEXT);
  }
}

// The two sentinels are shared stub code, not clauses of this procedure. Rewriting through them
// would affect every procedure that points there.
bool without_code(Addr pred_ref) {
  Addr code = word(pred_ref + proc::CLAUSE_CODE);
  return code == chain_sentinels.undefined_code || code == chain_sentinels.no_clauses_code;
}

}  // namespace

uint32_t convert_instr(Addr at, int32_t mode) {
  map_at(at, mode == 1 ? plain_map : instrumented_map);
  return half(at);
}

void convert_proc_code(Addr record, int32_t type) {
  ProcRecord& p = proc_record(record);
  if (p.flags & PROC_FOREIGN) return;
  // The block has to exist before the walk, which may register call sites with this procedure as
  // the callee when it calls itself.
  if (type == CONVERT_PROFILE || type == CONVERT_DEBUG) ensure_profile_block(record);
  Addr pred_ref = pred_ref_of(record);
  switch (p.flags & PROC_KIND_MASK) {
    case PROC_KIND_STATIC: {
      // This looks past a redirection to a debugger stub, so the clauses are rewritten and not the
      // stub. A zero, an odd word or the second opcode of the I_raise_or_call row means there are
      // no clauses to walk.
      Addr f = first_chain_element(pred_ref);
      if (f == 0 || (f & 1) || half(f) == opcode_of_virtual(2 * I_raise_or_call + 1)) return;
      rewrite_static_chain_from(f, type, (p.flags & PROC_MULTIFILE) != 0);
      return;
    }
    case PROC_KIND_DYNAMIC: {
      if (without_code(pred_ref) || p.clause_code == 0) return;
      rewrite_dynamic_chain_from(p.clause_code, type);
      return;
    }
    default:
      return;
  }
}

void prepare_for_instrumenting(Addr pred_ref) {
  if (!(flags_of(pred_ref) & PROC_IN_IMAGE)) return;
  CriticalRegion region;
  // The direct entry is put back before V9002607 works on the procedure, and the debugger entry is
  // chosen again afterwards. The region keeps the three steps together.
  restore_direct_entry(pred_ref);
  V9002607(pred_ref);
  choose_debugger_entry(pred_ref);
}

void convert_proc(int32_t op, int32_t check, Addr pred_ref) {
  if (pred_ref == 0 || without_code(pred_ref)) return;
  Addr record = record_of(pred_ref);
  uint16_t flags = proc_record(record).flags;
  bool system = (flags & PROC_SYSTEM) != 0;
  if (check == 2 && system && !(flags & PROC_IMPORT_LINK)) return;
  // The record is read again at each update, because the flags copied above may be out of date
  // once prepare_for_instrumenting has run.
  auto set_flags = [record](uint16_t on, uint16_t off) {
    ProcRecord& p = proc_record(record);
    p.flags = uint16_t((p.flags | on) & ~off);
  };
  switch (op) {
    case OP_RESTORE: {
      {
        CriticalRegion region;
        // The flag is tested on the current record inside the region, so the test and the rewrite
        // belong together.
        if (proc_record(record).flags & PROC_INSTRUMENTED) {
          convert_proc_code(record, CONVERT_PLAIN);
          set_flags(0, PROC_INSTRUMENTED);
          choose_debugger_entry(pred_ref);
        }
      }
      // This also runs for a procedure that was not instrumented, whose entry may still be
      // redirected.
      restore_direct_entry(pred_ref);
      return;
    }
    case OP_PROFILE:
    case OP_DEBUG: {
      // Code that is already instrumented is not walked again, so its call sites are not
      // registered twice. Going from profiling to debugging or back therefore takes an OP_RESTORE
      // first.
      if (flags & PROC_INSTRUMENTED) return;
      if (op == OP_DEBUG && system && (flags & PROC_KIND_MASK) == PROC_KIND_DYNAMIC) return;
      prepare_for_instrumenting(pred_ref);
      CriticalRegion region;
      // Only system procedures under OP_DEBUG keep their calls plain. Other procedures are
      // converted with call counting even for debugging.
      convert_proc_code(record, op == OP_DEBUG && system ? CONVERT_DEBUG : CONVERT_PROFILE);
      set_flags(PROC_INSTRUMENTED, 0);
      choose_debugger_entry(pred_ref);
      return;
    }
    default:
      return;
  }
}

void convert_procs(int32_t op, int32_t check) {
  for (Addr p = V9002421(); p != 0; p = V9002631(p)) convert_proc(op, check, p);
  for (Addr p = V9002417(); p != 0; p = V9002627(p)) convert_proc(op, check, p);
}

void convert_clauses(Addr at, bool multifile, int32_t kind) {
  const uint32_t* map = instrumented_map;
  if (kind == 1) {
    CodeStep s = code_step(at);
    if (!s.known) return;
    Addr start;
    if (s.operand_class != 41) {
      start = find_clause_start(at);
    } else if (is_label_cell(at)) {
      start = find_clause_start(word(at + label_cell::CODE));
      // The label's alternatives are instrumented first, since the chain walk below starts from a
      // clause and does not come back to this cell. A trust label ends the run after it has been
      // mapped itself.
      for (Addr label = at, guard = 0; guard < GUARD; ++guard) {
        map_at(label, map);
        Addr alt = word(label + label_cell::ALT);
        if (is_trust_label(label) || (alt & 1)) break;
        label = alt;
      }
    } else {
      start = at;
    }
    if (start == NO_CODE_ADDRESS) return;
    // Rewriting runs from this element to the chain's end; elements before it are not touched.
    rewrite_static_chain_from(start, CONVERT_PROFILE, multifile);
    return;
  }
  if (kind != 3) return;
  uint16_t v = virtual_opcode_of(half(at));
  if (v == kNoVirtualOpcode) return;
  unsigned row = v >> 1;
  // These opcodes begin a chain element, so `at` can be walked as it stands. Anything else is
  // taken as a position inside an index.
  if (row == I_dynamic_enter || row == I_dynamic_enter_hooked || row == I_dynamic_switch_enter ||
      row == I_dynamic_switch_enter_hooked || row == I_dynamic_retry || row == I_dynamic_retry_hooked) {
    rewrite_dynamic_chain_from(at, CONVERT_PROFILE);
    return;
  }
  Addr r = at;
  if (is_dyn_index_cell(at)) {
    // The clause is found from the cell's target before the remaining cells are mapped.
    r = word(at + dyn_cell::TARGET) - dyn::BIRTH;
    map_dyn_cells(at, map);
  }
  // The rest of the index's clause list, then the chain after the index.
  Addr c = r;
  for (uint32_t guard = 0; guard < GUARD && !(c & 1); ++guard) {
    map_at(c + dyn::OPCODE, map);
    c = word(c + dyn::NEXT);
  }
  // A clause list under an index ends in the index's own address with the low bit set. An end word
  // of 0x5001 leads to the index at 0x5000, and the walk resumes at its next word; 0x5003 or 1
  // stops here.
  Addr index = c & ~1u;
  if (index == 0 || (c & 3) == 3 || !dyn_is_index(index)) return;
  rewrite_dynamic_chain_from(word(index + dyn::NEXT), CONVERT_PROFILE);
}

void write_editor_packet(const char* text) {
  std::printf("\x1e%s\x1d", text);
  // Output to a pipe is usually buffered in full, so without the flush a packet could wait there
  // while the editor expects it.
  std::fflush(stdout);
}

void editor_restore_reading_mode() { write_editor_packet("(@restore-term-reading-mode)"); }

}  // namespace vr

extern "C" {
uint32_t V9002656(uint32_t at, int32_t mode) { return vr::convert_instr(at, mode); }
void V9002286(uint32_t record, int32_t type) { vr::convert_proc_code(record, type); }
void V9002657(int32_t op, int32_t check, uint32_t pred_ref) { vr::convert_proc(op, check, pred_ref); }
void V9002658(int32_t op, int32_t check) { vr::convert_procs(op, check); }
void V9002277(uint32_t at, int32_t multifile, int32_t kind) { vr::convert_clauses(at, multifile != 0, kind); }
void V9003068(const char* text) {
  // A null text prints nothing. The fixed format keeps percent signs in the text from being read
  // as conversions.
  std::printf("%s", text ? text : "");
  std::fflush(stdout);
}
void V9003069(int32_t n) {
  std::printf("%d", int(n));
  std::fflush(stdout);
}
void V9003008(int32_t n) {
  // A count of zero or less writes no spaces, but the output is still flushed.
  for (int32_t i = 0; i < n; ++i) std::putchar(' ');
  std::fflush(stdout);
}
void V9002785(int32_t ch) {
  std::putchar(ch);
  std::fflush(stdout);
}
void V9002680(void) {}
}
