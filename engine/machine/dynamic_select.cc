// Dynamic-clause selection, out-of-line parts (see dynamic_select.h).
//
// The clause copy reads the stored clause's words in pre-order and builds
// the term at H: every compound, list pair and box goes to the end of the
// copy when its cell is met, so a cell's heap offset (bytes from the copy's
// start) is the one the stored term was written with, and a later
// occurrence of a variable names its first occurrence by that offset. The
// copy may continue in the next global block; each block it reaches keeps
// in its header the offset at which the copy entered it and the address
// that offset 0 would have there, so an offset is found from H's block
// back. The cells still to be filled are kept as offsets, which no stack
// shift changes (the shifter relocates the two header words), and are
// cleared when they are made, so that a shift or a collection in a service
// call never meets a stale word. The root is kept in the frame's scratch
// word.
#include <vector>

#include "control/engine_cells.h"
#include "control/errors.h"
#include "machine/dynamic_select.h"
#include "machine/stored_term.h"
#include "memory/clause_chains.h"
#include "memory/procs.h"
#include "memory/stack_area.h"
#include "vr/term.h"

namespace vr {
namespace {

constexpr FunctorWord PROCEDURE_REFERENCE_FUNCTOR = 0x03000077;  // atom 14, arity 3

bool box_key_matches(Addr entry, Addr box) {
  uint32_t key = word(entry + dyn_key::KEY);
  if (key & 2) return false;  // a word key
  uint32_t header = word(box);
  if (word(key + 4) != header) return false;
  return dyn_box_data_equal(int32_t(box_bytes(header)) - 4, key + 4, box);
}

// The address of heap offset `off` of the copy in progress.
Addr copy_address(Addr h, uint32_t off) {
  Addr blk = block_base(h);
  while (off < word(blk + stack_block::SKELETON_OFFSET)) blk = word(blk + stack_block::PREV);
  return word(blk + stack_block::SKELETON_BASE) + off;
}

// Room for `bytes` more at H above the heap margin: the copy moves on to the
// next global block, or a service call makes room.
void copy_room(EmulatorRun& run, uint32_t bytes) {
  while (run.H + bytes + margin::HEAP > frame_word(run, frame::TR)) {
    Addr blk = block_base(run.H);
    word(blk + block::SAVED_TOP) = run.H;
    Addr next = word(blk + block::RING);
    if (run.H < next) {
      uint32_t off = run.H - word(blk + stack_block::SKELETON_BASE);
      Addr nb = block_base(next);
      word(nb + stack_block::SKELETON_OFFSET) = off;
      word(nb + stack_block::SKELETON_BASE) = next - off;
      word(next + (block::TRAIL_LINK - block::GLOBAL_DATA)) = frame_word(run, frame::TR);
      run.H = next;
      frame_word(run, frame::TR) = next + (block::TRAIL_BOTTOM - block::GLOBAL_DATA);
    } else {
      machine_cells().overflow_reason = 4;
      frame_word(run, frame::TEMP1) = frame_word(run, frame::B0);
      service_call(run);
      frame_word(run, frame::B0) = frame_word(run, frame::TEMP1);
    }
  }
}

struct Pending {
  uint32_t offset;  // heap offset of the next cell to fill
  uint32_t count;   // cells left in this frame
};

// The frames still to fill of the copies under way (only the machine's own
// thread copies clauses).
std::vector<Pending> copy_frames;

// Takes `bytes` at H, cleared; returns its heap offset.
uint32_t take_cells(EmulatorRun& run, uint32_t bytes, uint32_t& end_offset) {
  copy_room(run, bytes);
  for (uint32_t i = 0; i < bytes; i += 4) word(run.H + i) = make_small_int(0);
  uint32_t off = end_offset;
  run.H += bytes;
  end_offset += bytes;
  return off;
}

}  // namespace

Addr dynamic_bucket_walk(Addr cell, uint32_t key) {
  for (; cell; cell = word(cell + 4))
    if (word(word(cell) + dyn_key::KEY) == key) return word(cell);
  return 0;
}

Addr dynamic_boxed_key_lookup(Addr index, Addr box) {
  Addr table = word(index + dyn::TABLE);
  uint32_t mask = word(index + dyn::MASK);
  uint32_t slot = word(table + (uint32_t(int32_t(word(box + 4)) >> 1) & mask));
  if (slot == 0) return 0;
  if ((slot & 1) == 0) return box_key_matches(slot, box) ? slot : 0;
  for (Addr cell = slot - 1; cell; cell = word(cell + 4))
    if (box_key_matches(word(cell), box)) return word(cell);
  return 0;
}

bool dynamic_atom_key_may_match(Addr pred_ref, AtomWord key, uint32_t limit) {
  const ProcRecord& r = proc_record(record_of(pred_ref));
  uint32_t kind = r.flags & PROC_KIND_MASK;
  if (kind != PROC_KIND_DYNAMIC && kind != PROC_KIND_INTERPRETED) return true;
  if ((r.key >> 24) == 0) return true;  // no first argument
  Addr e = word(pred_ref + proc::CLAUSE_CODE);
  if (e == chain_sentinels.no_clauses_code) return false;
  if (e == chain_sentinels.undefined_code) return true;
  for (uint32_t n = 0;; ++n) {
    if (n == limit) return true;
    if (dyn_is_index(e)) {
      // As the index's switch goes for an atom: its key table only.
      uint32_t slot = word(word(e + dyn::TABLE) + (uint32_t(int32_t(key) >> 1) & word(e + dyn::MASK)));
      if (slot != 0) {
        if (slot & 1) {
          if (dynamic_bucket_walk(slot - 1, key) != 0) return true;
        } else if (word(slot + dyn_key::KEY) == key) {
          return true;
        }
      }
    } else {
      // A clause outside an index: only another atom rules it out.
      uint32_t w = word(e + dyn::KEY_WORD);
      bool other_atom = (w & 7) == TAG_ATOM && (w >> 24) == 0 && w != key;
      if (!other_atom) return true;
    }
    uint32_t next = word(e + dyn::NEXT);
    if (next & 1) return false;
    e = next;
  }
}

bool dynamic_copy_clause(EmulatorRun& run, Addr clause) {
  // The generation has gone into the choice point, if one was needed; A4
  // holds nothing a shift or a collection in the service calls below could
  // take for a pointer.
  frame_word(run, frame::A4) = make_small_int(0);
  copy_room(run, 0);
  Addr first_block = block_base(run.H);
  word(first_block + stack_block::SKELETON_BASE) = run.H;
  word(first_block + stack_block::SKELETON_OFFSET) = 0;
  uint32_t end_offset = 0;
  constexpr uint32_t ROOT = 0xFFFFFFFFu;
  frame_word(run, frame::TEMP2) = make_small_int(0);

  std::vector<Pending>& todo = copy_frames;
  size_t floor = todo.size();  // a copy inside a service call stacks above
  Addr src = clause + dyn::TERM;
  uint32_t at = ROOT;
  for (;;) {
    uint32_t w = word(src);
    src += 4;
    uint32_t value;
    if ((w & 3) == 3) {
      value = w;  // atom or small integer
    } else if (w == 1) {
      uint32_t off = take_cells(run, 8, end_offset);
      value = make_list_ptr(copy_address(run.H, off));
      todo.push_back({off, 2});
    } else if ((w & 3) == 1) {
      if (w == PROCEDURE_REFERENCE_WORD) {
        uint32_t off = take_cells(run, 16, end_offset);
        Addr s = copy_address(run.H, off);
        Addr after = src + 4;
        uint32_t rel = word(src);
        src = after;
        Addr target = (((rel & 0x7FFFFFFCu) + after) & 0x7FFFFFFFu) | (after & 0x80000000u);
        word(s) = PROCEDURE_REFERENCE_FUNCTOR;
        word(s + 4) = make_small_int(int32_t(target >> 16));
        word(s + 8) = make_small_int(int32_t(target & 0xFFFF));
        value = make_struct_ptr(s);
        todo.push_back({off + 12, 1});
      } else {
        FunctorWord f = w + 2;
        uint32_t n = functor_arity(f);
        uint32_t off = take_cells(run, 4 + 4 * n, end_offset);
        Addr s = copy_address(run.H, off);
        word(s) = f;
        value = make_struct_ptr(s);
        if (n) todo.push_back({off + 4, n});
      }
    } else if ((w & 0x80000000u) == 0) {
      // A variable: its first occurrence points to itself, a later one to
      // the cell of the first.
      value = (w & 3) == 0 ? copy_address(run.H, at) : copy_address(run.H, w - 2);
    } else if ((w & 3) == 2) {
      // A stand-alone self-relative word: the target as a small integer.
      Addr target = (((w & 0x7FFFFFFCu) + src) & 0x7FFFFFFFu) | (src & 0x80000000u);
      value = make_small_int(int32_t(target));
    } else {
      uint32_t bytes = uint32_t(-int32_t(w));
      uint32_t off = take_cells(run, bytes, end_offset);
      Addr b = copy_address(run.H, off);
      for (uint32_t i = 0; i < bytes; i += 4) word(b + i) = word(src + i);
      src += bytes;
      value = make_struct_ptr(b);
    }
    if (at == ROOT) frame_word(run, frame::TEMP2) = value;
    else word(copy_address(run.H, at)) = value;
    if (todo.size() == floor) break;
    Pending& next = todo.back();
    at = next.offset;
    next.offset += 4;
    if (--next.count == 0) todo.pop_back();
  }
  return general_unify(run, frame_word(run, frame::A1), frame_word(run, frame::TEMP2));
}

Addr dynamic_place_choice_slow(EmulatorRun& run, Addr a) {
  hold_generation(run.frame, frame_word(run, frame::A4));
  frame_word(run, frame::A4) = make_small_int(0);
  Addr n = place_frame_slow(run, a, DYN_CHOICE_ROOM);
  frame_word(run, frame::A4) = release_generation(run.frame);
  return n;
}

uint32_t dynamic_generation_for_call(EmulatorRun& run) {
  uint32_t g = dyn_generation_for_call(frame_word(run, frame::B));
  if (g != 0) return g;
  push_service_block(run);
  raise_error(ERROR_CLASS_RESOURCE, 0, 0, 0, 0);
}

}  // namespace vr
