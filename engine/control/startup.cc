// Engine start-up (see startup.h).
#include "control/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "control/engine_cells.h"
#include "control/engine_state.h"
#include "control/errors.h"
#include "control/events.h"
#include "control/image_cells.h"
#include "control/messages.h"
#include "control/report.h"
#include "io/stream_table.h"
#include "memory/atom_gc.h"
#include "toollib/status.h"
#include "vof/vof_reader.h"
#include "vr/vr.h"
#include "vr/image.h"
#include "vr/instructions.h"
#include "vr/libvr_streams.h"

extern "C" {
int VR_argc = 0;
char** VR_argv = nullptr;
}

namespace vr {

ReleaseRecord release_record = {};
int32_t options_parsed = 0;
uint32_t base_cp_ref = 0;

namespace {

template <class... Args>
void run_step(void (*step)(Args...), Args... args) {
  if (step) step(args...);
}

// The ChoicePointRef of a choice point or register block at `b` in a local
// block: its offset in the block shifted left by 13, the block's number
// (word 4 of the block header) in the low 13 bits.
uint32_t choice_point_ref(Addr b) {
  Addr block = b & ~(ARENA_GRANULE - 1);
  return ((b & (ARENA_GRANULE - 1)) << 13) | (word(block + 16) & 0x1FFF);
}

}  // namespace

void check_linked_image() {
  if (!V9PSEUDO_ptr) fatal_engine_error("No linked image was handed to the engine");
  if (V9IMAGE_fingerprint != kInstructionTableFingerprint)
    fatal_error("The linked image was made for another instruction table (image %08X, engine %08X)",
                static_cast<unsigned>(V9IMAGE_fingerprint),
                static_cast<unsigned>(kInstructionTableFingerprint));
}

void init_engine_data() {
  // The VOF routines the engine shares with the tools name the program in
  // their reports; inside the engine that name is the loader's, unless a
  // tool hosting the engine has named itself.
  if (std::strcmp(tool::program_name(), "?") == 0) tool::set_program_name(VOF_ENGINE_PROGRAM_NAME);
  release_record.number = RELEASE_NUMBER;
  std::strncpy(release_record.text, RELEASE_TEXT, sizeof release_record.text);

  check_linked_image();
  run_step(startup_steps.read_stack_minimums);
  run_step(startup_steps.alloc_initial_stacks);
  run_step(startup_steps.init_stack_area);
  run_step(startup_steps.init_atoms);
  run_step(startup_steps.init_dbrefs, Addr(V9Dbrefs_ptr));
  run_step(startup_steps.init_procs);
  run_step(startup_steps.attach_fixed_atoms);
  run_step(startup_steps.reset_memplan);
  system_state = SYSTEM_DATA_READY;

  // The image's own initial values: the option parser sets these words later.
  if (pseudo_get(PSEUDO_SYSTEM_TYPE) == 0 && pseudo_get(PSEUDO_START_MODE) != 2) V9002220();

  run_step(startup_steps.init_well_known_atoms);
  run_step(startup_steps.create_term_stack);
  run_step(startup_steps.build_opcode_hash);
}

void init_core() { init_engine_data(); }

// The stream layer names files and prompts by atoms: it interns them and
// keeps them from the atom collector through the atom table's services.
void install_atom_services() {
  stream_services.atom_from_string = [](const char* text) -> uint32_t { return VR_atom_from_string(text); };
  stream_services.register_atom = [](uint32_t atom) { VR_register_atom(atom); };
  stream_services.unregister_atom = [](uint32_t atom) { VR_unregister_atom(atom); };
}

void init_io() {
  VU_set_chartype();
  install_atom_services();
  int32_t error = 0;
  if (init_stream_table(&error) != 0) {
    int is_engine_message = 0;
    char* text = nullptr;
    VR_error_message(error, &is_engine_message, &text);
    std::fprintf(stderr, "%s: %s\n", "Prolog I/O initialization", text ? text : "");
    std::exit(1);
  }
  reset_last_error();
  run_step(startup_steps.init_gc_settings);
  // Under the editor the terminal stops echoing and mapping line ends; a
  // pipe has no such settings (stty would only complain about it).
  if (editor_interface_on() && startup_steps.run_command && ::isatty(0) == 1)
    startup_steps.run_command("stty nl -echo");
  eng_run();
  base_cp_ref = choice_point_ref(engine_cells().register_block_ptr);
  prolog_event(EVENT_STARTED);
}

void eng_run() {
  if (system_state != SYSTEM_DATA_READY) fatal_engine_error("Invalid SystemState in eng_run()");
  Addr global = 0, local = 0;
  if (startup_steps.first_stack_blocks) startup_steps.first_stack_blocks(&global, &local);
  if (!global || !local) fatal_engine_error("No stack area for the first register block");
  EngineCellPage& cells = engine_cells();
  Addr block = local + FIRST_REGISTER_BLOCK;
  uint32_t* rb = ptr(block);
  rb[RB_MACHINE_STACK] = 0;
  rb[RB_PREVIOUS] = 0;
  // The term stack exists by now: its top is where the emulator, resuming
  // from this block, releases term references down to.
  rb[RB_TERM_STACK_TOP] = cells.term_stack_top;
  rb[RB_S] = global + FIRST_HEAP_TOP;
  rb[RB_A4] = rb[RB_A3] = rb[RB_A2] = rb[RB_A1] = 0;
  rb[RB_E] = local + FIRST_ENVIRONMENT;
  rb[RB_CP] = static_cell_address(STATIC_OPCODE_ZERO);
  rb[RB_B] = block;
  rb[RB_ALTERNATIVE] = static_cell_address(STATIC_FIRST_EXIT);  // return_to_c_pop: -1 to C
  rb[RB_TR] = global + FIRST_TRAIL_TOP;
  rb[RB_H] = global + FIRST_HEAP_TOP;
  cells.register_block_ptr = block + REGISTER_BLOCK_WORDS * 4;
  cells.live_death_stamp = LIVE_DEATH_STAMP;
  if (cells.db_generation == 0) cells.db_generation = 1;  // the database generation starts at 1
  system_state = SYSTEM_REGISTERS_READY;
}

int VR_initialize(int argc, char** argv) {
  // Once started, the engine is never started again: a later call leaves
  // everything, the command line included, as the first one made it.
  if (engine_state() != ENGINE_NOT_STARTED) return 0;
  VR_argv = argv;
  // The core data is made once: an option error leaves EngineState at -1, and
  // a later call must not build the stacks and tables a second time.
  if (engine_state() == ENGINE_NOT_STARTED && system_state == SYSTEM_LOADED) init_core();
  if (argc != 0 && argv && !options_parsed) {
    if (startup_steps.parse_options) {
      int result = startup_steps.parse_options(argc, argv);
      if (result != 0) return result;
    } else {
      VR_argc = argc;
    }
    options_parsed = 1;
  }
  if (engine_state() != ENGINE_NOT_STARTED) return 0;
  init_io();
  if (engine_state() != ENGINE_NOT_STARTED) return 0;
  engine_state() = ENGINE_IN_C;
  return startup_steps.run_top_level ? startup_steps.run_top_level(1) : 0;
}

}  // namespace vr

extern "C" {
int _VR_initialize(int argc, char** argv) { return vr::VR_initialize(argc, argv); }
void V9002220(void) {}
}
