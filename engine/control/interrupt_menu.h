// The interrupt menu: after a console interrupt the user chooses to abort,
// continue, switch the debugger on, exit, or abort to the outermost top
// level. The answer is read through a small input layer (standard input by
// default) that tests and other front ends can replace.
#pragma once

namespace vr {

struct MenuInput {
  // 1 when the answer can come from a person (standard input is a terminal).
  bool (*interactive)();
  // The first non-blank character of the next input line; '\n' for a line
  // with none, -1 at end of file.
  int (*read_answer)();
};

// Replaces the input layer; nullptr puts standard input back.
void set_menu_input(const MenuInput* input);

// Asks until the answer is one of the choices; returns the event to raise:
// 6 abort, 1 continue (also after "d" and "t", which switch the debugger on),
// 3 exit, 14 abort to the outermost top level. Ends the process before
// start-up has finished (status 0) and when nobody can answer (status 1).
int interrupt_menu();

}  // namespace vr
