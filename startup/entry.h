// The development executable's entry: copy the linked image into the arena,
// hand it to the engine, start the engine once, run the top level and close
// the system down.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vr {

// Starts the engine at most once per process: stores the image cells, points
// the installation paths at the image's block, sets up the interrupt bridge
// and runs _VR_initialize. 0 when the engine started and the start-up goal
// succeeded; _VR_initialize's non-zero result otherwise; 1 on every call
// after the first.
int start_engine_once(int argc, char** argv);

// The whole run of the development executable with the linked image in
// `container`; never returns. The exit status is the one halt/1 set, 0 by
// default, and 1 when the image cannot be placed or the start-up fails.
[[noreturn]] void development_entry(int argc, char** argv, const uint8_t* container, size_t bytes);

struct LinkedImageHeader;
// The same run for an image already placed in the arena, described by
// `placed` (which must stay valid for the whole run).
[[noreturn]] void run_placed_image(int argc, char** argv, const LinkedImageHeader* placed);

}  // namespace vr
