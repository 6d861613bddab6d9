// A test machine whose atoms are real atoms (their names can be compared and
// hashed), with a fallback procedure for inline built-ins and an error
// procedure that each note their call in an X register and return to C.
#pragma once

#include <gtest/gtest.h>

#include "control/engine_state.h"
#include "control/errors.h"
#include "machine/term_walk.h"
#include "memory/atoms.h"
#include "memory/pseudo_cells.h"
#include "support/tables_fixture.h"
#include "support/test_machine.h"
#include "vr/pseudo.h"

namespace vr::test {

class TermMachine : public TablesFixture, public TestMachine {
 protected:
  using TestMachine::atom;
  static constexpr unsigned MARK_REGISTER = 9;
  void SetUp() override {
    TablesFixture::SetUp();
    atom_maker = [](const std::string& s) { return atom_from_cstring(s.c_str()); };
    start();
    engine_state() = ENGINE_RUNNING_CODE;
    engine_cells().register_block_ptr = 0;
    install_procedures();
  }
  void TearDown() override {
    engine_cells().register_block_ptr = 0;
    stop();
    TablesFixture::TearDown();
  }
  void fresh() {
    reset();
    engine_cells().register_block_ptr = 0;
    install_procedures();
  }
  // The fallback procedure and the error procedure leave their name in X9.
  void install_procedures() {
    for (auto [which, name] : {std::pair{PSEUDO_BUILTIN_FALLBACK, "fallback"}, {PSEUDO_ERROR_PROCEDURE, "error"}}) {
      Label entry = a.label();
      a.bind(entry);
      a.op("put_constant_x", {X(MARK_REGISTER), C(atom(name))});
      a.op("c_export_done");
      pseudo_word(which) = procedure(4, entry);
    }
    A(MARK_REGISTER) = atom("none");
    atom(".");  // named for show()
  }
  std::string reached() { return show(A(MARK_REGISTER)); }
  // Runs a listing from a fresh machine set up by `before`.
  int run_listing(const std::vector<Line>& code) {
    Label start_at = listing(code);
    finish();
    h0 = machine.H;
    return run(start_at);
  }
};

}  // namespace vr::test
