// The development executable's entry (see entry.h).
#include "entry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "image_loader.h"
#include "search_paths.h"
#include "vr/image.h"

extern "C" {
// The interactive top level, once the engine provides it.
int VR_toplevel(void) __attribute__((weak));
// The status of the final exit (halt/1's setter).
void V9002928(int32_t status);
}

namespace vr {
namespace {

const LinkedImageHeader* linked_image = nullptr;
int started = 0;

// The orderly exit: the newest cleanup callback, every stream flushed, the
// temporary files deleted, the process ended with the halt status.
[[noreturn]] void close_down() {
  VR_action(VR_ACTION_EXIT);
  std::exit(1);  // the exit event never returns
}

}  // namespace

int start_engine_once(int argc, char** argv) {
  if (started) return started;
  set_image_cells(*linked_image);
  V9003787();
  V9003785();
  started = 1;
  return _VR_initialize(argc, argv);
}

void development_entry(int argc, char** argv, const uint8_t* container, size_t bytes) {
  // The terminal is the console: it needs no start-up of its own.
  std::string error;
  linked_image = copy_image_into_arena(container, bytes, &error);
  if (!linked_image) {
    std::fprintf(stderr, "%s: %s\n", argc > 0 && argv && argv[0] ? argv[0] : "vrwin",
                 error.c_str());
    std::exit(1);
  }
  run_placed_image(argc, argv, linked_image);
}

void run_placed_image(int argc, char** argv, const LinkedImageHeader* placed) {
  linked_image = placed;
  if (start_engine_once(argc, argv) == 0) {
    // "+p" and "+P" print the search paths and end the run with status 0.
    if (act_on_load_list(stdout, stderr)) {
      V9002928(0);
      close_down();
    }
    if (VR_toplevel) VR_toplevel();
  } else {
    // A failed start-up (an option error among them) is a failure of the
    // run: it ends with status 1, after the same orderly exit.
    V9002928(1);
  }
  close_down();
}

}  // namespace vr
