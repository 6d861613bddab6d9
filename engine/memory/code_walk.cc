// Code walking and instruction emission (see code_walk.h).
#include "memory/code_walk.h"

#include <cstdio>
#include <cstring>

#include "control/errors.h"
#include "control/report.h"
#include "memory/clause_chains.h"
#include "memory/dynamic_clauses.h"
#include "memory/table_services.h"
#include "vr/instructions.h"

namespace vr {

namespace {

// The alignment group of an operand class (how the opcode is emitted).
enum class Group { A, B, C, D, E, NONE };

// The group fixes where an instruction's operands must fall: word-aligned for A and E, two bytes
// past a word boundary for B, straight behind the opcode for C and D. A class listed nowhere here
// cannot be emitted.
Group group_of(unsigned cls) {
  switch (cls) {
    case 1: case 5: case 7: case 9: case 13: case 17: case 19: case 23: case 27: case 29: case 31: case 33:
      return Group::A;
    case 3: case 11: case 15: case 21:
      return Group::B;
    case 35:
      return Group::C;
    case 47:
      return Group::E;
    default:
      return (cls >= 37 && cls <= 46) || (cls >= 49 && cls <= 53) ? Group::D : Group::NONE;
  }
}

// Tests ten consecutive rows of the opcode table, so those rows must stay adjacent and in one run.
bool is_trust_label(uint16_t op) {
  for (unsigned row = I_trust_label_arity1; row <= I_trust_label_arity1 + 9; ++row)
    if (op == opcode_of_row(row)) return true;
  return false;
}

// The last element of a chain (its next word has bit 0 set).
Addr last_of_chain(Addr element) {
  // The guard ends the loop even if the links form a ring.
  for (uint32_t guard = 0; guard < (1u << 26); ++guard) {
    Addr next = word(element + clause::NEXT);
    if (next & 1) return element;
    element = next;
  }
  return element;
}

}  // namespace

CodeStep code_step(Addr at) {
  uint16_t v = virtual_opcode_of(half(at));
  if (v == kNoVirtualOpcode) return {false, v, 0, 0};
  unsigned cls = operand_class(v);
  int32_t length = InstrLength[cls];
  // A class of no instruction, or one of no fixed length, is not stepped over.
  if (!operand_class_is_valid(cls) || length <= 0) return {false, v, uint8_t(cls), 0};
  return {true, v, uint8_t(cls), length};
}

Addr store_opcode(bool write, uint32_t vop, Addr out) {
  unsigned cls = vop < uint32_t(kVirtualOpcodeCount) ? operand_class(vop) : 0;
  // Groups A, B and C may emit vop + 1, so that number must lie in the table too; the last virtual
  // opcode is therefore refused.
  Group g = vop + 1 < uint32_t(kVirtualOpcodeCount) ? group_of(cls) : Group::NONE;
  uint32_t a = out & 3;
  switch (g) {
    case Group::A:
    case Group::B: {
      // For group A, out = 0x1002 takes the short form and out = 0x1000 the padded one; both put
      // the operands at 0x1004. Group B is the reverse: 0x1000 gives 0x1002, and 0x1002 gives
      // 0x1006.
      bool unpadded = g == Group::A ? a == 2 : a == 0;
      if (unpadded) {
        if (write) half(out) = opcode_of_virtual(vop);
        return out + 2;
      }
      if (write) {
        half(out) = opcode_of_virtual(vop + 1);
        half(out + 2) = 0;
      }
      return out + 4;
    }
    // Both variants have the same length; only the opcode tells the alignment.
    case Group::C:
      if (write) half(out) = opcode_of_virtual(a == 0 ? vop : vop + 1);
      return out + 2;
    case Group::D:
      if (write) half(out) = opcode_of_virtual(vop);
      return out + 2;
    // One opcode serves both alignments, so the zero pad depends on the address alone: 0x1000 and
    // 0x1002 both return 0x1004.
    case Group::E:
      if (write) half(out) = opcode_of_virtual(vop);
      if (((out + 2) & 3) == 0) return out + 2;
      if (write) half(out + 2) = 0;
      return out + 4;
    case Group::NONE:
      break;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "! Internal Error: unknown OperandInfo[%d] = %d\n", int(vop), int(cls));
  return out;
}

Addr store_opcode_checked(bool write, uint32_t vop, Addr out) {
  // Every successful store advances by at least two bytes, so an unchanged address can only mean
  // failure.
  Addr behind = store_opcode(write, vop, out);
  return behind == out ? NO_CODE_ADDRESS : behind;
}

bool store_dbref(Addr at, uint32_t ref) {
  if (ref == 0 || (ref & 3) != 0) return false;
  TermCell t = deref(word(ref));
  if ((t & 3) != TAG_STRUCT) return false;
  Addr box = t - TAG_STRUCT;
  // The header word separates a database reference from other boxes and compound terms; nothing is
  // written before this test passes.
  if (word(box) != BOX_DBREF) return false;
  word(at) = word(box + 4);
  word(at + 4) = word(box + 8);
  return true;
}

// Decoding runs forward only, so `at` must be the start of an instruction.
Addr find_clause_start(Addr at) {
  uint16_t end_mark = opcode_of_row(I_clause_end);
  Addr x = at;
  for (uint32_t guard = 0; guard < (1u << 16); ++guard) {
    if (half(x) == end_mark) {
      // The end mark's second half is a signed distance from itself to the clause body, which
      // starts 8 bytes into the block. With the mark at 0x1030 and back = -42, 0x1032 - 42 =
      // 0x1008, and the block is 0x1000.
      int16_t back = int16_t(half(x + 2));
      return Addr(int64_t(x) + 2 + back - 8);
    }
    CodeStep s = code_step(x);
    if (!s.known) return NO_CODE_ADDRESS;
    if (s.operand_class == 40) return x - 8;  // switch_reenter at offset 8 of a switch block
    x += s.length;
  }
  return NO_CODE_ADDRESS;
}

Addr scan_compiled_for_proc(Addr element) {
  if (element == 0) return NO_CODE_ADDRESS;
  Addr last = last_of_chain(element);
  // A label cell keeps its alternative at the same offset as a block's next word, so one walk
  // serves both. A cell list ends in a tagged element of the procedure's chain, which needs a
  // second walk to reach the pred_ref.
  if (is_trust_label(half(last))) last = last_of_chain(word(last + clause::NEXT) & ~1u);
  return word(last + clause::NEXT) & ~1u;
}

Addr proc_of_code(Addr at) {
  Addr start = find_clause_start(at);
  return start == NO_CODE_ADDRESS ? NO_CODE_ADDRESS : scan_compiled_for_proc(start);
}

Addr scan_interpreted_for_proc(Addr clause, bool via_index) {
  Addr w = word(clause + dyn::NEXT);
  for (uint32_t guard = 0; !(w & 1) && guard < (1u << 26); ++guard) w = word(w + dyn::NEXT);
  // An index chain ends in the tagged address of another element, whose own chain is then followed
  // to its end.
  if (via_index) {
    w = word((w & ~1u) + dyn::NEXT);
    for (uint32_t guard = 0; !(w & 1) && guard < (1u << 26); ++guard) w = word(w + dyn::NEXT);
  }
  // An end word with both low bits set names no procedure: 0x2001 gives 0x2000, 0x2003 gives 0.
  return (w & 3) == 3 ? 0 : w & ~1u;
}

Addr dynamic_clause_owner(Addr object) {
  // Null and odd values are turned away before the opcode is read through them.
  if (object == 0 || (object & 1) != 0) return 0;
  uint16_t op = half(object);
  if (op != opcode_of_row(I_dynamic_test) && op != opcode_of_row(I_dynamic_retry_2)) return 0;
  Addr w = word(object + dyn::NEXT);
  for (uint32_t guard = 0; !(w & 1) && guard < (1u << 26); ++guard) w = word(w + dyn::NEXT);
  return w & ~1u;
}

void install_code_walkers() {
  set_clause_owner_lookup(dynamic_clause_owner);
  install_in_use_marker();
}

}  // namespace vr

extern "C" {
uint32_t V9002696(uint32_t at) { return vr::virtual_opcode_of(vr::half(at)); }
// An instruction that cannot be emitted would leave the caller's code without
// it while the caller goes on as if it were there: inside a run it is raised
// as a system error (argument 2, the virtual opcode), after the report line.
uint32_t V9002985(int32_t write, uint32_t vop, uint32_t out) {
  vr::Addr behind = vr::store_opcode_checked(write != 0, vop, out);
  if (behind != vr::NO_CODE_ADDRESS) return behind;
  // When no error can be taken, the caller gets `out` back unchanged.
  if (vr::emulator_can_take_error())
    vr::raise_error(vr::ERROR_CLASS_SYSTEM, 2, vr::make_small_int(int32_t(vop & 0xFFFFFF)), 0, 0);
  return out;
}
void V9001822(uint32_t at, double value) { vr::store_double(at, value); }
void V9002984(uint32_t at, uint32_t ref) { vr::store_dbref(at, ref); }
uint32_t V9002408(uint32_t at) { return vr::find_clause_start(at); }
uint32_t V9002912(uint32_t element) { return vr::scan_compiled_for_proc(element); }
uint32_t V9002919(uint32_t clause, int32_t via_index) { return vr::scan_interpreted_for_proc(clause, via_index != 0); }
}
