// A test machine that lays ForeignStubs from argument modes (the image
// layout's stub encoder) and runs them; the error procedure hands its four
// arguments back to C.
#pragma once

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/engine_state.h"
#include "control/foreign_stubs.h"
#include "control/term_stack.h"
#include "foreign_stub.h"
#include "machine/instruction_set.h"
#include "memory/atoms.h"
#include "memory/pseudo_cells.h"
#include "support/tables_fixture.h"
#include "support/test_machine.h"
#include "vr/symbol_table.h"
#include "vr/vr.h"

namespace vr::test {

inline std::vector<image::StubMode> modes_of(const ForeignStubDecl& d) {
  std::vector<image::StubMode> modes;
  for (unsigned i = 0; i < d.arity; ++i)
    modes.push_back(*image::parse_stub_mode(stub_mode_text(d.modes[i])));
  return modes;
}

inline const ForeignStubDecl& declared(const std::string& name, unsigned arity) {
  for (const ForeignStubDecl& d : foreign_stub_table())
    if (name == d.name && d.arity == arity) return d;
  throw std::runtime_error("no stub " + name);
}

class StubFixture : public TablesFixture, public TestMachine {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    start();
    engine_state() = ENGINE_RUNNING_CODE;
    engine_cells().register_block_ptr = 0;
    engine_cells().term_stack_top = 0;
    init_term_stack();
    install_error_procedure();
  }
  void TearDown() override {
    engine_cells().register_block_ptr = 0;
    engine_cells().term_stack_top = 0;
    stop();
    TablesFixture::TearDown();
  }
  // The error procedure hands its four arguments straight back to C.
  void install_error_procedure() {
    Label error_entry = a.label();
    a.bind(error_entry);
    a.op("c_export_done");
    pseudo_word(PSEUDO_ERROR_PROCEDURE) = procedure(4, error_entry);
  }
  void fresh() {
    reset();
    engine_cells().register_block_ptr = 0;
    install_error_procedure();
  }
  // Lays the stub of a declaration (calling `function`, by default the
  // stub's export) and runs it by an execute; the exit status.
  Addr stub_pred = 0;
  int call_stub(const ForeignStubDecl& d, uint32_t function = 0) {
    return run_stub(d.name, modes_of(d), function ? function : d.handle);
  }
  // The same for a stub of any modes calling any function handle; `mode`
  // is reserve_term_refs' passing mode, `area` its argument-area bytes.
  int run_stub(const char* name, const std::vector<image::StubMode>& modes, uint32_t function,
               int16_t mode = 0, uint16_t area = 0) {
    const unsigned arity = unsigned(modes.size());
    Label body = a.label();
    stub_pred = procedure(arity, body);
    word(stub_pred - PRED_REF_OFFSET + offsetof(ProcRecord, key)) = functor(name, arity);
    a.bind(body);
    std::vector<image::StubInstruction> code = image::foreign_stub_code(modes, function);
    code.front().operands[2].value = area;
    code.front().operands[4].value = uint16_t(mode);
    for (const image::StubInstruction& in : code) {
      std::vector<Operand> ops;
      for (const image::StubOperand& o : in.operands)
        ops.push_back(o.wide ? Operand::u32(o.value) : Imm(int16_t(o.value)));
      a.op(instruction_info(in.row).name, ops);
    }
    Label caller = a.label();
    a.bind(caller);
    a.op("execute", {Proc(stub_pred)});
    finish();
    return run(caller);
  }
  // A1..An from texts (null: a fresh variable), then the call; the
  // arguments shown afterwards ("failed" when the call failed).
  std::string call(const char* name, const std::vector<const char*>& args) {
    const ForeignStubDecl& d = declared(name, unsigned(args.size()));
    EXPECT_EQ(d.gap, StubGap::none) << name;
    for (unsigned k = 0; k < args.size(); ++k) A(k + 1) = args[k] ? arg_term(args[k]) : heap_var();
    int status = call_stub(d);
    if (status != 0) return "failed";
    if (engine_cells().register_block_ptr != 0) return "register block left";
    std::string shown;
    for (unsigned k = 1; k <= args.size(); ++k) shown += (k > 1 ? " " : "") + text_of(A(k));
    return shown;
  }
  // Names become atoms of the engine's atom table; other texts terms of the
  // test machine.
  TermCell arg_term(const char* text) {
    if (std::islower(static_cast<unsigned char>(text[0])) || std::string(text) == "[]")
      return VR_atom_from_string(text);
    return term(text);
  }
  std::string text_of(TermCell t) {
    TermCell w = deref(t);
    if (has_tag_111(w) && int32_t(w) >= 0 && w < atom_limit()) return ptr<const char>(atom_text(w));
    return show(w);
  }
  std::string error_seen() { return "error " + show(A(4)) + "/" + show(A(3)); }
};

}  // namespace vr::test
