// The atom garbage collector (see atom_gc.h): registration counts, the
// marking passes over the stacks, the term stack, the code and the dead
// code, the sweep of the hash chains, the chain check and the statistics.
//
// Marking only sets bit 8 of slots and runs outside any critical region; an
// abandoned collection leaves marks and the in-progress flag behind, and the
// next one clears every mark before it marks. The sweep, which changes the
// chains, the free list and the text-byte count, runs inside critical
// region class 1.
#include "memory/atom_gc.h"

#include <cstring>

#include "control/regions.h"
#include "control/report.h"
#include "vr/image.h"
#include "memory/alloc.h"
#include "memory/atom_table_exports.h"
#include "memory/atoms.h"
#include "memory/clause_chains.h"
#include "memory/code_walk.h"
#include "memory/dynamic_clauses.h"
#include "memory/procs.h"
#include "memory/pseudo_cells.h"
#include "memory/stack_area.h"
#include "memory/stack_machine.h"
#include "vr/instructions.h"
#include "vr/vr_streams.h"

namespace vr {

namespace atom_gc_internal {
// Set by the torture: every atom word met while marking is checked against
// the free list (atom_gc_trigger.cc fills it before marking).
bool checking = false;
void check_word(uint32_t index);
void poison_text(uint32_t index, Addr block, uint32_t size);
}  // namespace atom_gc_internal

namespace {

using namespace atom_gc_internal;

constexpr int32_t ERR_INVALID_ATOM = 1010;
constexpr uint32_t MAX_ROOT_SCANNERS = 16;

AtomGcStatistics statistics{};
AtomRootScanner root_scanners[MAX_ROOT_SCANNERS] = {};

uint32_t link_of(uint32_t cell) { return cell >> ATOM_LINK_SHIFT; }
void set_link(uint32_t& cell, uint32_t index) { cell = (cell & ~ATOM_LINK_BITS) | (index << ATOM_LINK_SHIFT); }

uint32_t& atom_bucket(uint32_t b) {
  return word(symbol_table().atom_bucket_pages[b / BUCKETS_PER_PAGE] + (b % BUCKETS_PER_PAGE) * 4);
}

void trace(const char* line) {
  if (tracing(TRACE_ATOMGC)) trace_printf("%s", line);
}

// Sets the mark of an index that lies below the index count. The plain mark
// takes the index without testing the tag, but a damaged word must not
// write outside the atom pages.
inline void mark_index(uint32_t index) {
  if (index >= symbol_table().atom_index_count) return;
  if (checking) check_word(index);
  atom_record(index).link |= ATOM_MARK;
}

inline void plain_mark(TermCell w) { mark_index(atom_index(w)); }

// ---- the stacks ---------------------------------------------------------------

// Every word of the local blocks up to the newest register block. The scan
// is conservative: slots a frame has not written yet still hold words of
// frames long gone, and such a word may name an atom freed since. The
// torture's free-list check therefore leaves these words alone.
void mark_local_stack() {
  StackArea* area = stack_area();
  Addr rbp = register_block_pointer();
  if (!area || !rbp) return;
  struct Unchecked {
    bool saved = checking;
    Unchecked() { checking = false; }
    ~Unchecked() { checking = saved; }
  } unchecked;
  Addr last = stack_block_of(rbp - 4);
  for (Addr blk = area->first_local; blk != NO_BLOCK && blk <= last; blk = word(blk + stack_block::NEXT_ALL)) {
    Addr end = blk == last ? rbp : blk + stack_block::BYTES;
    atom_gc_mark_range(blk + stack_block::LOCAL_DATA, end);
  }
}

// The heap cells of the global blocks up to H, box payloads skipped.
void mark_global_stack() {
  StackArea* area = stack_area();
  Addr rbp = register_block_pointer();
  if (!area || !rbp) return;
  Addr h = word(rbp - regblock_word::H);
  Addr last = stack_block_of(h);
  for (Addr blk = area->first_global; blk != NO_BLOCK && blk <= last; blk = word(blk + stack_block::NEXT_ALL)) {
    Addr end = blk == last ? h : word(blk + stack_block::SAVED_TOP);
    if (end < blk + stack_block::GLOBAL_DATA || end > blk + stack_block::TRAIL_BOTTOM) continue;
    atom_gc_mark_heap_cells(blk + stack_block::GLOBAL_DATA, end);
  }
}

// The C interface's term references: 1 KB blocks linked through word 0.
void mark_term_stack() {
  const StackMachineLinks& m = stack_machine();
  if (!m.term_stack_first || !m.term_stack_top) return;
  Addr top = word(m.term_stack_top);
  for (Addr blk = word(m.term_stack_first); blk != 0; blk = word(blk)) {
    bool last = (top & ~1023u) == blk;
    atom_gc_mark_range(blk + 4, last ? top : blk + 1024);
    if (last) return;
  }
}

// ---- code -------------------------------------------------------------------------

// The marks one instruction's operands get, by operand class: which words
// (offsets from the opcode) and whether the mark is tested.
struct OperandMarks {
  uint8_t offsets[3];
  uint8_t count;
  bool tested;
};

OperandMarks marks_of_class(unsigned cls) {
  switch (cls) {
    case 1: case 27: case 29: return {{2}, 1, true};
    case 2: case 28: case 30: return {{4}, 1, true};
    case 3: return {{4}, 1, true};
    case 4: return {{6}, 1, true};
    case 5: return {{2, 6}, 2, true};
    case 6: return {{4, 8}, 2, true};
    case 7: return {{2, 6, 10}, 3, true};
    case 8: return {{4, 8, 12}, 3, true};
    case 13: return {{2}, 1, false};
    case 14: return {{4}, 1, false};
    case 15: return {{4}, 1, false};
    case 16: return {{6}, 1, false};
    default: return {{}, 0, false};
  }
}

// The instructions of one clause block, to its end mark.
void mark_clause_block(Addr block) {
  Addr end = block + half(block + clause::SIZE);
  uint16_t end_mark = opcode_of_row(I_clause_end);
  for (Addr at = block + clause::BODY; at < end;) {
    if (half(at) == end_mark) return;
    CodeStep s = code_step(at);
    if (!s.known) return;  // an opcode nobody knows ends this block's walk
    OperandMarks m = marks_of_class(s.operand_class);
    for (uint8_t i = 0; i < m.count; ++i) {
      TermCell w = word(at + m.offsets[i]);
      if (m.tested) atom_gc_mark_word(w);
      else plain_mark(w);
    }
    at += s.length;
  }
}

// Whether a block lies in the linked image's code area. Every atom that code
// names is permanent (the image lays its named atoms with count 0x80) or one
// of the fixed atoms, which every collection marks: walking its instructions
// would mark nothing that can be collected. A procedure whose image clauses
// were joined by clauses added at run time is still walked element by
// element, and the added clauses instruction by instruction.
bool in_linked_code(Addr block) { return V9LOTEXT_ptr != 0 && block >= V9LOTEXT_ptr && block <= V9HITEXT_ptr; }

void mark_clause_block_outside_image(Addr block) {
  if (!in_linked_code(block)) mark_clause_block(block);
}

// A static chain from `element` to its end link; a switch block's own
// clause chain is walked in its place.
void mark_static_chain(Addr element) {
  for (uint32_t guard = 0; element != 0 && (element & 1) == 0 && guard < (1u << 26); ++guard) {
    if (is_switch_block(element)) {
      for (Addr c = word(element + switch_block::FIRST_CLAUSE); c != 0 && (c & 1) == 0; c = word(c + clause::NEXT))
        mark_clause_block_outside_image(c);
    } else {
      mark_clause_block_outside_image(element);
    }
    element = word(element + clause::NEXT);
  }
}

// One dynamic record (code address `element`): a clause's stored term, or
// an index's own clause list.
void mark_dynamic_record(Addr element) {
  if (dyn_is_index(element)) {
    for (Addr c = word(element + dyn::FIRST_CLAUSE); c != 0 && (c & 1) == 0; c = dyn_next(c))
      atom_gc_mark_stored_term(c + dyn::TERM);
    return;
  }
  atom_gc_mark_stored_term(element + dyn::TERM);
}

void mark_dynamic_chain(Addr element) {
  for (uint32_t guard = 0; element != 0 && (element & 1) == 0 && guard < (1u << 26); ++guard) {
    mark_dynamic_record(element);
    element = dyn_next(element);
  }
}

// The clause code of a procedure without clauses or without code: PSEUDO's
// words, or the chain routines' own sentinels where those are set.
bool is_sentinel(Addr code) {
  return code == 0 || code == pseudo_word(PSEUDO_NO_CLAUSES_CODE) || code == pseudo_word(PSEUDO_UNDEFINED_CODE) ||
         code == chain_sentinels.undefined_code || code == chain_sentinels.no_clauses_code;
}

void mark_code_area() {
  if (!symbol_table_address) return;
  for (Addr r = first_proc_record(); r != PROC_CHAIN_END && r != 0; r = next_proc_record(r)) {
    const ProcRecord& p = proc_record(r);
    plain_mark(p.key);
    plain_mark(p.module);
    // Dynamic procedures and the kernel's interpreted ones (kind 2:
    // consulted procedures, import links) keep stored clause terms; the
    // dynamic entry runs both.
    if ((p.flags & PROC_KIND_MASK) >= PROC_KIND_INTERPRETED) {
      if (!is_sentinel(p.clause_code)) mark_dynamic_chain(p.clause_code);
    } else if (!(p.flags & (PROC_IN_IMAGE | PROC_FOREIGN | PROC_IMPORT_LINK)) && !is_sentinel(p.clause_code)) {
      // (Foreign stubs and import links hold no clause chain of their own.)
      Addr start = (p.flags & PROC_REDIRECTED) ? p.saved_entry : p.entry;
      if (!is_sentinel(start) && (p.flags & PROC_KIND_MASK) != 0) mark_static_chain(start);
    }
  }
}

void mark_dead_code() {
  trace("[ AtomGC: Scanning dead dynamic code ]\n");
  for (Addr node = pseudo_word(PSEUDO_DEAD_DYNAMIC_CODE); node != 0; node = word(node + 16))
    for (Addr item = word(node + 4); item != 0; item = word(item + 8)) mark_dynamic_record(word(item));
  trace("[ AtomGC: Finished scanning dead dynamic code ]\n");
  trace("[ AtomGC: Scanning dead compiled code ]\n");
  for (Addr node = pseudo_word(PSEUDO_DEAD_COMPILED_CODE); node != 0; node = word(node + 8))
    mark_static_chain(word(node));
  trace("[ AtomGC: Finished scanning dead compiled code ]\n");
}

// The pending exception's block: a stored term behind a clause-like header.
constexpr uint32_t EXCEPTION_TERM = 24;
void mark_pending_exception() {
  Addr block = pseudo_word(PSEUDO_PENDING_BLOCK);
  if (block) atom_gc_mark_stored_term(block + EXCEPTION_TERM);
}

void mark_registered_roots() {
  for (AtomRootScanner s : root_scanners)
    if (s) s();
}

// ---- the sweep ----------------------------------------------------------------------

// A chain that names an index beyond the table or that loops (it would
// hold the sweep, inside its critical region, for ever).
[[noreturn]] void chain_damaged(uint32_t bucket, uint32_t index) {
  fatal_error("Atom collection: the hash chain of bucket %u is damaged at atom %u", unsigned(bucket), unsigned(index));
}

void sweep() {
  SymbolTable& t = symbol_table();
  Addr anon_text = atom_record(ATOM_INDEX_ANON).text;
  CriticalRegion region;
  for (uint32_t b = 0; b < t.atom_hash.bucket_count; ++b) {
    uint32_t* link_cell = &atom_bucket(b);
    uint32_t steps = 0;
    for (uint32_t index = link_of(*link_cell); index != ATOM_LINK_END;) {
      if (index >= t.atom_index_count || ++steps > t.atom_index_count) chain_damaged(b, index);
      AtomRecord& r = atom_record(index);
      uint32_t next = link_of(r.link);
      if ((r.link & ATOM_MARK) || (r.link & ATOM_COUNT_MASK) != 0) {
        r.link &= ~ATOM_MARK;
        link_cell = &r.link;
      } else {
        if (tracing(TRACE_ATOMGC)) trace_printf("[ AtomGC: Collecting atom '%s' ]\n", ptr<const char>(r.text));
        Addr block = r.text - 2;
        uint32_t size = atom_text_block_bytes(half(block));
        if (checking) poison_text(index, block, size);
        raw_free_space(size, block);
        r.text = anon_text;
        r.link = t.free_slot_head << ATOM_LINK_SHIFT;
        t.free_slot_head = index;
        ++t.free_slot_count;
        t.text_bytes -= size;
        set_link(*link_cell, next);
      }
      index = next;
    }
  }
}

void check_chains() {
  const SymbolTable& t = symbol_table();
  for (uint32_t b = 0; b < t.atom_hash.bucket_count; ++b) {
    uint32_t steps = 0;
    for (uint32_t index = link_of(atom_bucket(b)); index != ATOM_LINK_END;) {
      if (index >= t.atom_index_count || ++steps > t.atom_index_count) {
        err_printf("AtomGC: invalid sym %d in hash entry %d\n", int(index), int(b));
        break;
      }
      const AtomRecord& r = atom_record(index);
      if (r.text & 1) err_printf("AtomGC: invalid string %s (len %d) in atom %d\n", ptr<const char>(r.text), int(half(r.text - 2)), int(index));
      index = link_of(r.link);
    }
  }
}

bool valid(TermCell w) { return is_valid_atom_word(w); }

}  // namespace

// ---- marking helpers --------------------------------------------------------------

void atom_gc_mark_word(TermCell w) {
  if (has_tag_111(w) && (w & 0xFFFFFF) < atom_limit()) mark_index(atom_index(w));
}

void atom_gc_mark_heap_cells(Addr from, Addr to) {
  for (Addr a = from; a < to;) {
    TermCell w = word(a);
    if (is_box_header(w)) {
      a += box_bytes(w) ? box_bytes(w) : 4;
      continue;
    }
    if (has_tag_111(w)) plain_mark(w);
    a += 4;
  }
}

void atom_gc_mark_range(Addr from, Addr to) {
  for (Addr a = from & ~3u; a < to; a += 4) atom_gc_mark_word(word(a));
}

void atom_gc_mark_stored_term(Addr term) {
  Addr end = term + 4;
  for (Addr c = term; c < end;) {
    TermCell w = word(c);
    c += 4;
    switch (w & 3) {
      case 0:
        if (int32_t(w) < 0) {
          c += 0u - w;
          end += 0u - w;
        }
        break;
      case 1:
        if (w == 1) end += 8;
        else {
          plain_mark(w);
          end += (w >> 24) * 4;
        }
        break;
      case 3:
        if ((w & 7) == 7) plain_mark(w);
        break;
      default:
        break;
    }
  }
}

bool add_atom_root_scanner(AtomRootScanner scanner) {
  for (AtomRootScanner s : root_scanners)
    if (s == scanner) return true;
  for (AtomRootScanner& s : root_scanners)
    if (!s) {
      s = scanner;
      return true;
    }
  return false;
}

void remove_atom_root_scanner(AtomRootScanner scanner) {
  for (AtomRootScanner& s : root_scanners)
    if (s == scanner) s = nullptr;
}

// ---- registration ------------------------------------------------------------------

int32_t register_atom(TermCell w) {
  if (!valid(w)) {
    VR_errno = ERR_INVALID_ATOM;
    return -2;
  }
  AtomRecord& r = atom_record(atom_index(w));
  uint32_t count = r.link & ATOM_COUNT_MASK;
  if (count >= ATOM_PERMANENT) return int32_t(ATOM_PERMANENT);
  CriticalRegion region;
  r.link = (r.link & ~ATOM_COUNT_MASK) | (count + 1);
  return int32_t(count + 1);
}

int32_t unregister_atom(TermCell w) {
  if (!valid(w)) {
    VR_errno = ERR_INVALID_ATOM;
    return -2;
  }
  AtomRecord& r = atom_record(atom_index(w));
  uint32_t count = r.link & ATOM_COUNT_MASK;
  if (count >= ATOM_PERMANENT) return int32_t(ATOM_PERMANENT);
  if (count == 0) return 0;
  CriticalRegion region;
  r.link = (r.link & ~ATOM_COUNT_MASK) | (count - 1);
  return int32_t(count - 1);
}

// ---- the collection ---------------------------------------------------------------------

void garbage_collect_atoms() {
  if (!symbol_table_address) return;
  SymbolTable& t = symbol_table();
  uint32_t bytes_before = t.text_bytes & ~TEXT_BYTES_GC_FLAG;
  int32_t started = cpu_time_ms();
  trace("[ AtomGC: Invoking atom garbage collection ]\n");
  if (t.text_bytes & TEXT_BYTES_GC_FLAG) {
    CriticalRegion region;
    for (uint32_t i = 0; i < t.atom_index_count; ++i) atom_record(i).link &= ~ATOM_MARK;
  }
  t.text_bytes |= TEXT_BYTES_GC_FLAG;

  trace("[ AtomGC: Tracing the local stack ]\n");
  mark_local_stack();
  trace("[ AtomGC: Finished tracing the local stack ]\n");
  trace("[ AtomGC: Tracing the global stack ]\n");
  mark_global_stack();
  trace("[ AtomGC: Finished tracing the global stack ]\n");
  trace("[ AtomGC: Tracing the term stack ]\n");
  mark_term_stack();
  trace("[ AtomGC: Finished tracing the term stack ]\n");
  trace("[ AtomGC: Tracing the code area ]\n");
  mark_code_area();
  trace("[ AtomGC: Finished tracing the code area ]\n");
  mark_dead_code();
  // Roots of this engine beyond the stacks and the code: the fixed atoms,
  // which engine code names as constants (a system started without an image
  // has no procedures []/0 and ./2 to keep them), the pending exception and
  // the registered scanners.
  mark_index(ATOM_INDEX_NIL);
  mark_index(ATOM_INDEX_DOT);
  mark_pending_exception();
  mark_registered_roots();

  sweep();
  if (tracing(TRACE_ATOMGC)) check_chains();
  t.text_bytes &= ~TEXT_BYTES_GC_FLAG;
  trace("[ AtomGC: Finished atom garbage collection ]\n");

  statistics.milliseconds += cpu_time_ms() - started;
  statistics.runs += 1;
  statistics.bytes_freed += int64_t(bytes_before) - int64_t(t.text_bytes & ~TEXT_BYTES_GC_FLAG);
  atom_gc_count_restart();
}

const AtomGcStatistics& atom_gc_statistics() { return statistics; }
void reset_atom_gc_statistics() { statistics = {}; }

int32_t atom_statistic(int32_t* in_use, int32_t* bytes_used, int32_t* bytes_free) {
  const SymbolTable& t = symbol_table();
  uint32_t used = t.atom_index_count - t.free_slot_count;
  uint32_t pages = t.atom_index_count ? ((t.atom_index_count - 1) >> 13) + 1 : 0;
  if (in_use) *in_use = int32_t(used);
  if (bytes_used) *bytes_used = int32_t((t.text_bytes & ~TEXT_BYTES_GC_FLAG) + 8 * used);
  if (bytes_free) *bytes_free = int32_t((pages * ATOM_SLOTS_PER_PAGE - used) * 8);
  return int32_t(used);
}

}  // namespace vr

extern "C" {
int32_t VR_register_atom(uint32_t w) { return vr::register_atom(w); }
int32_t VR_unregister_atom(uint32_t w) { return vr::unregister_atom(w); }
void V9002453(void) { vr::garbage_collect_atoms(); }
int32_t V9002217(int32_t* in_use, int32_t* used, int32_t* free) { return vr::atom_statistic(in_use, used, free); }
// Totals beyond the int range read as INT_MAX instead of wrapping.
void V9002215(int32_t* runs, int32_t* bytes, int32_t* milliseconds) {
  auto clamp = [](int64_t v) { return v > INT32_MAX ? INT32_MAX : int32_t(v); };
  const vr::AtomGcStatistics& s = vr::atom_gc_statistics();
  if (runs) *runs = clamp(s.runs);
  if (bytes) *bytes = clamp(s.bytes_freed);
  if (milliseconds) *milliseconds = clamp(s.milliseconds);
}
}
