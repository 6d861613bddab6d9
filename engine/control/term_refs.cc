// Term references and the C term interface. A term reference is the address
// of one cell of the term stack: a chain of 1 KB blocks aligned on 1 KB,
// word 0 the link to the next block, words 1 to 255 cells. V9000043 names
// the next free cell; register blocks record it, so references made by C
// during a call into C are released when the emulator resumes. A full chain
// grows through the overflow handler (reason 21); core trimming frees the
// blocks above the top. The cells naming the first and last block are arena
// cells, so that the stack shifter can walk the term stack as a root.
//
// Terms are built on the global stack at the H of the newest register block
// (and H written back there); a variable bound here is trailed at that
// block's TR when it lies below the block's saved B.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>

#include "control/engine_state.h"
#include "control/errors.h"
#include "control/events.h"
#include "control/regions.h"
#include "control/services.h"
#include "control/term_stack.h"
#include "vr/stream.h"
#include "machine/machine.h"
#include "memory/alloc.h"
#include "memory/atoms.h"
#include "memory/stack_machine.h"
#include "vr/vr.h"

namespace vr {
namespace {

constexpr uint32_t TERM_BLOCK = 1024;
constexpr uint32_t TERM_CREATION_OVERFLOW = 20;
constexpr uint32_t TERM_STACK_OVERFLOW = 21;

// The engine cells of the term stack (in the arena, read by the shifter).
struct TermStackCells {
  uint32_t first_block;  // fixed after start-up
  uint32_t last_block;   // the end of the chain
};
static_assert(sizeof(TermStackCells) == 8);
Addr term_stack_cells_at = 0;

TermStackCells& term_stack_cells() {
  if (!term_stack_cells_at) term_stack_cells_at = engine_cell_block(sizeof(TermStackCells));
  return *ptr<TermStackCells>(term_stack_cells_at);
}

Addr new_term_block() {
  Addr b = raw_align_space(TERM_BLOCK, TERM_BLOCK);
  std::memset(ptr<unsigned char>(b), 0, TERM_BLOCK);
  return b;
}

Addr& rbp() { return engine_cells().register_block_ptr; }
Addr& block_h() { return word(rbp() - cp::H); }
Addr& block_tr() { return word(rbp() - cp::TR); }

Addr heap_alloc(uint32_t bytes) {
  ensure_term_space(20);
  Addr h = block_h();
  block_h() = h + bytes;
  return h;
}

TermCell get(VR_term t) { return deref(word(t)); }

// The term encoding holds integers of 32 bits (a small integer or a box).
bool integer_encodable(long v) { return v >= INT32_MIN && v <= INT32_MAX; }

TermCell make_integer(long v) {
  if (fits_small_int(v)) return make_small_int(int32_t(v));
  Addr b = heap_alloc(8);
  word(b) = BOX_INTEGER;
  word(b + 4) = uint32_t(int32_t(v));
  return make_struct_ptr(b);
}

// A new heap cell for the argument `src`: a variable younger than the cell
// is bound to a fresh variable in the cell (so no heap cell points upward).
void store_cons_arg(Addr dst, VR_term src) {
  TermCell d = get(src);
  if (!is_ref(d) || d <= dst) {
    word(dst) = word(src);
    return;
  }
  word(dst) = dst;
  word(d) = dst;
  if (d < word(rbp() - cp::PREV_B)) {
    block_tr() -= 4;
    word(block_tr()) = d;
  }
}

bool pointee_is(TermCell w, uint32_t header) {
  return is_struct_ptr(w) && word(struct_address(w)) == header;
}

// A reference the term stack handed out: a 4-aligned cell (never a block's
// link word) of a block in the chain, below the top. Anything else -- zero,
// a misaligned or forged number, a cell above the top -- is refused with
// VR_errno 1010 before the arena is touched through it. The chain is short
// (one 1 KB block holds 255 references), so the walk costs little.
bool term_ref_issued(VR_term t) {
  Addr top = engine_cells().term_stack_top;
  if (!top || (t & 3) || (t & (TERM_BLOCK - 1)) == 0) return false;
  const Addr block = t & ~(TERM_BLOCK - 1), top_block = top & ~(TERM_BLOCK - 1);
  for (Addr b = term_stack_cells().first_block; b; b = word(b)) {
    if (b == top_block) return block == b && t < top;
    if (b == block) return true;
  }
  return false;
}

bool refused(VR_term t) {
  if (term_ref_issued(t)) return false;
  VR_errno = ERR_BAD_ARGUMENT;
  return true;
}
bool refused(VR_term a, VR_term b) { return refused(a) || refused(b); }
bool refused(VR_term a, VR_term b, VR_term c) { return refused(a) || refused(b) || refused(c); }

// Atom words given by C: a valid atom, else VR_errno 1010.
bool refused_atom(VR_atom a) {
  if (is_valid_atom_word(a)) return false;
  VR_errno = ERR_BAD_ARGUMENT;
  return true;
}

}  // namespace

bool term_ref_valid(VR_term t) { return term_ref_issued(t); }

// Room for one construction step: 2072 bytes between H and TR, moving into
// the next global block or asking the overflow handler (reason 20).
void ensure_term_space(uint32_t reason) {
  while (block_h() + margin::HEAP > block_tr()) {
    Addr h = block_h();
    Addr g = block_base(h);
    word(g + block::SAVED_TOP) = h;
    Addr next = word(g + block::RING);
    if (h < next) {
      word(next + (block::TRAIL_LINK - block::GLOBAL_DATA)) = block_tr();
      block_h() = next;
      block_tr() = next + (block::TRAIL_BOTTOM - block::GLOBAL_DATA);
      return;
    }
    machine_cells().overflow_reason = reason;
    V9000062(9);
  }
}

Addr c_heap_alloc(uint32_t bytes) { return heap_alloc(bytes); }

// The room the global blocks already in hand give, as ensure_term_space
// takes it (the next block of the ring when the current one is full), but
// never the overflow handler: 0 when they are used up.
Addr c_heap_take(uint32_t bytes) {
  for (;;) {
    Addr h = block_h();
    if (h + bytes + margin::HEAP <= block_tr()) {
      block_h() = h + bytes;
      return h;
    }
    Addr g = block_base(h);
    Addr next = word(g + block::RING);
    if (h >= next) return 0;
    word(g + block::SAVED_TOP) = h;
    word(next + (block::TRAIL_LINK - block::GLOBAL_DATA)) = block_tr();
    block_h() = next;
    block_tr() = next + (block::TRAIL_BOTTOM - block::GLOBAL_DATA);
  }
}

uint64_t c_heap_room() {
  Addr h = block_h();
  uint64_t room = block_tr() > h + margin::HEAP ? block_tr() - h - margin::HEAP : 0;
  // The empty blocks ahead of H's in the ring, each taken whole.
  for (Addr next = word(block_base(h) + block::RING); next > h; next = word(block_base(h) + block::RING)) {
    room += (block::TRAIL_BOTTOM - block::GLOBAL_DATA) - margin::HEAP;
    h = next;
  }
  return room;
}

void c_heap_more_room() {
  machine_cells().overflow_reason = TERM_CREATION_OVERFLOW;
  V9000062(9);
}

void c_heap_room_for(uint64_t bytes) {
  // A cell never spans two blocks: up to 1 KB of each block may go unused.
  uint64_t want = bytes + bytes / 32 + 4096;
  for (uint64_t room = c_heap_room(); room < want;) {
    c_heap_more_room();
    uint64_t now = c_heap_room();
    if (now <= room) return;  // the handler found room enough elsewhere
    room = now;
  }
}

// Built from the last cell to the first, so that each cell's tail points to
// an older cell and the list made so far is always the one term in `out`;
// up to 256 cells are taken at a time, within the heap's margin.
void c_fresh_list(uint32_t n, uint32_t out) {
  word(out) = ATOM_NIL;
  while (n > 0) {
    uint32_t k = n < 256 ? n : 256;
    Addr c = heap_alloc(8 * k);
    TermCell tail = word(out);
    for (uint32_t i = 0; i < k; ++i, c += 8) {
      word(c) = c;
      word(c + 4) = tail;
      tail = make_list_ptr(c);
    }
    word(out) = tail;
    n -= k;
  }
}

void link_term_stack_to_stacks() {
  StackMachineLinks links = stack_machine();
  links.term_stack_first = term_stack_cells_at + offsetof(TermStackCells, first_block);
  links.term_stack_top = engine_cell_page_address() + offsetof(EngineCellPage, term_stack_top);
  links.term_stack_grow = term_stack_grow;
  links.term_stack_reset = term_stack_reset;
  set_stack_machine_links(links);
}

void init_term_stack() {
  TermStackCells& c = term_stack_cells();
  if (!engine_cells().term_stack_top) {
    c.first_block = c.last_block = new_term_block();
    engine_cells().term_stack_top = c.first_block + 4;
  }
  link_term_stack_to_stacks();
}

void term_stack_grow() {
  Addr nb = new_term_block();  // its link is 0
  TermStackCells& c = term_stack_cells();
  block_events();
  word(c.last_block) = nb;
  c.last_block = nb;
  unblock_events();
}

void term_stack_reset() {
  TermStackCells& c = term_stack_cells();
  Addr top = engine_cells().term_stack_top;
  if (!c.first_block || !top) return;
  Addr keep = top & ~(TERM_BLOCK - 1);
  block_events();
  Addr next = word(keep);
  word(keep) = 0;
  c.last_block = keep;
  unblock_events();
  while (next) {
    Addr b = next;
    next = word(b);
    raw_free_space(TERM_BLOCK, b);
  }
}

}  // namespace vr

using namespace vr;

extern "C" {

VR_term VR_new_term_ref(void) {
  EngineCellPage& page = engine_cells();
  if (!page.term_stack_top) init_term_stack();
  Addr p = page.term_stack_top;
  Addr b = p & ~(TERM_BLOCK - 1);
  if (p + 4 < b + TERM_BLOCK) {
    page.term_stack_top = p + 4;
  } else {
    if (word(b) == 0) {
      // The overflow handler adds the block; before the stack planner serves
      // overflows (early start-up) the block is added here.
      if (engine_services.overflow_handler) {
        overflow_reason() = TERM_STACK_OVERFLOW;
        V9000062(9);
      }
      if (word(b) == 0) term_stack_grow();
    }
    page.term_stack_top = word(b) + 4;
  }
  word(p) = ATOM_NIL;
  return p;
}

void VR_put_variable(VR_term t) {
  if (refused(t)) return;
  Addr v = heap_alloc(4);
  word(v) = v;
  word(t) = v;
}
// A value the term encoding cannot hold exactly is refused: the cell keeps
// its word and VR_errno is ERANGE.
void VR_put_integer(VR_term t, long v) {
  if (refused(t)) return;
  if (!integer_encodable(v)) {
    VR_errno = ERANGE;
    return;
  }
  word(t) = make_integer(v);
}
void VR_put_float(VR_term t, double v) {
  if (refused(t)) return;
  Addr b = heap_alloc(12);
  word(b) = BOX_FLOAT;
  store_double(b + 4, v);
  word(t) = make_struct_ptr(b);
}
void VR_put_atom(VR_term t, VR_atom a) {
  if (refused(t) || refused_atom(a)) return;
  word(t) = a;
}
// A text no atom can hold leaves the reference as it was (VR_errno is set).
void VR_put_string(VR_term t, const char* text) {
  if (refused(t)) return;
  if (VR_atom a = VR_atom_from_string(text ? text : "")) word(t) = a;
}
void VR_put_term(VR_term to, VR_term from) {
  if (refused(to, from)) return;
  word(to) = word(from);
}
void VR_put_list(VR_term t) {
  if (refused(t)) return;
  Addr c = heap_alloc(8);
  word(c) = c;
  word(c + 4) = c + 4;
  word(t) = make_list_ptr(c);
}
void VR_put_functor(VR_term t, VR_atom name, int arity) {
  if (refused(t) || refused_atom(name)) return;
  if (arity < 1 || arity > int(ARITY_MAX)) {
    VR_errno = ERANGE;
    return;
  }
  if (name == ATOM_DOT && arity == 2) return VR_put_list(t);
  Addr s = heap_alloc(4 + 4 * uint32_t(arity));
  word(s) = functor_word(name, uint32_t(arity));
  for (int i = 1; i <= arity; ++i) word(s + 4 * i) = s + 4 * i;
  word(t) = make_struct_ptr(s);
}
void VR_cons_functor(VR_term t, VR_atom name, int arity, ...) {
  if (refused(t) || refused_atom(name)) return;
  if (arity < 1 || arity > int(ARITY_MAX)) {
    VR_errno = ERANGE;
    return;
  }
  va_list ap;
  // Every argument is checked before the structure is begun.
  va_start(ap, arity);
  for (int i = 0; i < arity; ++i)
    if (refused(va_arg(ap, VR_term))) {
      va_end(ap);
      return;
    }
  va_end(ap);
  va_start(ap, arity);
  Addr s;
  Addr first;
  if (name == ATOM_DOT && arity == 2) {
    s = heap_alloc(8);
    first = s;
  } else {
    s = heap_alloc(4 + 4 * uint32_t(arity));
    word(s) = functor_word(name, uint32_t(arity));
    first = s + 4;
  }
  for (int i = 0; i < arity; ++i) store_cons_arg(first + 4 * i, va_arg(ap, VR_term));
  va_end(ap);
  word(t) = first == s ? make_list_ptr(s) : make_struct_ptr(s);
}
void VR_cons_list(VR_term l, VR_term head, VR_term tail) {
  if (refused(l, head, tail)) return;
  Addr c = heap_alloc(8);
  store_cons_arg(c, head);
  store_cons_arg(c + 4, tail);
  word(l) = make_list_ptr(c);
}

void VR_put_nil(VR_term t) {
  if (refused(t)) return;
  word(t) = ATOM_NIL;
}
void VR_put_db_reference(VR_term t, VR_db_ref ref) {
  if (refused(t)) return;
  Addr b = heap_alloc(12);
  word(b) = BOX_DBREF;
  word(b + 4) = ref.word[0];
  word(b + 8) = ref.word[1];
  word(t) = make_struct_ptr(b);
}

int VR_get_integer(VR_term t, long* v) {
  if (refused(t) || !v) return 0;
  TermCell w = get(t);
  if (is_small_int(w))
    *v = small_int_value(w);
  else if (pointee_is(w, BOX_INTEGER))
    *v = int32_t(word(struct_address(w) + 4));
  else
    return 0;
  return 1;
}
int VR_get_float(VR_term t, double* v) {
  if (refused(t) || !v) return 0;
  TermCell w = get(t);
  if (!pointee_is(w, BOX_FLOAT)) return 0;
  *v = load_double(struct_address(w) + 4);
  return 1;
}
int VR_get_atom(VR_term t, VR_atom* a) {
  if (refused(t) || !a) return 0;
  TermCell w = get(t);
  if (!has_tag_111(w)) return 0;
  *a = w;
  return 1;
}
int VR_get_string(VR_term t, const char** text) {
  if (refused(t) || !text) return 0;
  TermCell w = get(t);
  if (!has_tag_111(w) || !is_valid_atom_word(w)) return 0;
  *text = atom_cstring(w);
  return 1;
}
int VR_get_functor(VR_term t, VR_atom* name, int* arity) {
  if (refused(t) || !name || !arity) return 0;
  TermCell w = get(t);
  if (has_tag_111(w)) {
    *name = w;
    *arity = 0;
  } else if (is_list_ptr(w)) {
    *name = ATOM_DOT;
    *arity = 2;
  } else if (is_struct_ptr(w) && !is_box_header(word(struct_address(w)))) {
    FunctorWord f = word(struct_address(w));
    *name = functor_name(f);
    *arity = int(functor_arity(f));
  } else {
    return 0;
  }
  return 1;
}
int VR_get_arg(int index, VR_term t, VR_term a) {
  if (refused(t, a)) return 0;
  TermCell w = get(t);
  if (index < 1) return 0;
  Addr cell;
  if (is_list_ptr(w)) {
    if (index > 2) return 0;
    cell = list_address(w) + 4 * uint32_t(index - 1);
  } else if (is_struct_ptr(w) && !is_box_header(word(struct_address(w)))) {
    if (uint32_t(index) > functor_arity(word(struct_address(w)))) return 0;
    cell = struct_address(w) + 4 * uint32_t(index);
  } else {
    return 0;
  }
  word(a) = deref(word(cell));
  return 1;
}
// Both words are read before either is stored: head or tail may be the
// list's own reference.
int VR_get_list(VR_term l, VR_term head, VR_term tail) {
  if (refused(l, head, tail)) return 0;
  TermCell w = get(l);
  if (!is_list_ptr(w)) return 0;
  TermCell h = deref(word(list_address(w))), t = deref(word(list_address(w) + 4));
  word(head) = h;
  word(tail) = t;
  return 1;
}
int VR_get_head(VR_term l, VR_term head) {
  if (refused(l, head)) return 0;
  TermCell w = get(l);
  if (!is_list_ptr(w)) return 0;
  word(head) = deref(word(list_address(w)));
  return 1;
}
int VR_get_tail(VR_term l, VR_term tail) {
  if (refused(l, tail)) return 0;
  TermCell w = get(l);
  if (!is_list_ptr(w)) return 0;
  word(tail) = deref(word(list_address(w) + 4));
  return 1;
}
int VR_get_db_reference(VR_term t, VR_db_ref* ref) {
  if (refused(t) || !ref) return 0;
  TermCell w = get(t);
  if (!pointee_is(w, BOX_DBREF)) return 0;
  ref->word[0] = word(struct_address(w) + 4);
  ref->word[1] = word(struct_address(w) + 8);
  return 1;
}
int VR_get_nil(VR_term t) { return !refused(t) && get(t) == ATOM_NIL; }

// 0 for a reference the term stack did not issue.
int VR_term_type(VR_term t) {
  if (refused(t)) return 0;
  TermCell w = get(t);
  return classify(w, is_struct_ptr(w) ? word(struct_address(w)) : 0);
}
int VR_is_variable(VR_term t) { return VR_term_type(t) == TYPE_VARIABLE; }
int VR_is_integer(VR_term t) { return VR_term_type(t) == TYPE_INTEGER; }
int VR_is_float(VR_term t) { return VR_term_type(t) == TYPE_FLOAT; }
int VR_is_atom(VR_term t) { return VR_term_type(t) == TYPE_ATOM; }
int VR_is_compound(VR_term t) { return VR_term_type(t) == TYPE_COMPOUND; }
int VR_is_atomic(VR_term t) {
  int k = VR_term_type(t);
  return k == TYPE_INTEGER || k == TYPE_ATOM || k == TYPE_FLOAT;
}
int VR_is_number(VR_term t) {
  int k = VR_term_type(t);
  return k == TYPE_INTEGER || k == TYPE_FLOAT;
}
int VR_is_list(VR_term t) { return !refused(t) && is_list_ptr(get(t)); }

// The reference made for the box is not given back: it goes with the others
// when control returns to the emulator.
void V9002270(uint32_t out, uint32_t word1, uint32_t word2) {
  VR_term t = VR_new_term_ref();
  VR_put_db_reference(t, VR_db_ref{{word1, word2}});
  ensure_term_space(20);
  word(out) = word(t);
}
// Callers pass database-reference boxes only: the term is not checked.
void V9002311(uint32_t term, uint32_t word1, uint32_t word2) {
  Addr box = deref(word(term)) & ~3u;
  word(word1) = word(box + 4);
  word(word2) = word(box + 8);
}

}  // extern "C"
