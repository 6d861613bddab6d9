// A console reader for the line-editing tests: the engine's standard
// streams on the process's own descriptors, standard input given the
// prompt "| ?- ", every character read until end of file. Each line read
// is appended to the file named by the first argument as "[text]", end of
// file as "<eof>"; an interrupt seen while reading is written as "<interrupt>".
#include <csignal>
#include <cstdio>
#include <string>

#include "io/io_builtins.h"
#include "io/stream_table.h"
#include "vr/libvr_streams.h"
#include "vr/vr_streams.h"

namespace {

volatile std::sig_atomic_t interrupts = 0;
std::FILE* results = nullptr;

void on_interrupt(int) { interrupts = interrupts + 1; }

// The engine's safe point stand-in: report the interrupt, then the line is
// read again.
void deliver() {
  if (interrupts) {
    interrupts = 0;
    std::fputs("<interrupt>\n", results);
    std::fflush(results);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !(results = std::fopen(argv[1], "w"))) return 2;
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;  // no SA_RESTART: a read comes back interrupted
  sigaction(SIGINT, &sa, nullptr);
  VU_set_chartype();
  int32_t error = 0;
  if (vr::init_stream_table(&error) != 0) return 3;
  VU_set_interrupt_hook(deliver);
  V9002729(VR_stdin->id, "| ?- ");
  std::string line;
  for (;;) {
    int c = VR_fgetc(VR_stdin);
    if (c < 0) {
      std::fputs("<eof>\n", results);
      break;
    }
    if (c == '\n') {
      // An interrupt that came while the reader was not waiting in a read
      // is reported once the line is in, as the engine's next safe point
      // would deliver it.
      deliver();
      std::fprintf(results, "[%s]\n", line.c_str());
      std::fflush(results);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  std::fclose(results);
  return 0;
}
