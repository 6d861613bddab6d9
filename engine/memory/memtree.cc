// memtree: the AVL tree of large free blocks, keyed by block address. The
// nodes are the free blocks themselves (word 1 size, word 2 balance, words 3
// and 4 the lower and higher subtrees), so the tree allocates nothing.
// Balance -1 means the lower subtree is one level deeper, +1 the higher.
// Insertion and deletion are recursive and pass up whether the height of the
// subtree changed. Callers hold critical region class 1.
#include "control/report.h"
#include "memory/heap_state.h"

namespace vr {

namespace {

// Links, unlinks and finds free blocks by address, rebalancing as the recursion returns. Each step
// takes the parent's link word by reference, so storing a new subtree top there works alike for an
// inner node and for the root in HeapState. The flags start false, turn true where a node is
// attached or detached, and turn false again at the first ancestor whose height is unchanged,
// which ends the rebalancing. Insertion fills words 2 to 4 only, so the size in word 1 must be set
// for the fit search to work.
void insert(uint32_t& link, Addr b, bool& grew) {
  if (link == HEAP_END) {
    link = b;
    node_balance(b) = 0;
    node_lower(b) = HEAP_END;
    node_higher(b) = HEAP_END;
    grew = true;
    return;
  }
  Addr p = link;
  if (b == p) fatal_error("Freeing already freed chunk: memtree\n");
  if (b < p) {
    insert(node_lower(p), b, grew);
    if (!grew) return;
    // The shorter side caught up, so the height of p is unchanged and no ancestor needs adjusting.
    if (node_balance(p) == 1) {
      node_balance(p) = 0;
      grew = false;
    } else if (node_balance(p) == 0) {
      node_balance(p) = -1;
    } else {
      // The lower side is now two levels deeper. With keys 30 and 20 in place, adding 10 makes q =
      // 20 lean outward, and one rotation puts 20 above 10 and 30.
      Addr q = node_lower(p);
      if (node_balance(q) == -1) {
        node_lower(p) = node_higher(q);
        node_higher(q) = p;
        node_balance(p) = node_balance(q) = 0;
        link = q;
      } else {
        // Here q leans inward, so its child r must rise above both: keys 30 and 10 plus 20 give r
        // = 20 over 10 and 30.
        Addr r = node_higher(q);
        node_higher(q) = node_lower(r);
        node_lower(r) = q;
        node_lower(p) = node_higher(r);
        node_higher(r) = p;
        // The two subtrees of r are shared out, the lower to q and the higher to p. If r leaned
        // lower, p receives the shallower one and ends at +1 while q is even.
        node_balance(p) = node_balance(r) == -1 ? 1 : 0;
        node_balance(q) = node_balance(r) == 1 ? -1 : 0;
        node_balance(r) = 0;
        link = r;
      }
      // The rotation brings the subtree back to its height before the insertion.
      grew = false;
    }
  } else {
    insert(node_higher(p), b, grew);
    if (!grew) return;
    if (node_balance(p) == -1) {
      node_balance(p) = 0;
      grew = false;
    } else if (node_balance(p) == 0) {
      node_balance(p) = 1;
    } else {
      Addr q = node_higher(p);
      if (node_balance(q) == 1) {
        node_higher(p) = node_lower(q);
        node_lower(q) = p;
        node_balance(p) = node_balance(q) = 0;
        link = q;
      } else {
        Addr r = node_lower(q);
        node_lower(q) = node_higher(r);
        node_higher(r) = q;
        node_higher(p) = node_lower(r);
        node_lower(r) = p;
        node_balance(p) = node_balance(r) == 1 ? -1 : 0;
        node_balance(q) = node_balance(r) == -1 ? 1 : 0;
        node_balance(r) = 0;
        link = r;
      }
      grew = false;
    }
  }
}

// The lower subtree of the node at `link` became one level shallower.
void lower_shrunk(uint32_t& link, bool& shrunk) {
  Addr p = link;
  // The deeper side shrank, so the whole subtree is shallower and shrunk stays true for the
  // parent.
  if (node_balance(p) == -1) {
    node_balance(p) = 0;
  } else if (node_balance(p) == 0) {
    node_balance(p) = 1;
    shrunk = false;
  } else {
    Addr q = node_higher(p);
    if (node_balance(q) >= 0) {
      node_higher(p) = node_lower(q);
      node_lower(q) = p;
      link = q;
      // An even q does not occur when an insertion rotates, but a removal can meet it. The
      // rotation then keeps the old height, so the propagation stops; with q at +1 the height
      // drops and it continues.
      if (node_balance(q) == 0) {
        node_balance(p) = 1;
        node_balance(q) = -1;
        shrunk = false;
      } else {
        node_balance(p) = node_balance(q) = 0;
      }
    } else {
      Addr r = node_lower(q);
      node_lower(q) = node_higher(r);
      node_higher(r) = q;
      node_higher(p) = node_lower(r);
      node_lower(r) = p;
      node_balance(p) = node_balance(r) == 1 ? -1 : 0;
      node_balance(q) = node_balance(r) == -1 ? 1 : 0;
      node_balance(r) = 0;
      link = r;
    }
  }
}

// The higher subtree of the node at `link` became one level shallower.
void higher_shrunk(uint32_t& link, bool& shrunk) {
  Addr p = link;
  if (node_balance(p) == 1) {
    node_balance(p) = 0;
  } else if (node_balance(p) == 0) {
    node_balance(p) = -1;
    shrunk = false;
  } else {
    Addr q = node_lower(p);
    if (node_balance(q) <= 0) {
      node_lower(p) = node_higher(q);
      node_higher(q) = p;
      link = q;
      if (node_balance(q) == 0) {
        node_balance(p) = -1;
        node_balance(q) = 1;
        shrunk = false;
      } else {
        node_balance(p) = node_balance(q) = 0;
      }
    } else {
      Addr r = node_higher(q);
      node_higher(q) = node_lower(r);
      node_lower(r) = q;
      node_lower(p) = node_higher(r);
      node_higher(r) = p;
      node_balance(p) = node_balance(r) == -1 ? 1 : 0;
      node_balance(q) = node_balance(r) == 1 ? -1 : 0;
      node_balance(r) = 0;
      link = r;
    }
  }
}

// Unlinks the highest node of the subtree at `link` (replaced by its lower subtree).
Addr remove_highest(uint32_t& link, bool& shrunk) {
  Addr p = link;
  if (node_higher(p) != HEAP_END) {
    Addr r = remove_highest(node_higher(p), shrunk);
    if (shrunk) higher_shrunk(link, shrunk);
    return r;
  }
  // The highest node has no higher subtree, so its lower one can take its place directly. The
  // words of p keep their old contents until the caller overwrites them.
  link = node_lower(p);
  shrunk = true;
  return p;
}

void remove(uint32_t& link, Addr b, bool& shrunk) {
  if (link == HEAP_END) fatal_error("Bad block, cannot delete\n");
  Addr p = link;
  if (b < p) {
    remove(node_lower(p), b, shrunk);
    if (shrunk) lower_shrunk(link, shrunk);
  } else if (b > p) {
    remove(node_higher(p), b, shrunk);
    if (shrunk) higher_shrunk(link, shrunk);
  } else if (node_lower(p) == HEAP_END) {
    link = node_higher(p);
    shrunk = true;
  } else if (node_higher(p) == HEAP_END) {
    link = node_lower(p);
    shrunk = true;
  } else {
    // The highest node below p replaces it, which preserves address order. This must come before
    // the lower link of p is read, because rebalancing inside that subtree may store a new top
    // there. The replacement takes over p's balance, which lower_shrunk then corrects if the
    // subtree lost a level.
    Addr r = remove_highest(node_lower(p), shrunk);
    node_lower(r) = node_lower(p);
    node_higher(r) = node_higher(p);
    node_balance(r) = node_balance(p);
    link = r;
    if (shrunk) lower_shrunk(link, shrunk);
  }
}

Addr first_fit(Addr node, uint32_t size, uint32_t alignment) {
  if (node == HEAP_END) return 0;
  // The sum is 64-bit, so it cannot wrap near the top of the arena. For 0xFFFC bytes aligned to
  // 0x10000, a block at 0x11000 must reach 0x2FFFC, hence hold 0x1EFFC bytes. The result is the
  // block's own address, not the aligned one.
  if (round_up_to(node, alignment) + size <= uint64_t(node) + block_size(node)) return node;
  if (Addr a = first_fit(node_lower(node), size, alignment)) return a;
  return first_fit(node_higher(node), size, alignment);
}

// Visits in ascending order, pushing each node at the head: the list ends up descending.
void flatten(Addr node, Addr& list) {
  if (node == HEAP_END) return;
  Addr lower = node_lower(node), higher = node_higher(node);
  flatten(lower, list);
  block_next(node) = list;
  list = node;
  flatten(higher, list);
}

}  // namespace

void memtree_insert(Addr block) {
  bool grew = false;
  insert(heap().memtree, block, grew);
}

void memtree_remove(Addr block) {
  bool shrunk = false;
  remove(heap().memtree, block, shrunk);
}

uint32_t memtree_count(Addr root) {
  if (root == HEAP_END) return 0;
  return 1 + memtree_count(node_lower(root)) + memtree_count(node_higher(root));
}

Addr memtree_lowest_at_or_above(Addr hint) {
  Addr node = heap().memtree, best = 0;
  while (node != HEAP_END) {
    if (node == hint) return node;
    if (node > hint) {
      // Any closer match must lie in the lower subtree. With root 0x3000 over 0x1000 and 0x5000,
      // hint 0x2000 records 0x3000, finds 0x1000 too low, and returns 0x3000.
      best = node;
      node = node_lower(node);
    } else {
      node = node_higher(node);
    }
  }
  return best;
}

Addr memtree_first_fit(uint32_t size, uint32_t alignment) {
  return first_fit(heap().memtree, size, alignment);
}

Addr memtree_flatten_descending() {
  Addr list = HEAP_END;
  flatten(heap().memtree, list);
  // The nodes now belong to the list alone; their sizes in word 1 survive, but their tree words
  // are stale.
  heap().memtree = HEAP_END;
  return list;
}

}  // namespace vr
