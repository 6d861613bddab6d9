// Compaction: the live cells of the segment slide down from L, keeping their
// order, and the trail entries of dead cells disappear.
//
// Objects are placed whole (a structure with its arguments, a list pair, a
// box with its payload: a marked cell and the glued cells behind it); an
// object that does not fit below its block's trail closes the block and
// goes on in the next global block. Heap and trail share each 64 KB block,
// so the trail entries recorded while heap data was built move with that
// data: at the end of each period (the heap between the H saved in two
// successive choice points) the period's entries that lie in a later block
// than the one being filled move into it, below its trail; with less than
// 2080 bytes left between heap and trail the block is closed, so that every
// choice point's saved H and saved TR lie in one block with room between
// them. A block's entries that are still in it when the heap reaches it stay
// there, packed against its trail's start.
//
// The plan is computed first (nothing moves); then every pointer to a live
// cell is relocated through the object table (old address -> new address of
// each object, in address order), the objects are copied (those that move
// down in ascending order, any that move up in descending order) and the
// trail entries are written at their new places.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "control/report.h"
#include "memory/heap_gc_state.h"

namespace vr::gc {
namespace {

using namespace stack_block;

constexpr uint32_t CP_H = 4, CP_TR = 8;
constexpr uint32_t OPEN_MARGIN = 2080;   // entries move and the block stays open
constexpr uint32_t CLOSE_MARGIN = 16;    // entries move and the block closes
constexpr uint32_t HEAP_TRAIL_GAP = 8;   // at least one free word between heap and trail

struct Object {
  Addr old;
  Addr neu;
  uint32_t words;
};

struct Entry {
  uint32_t value;
  uint32_t block;   // index in the segment's blocks
  uint32_t period;  // index of the choice point that ends its period
  Addr neu;
};

struct HeaderWrite {
  Addr at;
  uint32_t value;
};

struct Compactor {
  std::vector<Addr> blocks;  // from L's block up to h's block
  std::vector<Object> objects;
  std::vector<Entry> entries;
  std::vector<size_t> block_end;  // entries of block i end before this index
  std::vector<Addr> new_h, new_tr;
  std::vector<HeaderWrite> header_writes;

  // ---- gathering ----------------------------------------------------------------

  void find_blocks() {
    Addr first = stack_block_of(st.L);
    for (Addr b : st.global_blocks)
      if (b >= first) blocks.push_back(b);
  }

  size_t block_index(Addr a) const {
    return size_t(std::lower_bound(blocks.begin(), blocks.end(), stack_block_of(a)) - blocks.begin());
  }

  // The trail top of block i before compaction.
  Addr trail_top(size_t i) const {
    return i + 1 == blocks.size() ? st.tr : word(blocks[i + 1] + TRAIL_LINK);
  }

  // The trail entries from the trail boundary down to gc TR, oldest first,
  // with the period they belong to; entries naming dead cells are dropped.
  void gather_entries() {
    const size_t n = st.chain.size();
    size_t p = 0;
    block_end.assign(blocks.size(), 0);
    for (size_t i = 0; i < blocks.size(); ++i) {
      Addr r = i == 0 ? st.trail_boundary : blocks[i] + TRAIL_BOTTOM;
      Addr top = trail_top(i);
      for (;;) {
        while (p < n && word(st.chain[p] - CP_TR) == r) ++p;
        if (r <= top) break;
        r -= 4;
        uint32_t v = word(r);
        if (in_segment(v) && !marked(v)) continue;
        entries.push_back({v, uint32_t(i), uint32_t(p), 0});
      }
      block_end[i] = entries.size();
    }
    for (Entry& e : entries)
      if (e.period >= n) e.period = uint32_t(n - 1);
  }

  // The live objects of the segment in address order.
  void gather_objects() {
    for (size_t i = 0; i < blocks.size(); ++i) {
      Addr blk = blocks[i];
      Addr a = i == 0 ? st.L : blk + GLOBAL_DATA;
      Addr end = block_top(blk);
      while (a < end) {
        if (!marked(a)) {
          a += 4;
          continue;
        }
        Addr start = a;
        a += 4;
        while (a < end && glued(a)) a += 4;
        objects.push_back({start, 0, (a - start) / 4});
      }
    }
  }

  // ---- the plan -----------------------------------------------------------------

  size_t nb = 0;  // block being filled
  Addr N = 0;     // last cell placed
  Addr T = 0;     // trail top of the block being filled
  size_t u = 0;   // entries before u are placed

  void fix_own_entries() {
    for (; u < block_end[nb]; ++u) {
      T -= 4;
      entries[u].neu = T;
    }
  }

  bool close_block() {
    if (nb + 1 >= blocks.size()) return false;
    header_writes.push_back({blocks[nb] + SAVED_TOP, N + 4});
    header_writes.push_back({blocks[nb + 1] + TRAIL_LINK, T});
    ++nb;
    N = blocks[nb] + GLOBAL_DATA - 4;
    T = blocks[nb] + TRAIL_BOTTOM;
    fix_own_entries();
    return true;
  }

  bool place(Object& o) {
    while (N + 4 * o.words > T - HEAP_TRAIL_GAP)
      if (!close_block()) return false;
    o.neu = N + 4;
    N += 4 * o.words;
    return true;
  }

  void move_entry() {
    T -= 4;
    entries[u++].neu = T;
  }

  bool end_period(uint32_t p) {
    while (u < entries.size() && entries[u].period <= p) {
      uint32_t source = entries[u].block;
      size_t n = 0;
      while (u + n < entries.size() && entries[u + n].block == source && entries[u + n].period <= p) ++n;
      if (N + 4 * n + OPEN_MARGIN <= T) {
        for (size_t i = 0; i < n; ++i) move_entry();
      } else if (N + 4 * n + CLOSE_MARGIN <= T) {
        for (size_t i = 0; i < n; ++i) move_entry();
        if (!close_block()) return false;
      } else {
        int64_t k = (int64_t(T) - int64_t(N)) / 4 - 4;
        if (k < 0) k = 0;
        for (int64_t i = 0; i < k; ++i) move_entry();
        if (!close_block()) return false;
        // The rest follow into the new block unless they already lie in it.
        while (u < entries.size() && entries[u].block == source && entries[u].period <= p) move_entry();
      }
    }
    // Backtracking into the choice point resumes the heap at its H and goes
    // on until the next heap test: its H needs the heap margin below the
    // trail whether or not its period moved any entries.
    if (N + OPEN_MARGIN > T && !close_block()) return false;
    new_h[p] = N + 4;
    return true;
  }

  bool plan() {
    const size_t n = st.chain.size();
    new_h.assign(n, 0);
    new_tr.assign(n, 0);
    nb = 0;
    N = st.L - 4;
    T = st.trail_boundary;
    u = 0;
    fix_own_entries();
    size_t p = 0;
    for (Object& o : objects) {
      while (p < n && word(st.chain[p] - CP_H) <= o.old)
        if (!end_period(uint32_t(p++))) return false;
      if (!place(o)) return false;
    }
    while (p < n)
      if (!end_period(uint32_t(p++))) return false;
    // Each choice point's TR: just at its newest entry when that lies in
    // the block of its H, else at the start of that block's trail.
    size_t last = 0;  // entries before `last` belong to periods <= p
    for (size_t q = 0; q < n; ++q) {
      while (last < entries.size() && entries[last].period <= q) ++last;
      Addr blk = stack_block_of(new_h[q]);
      if (last > 0 && stack_block_of(entries[last - 1].neu) == blk)
        new_tr[q] = entries[last - 1].neu;
      else
        new_tr[q] = blk == blocks[0] ? st.trail_boundary : blk + TRAIL_BOTTOM;
    }
    return true;
  }

  // ---- relocation and moving -------------------------------------------------------

  // The object table is searched through an index of granules: for every
  // GRANULE bytes of each block, the first object that starts at or above
  // the granule's start. A lookup then searches only the objects that start
  // in the address's granule (and takes the one before them when none starts
  // at or below the address), so that relocating a large live heap does not
  // pay a search of the whole table per pointer.
  static constexpr uint32_t GRANULE_SHIFT = 8;
  static constexpr uint32_t GRANULES = SLOT >> GRANULE_SHIFT;
  std::vector<uint32_t> granule_first;  // GRANULES per block, then one end entry

  void index_objects() {
    granule_first.assign(blocks.size() * GRANULES + 1, uint32_t(objects.size()));
    size_t k = 0;
    for (size_t i = 0; i < blocks.size(); ++i)
      for (uint32_t g = 0; g < GRANULES; ++g) {
        Addr start = blocks[i] + (g << GRANULE_SHIFT);
        while (k < objects.size() && objects[k].old < start) ++k;
        granule_first[i * GRANULES + g] = uint32_t(k);
      }
  }

  // The new address of a, a cell of a live object.
  Addr forward(Addr a) const {
    size_t g = block_index(a) * GRANULES + ((a - stack_block_of(a)) >> GRANULE_SHIFT);
    auto it = std::upper_bound(objects.begin() + granule_first[g], objects.begin() + granule_first[g + 1],
                               a, [](Addr x, const Object& o) { return x < o.old; });
    const Object& o = *(it - 1);
    return o.neu + (a - o.old);
  }

  bool live_target(uint32_t w) const {
    if ((w & 3) == 3) return false;
    Addr r = w & ~3u;
    return in_segment(r) && marked(r);
  }

  void relocate_word(Addr at) {
    uint32_t w = word(at);
    word(at) = forward(w & ~3u) | (w & 3);
  }

  void relocate(const Roots& roots) {
    for (Addr r : roots.words) {
      uint32_t w = word(r);
      if (root_fits(w) && marked(w & ~3u)) relocate_word(r);
    }
    for (const Object& o : objects) {
      Addr end = o.old + 4 * o.words;
      for (Addr a = o.old; a < end; a += 4) {
        uint32_t w = word(a);
        if (is_box_header(w) && box_words(w) >= 1) {
          a += 4 * (box_words(w) - 1);
          continue;
        }
        if (live_target(w)) relocate_word(a);
      }
    }
    for (Entry& e : entries)
      if (in_segment(e.value) && marked(e.value)) e.value = forward(e.value);
  }

  void move_objects() {
    for (const Object& o : objects)
      if (o.neu < o.old) std::memmove(ptr<uint8_t>(o.neu), ptr<uint8_t>(o.old), 4 * o.words);
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
      if (it->neu > it->old) std::memmove(ptr<uint8_t>(it->neu), ptr<uint8_t>(it->old), 4 * it->words);
    for (const Entry& e : entries) word(e.neu) = e.value;
    for (const HeaderWrite& w : header_writes) word(w.at) = w.value;
  }
};

}  // namespace

bool compact(const Roots& roots) {
  Compactor c;
  // The plan's tables come from the host's memory. Without it nothing has
  // moved yet: the compaction is given up as when the plan does not fit,
  // and the overflow handler goes on to its other means.
  try {
    c.find_blocks();
    c.gather_entries();
    c.gather_objects();
    if (!c.plan()) return false;
    c.index_objects();
  } catch (const std::bad_alloc&) {
    return false;
  }
  // From here on nothing is allocated.
  c.relocate(roots);
  c.move_objects();
  for (size_t q = 0; q < st.chain.size(); ++q) {
    word(st.chain[q] - CP_H) = c.new_h[q];
    word(st.chain[q] - CP_TR) = c.new_tr[q];
  }
  st.h = c.new_h.back();
  st.tr = c.new_tr.back();
  return true;
}

}  // namespace vr::gc
