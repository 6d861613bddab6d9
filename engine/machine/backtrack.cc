// Trail unwinding across global blocks and the common cut that removes
// choice points and tidies the trail. The emulator's backtrack runs the
// plain unwinding loop inline and comes here for block crossings and
// cleanup entries.
#include "control/engine_state.h"
#include "control/report.h"
#include "control/services.h"
#include "machine/machine.h"

namespace vr {
namespace {

int driver_cleanup_popper() {
  if (!engine_services.pop_cleanup) fatal_error("A cleanup entry on the trail and no top-level driver to run it");
  engine_services.pop_cleanup();
  return 0;
}

CleanupPopper popper = driver_cleanup_popper;

// Pops and runs the newest cleanup callback. The registers go into a
// register block far enough above the local-stack top that the callback can
// enter the emulator again (room for a nested emulator frame).
void run_cleanup(EmulatorRun& run) {
  MachineCells& c = machine_cells();
  Addr top;
  for (;;) {
    Addr e = frame_word(run, frame::E), b = frame_word(run, frame::B);
    top = b > e + env::MAX_SIZE ? b : e + env::MAX_SIZE;
    if ((top & 0xFFFF) + margin::CLEANUP_BLOCK <= 0xFFFF) break;
    word(block_base(top) + block::SAVED_TOP) = top;
    Addr next = word(block_base(top) + block::RING);
    if (next > top) {
      top = next;
      break;
    }
    frame_word(run, frame::TEMP1) = frame_word(run, frame::B0);
    c.overflow_reason = 6;
    service_call(run);
    frame_word(run, frame::B0) = frame_word(run, frame::TEMP1);
  }
  push_register_block(run, top + frame::SIZE);
  int32_t state = engine_state();
  engine_state() = ENGINE_IN_SERVICE_CALL;
  c.service_result = uint32_t(popper());
  pop_register_block(run);
  engine_state() = state;
}

}  // namespace

void set_cleanup_popper(CleanupPopper p) { popper = p ? p : driver_cleanup_popper; }

void untrail_to(EmulatorRun& run, Addr limit) {
  Addr tr = frame_word(run, frame::TR);
  // A cleanup call may move the stacks: the limit travels in temporary 3.
  auto cleanup = [&] {
    frame_word(run, frame::TEMP3) = limit;
    run_cleanup(run);
    limit = frame_word(run, frame::TEMP3);
    tr = frame_word(run, frame::TR);
  };
  while (tr != limit) {
    if (limit > tr) {
      // The limit lies in the current block.
      while (tr < limit) {
        Addr e = word(tr);
        tr += 4;
        frame_word(run, frame::TR) = tr;
        if (e) word(e) = e;
        else cleanup();
      }
      return;
    }
    // The limit lies in an older block: unwind to this block's end mark.
    Addr e = word(tr);
    tr += 4;
    frame_word(run, frame::TR) = tr;
    if (e) {
      word(e) = e;
    } else if ((tr & 0xFFFF) == block::TRAIL_LINK) {
      tr = word(tr);  // the trail top in the previous block
      frame_word(run, frame::TR) = tr;
    } else {
      cleanup();
    }
  }
}

void cut_tail(EmulatorRun& run, Addr old_b, Addr new_b, bool keep_cleanups) {
  if (old_b == new_b) return;
  Addr oldest = old_b;
  while (word(oldest - cp::PREV_B) > new_b) oldest = word(oldest - cp::PREV_B);
  Addr t1 = word(oldest - cp::TR);
  Addr hb = word(new_b - cp::H);
  frame_word(run, frame::HB) = hb;
  Addr tr = frame_word(run, frame::TR);
  if (t1 == tr) return;
  MachineCells& c = machine_cells();
  // Keep the entries that the remaining choice points need, compacted toward
  // the old end of each block in their order. Entries spread over several
  // global blocks are compacted block by block, newest first; each newer
  // block's trail link is pointed at the compacted top of the block below.
  Addr b = frame_word(run, frame::B);
  Addr newest_bottom = tr;  // the newest block's new trail top
  Addr newer_link = 0;      // link word of the block compacted before this one
  bool newest = true;
  for (;;) {
    Addr start = t1 >= tr ? t1 : block_base(tr) + block::TRAIL_BOTTOM;
    Addr read = start, write = start;
    while (read > tr) {
      read -= 4;
      Addr e = word(read);
      bool keep;
      if (e == 0) {
        keep = keep_cleanups;
        if (!keep) ++c.pending_cleanups;
      } else if (e <= run.H) {
        keep = e < hb;
      } else {
        keep = e < b;
      }
      if (keep) {
        write -= 4;
        word(write) = e;
      }
    }
    if (t1 < tr) {
      // T1 lies in an older block: go on in the previous block.
      if (newest) newest_bottom = write;
      else word(newer_link) = write;
      newer_link = block_base(tr) + block::TRAIL_LINK;
      tr = word(newer_link);
      newest = false;
      continue;
    }
    if (newest) {
      frame_word(run, frame::TR) = write;
    } else {
      word(newer_link) = write;
      frame_word(run, frame::TR) = newest_bottom;
    }
    break;
  }
  while (c.pending_cleanups) {
    --c.pending_cleanups;
    run_cleanup(run);
  }
}

}  // namespace vr
