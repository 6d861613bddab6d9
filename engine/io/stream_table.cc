// The stream table: registration with generation numbers, lookups by id and
// slot, and start-up of the standard streams.
//
// The table starts as a static array of 4 slots and doubles when full, up to
// 65536 slots. The switch to a grown table is made inside critical region
// class 1, so that no event sees the new table with the old mask.
#include "io/stream_table.h"

#include <csignal>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "control/interrupt_bridge.h"
#include "vr/interrupts.h"
#include "control/interrupt_menu.h"
#include "control/regions.h"
#include "control/report.h"
#include "control/services.h"
#include "io/io_builtins.h"
#include "io/stream_layer.h"
#include "vr/libvr_streams.h"

extern "C" {
Stream* VR_stdin = nullptr;
Stream* VR_stdout = nullptr;
Stream* VR_stderr = nullptr;
Stream* VR_curin = nullptr;
Stream* VR_curout = nullptr;
}

namespace vr {

namespace {

// Stands in every slot until the standard input exists: a free-slot marker
// with id 0.
Stream placeholder_stream{};

Stream* static_table[4] = {&placeholder_stream, &placeholder_stream, &placeholder_stream,
                           &placeholder_stream};

uint32_t generation = 0;

// No slot below this one is free (a search shortcut; slots are still taken
// lowest first).
uint32_t first_free_hint = 3;

bool aligned(const Stream* s) { return (reinterpret_cast<uintptr_t>(s) & 3) == 0; }

Stream* free_marker() { return VR_stdin ? VR_stdin : &placeholder_stream; }

bool slot_is_free(uint32_t slot) { return stream_table[slot]->id == 0; }

uint32_t next_generation() {
  generation = (generation + STREAM_GENERATION_STEP) & STREAM_GENERATION_MASK;
  if (generation == 0) generation = STREAM_GENERATION_STEP;
  return generation;
}

int32_t fail_register(int32_t error) {
  VR_errno = error;
  return -2;
}

// Doubles the table. The new upper half is free; returns false (table
// unchanged) when no memory is left.
bool grow_table() {
  const uint32_t old_length = table_mask + 1;
  auto** bigger = static_cast<Stream**>(std::malloc(sizeof(Stream*) * old_length * 2));
  if (!bigger) return false;
  for (uint32_t i = 0; i < old_length; ++i) {
    bigger[i] = stream_table[i];
    bigger[old_length + i] = free_marker();
  }
  Stream** old = stream_table;
  block_events();
  stream_table = bigger;
  table_mask = table_mask + old_length;
  unblock_events();
  if (old != static_table) std::free(old);
  return true;
}

int flush_all_streams_service() {
  flush_all_streams();
  return 0;
}

// Engine messages and trace text on the engine's standard streams, through
// the engine's own printf.
int engine_stream_vprintf(EngineStream which, const char* fmt, va_list ap) {
  return VR_vfprintf(which == ENGINE_STDOUT ? VR_stdout : VR_stderr, fmt, ap);
}

void deliver_interrupts_in_io() { interrupt_safe_point(); }

// Interrupts are delivered on the engine thread only: reads elsewhere wait
// on their own descriptor.
int interrupt_wake_descriptor() { return on_engine_thread() ? VR_interrupt_pending_event() : -1; }

bool stdin_is_terminal() { return VR_stdin->format == FORMAT_TTY; }

// The interrupt menu reads its answer through the stream layer, so that it
// sees the same input as everything else on the standard input.
constexpr MenuInput stream_menu_input = {stdin_is_terminal, read_answer};

// Hands the stream layer's services to the rest of the engine.
void install_stream_services() {
  set_report_flush_hook(flush_std_streams);
  set_engine_printf(engine_stream_vprintf);
  engine_services.empty_std_streams = reset_std_buffers;
  engine_services.flush_all_streams = flush_all_streams_service;
  set_menu_input(&stream_menu_input);
  VU_set_interrupt_hook(deliver_interrupts_in_io);
  VU_set_interrupt_wake_fd(interrupt_wake_descriptor);
}

}  // namespace

Stream** stream_table = static_table;
uint32_t table_mask = 3;
bool streams_ready = false;
StreamServices stream_services;

int32_t register_stream(Stream* s) {
  if (!s || !aligned(s)) return fail_register(ERR_BAD_ARGUMENT);
  if (s->id != 0) {
    if (stream_table[static_cast<uint32_t>(s->id) & table_mask] == s) return s->id;
    return fail_register(ERR_NOT_REGISTERED);
  }
  uint32_t slot = first_free_hint < 3 ? 3 : first_free_hint;
  while (slot <= table_mask && !slot_is_free(slot)) ++slot;
  if (slot > table_mask) {
    if (table_mask == STREAM_TABLE_MAX_MASK) return fail_register(ERR_TABLE_FULL);
    slot = table_mask + 1;
    if (!grow_table()) return fail_register(ERR_NO_MEMORY);
  }
  const uint32_t id = slot | next_generation();
  stream_table[slot] = s;
  s->id = static_cast<int32_t>(id);
  first_free_hint = slot + 1;
  return s->id;
}

int unregister_stream(Stream* s) {
  if (!s || !aligned(s)) {
    VR_errno = ERR_BAD_ARGUMENT;
    return -1;
  }
  const uint32_t id = static_cast<uint32_t>(s->id);
  const uint32_t slot = id & table_mask;
  if (stream_table[slot] != s) {
    VR_errno = ERR_NOT_REGISTERED;
    return -1;
  }
  if (id <= 2) {
    VR_errno = ERR_NOT_ALLOWED;
    return -1;
  }
  stream_table[slot] = free_marker();
  s->id = 0;
  if (slot < first_free_hint) first_free_hint = slot;
  return 0;
}

Stream* stream_of_id(int32_t id) {
  Stream* s = stream_table[static_cast<uint32_t>(id) & table_mask];
  if (s->id != id) {
    errno = EBADF;
    return nullptr;
  }
  return s;
}

Stream* stream_at_slot(uint32_t slot) {
  if (slot > table_mask) {
    errno = EBADF;
    return nullptr;
  }
  Stream* s = stream_table[slot];
  if ((static_cast<uint32_t>(s->id) & STREAM_SLOT_MASK) != slot) {
    errno = EBADF;
    return nullptr;
  }
  return s;
}

int32_t id_of_stream(const Stream* s) {
  if (!s || !aligned(s)) {
    errno = EINVAL;
    return -1;
  }
  if (stream_table[static_cast<uint32_t>(s->id) & table_mask] != s) {
    errno = EBADF;
    return -1;
  }
  return s->id;
}

int check_stream_table() {
  const uint32_t length = table_mask + 1;
  if ((length & table_mask) != 0 || !stream_table ||
      (reinterpret_cast<uintptr_t>(stream_table) & 3) != 0 || stream_table[0] != VR_stdin ||
      stream_table[1] != VR_stdout || stream_table[2] != VR_stderr)
    std::abort();
  for (uint32_t slot = table_mask; slot >= 3; --slot) {
    Stream* s = stream_table[slot];
    if (!s || !aligned(s)) return -1;
    if (s != VR_stdin && (static_cast<uint32_t>(s->id) & table_mask) != slot) return -1;
  }
  return 0;
}

namespace {

void file_size_limit_reached(int) {}

// A write past the process's file-size limit raises SIGXFSZ, whose default
// action ends the process: with a handler that returns, the write fails
// with EFBIG instead and is reported as the stream's (or the save's) error.
// A handler, unlike ignoring the signal, is not inherited by the programs
// the system starts.
void catch_file_size_signal() {
  struct sigaction action = {};
  action.sa_handler = file_size_limit_reached;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace

int init_stream_table(int32_t* error) {
  if (streams_ready) return 0;  // the standard streams exist once per process
  catch_file_size_signal();
  placeholder_stream.id = 0;
  static_table[3] = &placeholder_stream;
  if (!VR_stdin) VR_stdin = &placeholder_stream;

  const bool tty = stream_services.terminal_mode && stream_services.terminal_mode();
  Stream *in = nullptr, *out = nullptr, *err = nullptr;
  if (VU_initio(&in, &out, &err, tty ? 1 : 0, error) == -2) {
    if (VR_stdin == &placeholder_stream) VR_stdin = nullptr;
    return -1;
  }

  block_events();
  in->id = 0;
  out->id = 1;
  err->id = 2;
  stream_table[0] = in;
  stream_table[1] = out;
  stream_table[2] = err;
  VR_stdin = in;
  VR_stdout = out;
  VR_stderr = err;
  VR_curin = in;
  VR_curout = out;
  for (uint32_t slot = 3; slot <= table_mask; ++slot)
    if (stream_table[slot] == &placeholder_stream) stream_table[slot] = in;
  unblock_events();

  // The console's streams on one terminal share its group.
  for (Stream* s : {in, out, err})
    if (s->format == FORMAT_TTY) add_tty(s, s->file_name);

  if (check_stream_table() == -1) {
    flush_engine_output();
    err_printf("Failed to initialize Prolog Stream Table\n");
    return -1;
  }
  if (stream_services.reset_statistics) stream_services.reset_statistics();
  streams_ready = true;
  install_stream_services();
  return 0;
}

void reset_stream_table_for_tests() {
  if (stream_table != static_table) {
    std::free(stream_table);
    stream_table = static_table;
    table_mask = 3;
  }
  for (uint32_t slot = 3; slot <= table_mask; ++slot) stream_table[slot] = free_marker();
  if (VR_stdin) {
    stream_table[0] = VR_stdin;
    stream_table[1] = VR_stdout;
    stream_table[2] = VR_stderr;
  }
  first_free_hint = 3;
  generation = 0;
  VR_curin = VR_stdin;
  VR_curout = VR_stdout;
}

}  // namespace vr

extern "C" int32_t VR_register_stream(Stream* s) { return vr::register_stream(s); }
