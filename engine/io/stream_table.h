// The stream table, terminal groups and the engine's stream cells.
//
// A StreamId is the table slot in its low 16 bits and a generation number in
// bits 16 to 27, so that the id of a closed stream never names a later stream
// in the same slot. Slots 0, 1 and 2 hold the standard streams for the life
// of the process; a free slot holds the standard input (whose id 0 names no
// slot but 0), so no slot is ever null.
#pragma once

#include <cstdint>

#include "vr/vr_streams.h"

namespace vr {

constexpr uint32_t STREAM_SLOT_MASK = 0xFFFF;
constexpr uint32_t STREAM_GENERATION_MASK = 0x0FFF0000;
constexpr uint32_t STREAM_GENERATION_STEP = 0x10000;
constexpr uint32_t STREAM_TABLE_MAX_MASK = 0xFFFF;

extern Stream** stream_table;
extern uint32_t table_mask;
extern bool streams_ready;

// Enters a stream in the table; its StreamId, or -2 with VR_errno set.
int32_t register_stream(Stream* s);
// Empties the stream's slot; 0, or -1 with VR_errno set.
int unregister_stream(Stream* s);
// The open stream with this id, or null with errno EBADF.
Stream* stream_of_id(int32_t id);
// The stream registered in this slot, or null with errno EBADF.
Stream* stream_at_slot(uint32_t slot);
// The stream's id, or -1 with errno EINVAL (bad pointer) or EBADF.
int32_t id_of_stream(const Stream* s);

// Terminal groups.
int add_tty(Stream* s, const char* name);
int leave_tty_group(Stream* s);
TtyGroup* find_tty_group(const char* name);

// Start-up: the standard streams and the table. 0, or -1 with the I/O
// library's error number in *error. Once ready, the stream layer is the
// engine's report flush, message printer, standard-buffer reset, exit flush
// and interrupt-menu input.
int init_stream_table(int32_t* error);
// Consistency check of the table; 0 or -1 (a broken table aborts).
int check_stream_table();

// Services of other subsystems that the stream layer uses. Each has a
// working default until the owning subsystem installs its own.
struct StreamServices {
  // The "+tty" option was given or the editor interface is on.
  bool (*terminal_mode)() = nullptr;
  // The editor interface is on (the PSEUDO Emacs word is 1).
  bool (*editor_interface)() = nullptr;
  // Atoms: intern a text (0 when impossible), take and drop a reference.
  uint32_t (*atom_from_string)(const char* text) = nullptr;
  void (*register_atom)(uint32_t atom) = nullptr;
  void (*unregister_atom)(uint32_t atom) = nullptr;
  // Resets the run-time statistics baseline (start-up step 5).
  void (*reset_statistics)() = nullptr;
};
extern StreamServices stream_services;

// Test support: forgets every registered stream but the standard ones and
// puts the table back to its first 4 slots and the generation to 0. The
// forgotten records are not touched. Only for unit tests.
void reset_stream_table_for_tests();

}  // namespace vr
