// The interrupt menu (see interrupt_menu.h).
#include "control/interrupt_menu.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "control/engine_state.h"
#include "control/errors.h"
#include "control/events.h"
#include "control/image_cells.h"
#include "control/messages.h"
#include "control/report.h"
#include "control/services.h"

namespace vr {

namespace {

// Asks the user what to do after a console interrupt and turns the answer into an event number for
// the caller. interrupt_menu first rules out the cases where no question can be asked, then loops
// over prompt, answer and help until a choice is valid. Input goes through the menu_input table,
// so set_menu_input must be called beforehand to take effect.
bool stdin_is_terminal() { return isatty(0) == 1; }

// One byte of standard input; -1 at end of file or on an error. A read that
// a signal interrupts is tried again: the signal stays recorded.
int read_stdin_byte() {
  for (;;) {
    unsigned char c;
    ssize_t n = read(0, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// Reads through to the line end so that the rest of the answer is not taken for the next one: "
// yes" gives 'y'. End of file after a character still returns that character.
int read_stdin_answer() {
  int answer = 0;
  for (;;) {
    int c = read_stdin_byte();
    if (c < 0) return answer ? answer : -1;
    if (c == '\n') return answer ? answer : '\n';
    if (!answer && c != ' ' && c != '\t' && c != '\r') answer = c;
  }
}

constexpr MenuInput stdin_input = {stdin_is_terminal, read_stdin_answer};
// Never null, because set_menu_input replaces a null pointer by the default; interrupt_menu relies
// on this and calls through it untested.
const MenuInput* menu_input = &stdin_input;

void print_help() {
  flush_engine_output();
  print_numbered_message(MSG_INTERRUPT_HELP_1);
  if (!runtime_system()) {
    flush_engine_output();
    print_numbered_message(MSG_INTERRUPT_HELP_DEBUG);
  }
  flush_engine_output();
  print_numbered_message(MSG_INTERRUPT_HELP_3);
}

void prompt() {
  flush_engine_output();
  engine_printf(ENGINE_STDOUT, "%s", message_text(MSG_INTERRUPT_PROMPT));
  flush_engine_output();
}

}  // namespace

void set_menu_input(const MenuInput* input) { menu_input = input ? input : &stdin_input; }

int interrupt_menu() {
  if (!prolog_started) {
    flush_engine_output();
    err_printf("\nProlog interrupted before startup: Exiting\n");
    std::exit(0);
  }
  if (!menu_input->interactive() && !editor_interface_on()) std::exit(1);
  if (engine_services.empty_std_streams) engine_services.empty_std_streams();
  flush_engine_output();
  err_printf("\n");
  for (;;) {
    prompt();
    int answer = menu_input->read_answer();
    if (answer >= 0) answer = std::tolower(answer);
    switch (answer) {
      case -1:
      case 'a':
        return EVENT_ABORT;
      case 'c':
        return EVENT_NONE;
      case 'e':
        return EVENT_EXIT;
      case 'q':
        return EVENT_FAULT;
      case 'd':
        // This break leaves only the switch, so a runtime system prints the help and asks again.
        if (runtime_system()) break;
        debug_on_interrupt(3);
        return EVENT_NONE;
      case 't':
        if (runtime_system()) break;
        debug_on_interrupt(2);
        return EVENT_NONE;
      default:
        break;
    }
    print_help();
  }
}

}  // namespace vr
