// The stack-area test machine (see stack_fixture.h).
#include "support/stack_fixture.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "control/engine_state.h"
#include "control/events.h"
#include "control/services.h"
#include "memory/alloc.h"
#include "memory/stack_planner.h"
#include "memory/stack_shifter.h"
#include "vr/instructions.h"

namespace vr::test {
namespace {

using namespace stack_block;

// Drives the stack areas without running compiled code: the methods do by hand what machine
// instructions do to the heap, trail, environments and choice points. start_machine must come
// first, as it makes the blocks, cells and bottom frames that the rest build on. When a stack runs
// out, heap_margin, allocate and push_choice go through service_call, which parks the registers in
// a register block and reloads them afterwards. dump writes the reachable state in a form that
// doesn't depend on where the blocks lie.
constexpr uint32_t HEAP_MARGIN = 2072;
constexpr uint32_t ALLOCATE_MARGIN = 1136;
constexpr uint32_t SERVICE_ENV_SIZE = 1032;
// Highest y that allocate may be given, because start_machine fills no size words beyond it.
constexpr unsigned MAX_Y = 16;

Addr get_block(uint32_t size, uint32_t align) {
  Addr a = get_memory(size, align, 0, 1);
  if (a == NO_BLOCK) throw OutOfSpace("test machine");
  std::memset(ptr<uint8_t>(a), 0, size);
  return a;
}

}  // namespace

void StackFixture::SetUp() {
  HeapFixture::SetUp();
  reasons.clear();
}

void StackFixture::TearDown() {
  // The stacks go first, while the heap they came from still exists; HeapFixture::TearDown then
  // returns the chunks.
  discard_stack_area();
  set_stack_machine_links(StackMachineLinks{});
  engine_services.overflow_handler = nullptr;
  system_state = SYSTEM_LOADED;
  planner = PlannerState{0, 0, 0, 0, 0, 0, 0, SPEED_NOT_MEASURED};
  HeapFixture::TearDown();
}

void StackFixture::start_machine(bool room_below) {
  read_stack_minimums();
  lift_stack_limits();
  alloc_initial_stacks();
  // Holds a stack-sized block while the small records are allocated, so they land elsewhere and
  // freeing it leaves a whole gap for a later stack block.
  Addr pad = room_below ? get_memory(BYTES, SLOT, 0, 1) : NO_BLOCK;
  init_stack_area();
  install_stack_services();
  reset_memplan();
  cells_at = get_block(sizeof(StackTestCells), 4);
  frame = get_block(EMULATOR_FRAME_BYTES, 4);
  code = get_block(256, 4);
  term_block = get_block(1024, 1024);
  if (pad != NO_BLOCK) free_memory(pad, BYTES);  // after the records above took their room
  // Continuations point at these words in place of code, and half(CP) then yields the size of the
  // current environment: y = 3 gives 24, three link words and three variables.
  for (unsigned y = 0; y <= MAX_Y; ++y) half(size_word(y)) = uint16_t(12 + 4 * y);
  exit_cell = code + 64;
  half(exit_cell) = opcode_of_row(I_return_to_c_pop);
  retry_cell = code + 68;
  half(retry_cell) = opcode_of_row(I_retry_me_else);
  dynamic_cell = code + 72;
  half(dynamic_cell) = opcode_of_row(I_dynamic_retry);

  StackTestCells& c = cells();
  c.term_stack_first = term_block;
  c.term_stack_top = term_block + 4;  // the next free cell: none in use yet
  StackMachineLinks links{};
  // The links carry the addresses of the cells, not their values, so changes made to the cells
  // during a service call are seen when service_call reloads from them.
  links.register_block_ptr = cells_at + offsetof(StackTestCells, register_block_ptr);
  links.overflow_reason = cells_at + offsetof(StackTestCells, overflow_reason);
  links.saved_base = cells_at + offsetof(StackTestCells, saved_base);
  links.saved_hb = cells_at + offsetof(StackTestCells, saved_hb);
  links.saved_acc = cells_at + offsetof(StackTestCells, saved_acc);
  links.saved_acc2 = cells_at + offsetof(StackTestCells, saved_acc2);
  links.query_frame = cells_at + offsetof(StackTestCells, query_frame);
  links.query_chain = cells_at + offsetof(StackTestCells, query_chain);
  links.open_query = cells_at + offsetof(StackTestCells, open_query);
  links.term_stack_first = cells_at + offsetof(StackTestCells, term_stack_first);
  links.term_stack_top = cells_at + offsetof(StackTestCells, term_stack_top);
  set_stack_machine_links(links);

  // The entry from C: a register block at the start of the local stack whose
  // alternative returns to C, then a bottom environment; B is the register block.
  StackArea& s = *stack_area();
  H = s.first_global + GLOBAL_DATA;
  Addr tr = s.first_global + TRAIL_BOTTOM;
  // The register block takes 56 bytes, and B points just past it. Its last words sit at the same
  // offsets as in push_choice (previous B at -16, alternative at -12, TR at -8, H at -4), so it
  // also serves as the oldest choice point.
  Addr blk = s.first_local + LOCAL_DATA;
  word(blk + 0) = 0;  // no emulator frame below this entry
  word(blk + 4) = 0;  // no older register block
  word(blk + 8) = term_block + 4;
  word(blk + 12) = 0;
  for (uint32_t off = 16; off <= 28; off += 4) word(blk + off) = ATOM_NIL;
  word(blk + 32) = 0;             // E
  word(blk + 36) = size_word(0);  // CP
  // Zero ends the walk over choice points in dump.
  word(blk + 40) = 0;             // previous B
  word(blk + 44) = exit_cell;     // alternative
  word(blk + 48) = tr;
  word(blk + 52) = H;
  Addr b = blk + 56;
  c.register_block_ptr = b;
  // The first environment starts exactly at B, so E equals B. Code that looks for the local top
  // must therefore compare with b > e; on equality the top is e plus the environment's size.
  Addr e = b;
  word(e) = 0;
  word(e + 4) = size_word(0);
  word(e + 8) = b;
  reg(slot::E) = e;
  reg(slot::B) = b;
  reg(slot::B0) = b;
  reg(slot::HB) = H;
  reg(slot::TR) = tr;
  reg(slot::CP) = size_word(0);
  for (unsigned n = 1; n <= 4; ++n) A(n) = ATOM_NIL;
  system_state = SYSTEM_REGISTERS_READY;
}

// Borrows the overflow handler so that the routine runs with the registers parked as in a real
// service call. The reason 0 pushed on the way is removed, so tests see just their own service
// calls in reasons.
void StackFixture::call_from_machine(void (*routine)()) {
  auto installed = engine_services.overflow_handler;
  engine_services.overflow_handler = routine;
  service_call(0);
  reasons.pop_back();
  engine_services.overflow_handler = installed;
}

namespace {
// Kept outside the function because the routine is passed as a plain function pointer and can't
// capture to_local.
int32_t forced_kind = REGION_GLOBAL;
}

void StackFixture::force_global_shift(bool to_local) {
  forced_kind = to_local ? REGION_LOCAL : REGION_GLOBAL;
  call_from_machine([] {
    StackArea& s = *stack_area();
    take_stack_tops();
    Addr x = get_memory(BYTES, SLOT, 0, 1);
    ASSERT_NE(x, NO_BLOCK);
    // The new block has to lie below the first global block, which needs a free gap there;
    // start_machine leaves one when room_below is set.
    ASSERT_LT(x, s.first_global);
    word(x + NEXT_ALL) = NO_BLOCK;
    word(x + FLAGS) = 0;
    s.new_blocks = x;
    s.new_count = 1;
    perform_shift(0, forced_kind, SHIFT_BOTH);
  });
}

// Saves the registers in a block above the local top, raises the event, and reloads them from
// wherever the block is afterwards. Values held in C++ locals across this call may be stale, so
// callers must read E, B and H again.
void StackFixture::service_call(uint32_t reason) {
  StackTestCells& c = cells();
  c.overflow_reason = reason;
  reasons.push_back(reason);
  c.saved_hb = reg(slot::HB);
  c.saved_acc = acc;
  c.saved_acc2 = acc2;
  c.saved_base = 0;
  Addr e = reg(slot::E), b = reg(slot::B);
  // Above an environment it skips the fixed SERVICE_ENV_SIZE instead of the live size. With E =
  // 0x1000 and B no higher, the block starts at 0x1000 + 1032 + 4 = 0x140C.
  Addr blk = (b > e ? b : e + SERVICE_ENV_SIZE) + 4;
  reg(slot::B0) = 0;
  word(blk + 0) = frame;
  word(blk + 4) = c.register_block_ptr;
  word(blk + 8) = c.term_stack_top;
  word(blk + 12) = S;
  word(blk + 16) = A(4);
  word(blk + 20) = A(3);
  word(blk + 24) = A(2);
  word(blk + 28) = A(1);
  word(blk + 32) = e;
  word(blk + 36) = reg(slot::CP);
  word(blk + 40) = b;
  word(blk + 44) = exit_cell;
  word(blk + 48) = reg(slot::TR);
  word(blk + 52) = H;
  c.register_block_ptr = blk + 56;
  prolog_event(9);
  // Found again through the cell, since a shift may have moved the block and left blk pointing at
  // its old place.
  Addr k = cells().register_block_ptr - 56;
  Addr fw = word(k);
  // Word 0 of the frame holds the displacement between the stored pointer and the frame's start;
  // with 0 the pointer is the frame itself.
  frame = fw - word(fw);
  H = word(k + 52);
  reg(slot::TR) = word(k + 48);
  reg(slot::B) = word(k + 40);
  reg(slot::CP) = word(k + 36);
  reg(slot::E) = word(k + 32) & ~3u;
  S = word(k + 12);
  cells().term_stack_top = word(k + 8);
  cells().register_block_ptr = word(k + 4);
  reg(slot::HB) = cells().saved_hb;
  acc = cells().saved_acc;
  acc2 = cells().saved_acc2;
}

// Starts an inner run: the outer registers go into a register block as in service_call, but a
// fresh zeroed frame then takes over. The outer frame stays reachable through word 0 of the block,
// which is how dump finds it.
void StackFixture::enter_nested() {
  StackTestCells& c = cells();
  Addr e = reg(slot::E), b = reg(slot::B);
  Addr blk = (b > e ? b : e + half(reg(slot::CP))) + 4;
  ASSERT_LT((blk & 0xFFFF) + 1136, 0x10000u) << "room for the block in this local block";
  word(blk + 0) = frame;
  word(blk + 4) = c.register_block_ptr;
  word(blk + 8) = c.term_stack_top;
  word(blk + 12) = S;
  for (unsigned n = 1; n <= 4; ++n) word(blk + 32 - 4 * n) = A(n);
  word(blk + 32) = e;
  word(blk + 36) = reg(slot::CP);
  word(blk + 40) = b;
  word(blk + 44) = exit_cell;
  word(blk + 48) = reg(slot::TR);
  word(blk + 52) = H;
  c.register_block_ptr = blk + 56;
  // The block names the frame by its word 0, which then holds its
  // displacement 0; B0 waits in temporary 1.
  reg(2036) = reg(slot::B0);
  reg(slot::B0) = 0;
  Addr outer = frame;
  frame = get_block(EMULATOR_FRAME_BYTES, 4);
  reg(slot::E) = e;
  // Read through outer, because frame already names the new, empty block.
  reg(slot::CP) = word(outer + slot::CP);
  reg(slot::TR) = word(outer + slot::TR);
  // The block becomes the newest choice point and the cut barrier, and HB = H makes bindings of
  // older heap cells go on the trail.
  reg(slot::B) = blk + 56;
  reg(slot::B0) = blk + 56;
  reg(slot::HB) = H;
  for (unsigned n = 1; n <= 4; ++n) A(n) = ATOM_NIL;
}

// Ensures 2072 bytes between the heap top, growing up, and the trail, growing down, in the same
// block. It loops because the gap must be tested again after a change of block or a service call.
void StackFixture::heap_margin(uint32_t reason) {
  while (H + HEAP_MARGIN > reg(slot::TR)) {
    Addr g = stack_block_of(H);
    word(g + SAVED_TOP) = H;
    Addr next = word(g + RING);
    // A higher ring neighbour is the next block to use. Its trail starts empty and links back to
    // the old TR, which trail_entries follows. A neighbour that isn't higher means the ring has
    // wrapped, so a service call must make room.
    if (H < next) {
      word(stack_block_of(next) + TRAIL_LINK) = reg(slot::TR);
      H = next;
      reg(slot::TR) = stack_block_of(next) + TRAIL_BOTTOM;
    } else {
      uint32_t b0 = reg(slot::B0);
      service_call(reason);
      reg(slot::B0) = b0;
    }
  }
}

// Makes no room test of its own; call heap_margin beforehand.
Addr StackFixture::push_heap(uint32_t w) {
  Addr a = H;
  word(a) = w;
  H += 4;
  return a;
}

void StackFixture::allocate(unsigned y) {
  for (;;) {
    Addr e = reg(slot::E), b = reg(slot::B);
    // The local top is the end of whichever is newer, the choice point or the environment. Only CP
    // knows the environment's size.
    Addr a = b > e ? b : e + half(reg(slot::CP));
    // A start offset of 64400 or more within the 64 KB block is too close to the end (64400 + 1136
    // = 65536).
    if ((a & 0xFFFF) + ALLOCATE_MARGIN >= 0x10000) {
      Addr base = stack_block_of(a);
      word(base + SAVED_TOP) = a;
      Addr next = word(base + RING);
      if (next <= a) {
        uint32_t b0 = reg(slot::B0);
        service_call(6);
        reg(slot::B0) = b0;
        // E and B may have moved during the service call, so the top is worked out from scratch.
        continue;
      }
      a = next;
    }
    word(a + 0) = e;
    word(a + 4) = reg(slot::CP);
    word(a + 8) = reg(slot::B0);
    // Each variable starts unbound, as a reference to its own cell.
    for (unsigned n = 1; n <= y; ++n) word(a + 8 + 4 * n) = a + 8 + 4 * n;
    reg(slot::E) = a;
    reg(slot::CP) = size_word(y);
    return;
  }
}

// Frees no space explicitly: the next frame's place is computed from E, B and CP. An environment
// below a newer choice point stays protected, since B is then the higher one.
void StackFixture::deallocate() {
  Addr e = reg(slot::E);
  reg(slot::CP) = word(e + 4);
  reg(slot::E) = word(e);
}

void StackFixture::push_choice(unsigned k, Addr alt) {
  // Six fixed words plus the arguments. With k = 2 that is 32 bytes, with A1 at B - 28 and A2 at B
  // - 32.
  uint32_t size = 24 + 4 * k;
  for (;;) {
    Addr e = reg(slot::E), b = reg(slot::B);
    Addr a = b > e ? b : e + half(reg(slot::CP));
    if ((a & 0xFFFF) + 136 + 4 * k >= 0x10000) {
      Addr base = stack_block_of(a);
      word(base + SAVED_TOP) = a;
      Addr next = word(base + RING);
      if (next <= a) {
        uint32_t b0 = reg(slot::B0);
        service_call(6);
        reg(slot::B0) = b0;
        continue;
      }
      a = next;
    }
    Addr nb = a + size;
    for (unsigned n = 1; n <= k; ++n) word(nb - 24 - 4 * n) = A(n);
    word(nb - 24) = e;
    word(nb - 20) = reg(slot::CP);
    word(nb - 16) = b;
    word(nb - 12) = alt;
    word(nb - 8) = reg(slot::TR);
    word(nb - 4) = H;
    reg(slot::B) = nb;
    reg(slot::HB) = H;
    return;
  }
}

// Drops the choice point without undoing bindings or resetting H and TR. Must not be used on the
// bottom register block, whose previous B is 0.
void StackFixture::pop_choice() {
  Addr b = reg(slot::B);
  reg(slot::B) = word(b - 16);
  reg(slot::HB) = word(reg(slot::B) - 4);
}

void StackFixture::bind(Addr cell, uint32_t value) {
  word(cell) = value;
  // Cells above H count as local and are trailed when older than B; the others when older than HB.
  // With HB = 0x5000, heap cell 0x4FFC is trailed and 0x5000 is not.
  bool trail = cell > H ? cell < reg(slot::B) : cell < reg(slot::HB);
  if (trail) {
    reg(slot::TR) -= 4;
    word(reg(slot::TR)) = cell;
  }
}

// Lists entries newest first, moving to the older block at each trail bottom until a link of 0.
std::vector<uint32_t> StackFixture::trail_entries() {
  std::vector<uint32_t> out;
  Addr tr = reg(slot::TR);
  while (tr != 0) {
    Addr blk = stack_block_of(tr);
    for (Addr a = tr; a < blk + TRAIL_BOTTOM; a += 4) out.push_back(word(a));
    tr = word(blk + TRAIL_LINK);
  }
  return out;
}

// The term block has room for 255 references after its unused first word; the caller has to stay
// within that.
void StackFixture::push_term_ref(uint32_t w) {
  Addr top = cells().term_stack_top;
  word(top) = w;
  cells().term_stack_top = top + 4;
}

uint32_t StackFixture::build_list(int32_t first, int32_t n) {
  // The head stays in A3 and the address of the tail cell in A2, so that both
  // are relocated with the frame when a service call moves the stacks.
  A(3) = ATOM_NIL;
  A(2) = 0;
  for (int32_t i = 0; i < n; ++i) {
    // 200 pairs take 1600 bytes, which fits in the 2072 that heap_margin guarantees.
    if (i % 200 == 0) heap_margin();
    Addr pair = H;
    push_heap(make_small_int(first + i));
    // The provisional nil tail keeps the list proper at every margin test, when the stacks may be
    // moved.
    push_heap(ATOM_NIL);
    if (A(2) == 0)
      A(3) = pair + TAG_LIST;
    else
      word(A(2)) = pair + TAG_LIST;
    A(2) = pair + 4;
  }
  A(2) = ATOM_NIL;
  return A(3);
}

// Gives the length, 0 for nil, or -1 at the first wrong tag or value. A cyclic list also ends in
// -1, since the expected value keeps rising.
int64_t StackFixture::check_list(uint32_t list, int32_t first) {
  int64_t n = 0;
  while (list != ATOM_NIL) {
    if ((list & 3) != TAG_LIST) return -1;
    Addr pair = list - TAG_LIST;
    if (word(pair) != make_small_int(int32_t(first + n))) return -1;
    list = word(pair + 4);
    ++n;
  }
  return n;
}

// ---- the canonical dump ---------------------------------------------------------------

std::string canonical_stack_word(uint32_t w) {
  if ((w & 3) == 3) return std::to_string(w);
  StackArea& s = *stack_area();
  Addr a = w & ~3u, blk = stack_block_of(a);
  // The list holds the global blocks first, then the local ones. With two global blocks, offset 32
  // and tag 2 in the fourth block reads "l1+32/2", whatever its address, so dumps from before and
  // after a shift can be compared.
  Addr b = s.all_blocks;
  for (int32_t i = 0; i < s.global_count + s.local_count && b != NO_BLOCK; ++i, b = word(b)) {
    if (b == blk) {
      char buf[64];
      bool global = i < s.global_count;
      std::snprintf(buf, sizeof buf, "%c%d+%u/%u", global ? 'g' : 'l',
                    int(global ? i : i - s.global_count), unsigned(a - blk), unsigned(w & 3));
      return buf;
    }
  }
  return "@" + std::to_string(w);
}

std::string StackFixture::dump() {
  std::string out;
  std::map<Addr, uint32_t> heap_seen;
  std::vector<Addr> todo;
  // A word that is an address of the machine (a top, a frame link, code): shown only.
  auto show = [&](const char* what, uint32_t w) {
    out += what;
    out += '=';
    out += canonical(w);
    out += '\n';
  };
  // A word that is a term: shown, and the heap terms below it walked.
  auto note = [&](const char* what, uint32_t w, bool term = true) {
    show(what, w);
    if (!term) return;
    // Constants and values below the arena aren't addresses, so there is nothing to walk.
    if ((w & 3) == 3 || w < ARENA_FIRST) return;
    Addr a = w & ~3u;
    if ((w & 3) == TAG_STRUCT) a = w - 1;
    if ((w & 3) == TAG_LIST) a = w - 2;
    if (canonical(a)[0] != 'g') return;  // heap terms only
    todo.push_back(w);
  };
  // Terms below the roots, cell by cell, in discovery order.
  auto walk_terms = [&]() {
    while (!todo.empty()) {
      uint32_t w = todo.back();
      todo.pop_back();
      Addr a;
      uint32_t n;
      if ((w & 3) == TAG_REF)
        a = w, n = 1;
      else if ((w & 3) == TAG_LIST)
        a = w - 2, n = 2;
      else {
        a = w - 1;
        uint32_t f = word(a);
        n = is_box_header(f) ? box_words(f) : functor_arity(f) + 1;
      }
      // Shared and cyclic terms are written once, which also ends the walk.
      if (heap_seen.count(a)) continue;
      heap_seen[a] = n;
      bool box = (w & 3) == TAG_STRUCT && is_box_header(word(a));
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t v = word(a + 4 * i);
        // A box's payload is raw data, never relocated.
        out += canonical(a + 4 * i) + ":" + (box ? std::to_string(v) : canonical(v)) + "\n";
        if (box) continue;
        // Skips unbound cells, which refer to themselves.
        if ((v & 3) != 3 && v != a + 4 * i && v >= ARENA_FIRST) todo.push_back(v);
      }
    }
  };
  for (uint32_t off = 4; off < EMULATOR_FRAME_BYTES; off += 4) {
    uint32_t w = reg(off);
    std::string name = "frame" + std::to_string(off);
    if (off >= slot::E && off < slot::A1)
      show(name.c_str(), w);
    else if (w)
      note(name.c_str(), w);
  }
  out += "H=" + canonical(H) + "\nS=" + canonical(S) + "\n";  // tops, not terms
  StackTestCells& c = cells();
  show("rbp", c.register_block_ptr);
  // The accumulators (saved in the cells and reloaded across a service call).
  note("acc", acc);
  note("acc2", acc2);
  show("term_top", c.term_stack_top);
  for (Addr t = term_block + 4; t < c.term_stack_top; t += 4) note("term", word(t));
  // Environments: the sizes come from the continuation of the newer frame.
  uint32_t cp = reg(slot::CP);
  // CP in the frame sizes the newest environment, and each environment's saved CP sizes the next
  // older one: after allocate(2) and allocate(1) the sizes are 16, then 20.
  for (Addr e = reg(slot::E); e != 0; e = word(e)) {
    show("env", e);
    uint32_t size = half(cp);
    for (uint32_t off = 0; off < size; off += 4) note(" e", word(e + off), off >= 12);
    cp = word(e + 4);
  }
  for (Addr b = reg(slot::B); b != 0; b = word(b - 16)) {
    show("choice", b);
    // Offsets 4 to 24 are the fixed words, and 28 is A1, the one argument followed as a term.
    for (uint32_t off = 4; off <= 28; off += 4) note(" c", word(b - off), off == 28);
  }
  for (Addr r = c.register_block_ptr; r != 0; r = word(r - 52)) {
    show("regblock", r);
    // Offsets 28 to 40 hold A1 to A4; the rest are links and tops, shown but not walked.
    for (uint32_t off = 4; off <= 56; off += 4) note(" r", word(r - off), off >= 28 && off <= 40);
    // The emulator frame of an outer run of the machine.
    Addr f = word(r - 56);
    // The entry from C has no outer frame, and the current frame was written above.
    if (f == 0 || f == frame) continue;
    for (uint32_t off = 4; off < EMULATOR_FRAME_BYTES; off += 4) {
      uint32_t w = word(f + off);
      if (off >= slot::E && off < slot::A1)
        show(" f", w);
      else if (w)
        note(" f", w);
    }
  }
  show("query_frame", c.query_frame);
  show("query_chain", c.query_chain);
  for (Addr q = c.open_query; q != 0; q = word(q + 8)) show("open_query", word(q));
  for (uint32_t t : trail_entries()) show("trail", t);
  // Comes last, when all the roots have been queued.
  walk_terms();
  return out;
}

}  // namespace vr::test
