// copy_term/2's copy: the term copied straight from the heap to the heap,
// with fresh variables, in one service call.
//
// The copy takes its cells from the global blocks already in hand and never
// runs the overflow handler, so the term it reads cannot move under it.
// When the blocks are used up, what was made is dropped (plain garbage: every
// cell written is a whole term), the handler is asked for twice the room the
// attempt took and the copy starts again from the term reference. Compound terms are made in the order
// their variable slots are filled, so the first slot of each variable, where
// the fresh variable lives, is the oldest and every other slot points down
// the heap. Atomic terms and boxes are shared, not copied.
//
// A cyclic term has no copy: past WALK_CYCLE_CHECK_AFTER compound terms the
// exact test decides, and the kernel raises the error. So does a copy past
// SKELETON_MAX_BYTES, as for the other copies of terms.
#include <unordered_map>
#include <utility>
#include <vector>

#include "control/term_stack.h"
#include "machine/term_walk.h"
#include "vr/vr.h"

using namespace vr;

namespace {

enum CopyOutcome { COPIED, NO_ROOM, NO_COPY };

// Attempts before the kernel copies through a skeleton instead (each asks
// for twice the room of the one before, so 40 reach past any copy).
constexpr int COPY_ATTEMPTS = 40;

// The fresh variable of each variable of the source met so far: a short
// list searched in order, and a table once there are many.
class VariableMap {
 public:
  Addr find(Addr source) const {
    if (table_.empty()) {
      for (uint32_t i = 0; i < count_; ++i)
        if (few_[i].first == source) return few_[i].second;
      return 0;
    }
    auto it = table_.find(source);
    return it == table_.end() ? 0 : it->second;
  }
  void add(Addr source, Addr copy) {
    if (table_.empty() && count_ < FEW) {
      few_[count_++] = {source, copy};
      return;
    }
    if (table_.empty()) table_.insert(few_, few_ + count_);
    table_.emplace(source, copy);
  }

 private:
  static constexpr uint32_t FEW = 16;
  std::pair<Addr, Addr> few_[FEW];
  uint32_t count_ = 0;
  std::unordered_map<Addr, Addr> table_;
};

bool is_compound_cell(TermCell w) {
  return is_list_ptr(w) || (is_struct_ptr(w) && !is_box_header(word(struct_address(w))));
}

// The copy of t in *result; *bytes is what it took (so far, when the
// blocks ran out).
CopyOutcome copy_once(TermCell t, TermCell* result, uint64_t* bytes_taken) {
  t = deref(t);
  if (is_ref(t)) {
    Addr v = c_heap_take(4);
    if (!v) return NO_ROOM;
    word(v) = v;
    *result = v;
    return COPIED;
  }
  if (!is_compound_cell(t)) {
    *result = t;
    return COPIED;
  }
  struct Pending {
    Addr slot;  // where the copy's pointer goes; 0: the result
    TermCell source;
  };
  // Scratch kept from call to call (no call runs Prolog in between).
  static std::vector<Pending> work;
  work.assign(1, {0, t});
  VariableMap vars;
  uint32_t compounds = 0;
  uint64_t& bytes = *bytes_taken;
  bytes = 0;
  while (!work.empty()) {
    Pending p = work.back();
    work.pop_back();
    if (++compounds == WALK_CYCLE_CHECK_AFTER && term_is_cyclic(t)) return NO_COPY;
    Addr from, cell, args;
    uint32_t n;
    TermCell pointer;
    if (is_list_ptr(p.source)) {
      from = list_address(p.source);
      n = 2;
      cell = c_heap_take(8);
      bytes += 8;
      if (!cell) return NO_ROOM;
      args = cell;
      pointer = make_list_ptr(cell);
    } else {
      Addr s = struct_address(p.source);
      FunctorWord f = word(s);
      from = s + 4;
      n = functor_arity(f);
      cell = c_heap_take(4 + 4 * n);
      bytes += 4 + 4 * n;
      if (!cell) return NO_ROOM;
      word(cell) = f;
      args = cell + 4;
      pointer = make_struct_ptr(cell);
    }
    if (bytes > SKELETON_MAX_BYTES) return NO_COPY;
    if (p.slot)
      word(p.slot) = pointer;
    else
      *result = pointer;
    for (uint32_t i = 0; i < n; ++i) {
      Addr slot = args + 4 * i;
      TermCell a = deref(word(from + 4 * i));
      if (is_ref(a)) {
        Addr fresh = vars.find(a);
        if (fresh) {
          word(slot) = fresh;
        } else {
          word(slot) = slot;
          vars.add(a, slot);
        }
      } else if (is_compound_cell(a)) {
        word(slot) = slot;  // a whole term until its copy is made
        work.push_back({slot, a});
      } else {
        word(slot) = a;
      }
    }
  }
  return COPIED;
}

}  // namespace

int32_t VR_copy_term(uint32_t term, VR_term copy) {
  VR_term in = VR_new_term_ref();
  word(in) = term;
  // Each attempt that runs out of blocks asks for twice the room it took.
  for (int attempt = 0; attempt < COPY_ATTEMPTS; ++attempt) {
    TermCell result = 0;
    uint64_t taken = 0;
    switch (copy_once(word(in), &result, &taken)) {
      case COPIED:
        word(copy) = result;
        return 0;
      case NO_COPY:
        return 1;
      case NO_ROOM:
        c_heap_more_room();
        c_heap_room_for(2 * taken);
        break;
    }
  }
  return 1;
}
