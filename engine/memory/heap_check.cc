// Diagnostics of the code-space allocator: a walk over every free block and
// the consistency check of the free structures. No allocation path calls them.
#include "control/report.h"
#include "memory/alloc.h"
#include "memory/heap_state.h"

namespace vr {

namespace {

void visit_tree(Addr node, FreeBlockVisitor visit, void* context) {
  if (node == HEAP_END) return;
  visit_tree(node_lower(node), visit, context);
  visit(context, node, block_size(node));
  visit_tree(node_higher(node), visit, context);
}

// True when 4 bytes at `a` lie in one of the heap's chunks or in the linked
// image's data, whose tables are given to the heap once they are read.
bool in_heap_chunk(Addr a) {
  if (image_data_contains(a)) return true;
  for (Addr k = heap().bmnodes; k != HEAP_END; k = bmnode(k).next) {
    uint64_t base = bmnode(k).base, end = base + bmnode(k).size;
    if (a >= base && uint64_t(a) + 4 <= end) return true;
  }
  return false;
}

// Follows a list while its words lie in the heap; true when it ends in HEAP_END.
bool list_ends_properly(Addr l) {
  uint64_t steps = 0;
  while (l != HEAP_END) {
    if (!in_heap_chunk(l) || ++steps > (uint64_t(1) << 31)) return false;
    l = block_next(l);
  }
  return true;
}

bool tree_nodes_in_heap(Addr node, bool (*test)(Addr)) {
  if (node == HEAP_END) return true;
  return test(node) && tree_nodes_in_heap(node_lower(node), test) &&
         tree_nodes_in_heap(node_higher(node), test);
}

int fail(const char* text) {
  trace_printf("%s", text);
  return -1;
}

}  // namespace

void for_each_free_block(FreeBlockVisitor visit, void* context) {
  HeapState& h = heap();
  for (uint32_t k = 0; k < EXACT_LISTS; ++k)
    for (Addr b = h.exact_lists[k]; b != HEAP_END; b = block_next(b)) visit(context, b, exact_list_size(k));
  if (h.exact_cache != HEAP_END) visit(context, h.exact_cache, block_size(h.exact_cache));
  for (uint32_t p = 0; p < POWER_LISTS; ++p)
    for (Addr b = h.power_lists[p]; b != HEAP_END; b = block_next(b)) visit(context, b, block_size(b));
  visit_tree(h.memtree, visit, context);
}

int check_heap_consistency() {
  HeapState& h = heap();
  for (uint32_t l : h.exact_lists)
    if (!list_ends_properly(l)) return fail("The exact free lists are messed up\n");
  for (uint32_t l : h.power_lists)
    if (!list_ends_properly(l)) return fail("The power free misc list is messed up\n");
  if (!tree_nodes_in_heap(h.memtree, [](Addr n) { return in_heap_chunk(n); }))
    return fail("The large blocks tree is messed up\n");
  int64_t sum = 0;
  for_each_free_block([](void* ctx, Addr, uint32_t size) { *static_cast<int64_t*>(ctx) += size; }, &sum);
  if (sum != h.free_estimate) return fail("Actual free space does not match estimate of free space\n");
  if (!tree_nodes_in_heap(h.memtree, [](Addr n) { return holds_segment_piece(n, block_size(n)); }))
    return fail("Some node in tree does not have a block\n");
  return 1;
}

}  // namespace vr
