// The runner: the start-up of an executable that vrlink made. It places the
// image's COFF object in the arena at fixed offsets (the code area at
// RUNNER_TEXT_BASE, the data area at the next 64 KB boundary after it, with
// the runner's own block behind the data: the installation-path block, the
// executable kind and the instruction-table fingerprint), applies the
// object's relocations itself, hands the image cells to the engine and runs
// it. Foreign C functions are named by handle: an engine export by its
// export number, an engine cell by its arena address, any other function by
// the handle the engine gives it when the runner registers it from the
// table vrlink generated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "coff_image.h"
#include "vr/arena.h"
#include "vr/image.h"

extern "C" {
// One foreign C function of the image: its name as the object names it
// (with the C compiler's leading "_") and the function.
struct VrForeignFunction {
  const char* name;
  void (*function)(void);
};

// The executable kind the runner records for the engine (EXECUTABLE_BOOT,
// EXECUTABLE_DEVELOPMENT or EXECUTABLE_RUNTIME): development unless
// vrlink's generated main sets another ("-k") before the entry is called.
extern uint32_t VR_linked_executable_kind;

// The entry vrlink's generated main calls; never returns.
[[noreturn]] void VR_run_linked_object(int argc, char** argv, const uint8_t* object, size_t bytes,
                                       const VrForeignFunction* functions, size_t count);
}

namespace vr::runner {

constexpr uint32_t RUNNER_TEXT_BASE = 0x00100000;
// The runner's block behind the data area: the path block, the kind and
// fingerprint words, then an 8-byte descriptor slot per undefined external.
constexpr uint32_t RUNNER_BLOCK_BYTES = PATH_BLOCK_BYTES + 8;
constexpr uint32_t RUNNER_SLOT_BYTES = 8;

// The value of an undefined external of the image; `slot` is an 8-byte
// arena area reserved for it (a function's descriptor). False: unresolved.
using SlotResolver = std::function<bool(const std::string& name, uint32_t slot, uint32_t* value)>;

// The data area's base for a code area of text_bytes at RUNNER_TEXT_BASE:
// the next 64 KB boundary after the code, and never the code's own chunk.
constexpr uint32_t runner_data_base(uint32_t text_bytes) {
  uint32_t chunks = (text_bytes + ARENA_GRANULE - 1) / ARENA_GRANULE;
  return RUNNER_TEXT_BASE + (chunks ? chunks : 1) * ARENA_GRANULE;
}

// Places the object in the arena and fills *image with the cells to hand
// over. False with the reason in *error.
bool place_coff_image(const uint8_t* object, size_t bytes, const SlotResolver& resolve,
                      LinkedImageHeader* image, std::string* error);

}  // namespace vr::runner
