// Statistics of the stack regions, read from the newest register block
// without entering a critical region, and the walk of the choice points that
// finds the oldest database generation each dynamic procedure is still used
// with.
#include <cstdlib>

#include "memory/stack_area.h"
#include "memory/stack_machine.h"
#include "vr/instructions.h"

namespace vr {
namespace {

using namespace stack_block;

// Yields 0 when there is no register block. The saved words lie below the block pointer, so the
// offset is subtracted.
uint32_t newest(uint32_t offset) {
  Addr r = register_block_pointer();
  return r ? word(r - offset) : 0;
}

int64_t distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

}  // namespace

void stack_statistic(int32_t* global, int32_t* local) {
  StackArea* s = stack_area();
  *global = s ? s->global_count * int32_t(BYTES) : 0;
  *local = s ? s->local_count * int32_t(BYTES) : 0;
}

// The trail grows down from its block's end, and 8 bytes per block are left out of the count. A
// top 24 bytes below the end, with no link, gives 16.
void trail_statistic(int32_t* used) {
  Addr tr = newest(regblock_word::TR);
  if (!tr) {
    *used = 0;
    return;
  }
  Addr blk = stack_block_of(tr);
  int64_t t = int64_t(blk + BYTES - tr) - 8;
  for (Addr link = word(blk + TRAIL_LINK); link != 0; link = word(blk + TRAIL_LINK)) {
    blk = stack_block_of(link);
    t += int64_t(blk + BYTES - link) - 8;
  }
  *used = int32_t(t);
}

void global_statistic(int32_t* used, int32_t* free) {
  StackArea* s = stack_area();
  Addr h = newest(regblock_word::H), tr = newest(regblock_word::TR);
  if (!s || !h) {
    *used = 0;
    *free = 0;
    return;
  }
  Addr b = stack_block_of(h), tb = stack_block_of(tr);
  // Blocks are numbered from 0: with 4 global blocks and number 1, two whole blocks are free
  // besides the gap between heap top and trail top.
  int64_t n = word(b + NUMBER);
  *free = int32_t(distance(tr, h) + (s->global_count - n - 1) * int64_t(BYTES));
  int32_t trail = 0;
  trail_statistic(&trail);
  int64_t u = n * BYTES + (h - b) + (tb + BYTES - tr) - trail - (n + 1) * int64_t(GLOBAL_DATA);
  // Earlier blocks were counted whole above, so the stretch from their saved top to their end
  // comes off again.
  for (Addr p = word(b + PREV); p != NO_BLOCK && p != 0; p = word(p + PREV))
    u -= int64_t(p + BYTES) - int64_t(word(p + SAVED_TOP));
  *used = int32_t(u);
}

void local_statistic(int32_t* used, int32_t* free) {
  StackArea* s = stack_area();
  if (!s || !register_block_pointer()) {
    *used = 0;
    *free = 0;
    return;
  }
  Addr e = newest(regblock_word::E) & ~3u, cp = newest(regblock_word::CP),
       bp = newest(regblock_word::B);
  Addr m = int32_t(e) > int32_t(bp) ? e : bp;
  Addr b = stack_block_of(m);
  int64_t n = word(b + NUMBER);
  // The halfword at the continuation address is the environment's size, so te is its end. The
  // stack top is te or the newest choice point, whichever is higher.
  Addr te = e + half(cp);
  Addr t = te > bp ? te : bp;
  *free = int32_t(distance(b + BYTES, t) + (s->local_count - n - 1) * int64_t(BYTES));
  int64_t u = distance(t, b) - LOCAL_DATA + n * int64_t(BYTES - LOCAL_DATA);
  for (Addr p = word(b + PREV); p != NO_BLOCK && p != 0; p = word(p + PREV))
    u -= distance(p + BYTES, word(p + SAVED_TOP));
  *used = int32_t(u);
}

// Leaves the smallest generation found in the word at 12 of a record, so 7 and 5 leave 5, and
// 0x7FFFFFFF when no choice point uses it. The reset precedes the area test, so it happens even
// without stacks.
uint32_t traverse_stack(Addr records) {
  for (Addr r = records; r != 0; r = word(r + 16)) word(r + 12) = 0x7FFFFFFF;
  StackArea* s = stack_area();
  if (!s) return 0;
  Addr floor = s->first_local + LOCAL_DATA;
  uint32_t walked = 0;
  for (Addr b = newest(regblock_word::B); int32_t(b) > int32_t(floor); b = word(b - 16)) {
    ++walked;
    Addr alt = word(b - 12);
    int row = instruction_at(alt & ~1u);
    uint32_t v;
    // The low bit of the alternative selects the frame layout, with the generation at b - 36 or b
    // - 44. Choice points with other alternatives are skipped.
    if ((alt & 1) == 0 && (row == I_dynamic_retry || row == I_dynamic_retry_hooked ||
                           row == I_dynamic_retry_2 || row == I_dynamic_retry_2_hooked ||
                           row == I_dynamic_retry_bucket || row == I_dynamic_retry_bucket_hooked))
      v = word(b - 36);
    else if ((alt & 1) != 0 && row >= I_dynamic_enter && row <= I_dynamic_retry_bucket_hooked &&
             row != I_dynamic_switch)
      v = word(b - 44);
    else
      continue;
    uint32_t k = word(b - 32);
    // The record's address is either the second word of a tagged cell or k shifted right by 3.
    Addr rec = (k & 3) == 1 ? word(k - 1 + 4) : k >> 3;
    if (rec == 0) continue;
    Addr x = word(rec + 12);
    if (x != 0 && v < word(x + 12)) word(x + 12) = v;
  }
  return walked;
}

}  // namespace vr

extern "C" {
void V9002973(int32_t* global, int32_t* local) { vr::stack_statistic(global, local); }
void V9002576(int32_t* used, int32_t* free) { vr::local_statistic(used, free); }
void V9002499(int32_t* used, int32_t* free) { vr::global_statistic(used, free); }
void V9003034(int32_t* used) { vr::trail_statistic(used); }
void V9003036(uint32_t records) { vr::traverse_stack(records); }
}
