// The solution store of findall/3, bagof/3 and setof/3: a stack of entries
// in host memory, each a marker (one call's start) or one solution's term
// in a flat form, so that backtracking into the goal loses none of them and
// nested calls share the one stack. A solution is stored in one walk and
// made again on the heap in one walk; no clause record is made for it.
//
// The flat form of a term is a run of words: word 0 is the term's own cell,
// then the blocks of its compound terms and boxes in the order the walk met
// them (a structure's functor word and arguments, a list cell's two
// arguments, a box's header and value). A pointer holds the index of the
// block it points to (times 4, with its tag); a variable is a reference
// cell holding the index of its first slot, which holds its own index. The
// blocks follow each other, so the runs can be read again from the start:
// a box header or a functor word begins a block of known size, anything
// else a list cell.
//
// Making a solution again takes its cells from the global blocks in hand,
// in the order of the run, so each variable's first slot is its oldest and
// every other slot points down the heap. The room the run needs is asked
// for first; should the blocks still run out (the handler may see room
// enough elsewhere, or grow the stacks a block at a time), what was made is
// dropped and the solution is made again through the C term interface,
// every part held in a term reference. The list built so far waits in a
// term reference. The atoms of stored solutions are roots of the atom collector.
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "control/engine_cells.h"
#include "control/term_stack.h"
#include "machine/term_walk.h"
#include "memory/atom_gc.h"
#include "vr/vr.h"

using namespace vr;

namespace {

constexpr uint32_t MARKER = UINT32_MAX;

struct Store {
  std::vector<uint32_t> words;    // the runs of every solution, oldest first
  std::vector<uint32_t> entries;  // each entry's first word, or MARKER
};

Store& store() {
  static Store s;
  return s;
}

void mark_stored_atoms() {
  const std::vector<uint32_t>& w = store().words;
  for (size_t i = 0; i < w.size(); ++i) {
    if (is_box_header(w[i])) {
      i += box_words(w[i]) - 1;
    } else if (mentions_atom(w[i])) {
      atom_gc_mark_word(w[i]);
    }
  }
}

void ensure_scanner() {
  static bool added = false;
  if (!added) added = add_atom_root_scanner(mark_stored_atoms);
}

bool is_compound_cell(TermCell w) {
  return is_list_ptr(w) || (is_struct_ptr(w) && !is_box_header(word(struct_address(w))));
}

enum StoreOutcome : int32_t { STORED = 0, CYCLIC = 1, TOO_LARGE = 2 };

// Appends the flat form of t to `w`; on failure `w` is left as it was.
StoreOutcome flatten(TermCell t0, std::vector<uint32_t>& w) {
  const size_t base = w.size();
  // Scratch kept from call to call (no call runs Prolog in between).
  static std::vector<std::pair<Addr, uint32_t>> vars;  // a variable and its slot
  vars.clear();
  std::unordered_map<Addr, uint32_t> var_table;  // once there are many
  auto slot_of = [&](Addr v) -> uint32_t {
    if (var_table.empty()) {
      for (const auto& [a, slot] : vars)
        if (a == v) return slot;
      return UINT32_MAX;
    }
    auto it = var_table.find(v);
    return it == var_table.end() ? UINT32_MAX : it->second;
  };
  auto add_var = [&](Addr v, uint32_t s) {
    if (var_table.empty() && vars.size() < 16) {
      vars.push_back({v, s});
      return;
    }
    if (var_table.empty()) var_table.insert(vars.begin(), vars.end());
    var_table.emplace(v, s);
  };
  struct Pending {
    uint32_t slot;
    TermCell source;
  };
  static std::vector<Pending> work;
  work.clear();
  // The cell at index `slot` (relative to base) for the term `a`.
  auto place = [&](uint32_t slot, TermCell a) {
    a = deref(a);
    if (is_ref(a)) {
      uint32_t first = slot_of(a);
      if (first == UINT32_MAX) {
        add_var(a, slot);
        first = slot;
      }
      w[base + slot] = first * 4;
    } else if (is_struct_ptr(a) && is_box_header(word(struct_address(a)))) {
      Addr b = struct_address(a);
      uint32_t n = box_words(word(b));
      uint32_t at = uint32_t(w.size() - base);
      for (uint32_t i = 0; i < n; ++i) w.push_back(word(b + 4 * i));
      w[base + slot] = TAG_STRUCT | at * 4;
    } else if (is_compound_cell(a)) {
      w[base + slot] = slot * 4;  // a whole term until its block is made
      work.push_back({slot, a});
    } else {
      w[base + slot] = a;
    }
  };
  w.push_back(0);
  place(0, t0);
  uint32_t compounds = 0;
  while (!work.empty()) {
    Pending p = work.back();
    work.pop_back();
    if (++compounds == WALK_CYCLE_CHECK_AFTER && term_is_cyclic(t0)) {
      w.resize(base);
      return CYCLIC;
    }
    if ((w.size() - base) * 4 > SKELETON_MAX_BYTES) {
      w.resize(base);
      return TOO_LARGE;
    }
    uint32_t at = uint32_t(w.size() - base);
    Addr from;
    uint32_t n;
    if (is_list_ptr(p.source)) {
      from = list_address(p.source);
      n = 2;
      w.resize(w.size() + 2);
      w[base + p.slot] = TAG_LIST | at * 4;
    } else {
      Addr s = struct_address(p.source);
      FunctorWord f = word(s);
      from = s + 4;
      n = functor_arity(f);
      w.push_back(f);
      w.resize(w.size() + n);
      w[base + p.slot] = TAG_STRUCT | at * 4;
      ++at;
    }
    for (uint32_t i = 0; i < n; ++i) place(at + i, word(from + 4 * i));
  }
  return STORED;
}

// The run w[begin, end) made again on the heap; false when the global blocks
// in hand are used up (what was made is then garbage).
bool unflatten(const std::vector<uint32_t>& w, uint32_t begin, uint32_t end, TermCell* result) {
  const uint32_t n = end - begin;
  // The heap address of each index of the run (0 for the root cell).
  static std::vector<Addr> at;
  at.assign(n, 0);
  for (uint32_t i = 1; i < n;) {
    uint32_t c = w[begin + i], words = 2;
    if (is_box_header(c))
      words = box_words(c);
    else if (is_functor_word(c))
      words = 1 + functor_arity(c);
    Addr a = c_heap_take(4 * words);
    if (!a) return false;
    for (uint32_t k = 0; k < words; ++k) at[i + k] = a + 4 * k;
    i += words;
  }
  auto relocate = [&](uint32_t c) -> TermCell {
    switch (c & 3) {
      case TAG_REF: return at[c >> 2];
      case TAG_STRUCT: return make_struct_ptr(at[c >> 2]);
      case TAG_LIST: return make_list_ptr(at[(c - TAG_LIST) >> 2]);
      default: return c;
    }
  };
  for (uint32_t i = 1; i < n;) {
    uint32_t c = w[begin + i];
    if (is_box_header(c)) {
      uint32_t words = box_words(c);
      for (uint32_t k = 0; k < words; ++k) word(at[i + k]) = w[begin + i + k];
      i += words;
      continue;
    }
    uint32_t args = 2;
    if (is_functor_word(c)) {
      word(at[i]) = c;
      args = functor_arity(c);
      ++i;
    }
    for (uint32_t k = 0; k < args; ++k, ++i) word(at[i]) = relocate(w[begin + i]);
  }
  uint32_t root = w[begin];
  if (is_ref(root)) {
    // A variable alone: a cell of its own.
    Addr v = c_heap_take(4);
    if (!v) return false;
    word(v) = v;
    *result = v;
  } else {
    *result = relocate(root);
  }
  return true;
}

// The run w[begin, end) made again through the C term interface, every
// part held in a term reference, so that the collections and shifts the
// overflow handler makes on the way move nothing it still needs: the slow
// way, for a solution whose room the handler would not give at once. Its
// blocks are made from the last to the first (a compound after its
// arguments); each variable is a cell of its own, made first.
void unflatten_by_references(const std::vector<uint32_t>& w, uint32_t begin, uint32_t end, VR_term out) {
  const uint32_t n = end - begin;
  // The block starts, in order, and the slots that hold terms.
  std::vector<uint32_t> starts;
  std::vector<bool> slot(n, false);
  slot[0] = true;
  for (uint32_t i = 1; i < n;) {
    uint32_t c = w[begin + i], words = 2, first = i;
    if (is_box_header(c)) {
      words = box_words(c);
      first = i + words;  // no slots
    } else if (is_functor_word(c)) {
      words = 1 + functor_arity(c);
      first = i + 1;
    }
    for (uint32_t k = first; k < i + words; ++k) slot[k] = true;
    starts.push_back(i);
    i += words;
  }
  // Each variable a cell of its own (made before everything that holds it),
  // and each block's term, by index.
  std::vector<VR_term> var(n, 0), block(n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t c = w[begin + i];
    if (slot[i] && is_ref(c) && (c >> 2) == i) {
      var[i] = VR_new_term_ref();
      VR_put_variable(var[i]);
    }
  }
  auto cell_term = [&](uint32_t c, VR_term to) {
    switch (c & 3) {
      case TAG_REF: word(to) = word(var[c >> 2]); break;
      case TAG_STRUCT:
      case TAG_LIST: word(to) = word(block[c >> 2]); break;
      default: word(to) = c; break;
    }
  };
  VR_term arg = VR_new_term_ref(), place = VR_new_term_ref();
  for (size_t k = starts.size(); k-- > 0;) {
    uint32_t i = starts[k], c = w[begin + i];
    VR_term t = block[i] = VR_new_term_ref();
    if (is_box_header(c)) {
      uint32_t words = box_words(c);
      Addr b = c_heap_alloc(4 * words);
      for (uint32_t j = 0; j < words; ++j) word(b + 4 * j) = w[begin + i + j];
      word(t) = make_struct_ptr(b);
      continue;
    }
    uint32_t arity = 2, first = i;
    if (is_functor_word(c)) {
      arity = functor_arity(c);
      first = i + 1;
      VR_put_functor(t, functor_name(c), int(arity));
    } else {
      VR_put_list(t);
    }
    for (uint32_t a = 0; a < arity; ++a) {
      VR_get_arg(int(a) + 1, t, place);
      cell_term(w[begin + first + a], arg);
      VR_unify(place, arg);
    }
  }
  cell_term(w[begin], out);
}

}  // namespace

int32_t VR_solution_push(uint32_t term) {
  ensure_scanner();
  Store& s = store();
  uint32_t start = uint32_t(s.words.size());
  StoreOutcome o = flatten(term, s.words);
  if (o == STORED) s.entries.push_back(start);
  return o;
}

void VR_solution_mark(void) {
  ensure_scanner();
  store().entries.push_back(MARKER);
}

void VR_solutions_collect(VR_term list) {
  Store& s = store();
  word(list) = ATOM_NIL;
  while (!s.entries.empty()) {
    uint32_t begin = s.entries.back();
    if (begin == MARKER) {
      s.entries.pop_back();
      return;
    }
    uint32_t end = uint32_t(s.words.size());
    // The run's words are the solution's cells, bar its own cell; and a
    // list cell.
    const uint64_t need = 4 * uint64_t(end - begin) + 12;
    c_heap_room_for(need);
    TermCell t;
    Addr cell;
    if (unflatten(s.words, begin, end, &t) && (cell = c_heap_take(8)) != 0) {
      word(cell) = t;
      word(cell + 4) = word(list);
      word(list) = make_list_ptr(cell);
    } else {
      // What the fast way made is garbage. The references made here are
      // let go once the solution is in the list.
      Addr mark = engine_cells().term_stack_top;
      VR_term one = VR_new_term_ref();
      unflatten_by_references(s.words, begin, end, one);
      VR_cons_list(list, one, list);
      engine_cells().term_stack_top = mark;
    }
    s.entries.pop_back();
    s.words.resize(begin);
  }
}

void VR_solutions_discard(void) {
  Store& s = store();
  while (!s.entries.empty()) {
    uint32_t e = s.entries.back();
    s.entries.pop_back();
    if (e == MARKER) break;
    s.words.resize(e);
  }
}

void VR_solutions_clear(void) {
  store().entries.clear();
  store().words.clear();
}
