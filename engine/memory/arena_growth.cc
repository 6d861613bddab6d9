// The heap's arena: the initial chunk, growth by further chunks from libvr's
// big-memory functions, congealing of the free space and the trim that gives
// wholly free chunks back (records in heap_state.h).
//
// The initial chunk begins with the heap's own header: its BMNODE, the
// HeapState record and the word freed_since_congeal. Every later chunk's
// BMNODE is a 12-byte heap block, kept ready as `spare_bmnode` so that an
// expansion never needs heap space the heap may lack.
#include <sys/resource.h>

#include "control/regions.h"
#include "control/report.h"
#include "memory/alloc.h"
#include "memory/heap_services.h"
#include "memory/heap_state.h"

namespace vr {

namespace {

// User CPU time only, cut to whole milliseconds: 2 s and 345678 µs give 2345. A failing getrusage
// gives 0, which affects nothing but the times in the trace lines.
long cpu_ms() {
  rusage u;
  if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
  return long(u.ru_utime.tv_sec) * 1000 + u.ru_utime.tv_usec / 1000;
}

// A negative offset makes the element's own address the key, which is how free blocks are sorted;
// otherwise the key is the word at that offset, such as a chunk record's base.
Addr key_of(Addr e, int key_offset) { return key_offset < 0 ? e : word(e + key_offset); }

// Merges two lists in descending key order; on equal keys the first operand's element comes first.
Addr merge_descending(Addr a, Addr b, uint32_t link, int key_offset) {
  // `tail` points at the word that must name the next element, at first `head` itself, so an empty
  // operand needs no special case. Both lists must end in HEAP_END; whichever is left over is
  // attached whole.
  Addr head = HEAP_END;
  Addr* tail = &head;
  while (a != HEAP_END && b != HEAP_END) {
    if (key_of(a, key_offset) >= key_of(b, key_offset)) {
      *tail = a;
      tail = &word(a + link);
      a = word(a + link);
    } else {
      *tail = b;
      tail = &word(b + link);
      b = word(b + link);
    }
  }
  *tail = a != HEAP_END ? a : b;
  return head;
}

// The list must end in HEAP_END; an empty one gives 0.
uint32_t count_list(Addr l) {
  uint32_t n = 0;
  for (; l != HEAP_END; l = block_next(l)) ++n;
  return n;
}

// Totals for congeal's trace lines; the allocator's decisions do not depend on them.
struct FreeCensus {
  uint32_t blocks = 0;
  uint64_t bytes = 0;
};

FreeCensus take_census() {
  HeapState& h = heap();
  FreeCensus c;
  for (uint32_t k = 0; k < EXACT_LISTS; ++k) {
    uint32_t n = count_list(h.exact_lists[k]);
    c.blocks += n;
    // Blocks on an exact list need not hold their size, so the bytes come from the list's length
    // times its block size.
    c.bytes += uint64_t(n) * exact_list_size(k);
  }
  for (uint32_t p = 0; p < POWER_LISTS; ++p)
    for (Addr b = h.power_lists[p]; b != HEAP_END; b = block_next(b)) {
      ++c.blocks;
      c.bytes += block_size(b);
    }
  // The exact cache adds its bytes but is not counted as a block.
  if (h.exact_cache != HEAP_END) c.bytes += block_size(h.exact_cache);
  for_each_free_block(
      [](void* ctx, Addr b, uint32_t size) {
        auto* census = static_cast<FreeCensus*>(ctx);
        if (size > EXACT_MAX && holds_segment_piece(b, size) && b != heap().exact_cache) {
          ++census->blocks;
          census->bytes += size;
        }
      },
      &c);
  // Tree nodes were counted by the visitor; power-list blocks never hold a
  // segment piece, so nothing is counted twice.
  return c;
}

// Links a chunk record at the head of bmnodes.
void link_bmnode(Addr record, uint32_t got, Addr base) {
  // New records go to the front whatever their address, so trim_heap must sort the records before
  // it can walk them against the free blocks.
  HeapState& h = heap();
  bmnode(record) = BmNode{got, base, h.bmnodes};
  h.bmnodes = record;
}

// Step 8 of congeal: coalesce the merged list L with the 4-byte blocks T and re-file.
void coalesce_and_file(Addr l, Addr t) {
  // Both lists descend by address, and the higher head is handled first, so only the next lower
  // block can still touch it. A merged block stays at the head of L and can grow again. Finished
  // blocks are pushed from high to low, which leaves the lowest address at the front of each list.
  while (l != HEAP_END || t != HEAP_END) {
    bool from_l = t == HEAP_END || (l != HEAP_END && l > t);
    if (from_l) {
      Addr b = l, n = block_next(b);
      // The lower neighbour absorbs b: with n at 0x100 of 32 bytes and b at 0x120 of 16, n becomes
      // 48 bytes. Its link to the rest of L is already right.
      if (n != HEAP_END && n + block_size(n) == b) {
        block_size(n) += block_size(b);
        l = n;
      } else if (t != HEAP_END && t + 4 == b) {
        // t's size word is the first word of b, where b's link was, so n had to be read before
        // this write. t moves from T to L, since it now has room for a size.
        Addr t_next = block_next(t);
        block_next(t) = n;
        block_size(t) = block_size(b) + 4;
        l = t;
        t = t_next;
      } else {
        file_block(b, block_size(b));
        l = n;
      }
    } else {
      Addr u = block_next(t);
      // Two adjacent 4-byte blocks make one of 8, the smallest that can hold both link and size,
      // so it joins L. Its size word overwrites t's link, which u has already saved.
      if (u != HEAP_END && u + 4 == t) {
        Addr u_next = block_next(u);
        block_next(u) = l;
        block_size(u) = 8;
        l = u;
        t = u_next;
      } else if (l != HEAP_END && l + block_size(l) == t) {
        // The block below takes in the 4 bytes and stays at the head of L, where it may still meet
        // a lower neighbour.
        block_size(l) += 4;
        t = u;
      } else {
        block_next(t) = heap().exact_lists[0];
        heap().exact_lists[0] = t;
        t = u;
      }
    }
  }
}

}  // namespace

// ---- natural merge sort --------------------------------------------------------------

Addr natural_merge_sort(Addr list, uint32_t link, int key_offset) {
  // The stack works like a binary counter: its depth is the number of one bits in `runs`, so 32
  // entries are enough for any list of distinct 32-bit addresses.
  Addr stack[32];
  int depth = 0;
  uint64_t runs = 0;
  while (list != HEAP_END) {
    // Cut one descending run from the front.
    Addr head = list, tail = list;
    list = word(list + link);
    while (list != HEAP_END) {
      // A run grows at both ends: keys 5, 3, 8 give 8, 5, 3, but a following 4 fits neither end
      // and starts the next run. A key equal to an end also closes the run, so equal keys never
      // share one.
      Addr e = list, k = key_of(e, key_offset);
      if (k < key_of(tail, key_offset)) {
        list = word(e + link);
        word(tail + link) = e;
        tail = e;
      } else if (k > key_of(head, key_offset)) {
        list = word(e + link);
        word(e + link) = head;
        head = e;
      } else {
        break;
      }
    }
    word(tail + link) = HEAP_END;
    ++runs;
    Addr run = head;
    // One merge for each trailing zero bit of the count: the third run is just stacked, the fourth
    // merges twice and leaves one run. The older run is the first operand, so equal keys keep
    // their list order.
    for (uint64_t n = runs; (n & 1) == 0 && depth > 0; n >>= 1)
      run = merge_descending(stack[--depth], run, link, key_offset);
    stack[depth++] = run;
  }
  if (depth == 0) return HEAP_END;
  Addr result = stack[--depth];
  while (depth > 0) result = merge_descending(stack[--depth], result, link, key_offset);
  return result;
}

// ---- initial chunk and growth ------------------------------------------------------------

int init_memory(uint32_t size, uint32_t alignment) {
  if (tracing(TRACE_MEM)) trace_line("Mem", "init_memory(%ld, %ld)", long(size), long(alignment));
  if (tracing(TRACE_BIGMEM))
    trace_printf("[ Bigmem: VU_alloc_init_mem(%ld,%ld)]\n", long(size), long(alignment));
  uint32_t got = 0;
  Addr base = big_memory_layer().alloc_init_mem(size, alignment, &got);
  Addr record = Addr(round_up_to(base, 4));
  uint32_t usable = got & ~3u;
  // Beyond the header and any alignment padding, at least two records' worth of space must remain,
  // so the spare record taken below can be met. A chunk that is too small is handed back before
  // failing.
  if (base == 0 || usable < HEAP_HEADER_BYTES + 2 * BMNODE_BYTES + (record - base)) {
    if (base != 0) big_memory_layer().free_mem(base, got);
    if (tracing(TRACE_BIGMEM)) trace_printf("[ Bigmem: VU_alloc_init_mem() failed ]\n");
    return -1;
  }
  if (tracing(TRACE_BIGMEM))
    trace_printf("[ Bigmem: VU_alloc_init_mem(): %ld at 0x%8lx]\n", long(got), (unsigned long)base);
  CriticalRegion region;
  // heap() works through this address, so it must be set before any use of the state, and the
  // lists must be emptied before a block is filed.
  heap_state_address = record + BMNODE_BYTES;
  HeapState& h = heap();
  for (uint32_t& l : h.exact_lists) l = HEAP_END;
  for (uint32_t& l : h.power_lists) l = HEAP_END;
  h.exact_cache = h.memtree = h.bmnodes = h.spare_bmnode = HEAP_END;
  freed_since_congeal() = 0;
  link_bmnode(record, got, base);
  h.arena_total = usable;
  // Filing leaves the counters alone, so the free bytes are set by hand; small_path then takes the
  // spare record's bytes off again.
  h.free_estimate = int32_t(usable - HEAP_HEADER_BYTES - (record - base));
  free_mem_in_region(record + HEAP_HEADER_BYTES, usable - HEAP_HEADER_BYTES - (record - base));
  h.spare_bmnode = small_path(BMNODE_BYTES);
  return 1;
}

int expand_heap(uint32_t size, uint32_t alignment) {
  if (tracing(TRACE_MEM)) {
    trace_line("Mem", "Expanding memory");
    trace_line("Mem", "Getting a BMNODE");
  }
  // The next spare is taken before the arena grows, because the present one will describe the new
  // chunk. small_path gives 0, not HEAP_END, when it finds nothing.
  Addr spare_record = small_path(BMNODE_BYTES);
  if (alignment < SEGMENT_ALIGN) alignment = SEGMENT_ALIGN;
  if (size < SEGMENT_PIECE) size = SEGMENT_PIECE;
  // Without a replacement record, the chunk is asked for one segment piece larger, so that the
  // record can come out of it. The sum is 64-bit so that it cannot wrap before the ARENA_END test.
  uint64_t ask = spare_record ? uint64_t(size) : uint64_t(size) + SEGMENT_PIECE;
  if (tracing(TRACE_BIGMEM)) trace_printf("[ Bigmem: VU_alloc_mem(%ld, %ld)]\n", long(size), long(alignment));
  uint32_t got = 0;
  Addr base = ask >= ARENA_END ? 0 : big_memory_layer().alloc_mem(uint32_t(ask), alignment, &got);
  if (base == 0) {
    if (tracing(TRACE_BIGMEM)) trace_printf("[ Bigmem: VU_alloc_mem() failed]\n");
    if (spare_record) {
      CriticalRegion region;
      free_mem_in_region(spare_record, BMNODE_BYTES);
      // small_path took these bytes off the estimate. They are added back here rather than through
      // free_memory, which would also count them towards the next congeal.
      heap().free_estimate += BMNODE_BYTES;
    }
    return -1;
  }
  if (tracing(TRACE_BIGMEM))
    trace_printf("[ Bigmem: VU_alloc_mem(): %ld at 0x%8lx]\n", long(got), (unsigned long)base);
  HeapState& h = heap();
  uint32_t usable = got & ~3u;
  Addr start = Addr(round_up_to(base, 4));
  if (spare_record) {
    {
      CriticalRegion region;
      link_bmnode(h.spare_bmnode, got, base);
      h.spare_bmnode = spare_record;
      h.arena_total += usable;
      h.free_estimate += int32_t(usable);
    }
    free_mem(start, usable);
  } else {
    CriticalRegion region;
    link_bmnode(h.spare_bmnode, got, base);
    h.arena_total += usable;
    h.free_estimate += int32_t(usable);
    file_block(start, usable);
    // The failed small_path showed the tree to be empty, so this record can only come from the
    // chunk just filed. Its bytes leave the estimate after the whole chunk was added to it.
    h.spare_bmnode = tree_step(BMNODE_BYTES, 4, 0);
  }
  return 1;
}

// ---- congeal ------------------------------------------------------------------------------------

int congeal_if_worthwhile() {
  HeapState& h = heap();
  // Only bytes given back through free_memory count, not filed remainders. An arena of 1,000,000
  // bytes congeals once more than 100,000 have been freed.
  double ratio = h.arena_total ? double(freed_since_congeal()) / double(h.arena_total) : 0.0;
  if (tracing(TRACE_CONGEAL)) trace_line("Congeal", "Congeal ratio is %8.6f", ratio);
  if (!(ratio > 0.1)) return 0;
  // Reset here and not in congeal itself, so a direct call of congeal leaves the count standing.
  freed_since_congeal() = 0;
  congeal();
  return 1;
}

void congeal() {
  HeapState& h = heap();
  bool trace = tracing(TRACE_CONGEAL);
  FreeCensus before;
  if (trace) before = take_census();
  long t0 = cpu_ms();
  if (trace) trace_line("Congeal", "Congealing");
  // Exact-list blocks of 8 bytes and more get their size in word 1.
  for (uint32_t k = 1; k < EXACT_LISTS; ++k)
    for (Addr b = h.exact_lists[k]; b != HEAP_END; b = block_next(b)) block_size(b) = exact_list_size(k);
  for (uint32_t p = 0; p < POWER_LISTS; ++p) {
    CriticalRegion region;
    // Sorted by address through link word 0. Each list has its own region, and its head is valid
    // again when that region ends.
    h.power_lists[p] = natural_merge_sort(h.power_lists[p], 0, -1);
  }
  for (uint32_t k = 0; k < EXACT_LISTS; ++k) {
    CriticalRegion region;
    h.exact_lists[k] = natural_merge_sort(h.exact_lists[k], 0, -1);
  }
  long t1;
  {
    // From the flattening until everything is filed again, free blocks hang on local variables and
    // half-merged lists, so a single region covers it all.
    CriticalRegion region;
    Addr tree = memtree_flatten_descending();
    // Each list is merged into the next larger one, until the last holds them all in address
    // order. List 0 stays out, because a 4-byte block has no room for the size that coalescing
    // reads.
    for (uint32_t k = 1; k + 1 < EXACT_LISTS; ++k) {
      h.exact_lists[k + 1] = merge_descending(h.exact_lists[k], h.exact_lists[k + 1], 0, -1);
      h.exact_lists[k] = HEAP_END;
    }
    for (uint32_t p = 0; p + 1 < POWER_LISTS; ++p) {
      h.power_lists[p + 1] = merge_descending(h.power_lists[p], h.power_lists[p + 1], 0, -1);
      h.power_lists[p] = HEAP_END;
    }
    Addr& last_power = h.power_lists[POWER_LISTS - 1];
    last_power = merge_descending(h.exact_lists[EXACT_LISTS - 1], last_power, 0, -1);
    h.exact_lists[EXACT_LISTS - 1] = HEAP_END;
    if (h.exact_cache != HEAP_END) {
      // The cache is a single block, made into a list of one so that it can be merged like the
      // others.
      block_next(h.exact_cache) = HEAP_END;
      last_power = merge_descending(h.exact_cache, last_power, 0, -1);
      h.exact_cache = HEAP_END;
    }
    Addr merged = merge_descending(last_power, tree, 0, -1);
    // The heads must be empty before coalesce_and_file runs, since it files blocks back onto these
    // same lists.
    last_power = HEAP_END;
    t1 = cpu_ms();
    Addr fours = h.exact_lists[0];
    h.exact_lists[0] = HEAP_END;
    coalesce_and_file(merged, fours);
  }
  long t2 = cpu_ms();
  if (trace) {
    FreeCensus after = take_census();
    trace_line("Congeal", "Free space before congealing %d bytes, %d after", int(before.bytes), int(after.bytes));
    trace_line("Congeal", "Congealed %d mems into %d mems", int(before.blocks), int(after.blocks));
    trace_line("Congeal", "%d ms sorting, %d ms congealing, %d ms total", int(t1 - t0), int(t2 - t1),
               int(t2 - t0));
    trace_line("Congeal", "Finished congealing");
  }
}

// ---- trim -------------------------------------------------------------------------------------

void trim_heap() {
  HeapState& h = heap();
  if (tracing(TRACE_TRIM)) trace_line("Trim", "Trimming core");
  long t0 = cpu_ms();
  {
    CriticalRegion region;
    // Records are sorted by descending base, the order of the flattened tree, so one pass over
    // both is enough. The congeal that follows joins neighbouring free blocks, so that a wholly
    // free chunk lies within one block.
    h.bmnodes = natural_merge_sort(h.bmnodes, offsetof(BmNode, next), offsetof(BmNode, base));
  }
  congeal();
  Addr c;
  {
    CriticalRegion region;
    c = memtree_flatten_descending();
  }
  if (c == HEAP_END) return;
  {
    CriticalRegion region;
    // c's size and successor are read once: a release may take c's own memory.
    uint32_t c_size = block_size(c);
    // Filing a block overwrites its link, so the successor has to be known beforehand.
    Addr c_next = block_next(c);
    auto next_block = [&] {
      c = c_next;
      if (c != HEAP_END) {
        c_size = block_size(c);
        c_next = block_next(c);
      }
    };
    // Holding the link rather than the record lets a released chunk be unlinked without a back
    // pointer; the link then already names the next record.
    uint32_t* k_link = &h.bmnodes;  // the word that links the current record
    bool may_release = true;
    while (c != HEAP_END) {
      Addr k = *k_link;
      // With no chunk left to test, or after a refused release, the current block and all those
      // behind it go back to the free structures.
      if (k == HEAP_END || !may_release) {
        free_mem_in_region(c, c_size);
        for (Addr f = c_next; f != HEAP_END;) {
          Addr next = block_next(f);
          free_mem_in_region(f, block_size(f));
          f = next;
        }
        break;
      }
      Addr s = Addr(round_up_to(bmnode(k).base, 4));
      uint64_t chunk_end = uint64_t(bmnode(k).base) + bmnode(k).size;
      uint64_t c_end = uint64_t(c) + c_size;
      // The chunk starts below this block, and later chunks lie lower still, so the block can
      // cover none of them. The record stays current, as a lower block may cover it.
      if (s < c) {
        free_mem_in_region(c, c_size);
        // The chunk runs past the block's end, so part of it is not in this block and it is kept.
        // The block stays current for the lower chunks.
        next_block();
      } else if (chunk_end > c_end) {
        k_link = &bmnode(k).next;
      } else {
        // The block covers the whole chunk. This cannot be the initial chunk, whose start holds
        // the heap's header and is never free.
        BmNode chunk = bmnode(k);
        if (tracing(TRACE_BIGMEM))
          trace_printf("[ Bigmem: VU_free_mem(0x%8lx, %ld) ]\n", (unsigned long)chunk.base, long(chunk.size));
        if (big_memory_layer().free_mem(chunk.base, chunk.size)) {
          if (tracing(TRACE_BIGMEM)) trace_printf("[ Bigmem: VU_free_mem() succeeded]\n");
          uint32_t usable = chunk.size & ~3u;
          // Both counters fall by the same amount, so the used bytes of memory_statistic do not
          // change.
          h.arena_total -= usable;
          h.free_estimate -= int32_t(usable);
          if (c_end > chunk_end) free_mem_in_region(Addr(chunk_end), uint32_t(c_end - chunk_end));
          *k_link = chunk.next;
          // The record must be unlinked first, because filing overwrites its words. If it was the
          // last used block of another chunk, that chunk has to wait for a later trim.
          free_mem_in_region(k, BMNODE_BYTES);
          h.free_estimate += BMNODE_BYTES;
          // What lies below the chunk stays current: a block 0x10000 to 0x50000 over a chunk
          // 0x30000 to 0x40000 files the top 0x10000 bytes and keeps 0x20000. If the chunk began
          // at c, the size is 0 and file_block ignores it, so the released memory is not touched.
          c_size = s - c;
        } else {
          if (tracing(TRACE_BIGMEM)) trace_printf("[ Bigmem: VU_free_mem() failed]\n");
          free_mem_in_region(c, c_size);
          next_block();
          may_release = false;
        }
      }
    }
  }
  if (tracing(TRACE_TRIM)) trace_line("Trim", "Time taken to trim core %d", int(cpu_ms() - t0));
}

}  // namespace vr

extern "C" void V9002655(void) { vr::congeal(); }
