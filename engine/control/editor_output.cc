// Output to the editor (see editor_output.h).
#include "control/editor_output.h"

#include <cstdio>

#include "control/services.h"

namespace vr {
namespace {

// The signal handler reaches the restore packet through the engine's
// services, filled in as soon as this file is part of the process.
const bool restore_service_installed =
    (engine_services.editor_restore_reading = editor_restore_reading_mode, true);

}  // namespace

void write_atom_to_emacs(const char* s) {
  if (s) std::fputs(s, stdout);
  std::fflush(stdout);
}

void write_integer_to_emacs(int32_t n) {
  std::printf("%d", n);
  std::fflush(stdout);
}

void tab_to_emacs(int32_t n) {
  for (int32_t i = 0; i < n; ++i) std::putchar(' ');
  std::fflush(stdout);
}

void put_char_to_emacs(int32_t ch) {
  std::putchar(static_cast<unsigned char>(ch));
  std::fflush(stdout);
}

void write_editor_packet(const char* s) {
  std::putchar(EDITOR_PACKET_START);
  if (s) std::fputs(s, stdout);
  std::putchar(EDITOR_PACKET_END);
  std::fflush(stdout);
}

void editor_restore_reading_mode() {
  (void)restore_service_installed;
  write_editor_packet("(@restore-term-reading-mode)");
}

void flush_stdin() {}

}  // namespace vr

extern "C" {
void V9003068(const char* s) { vr::write_atom_to_emacs(s); }
void V9003069(int32_t n) { vr::write_integer_to_emacs(n); }
void V9003008(int32_t n) { vr::tab_to_emacs(n); }
void V9002785(int32_t ch) { vr::put_char_to_emacs(ch); }
void V9002680() { vr::flush_stdin(); }
}
