// The general unifier (outer layer for variables and atomic values, inner
// layer walking compound terms with a push-down list on the local stack),
// the box unifiers, and the boxed-key search of the first-argument switch.
//
// Cyclic terms: the inner layer counts the compound pairs it descends into.
// Short and ordinary unifications pay that one counter test only. Past
// CYCLE_CHECK_AFTER pairs in one call it remembers, in a host-side set, each
// pair it descends into (keyed by the two argument-cell addresses and the
// pair count), and a pair met again is taken as equal: it is being unified
// already or has been, so its obligations are on the list or met. This is
// the coinductive rule for rational trees; each remembered pair is walked
// once, so the walk ends, succeeding exactly when the infinite trees agree.
// A service call may move the stacks and the set's addresses with them, so
// the set is emptied after every possible move (the walk goes on from the
// relocated list; it only forgets what it had remembered).
//
// Binding rule: of two unbound variables the one at the higher address is
// bound to the lower; a bound heap cell (at or below H) is trailed below HB,
// a local cell (above H) below B. After each trailed binding the heap margin
// is renewed, since the trail shares its block with the heap.
#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include "control/report.h"
#include "machine/machine.h"

namespace vr {
namespace {

// OverflowReasons of the unifier.
constexpr uint32_t REASON_OUTER_TRAIL = 15;
constexpr uint32_t REASON_INNER_TRAIL = 16;
constexpr uint32_t REASON_PDL = 7;

constexpr uint32_t PDL_FRAME_BYTES = 12;  // next arg of term 1, of term 2, pairs left

// Compound pairs one call descends into before it starts watching for cycles.
constexpr uint32_t CYCLE_CHECK_AFTER = 100000;

// Bumped wherever a service call may have moved the stacks, so that the
// cycle check knows its remembered addresses may be stale.
uint32_t stack_moves = 0;

// One obligation of the inner unifier: `count` cells from `first` against as
// many from `second`.
struct PairKey {
  Addr first, second;
  uint32_t count;
  bool operator==(const PairKey&) const = default;
};

struct PairKeyHash {
  size_t operator()(const PairKey& k) const {
    uint64_t h = (uint64_t(k.first) << 32 | k.second) * 0x9E3779B97F4A7C15ull;
    return size_t(h ^ (h >> 29) ^ k.count);
  }
};

// The pairs already being unified in cycle-checking mode. Static rather
// than local, so that nothing is lost if a service call leaves by a jump;
// each call empties it when it starts checking.
std::unordered_set<PairKey, PairKeyHash>& pairs_met() {
  static std::unordered_set<PairKey, PairKeyHash> set;
  return set;
}

inline TermCell deref_cell(TermCell w) { return deref(w); }

// Binds the unbound cell `cell` to `value` and trails it when needed.
// pdl_top: the push-down list to keep below a service call, or 0; returns it
// as the service call left it (the stacks may have moved).
inline Addr bind(EmulatorRun& run, Addr cell, TermCell value, uint32_t reason, Addr pdl_top) {
  word(cell) = value;
  bool trailed = cell <= run.H ? cell < frame_word(run, frame::HB) : cell < frame_word(run, frame::B);
  if (!trailed) return pdl_top;
  Addr tr = frame_word(run, frame::TR) - 4;
  word(tr) = cell;
  frame_word(run, frame::TR) = tr;
  if (run.H + margin::HEAP > tr) {
    ++stack_moves;
    // Set before the call: heap_overflow leaves it alone when the heap
    // merely goes on in the next global block.
    machine_cells().saved_base = pdl_top;
    heap_overflow(run, reason, pdl_top);
    if (pdl_top) pdl_top = machine_cells().saved_base;
  }
  return pdl_top;
}

inline Addr bind_variables(EmulatorRun& run, Addr a, Addr b, uint32_t reason, Addr pdl_top) {
  if (a == b) return pdl_top;
  if (a > b) return bind(run, a, b, reason, pdl_top);
  return bind(run, b, a, reason, pdl_top);
}

// Compares two boxes word by word (headers equal already checked by callers
// where noted); true when every word is equal.
inline bool boxes_equal(Addr x, Addr y) {
  uint32_t header = word(x);
  if (word(y) != header) return false;
  for (uint32_t off = 4; off < box_bytes(header); off += 4)
    if (word(x + off) != word(y + off)) return false;
  return true;
}

// Pushes a new push-down-list frame at `top`, crossing into the next local
// block behind a block-link frame when it would not fit. Returns the new top.
// A service call may move the stacks: the two argument addresses travel in
// temporaries 3 and 4 of the frame, which are relocated with it.
Addr pdl_push(EmulatorRun& run, Addr top, Addr p1, Addr p2, uint32_t count) {
  while ((top & 0xFFFF) + PDL_FRAME_BYTES + margin::PDL_FRAME > 0xFFFF) {
    Addr next = word(block_base(top) + block::RING);
    if (next > top) {
      word(block_base(top) + block::SAVED_TOP) = top;
      word(next) = 0;  // block-link frame
      word(next + 4) = top;
      word(next + 8) = 0;
      top = next + PDL_FRAME_BYTES;
      break;
    }
    ++stack_moves;
    machine_cells().overflow_reason = REASON_PDL;
    frame_word(run, frame::TEMP1) = frame_word(run, frame::B0);
    frame_word(run, frame::TEMP3) = p1;
    frame_word(run, frame::TEMP4) = p2;
    top = service_call_keep_base(run, top);
    p1 = frame_word(run, frame::TEMP3);
    p2 = frame_word(run, frame::TEMP4);
    frame_word(run, frame::B0) = frame_word(run, frame::TEMP1);
  }
  word(top) = p1;
  word(top + 4) = p2;
  word(top + 8) = count;
  return top + PDL_FRAME_BYTES;
}

// Where the A1 saved below the bottom frame lies: just below the frame, or,
// when the first push crossed into the next block, below the top that the
// block-link frame in front of it records.
Addr saved_a1_at(Addr bottom) {
  Addr first = bottom - PDL_FRAME_BYTES;
  Addr link = first - PDL_FRAME_BYTES;
  if (link == block_base(first) + block::LOCAL_DATA && word(link) == 0) return word(link + 4) - 4;
  return first - 4;
}

// Leaves the inner unifier on a failure: A1 gets its value back.
bool fail_inner(EmulatorRun& run) {
  frame_word(run, frame::A1) = word(saved_a1_at(frame_word(run, frame::A1)));
  return false;
}

// The inner unifier: two compound terms whose first argument cells are p1
// and p2, with `count` argument pairs. The list's base holds S and A1; while
// the unifier runs, A1 holds the address just past the bottom frame, so that
// the shifter relocates it with the frame when a service call moves the
// stacks.
bool unify_args(EmulatorRun& run, Addr p1, Addr p2, uint32_t count) {
  Addr e = frame_word(run, frame::E);
  Addr b = frame_word(run, frame::B);
  Addr base = b > e + env::MAX_SIZE ? b : e + env::MAX_SIZE;
  word(base) = run.S;
  word(base + 4) = frame_word(run, frame::A1);
  Addr top = pdl_push(run, base + 8, p1, p2, count);
  frame_word(run, frame::A1) = top;  // just past the bottom frame
  uint32_t compound_pairs = 0;
  uint32_t moves_seen = 0;
  // Leaves the inner unifier; a call that checked for cycles gives the
  // memory of its set back.
  auto leave = [&](bool ok) {
    if (compound_pairs > CYCLE_CHECK_AFTER) [[unlikely]]
      std::unordered_set<PairKey, PairKeyHash>().swap(pairs_met());
    return ok ? true : fail_inner(run);
  };
  for (;;) {
    Addr f = top - PDL_FRAME_BYTES;
    uint32_t left = word(f + 8);
    if (left == 0) {
      if (top == frame_word(run, frame::A1)) {
        frame_word(run, frame::A1) = word(saved_a1_at(top));
        return leave(true);
      }
      top = f;
      // Pop block-link frames: the list goes on in the previous block.
      // (A block-link frame has 0 where a frame has an argument address.)
      while (word(top - PDL_FRAME_BYTES) == 0) top = word(top - PDL_FRAME_BYTES + 4);
      continue;
    }
    Addr a1 = word(f), a2 = word(f + 4);
    word(f) = a1 + 4;
    word(f + 4) = a2 + 4;
    word(f + 8) = left - 1;
    TermCell x = deref_cell(word(a1));
    TermCell y = deref_cell(word(a2));
    if (x == y) continue;
    if (is_ref(x)) {
      if (is_ref(y)) top = bind_variables(run, x, y, REASON_INNER_TRAIL, top);
      else top = bind(run, x, y, REASON_INNER_TRAIL, top);
      continue;
    }
    if (is_ref(y)) {
      top = bind(run, y, x, REASON_INNER_TRAIL, top);
      continue;
    }
    uint32_t tx = x & 3;
    if (tx != (y & 3) || tx == 3) return leave(false);
    Addr n1, n2;
    uint32_t pairs;
    if (tx == TAG_LIST) {
      n1 = list_address(x);
      n2 = list_address(y);
      pairs = 2;
    } else {
      Addr s1 = struct_address(x), s2 = struct_address(y);
      uint32_t f1 = word(s1);
      if (f1 != word(s2)) return leave(false);
      if (is_box_header(f1)) {
        if (!boxes_equal(s1, s2)) return leave(false);
        continue;
      }
      n1 = s1 + 4;
      n2 = s2 + 4;
      pairs = functor_arity(f1);
    }
    if (++compound_pairs > CYCLE_CHECK_AFTER) [[unlikely]] {
      auto& met = pairs_met();
      if (compound_pairs == CYCLE_CHECK_AFTER + 1 || moves_seen != stack_moves) {
        met.clear();
        moves_seen = stack_moves;
      }
      compound_pairs = CYCLE_CHECK_AFTER + 2;  // stays in checking mode
      if (!met.insert(PairKey{n1, n2, pairs}).second) continue;  // met before: equal
    }
    if (word(f + 8) == 0) {
      // Last argument: reuse the frame, so right-nested terms need no growth.
      word(f) = n1;
      word(f + 4) = n2;
      word(f + 8) = pairs;
    } else {
      top = pdl_push(run, top, n1, n2, pairs);
    }
  }
}

}  // namespace

bool general_unify(EmulatorRun& run, TermCell t1, TermCell t2) {
  TermCell x = deref_cell(t1);
  TermCell y = deref_cell(t2);
  if (x == y) return true;
  if (is_ref(x)) {
    if (is_ref(y)) bind_variables(run, x, y, REASON_OUTER_TRAIL, 0);
    else bind(run, x, y, REASON_OUTER_TRAIL, 0);
    return true;
  }
  if (is_ref(y)) {
    bind(run, y, x, REASON_OUTER_TRAIL, 0);
    return true;
  }
  uint32_t tx = x & 3;
  if (tx != (y & 3) || tx == 3) return false;
  if (tx == TAG_LIST) return unify_args(run, list_address(x), list_address(y), 2);
  Addr s1 = struct_address(x), s2 = struct_address(y);
  uint32_t f1 = word(s1);
  if (f1 != word(s2)) return false;
  if (is_box_header(f1)) return boxes_equal(s1, s2);
  return unify_args(run, s1 + 4, s2 + 4, functor_arity(f1));
}

bool unify_box(EmulatorRun& run, TermCell box, TermCell term, bool copy) {
  TermCell t = deref_cell(term);
  Addr code_box = struct_address(box);
  if (is_ref(t)) {
    uint32_t header = word(code_box);
    if (!copy) {
      bind(run, t, box, REASON_OUTER_TRAIL, 0);
      return true;
    }
    // The trailing decision is taken against H before the copy.
    Addr at = run.H;
    word(t) = make_struct_ptr(at);
    bool trailed = t <= at ? t < frame_word(run, frame::HB) : t < frame_word(run, frame::B);
    for (uint32_t off = 0; off < box_bytes(header); off += 4) word(at + off) = word(code_box + off);
    run.H = at + box_bytes(header);
    if (trailed) {
      Addr tr = frame_word(run, frame::TR) - 4;
      word(tr) = t;
      frame_word(run, frame::TR) = tr;
    }
    return true;
  }
  if (!is_struct_ptr(t)) return false;
  return boxes_equal(code_box, struct_address(t));
}

Addr switch_box_lookup(Addr table, uint32_t mask, Addr header_at) {
  uint32_t header = word(header_at);
  uint32_t first = word(header_at + 4);
  uint32_t slot = word(table + (uint32_t(int32_t(first) >> 1) & mask));
  auto matches = [&](Addr entry) {
    uint32_t key = word(entry);
    if (key & 2) return false;  // not a box key
    Addr box = entry + key - 1;
    if (word(box) != header) return false;
    for (uint32_t off = 4; off < box_bytes(header); off += 4)
      if (word(box + off) != word(header_at + off)) return false;
    return true;
  };
  if (slot == 0) return 0;
  if ((slot & 1) == 0) return matches(slot) ? slot + 4 : 0;
  for (Addr cell = slot - 1; cell; cell = word(cell + 4))
    if (matches(word(cell))) return word(cell) + 4;
  return 0;
}

}  // namespace vr
