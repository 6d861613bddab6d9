// Trail unwinding across global blocks and the common cut that removes
// choice points and tidies the trail. The emulator's backtrack runs the
// plain unwinding loop inline and comes here for block crossings and
// cleanup entries.
#include "control/report.h"
#include "machine/machine.h"

namespace vr {
namespace {

int no_cleanup_popper() { fatal_error("A cleanup entry on the trail and no top-level driver to run it"); }

CleanupPopper popper = no_cleanup_popper;

// Runs the newest cleanup callback with the engine in a service call.
void run_cleanup() {
  MachineCells& c = machine_cells();
  int32_t state = c.engine_state;
  c.engine_state = 2;
  c.service_result = uint32_t(popper());
  c.engine_state = state;
}

}  // namespace

void set_cleanup_popper(CleanupPopper p) { popper = p ? p : no_cleanup_popper; }

void untrail_to(EmulatorRun& run, Addr limit) {
  Addr tr = frame_word(run, frame::TR);
  while (tr != limit) {
    if (limit > tr) {
      // The limit lies in the current block.
      while (tr < limit) {
        Addr e = word(tr);
        tr += 4;
        frame_word(run, frame::TR) = tr;
        if (e) word(e) = e;
        else run_cleanup();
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
      run_cleanup();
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
  if (t1 > tr) {
    // One block: keep the entries that the remaining choice points need,
    // compacted toward the old end in their order.
    Addr read = t1, write = t1;
    Addr b = frame_word(run, frame::B);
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
    frame_word(run, frame::TR) = write;
  }
  // Entries spread over several blocks stay as they are: an entry for a cell
  // newer than the remaining choice points only resets discarded space when
  // it is undone, and cleanup entries there run when backtracking passes them.
  while (c.pending_cleanups) {
    --c.pending_cleanups;
    run_cleanup();
  }
}

}  // namespace vr
