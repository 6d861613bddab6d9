// Term skeletons: the stored, position-independent form of a term in code
// space, and its copy back to the heap.
//
// A skeleton is one word per cell of the heap copy, in pre-order, with the
// words of a box after its word. Offsets count bytes of the copy from its
// first heap word: the root compound's functor word is at 0 and every
// further compound, list pair and box is placed at the copy's end when its
// cell is met. Storing keeps the first offset of each variable in a host
// table (the term itself is not touched); copying finds a variable's first
// cell from its offset through the copy_base and copy_offset words of the
// global blocks the copy spans, so a copy may cross blocks and survive a
// shift of the stacks.
#include <unordered_map>
#include <vector>

#include "machine/term_walk.h"
#include "control/errors.h"
#include "memory/atoms.h"
#include "memory/stack_area.h"

namespace vr {
namespace {

// A procedure reference term: '$atom14'(High, Low, Third) with two small
// integers, stored as the marker word, a self-relative word and Third.
inline bool is_proc_ref_term(Addr s) {
  return word(s) == PROC_REF_FUNCTOR && is_small_int(deref(word(s + 4))) && is_small_int(deref(word(s + 8)));
}

struct SourceCells {
  Addr next;
  uint32_t left;
  uint32_t offset;  // offset in the copy of the cell at `next`
};

// The work lists of the walks, kept from one walk to the next so that a
// walk of a small term (an asserted fact, a solution) allocates nothing.
// The walks call nothing that walks again while they run, and only the
// machine's own thread walks terms.
std::vector<SourceCells> walk_work;
std::vector<std::pair<Addr, uint32_t>> few_variables;
std::unordered_map<Addr, uint32_t> many_variables;

std::vector<SourceCells>& work_list() {
  walk_work.clear();
  return walk_work;
}

// The first offset of each variable a store meets: a short list searched
// in turn while the term has few variables, a hash table beyond.
class FirstOffsets {
 public:
  FirstOffsets() {
    few().clear();
    many().clear();
  }
  ~FirstOffsets() {
    if (many().size() > SHORT_LIST) std::unordered_map<Addr, uint32_t>().swap(many());
  }
  // The offset stored for v, or `offset` (recorded) when v is new.
  std::pair<uint32_t, bool> find_or_add(Addr v, uint32_t offset) {
    auto& f = few();
    if (many().empty()) {
      for (const auto& [var, off] : f)
        if (var == v) return {off, false};
      if (f.size() < SHORT_LIST) {
        f.push_back({v, offset});
        return {offset, true};
      }
      for (const auto& [var, off] : f) many().emplace(var, off);
    }
    auto [it, fresh] = many().try_emplace(v, offset);
    return {it->second, fresh};
  }

 private:
  static constexpr size_t SHORT_LIST = 16;
  static std::vector<std::pair<Addr, uint32_t>>& few() { return few_variables; }
  static std::unordered_map<Addr, uint32_t>& many() { return many_variables; }
};

}  // namespace

uint32_t encode_self_relative(Addr at, Addr target) {
  return ((target - (at + 4)) & 0x7FFFFFFCu) | 0x80000002u;
}

Addr decode_self_relative(Addr at) {
  uint32_t past = at + 4;
  return (((word(at) & 0x7FFFFFFCu) + past) & 0x7FFFFFFFu) | (past & 0x80000000u);
}

WalkOutcome skeleton_size(TermCell t, uint32_t* bytes) {
  std::vector<SourceCells>& work = work_list();
  uint64_t total = 0;
  uint32_t compounds = 0;
  TermCell w = t;
  for (;;) {
    total += 4;
    w = deref(w);
    Addr args = 0;
    uint32_t n = 0;
    if (is_list_ptr(w)) {
      args = list_address(w);
      n = 2;
    } else if (is_struct_ptr(w)) {
      Addr s = struct_address(w);
      FunctorWord f = word(s);
      if (is_box_header(f)) {
        total += box_bytes(f);
      } else if (is_proc_ref_term(s)) {
        total += 4;  // the self-relative word
        args = s + 12;
        n = 1;
      } else {
        args = s + 4;
        n = functor_arity(f);
      }
    }
    if (total > SKELETON_MAX_BYTES) return WalkOutcome::too_large;
    if (n > 0) {
      if (++compounds == WALK_CYCLE_CHECK_AFTER && term_is_cyclic(t)) return WalkOutcome::cyclic;
      if (n > 1) work.push_back({args + 4, n - 1, 0});
      w = word(args);
      continue;
    }
    if (work.empty()) break;
    SourceCells& c = work.back();
    w = word(c.next);
    c.next += 4;
    if (--c.left == 0) work.pop_back();
  }
  *bytes = uint32_t(total);
  return WalkOutcome::done;
}

WalkOutcome store_skeleton(TermCell t, Addr at) {
  // The size walk decides cycles and size, so the store below ends.
  uint32_t bytes = 0;
  WalkOutcome sized = skeleton_size(t, &bytes);
  if (sized != WalkOutcome::done) return sized;
  store_sized_skeleton(t, at);
  return WalkOutcome::done;
}

void store_sized_skeleton(TermCell t, Addr at) {
  std::vector<SourceCells>& work = work_list();
  FirstOffsets first_offset;
  uint32_t end = 0;       // offset of the end of the copy
  uint32_t offset = 0;    // offset of the cell being stored (none for the root)
  Addr out = at;
  auto put = [&](uint32_t v) {
    word(out) = v;
    out += 4;
  };
  TermCell w = t;
  for (;;) {
    w = deref(w);
    Addr args = 0;
    uint32_t n = 0, args_offset = 0;
    switch (w & 3) {
      case TAG_REF: {
        auto [first, fresh] = first_offset.find_or_add(w, offset);
        put(fresh ? offset : first + 2);
        break;
      }
      case TAG_LIST:
        put(SKELETON_LIST);
        args = list_address(w);
        n = 2;
        args_offset = end;
        end += 8;
        break;
      case TAG_STRUCT: {
        Addr s = struct_address(w);
        FunctorWord f = word(s);
        if (is_box_header(f)) {
          uint32_t size = box_bytes(f);
          put(0u - size);
          for (uint32_t off = 0; off < size; off += 4) put(word(s + off));
          end += size;
        } else if (is_proc_ref_term(s)) {
          put(SKELETON_PROC_REF);
          uint32_t target = uint32_t(small_int_value(deref(word(s + 4)))) << 16 |
                            (uint32_t(small_int_value(deref(word(s + 8)))) & 0xFFFF);
          put(encode_self_relative(out, target));
          args = s + 12;
          n = 1;
          args_offset = end + 12;
          end += 16;
        } else {
          put(f - 2);
          args = s + 4;
          n = functor_arity(f);
          args_offset = end + 4;
          end += 4 + 4 * n;
        }
        break;
      }
      default:
        put(w);  // an atom or a small integer
        break;
    }
    if (n > 0) {
      if (n > 1) work.push_back({args + 4, n - 1, args_offset + 4});
      w = word(args);
      offset = args_offset;
      continue;
    }
    if (work.empty()) break;
    SourceCells& c = work.back();
    w = word(c.next);
    offset = c.offset;
    c.next += 4;
    c.offset += 4;
    if (--c.left == 0) work.pop_back();
  }
}

namespace {

// The copy's place on the heap: offsets resolved through the global blocks
// it spans, and room made at H.
class HeapCopy {
 public:
  explicit HeapCopy(EmulatorRun& run) : run_(run) {
    Addr g = block_base(run.H);
    word(g + stack_block::SKELETON_BASE) = run.H;
    word(g + stack_block::SKELETON_OFFSET) = 0;
  }
  uint32_t end() const { return end_; }
  Addr resolve(uint32_t offset) const {
    Addr g = block_base(run_.H);
    while (offset < word(g + stack_block::SKELETON_OFFSET)) {
      Addr prev = word(g + stack_block::PREV);
      if (prev == NO_BLOCK) break;
      g = prev;
    }
    return offset + word(g + stack_block::SKELETON_BASE);
  }
  // `bytes` at the end of the copy; true when a service call ran (the
  // stacks may have moved).
  Addr take(uint32_t bytes, bool* moved) {
    while (run_.H + bytes + margin::HEAP > frame_word(run_, frame::TR)) {
      Addr h = run_.H;
      Addr g = block_base(h);
      word(g + block::SAVED_TOP) = h;
      Addr next = word(g + block::RING);
      if (next > h) {
        Addr ng = block_base(next);
        word(ng + stack_block::SKELETON_OFFSET) = end_;
        word(ng + stack_block::SKELETON_BASE) = next - end_;
        word(next + (block::TRAIL_LINK - block::GLOBAL_DATA)) = frame_word(run_, frame::TR);
        run_.H = next;
        frame_word(run_, frame::TR) = next + (block::TRAIL_BOTTOM - block::GLOBAL_DATA);
      } else {
        machine_cells().overflow_reason = 4;
        frame_word(run_, frame::TEMP1) = frame_word(run_, frame::B0);
        service_call(run_);
        frame_word(run_, frame::B0) = frame_word(run_, frame::TEMP1);
        *moved = true;
      }
    }
    Addr a = run_.H;
    run_.H += bytes;
    end_ += bytes;
    return a;
  }

 private:
  EmulatorRun& run_;
  uint32_t end_ = 0;
};

}  // namespace

TermCell copy_skeleton(EmulatorRun& run, Addr skeleton) {
  struct Cells {
    uint32_t offset;  // next cell to fill
    uint32_t left;
  };
  std::vector<Cells> work;
  HeapCopy copy(run);
  Addr s = skeleton;
  TermCell root = 0;
  bool at_root = true;
  bool moved = false;
  for (;;) {
    // The cell to fill: the root, or the next cell of the newest frame.
    uint32_t cell_offset = 0;
    if (!at_root) {
      if (work.empty()) break;
      Cells& c = work.back();
      cell_offset = c.offset;
      c.offset += 4;
      if (--c.left == 0) work.pop_back();
    }
    uint32_t w = word(s);
    Addr self = s;
    s += 4;
    TermCell value;
    uint32_t n = 0, args_offset = 0;
    if ((w & 3) == 3) {
      value = w;
    } else if (w == SKELETON_LIST) {
      Addr a = copy.take(8, &moved);
      value = make_list_ptr(a);
      args_offset = copy.end() - 8;
      n = 2;
    } else if ((w & 3) == 1) {
      if (w == SKELETON_PROC_REF) {
        Addr target = decode_self_relative(s);
        s += 4;
        Addr a = copy.take(16, &moved);
        word(a) = PROC_REF_FUNCTOR;
        word(a + 4) = make_small_int(int32_t(target >> 16));
        word(a + 8) = make_small_int(int32_t(target & 0xFFFF));
        value = make_struct_ptr(a);
        args_offset = copy.end() - 4;
        n = 1;
      } else {
        FunctorWord f = w + 2;
        uint32_t arity = functor_arity(f);
        Addr a = copy.take(4 + 4 * arity, &moved);
        word(a) = f;
        value = make_struct_ptr(a);
        args_offset = copy.end() - 4 * arity;
        n = arity;
      }
    } else if ((w & 3) == 0 && (w & 0x80000000u)) {
      uint32_t size = 0u - w;
      Addr a = copy.take(size, &moved);
      for (uint32_t off = 0; off < size; off += 4) word(a + off) = word(s + off);
      s += size;
      value = make_struct_ptr(a);
    } else if ((w & 3) == 0) {
      // A first occurrence: the cell is a new variable. The root has no
      // cell of its own, so a variable root gets one.
      value = at_root ? copy.take(4, &moved) : copy.resolve(cell_offset);
      if (at_root) word(value) = value;
    } else if (w & 0x80000000u) {
      // A stand-alone self-relative word: its target as an integer.
      Addr target = decode_self_relative(self);
      if (fits_small_int(int32_t(target))) {
        value = make_small_int(int32_t(target));
      } else {
        Addr a = copy.take(8, &moved);
        word(a) = BOX_INTEGER;
        word(a + 4) = target;
        value = make_struct_ptr(a);
      }
    } else {
      value = copy.resolve(w - 2);  // a later occurrence
    }
    if (at_root) {
      root = value;
      at_root = false;
      // The root's compound begins the copy, so a move cannot touch it:
      // it is found again by its offset.
    } else {
      word(copy.resolve(cell_offset)) = value;
    }
    if (n > 0) work.push_back({args_offset, n});
    if (moved && (root & 3) != TAG_INT && (root & 7) != TAG_ATOM) {
      // Only tagged pointers to offset 0 or a root variable can be the root.
      root = (root & 3) | copy.resolve(0);
      if ((root & 3) == 0) root = copy.resolve(0);
      moved = false;
    }
  }
  return root;
}

}  // namespace vr

namespace vr {

void raise_walk_error(EmulatorRun& run, int32_t error_class, TermCell culprit) {
  error_code = make_small_int(error_class);
  error_culprit = culprit;
  run.acc = 0;  // no procedure: the goal is 0
  deliver_error(run);
}

void raise_unstorable_term(EmulatorRun& run, WalkOutcome outcome) {
  // representation_error(0, 0, What): the kernel predicate that asked for
  // the walk knows the goal and the argument and raises the error again
  // with them. The term itself stays out of the error: an error term must
  // have a skeleton of its own to be raised.
  constexpr int REPRESENTATION_ERROR = 17;
  AtomWord what = atom_from_cstring(outcome == WalkOutcome::cyclic ? "cyclic term" : "term too large");
  record_error(REPRESENTATION_ERROR, 0, what, 0, 0);
  run.acc = 0;  // no procedure: the goal is 0
  deliver_error(run);
}

}  // namespace vr
