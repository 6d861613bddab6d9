// Engine start-up: _VR_initialize adopts the linked image the executable
// handed over (image_cells.h), builds the engine's own data, parses the "+"
// options, opens the standard streams, writes the emulator's first register
// block and runs _initialize_prolog/0 under the top-level driver. Shutdown is
// the exit event (events.h), reached through VR_action(3).
//
// The steps that belong to other parts of the engine run through
// `startup_steps`, in the fixed order below; a part that is not running
// leaves its step null and start-up goes on without it.
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

// The engine's release: number and text, for the host-information entry.
struct ReleaseRecord {
  int32_t number;
  char text[16];
};
extern ReleaseRecord release_record;
constexpr int32_t RELEASE_NUMBER = 82;
constexpr char RELEASE_TEXT[] = "3.4";

// Set once the "+" options were parsed without error; they are never parsed
// twice.
extern int32_t options_parsed;
// The ChoicePointRef of the first register block, taken right after eng_run;
// the top-level driver compares its own mark with it.
extern uint32_t base_cp_ref;

// The steps of other parts that start-up runs, in this order:
//   init_engine_data: read_stack_minimums, alloc_initial_stacks,
//     init_stack_area, init_atoms, init_dbrefs, init_procs,
//     attach_fixed_atoms, reset_memplan, then SystemState 1, the V9002220
//     hook, init_well_known_atoms, create_term_stack, build_opcode_hash;
//   parse_options (which parses nothing for a runtime system);
//   init_io: the character classes, the stream table, the last-error reset,
//     init_gc_settings, run_command("stty nl -echo") under the editor
//     interface, eng_run (first_stack_blocks), event 2;
//   run_top_level(1), which runs _initialize_prolog/0.
struct StartupSteps {
  void (*read_stack_minimums)();
  void (*alloc_initial_stacks)();
  void (*init_stack_area)();
  void (*init_atoms)();
  // The image's Dbrefs table (0 when there is none): registered, then its
  // memory goes to the code space.
  void (*init_dbrefs)(Addr image_dbrefs);
  void (*init_procs)();
  void (*attach_fixed_atoms)();
  void (*reset_memplan)();
  void (*init_well_known_atoms)();
  void (*create_term_stack)();
  void (*build_opcode_hash)();
  // The "+" option parser: 0, or the non-zero value _VR_initialize returns.
  // It leaves the command line in VR_argc and VR_argv. Unset: the whole
  // command line is kept.
  int (*parse_options)(int argc, char** argv);
  void (*init_gc_settings)();
  // The host's command processor (stty under the editor interface).
  int (*run_command)(const char* command);
  // The first blocks of the global and local stack regions. Unset: eng_run
  // cannot write the first register block, which is fatal.
  void (*first_stack_blocks)(Addr* global_block, Addr* local_block);
  // The start-up top-level driver: runs _initialize_prolog/0 and returns its
  // query result (0, -1, -2). Unset: nothing runs and start-up returns 0.
  int (*run_top_level)(int start_mode);
};
extern StartupSteps startup_steps;

// The start-up functions, in the order _VR_initialize runs them.
int VR_initialize(int argc, char** argv);
void init_core();
void init_engine_data();
void init_io();
void eng_run();

// The linked image handed over in the image cells must exist and be made for
// this engine's instruction table; otherwise a fatal error.
void check_linked_image();

// Register block words as eng_run lays them (index from the block's start).
enum RegisterBlockWord : uint32_t {
  RB_MACHINE_STACK = 0,
  RB_PREVIOUS = 1,
  RB_TERM_STACK_TOP = 2,
  RB_S = 3,
  RB_A4 = 4,
  RB_A3 = 5,
  RB_A2 = 6,
  RB_A1 = 7,
  RB_E = 8,
  RB_CP = 9,
  RB_B = 10,
  RB_ALTERNATIVE = 11,
  RB_TR = 12,
  RB_H = 13,
  REGISTER_BLOCK_WORDS = 14,
};
// Where eng_run puts things in the first stack blocks.
constexpr uint32_t FIRST_REGISTER_BLOCK = 0x18;  // in the first local block
constexpr uint32_t FIRST_ENVIRONMENT = 0x14;     // E, in the first local block
constexpr uint32_t FIRST_HEAP_TOP = 0x1028;      // S and H, in the first global block
constexpr uint32_t FIRST_TRAIL_TOP = 0xFFF4;     // TR, in the first global block
constexpr uint32_t LIVE_DEATH_STAMP = 0x7FFFFFFF;

}  // namespace vr

extern "C" {
extern int VR_argc;
extern char** VR_argv;
int _VR_initialize(int argc, char** argv);  // VR_initialize
void V9002220(void);                        // start-up hook of boot images: empty
}
