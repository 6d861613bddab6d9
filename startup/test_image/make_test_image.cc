// Lays out vrwin's test image and writes it as a C++ source holding the
// container's bytes (vrwin_image.h). The image carries the procedures the
// engine calls by name and the hook procedures PSEUDO names, until the
// system's own Prolog image exists: the goals of the top-level driver are C
// entry stubs whose body succeeds, the hooks a one-instruction body.
//
// Usage: vr_make_test_image output.cc
#include <cstdio>
#include <fstream>
#include <string_view>

#include "image_layout.h"
#include "vr/foreign.h"
#include "vr/instructions.h"

using namespace vr;
using namespace vr::image;

namespace {

constexpr Addr TEXT_BASE = 0x00100000;
constexpr Addr DATA_BASE = 0x00180000;
constexpr uint16_t STATIC_SYSTEM = PROC_SYSTEM | PROC_IN_IMAGE | PROC_KIND_STATIC;
constexpr uint16_t C_ENTRY = STATIC_SYSTEM | PROC_CALLABLE_FROM_C;

LaidOutImage lay_out_test_image() {
  ImageLayout image(TEXT_BASE, DATA_BASE);
  image.name_module_atom(3, "system");
  image.name_module_atom(4, "debugger");
  const AtomWord system = atom_word(3), debugger = atom_word(4);
  uint16_t file = image.source_file(image.atom("vrwin_test_image"));
  const Addr body = image.emit_opcode(2 * I_fail);
  // The goals of the top-level driver succeed at once: their C entry stubs
  // call '$test_true'/0, whose body is proceed.
  const Addr true_code = image.emit_opcode(2 * I_proceed);
  const ProcId test_true = image.procedure(system, image.atom("$test_true"), 0, STATIC_SYSTEM,
                                           true_code, true_code, file);
  auto c_entry_stub = [&](ProcId goal) {
    while (image.code_address() % 4) image.emit_opcode(2 * I_noop);
    Addr entry = image.emit_opcode(2 * I_skip_header);
    image.emit_half(0);
    image.emit_word(0);
    image.emit_opcode(2 * I_fail);
    image.emit_opcode(2 * I_c_query_enter_2);  // entry + 10: where C starts
    image.emit_opcode(2 * I_c_query_try_arity0);
    image.emit_half(24);
    image.emit_opcode(2 * I_c_query_call_arity0 + 1);  // padded: the pred_ref aligned
    image.emit_pred_ref(goal);
    image.emit_half(24);
    image.emit_opcode(2 * I_c_export_done);
    return entry;
  };
  auto align4 = [&] {
    while (image.code_address() % 4) image.emit_opcode(2 * I_noop);
  };
  // An instruction whose first operand is 32 bits: the padded variant when
  // the operand would otherwise be off a 4-byte boundary.
  auto wide_op = [&](uint32_t row) {
    image.emit_opcode(2 * row + ((image.code_address() + 2) % 4 ? 1 : 0));
  };

  // For C programs that query the engine: '$test_number'(1), (2), (3), and
  // C entry stubs _test_number/1 (an integer output) and _test_atom/1 (an
  // atom input; succeeds).
  align4();
  const Addr numbers_entry = image.code_address();
  const ProcId numbers = image.procedure(system, image.atom("$test_number"), 1, STATIC_SYSTEM,
                                         numbers_entry, numbers_entry, file);
  const uint32_t headers[] = {I_try_arity1, I_retry_arity1, I_trust_arity1};
  for (int32_t k = 0; k < 3; ++k) {
    align4();
    Addr at = image.emit_opcode(2 * headers[k]);
    image.emit_half(0);
    image.emit_word(k < 2 ? at + 20 : 0);  // the next clause, 20 bytes on
    wide_op(I_get_constant_a1);
    image.emit_word(make_small_int(k + 1));
    image.emit_opcode(2 * I_proceed);
  }
  auto stub_head = [&] {
    align4();
    Addr entry = image.emit_opcode(2 * I_skip_header);
    image.emit_half(0);
    image.emit_word(0);
    image.emit_opcode(2 * I_fail);
    return entry;
  };
  const Addr number_stub = stub_head();
  image.emit_opcode(2 * I_c_query_enter);
  image.emit_word(functor_word(ATOM_NIL, 1));
  image.emit_opcode(2 * I_c_import_output_y4_a1);
  image.emit_opcode(2 * I_c_query_try_arity1);
  image.emit_half(28);
  wide_op(I_c_query_call_arity1);
  image.emit_pred_ref(numbers);
  image.emit_half(28);
  image.emit_opcode(2 * I_c_export_integer_y4);
  image.emit_opcode(2 * I_c_export_done);
  image.procedure(system, image.atom("_test_number"), 1, C_ENTRY, number_stub, number_stub, file);
  const Addr atom_stub = stub_head();
  image.emit_opcode(2 * I_c_query_enter_2);
  image.emit_opcode(2 * I_c_import_atom_a1);
  image.emit_opcode(2 * I_c_query_try_arity1);
  image.emit_half(24);
  wide_op(I_c_query_call_arity1);
  image.emit_pred_ref(test_true);
  image.emit_half(24);
  image.emit_opcode(2 * I_c_export_done);
  image.procedure(system, image.atom("_test_atom"), 1, C_ENTRY, atom_stub, atom_stub, file);

  // halt/1 as the system's Prolog does it: set_exitstatus/1 and the exit
  // event through prolog_event/2, both ForeignStubs calling engine exports;
  // _first_top_level/0 runs '$test_halt'/0, which is halt(5).
  auto foreign_stub = [&](uint32_t export_number, bool with_result) {
    align4();
    Addr entry = image.emit_opcode(2 * I_skip_header);
    image.emit_half(0);
    image.emit_word(0);
    image.emit_opcode(2 * I_reserve_term_refs_2);
    for (uint16_t operand : {0, 0, 0, 4, 0}) image.emit_half(operand);
    image.emit_opcode(2 * I_foreign_arg_integer_a1);
    wide_op(I_foreign_call_2);
    image.emit_word(engine_export_operand(export_number));
    image.emit_half(uint16_t(-4));
    if (with_result) image.emit_opcode(2 * I_foreign_return_integer_a2);
    image.emit_opcode(2 * I_foreign_proceed_2);
    return entry;
  };
  const Addr set_status_stub = foreign_stub(9002928, false);
  const ProcId set_exitstatus =
      image.procedure(system, image.atom("set_exitstatus"), 1, STATIC_SYSTEM, set_status_stub,
                      set_status_stub, file);
  const Addr event_stub = foreign_stub(9000062, true);
  const ProcId prolog_event = image.procedure(system, image.atom("prolog_event"), 2, STATIC_SYSTEM,
                                              event_stub, event_stub, file);
  align4();
  const Addr halt_code = image.emit_opcode(2 * I_allocate);
  wide_op(I_put_constant_a1);
  image.emit_word(make_small_int(5));
  wide_op(I_call);
  image.emit_pred_ref(set_exitstatus);
  image.emit_half(12);
  wide_op(I_put_constant_a1);
  image.emit_word(make_small_int(3));
  image.emit_opcode(2 * I_put_variable_a2);
  wide_op(I_deallocate_execute);
  image.emit_pred_ref(prolog_event);
  const ProcId test_halt = image.procedure(system, image.atom("$test_halt"), 0, STATIC_SYSTEM,
                                           halt_code, halt_code, file);

  const struct {
    AtomWord module;
    const char* name;
    uint32_t arity;
    uint16_t flags;
  } procedures[] = {
      {system, "_initialize_prolog", 0, C_ENTRY},
      {system, "_first_top_level", 0, C_ENTRY},
      {system, "_break_top_level", 0, C_ENTRY},
      {system, "_abort_top_level", 0, C_ENTRY},
      {system, "_abort_while_init", 0, C_ENTRY},
      {system, "diagnose_builtin", 4, STATIC_SYSTEM},
      {system, "diagnose_foreign", 4, STATIC_SYSTEM},
      {debugger, "$undefined_trap", 2, STATIC_SYSTEM},
      {debugger, "$interpreter_hook", 2, STATIC_SYSTEM},
      {debugger, "debug_interrupt_trap", 3, STATIC_SYSTEM},
  };
  for (const auto& p : procedures) {
    bool first = std::string_view(p.name) == "_first_top_level";
    Addr entry =
        p.flags & PROC_CALLABLE_FROM_C ? c_entry_stub(first ? test_halt : test_true) : body;
    image.procedure(p.module, image.atom(p.name), p.arity, p.flags, entry, entry, file);
  }
  image.installation_path(4, "/x86_64-linux");
  image.installation_path(5, "x86-64, Linux");
  image.executable_kind(EXECUTABLE_DEVELOPMENT);
  return image.finish();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vr_make_test_image output.cc\n");
    return 2;
  }
  std::vector<uint8_t> bytes = lay_out_test_image().container();
  std::ofstream out(argv[1]);
  out << "// Generated by vr_make_test_image: vrwin's linked test image.\n"
      << "#include \"vrwin_image.h\"\n\n"
      << "alignas(8) const uint8_t vrwin_image[] = {";
  for (size_t i = 0; i < bytes.size(); ++i)
    out << (i % 16 ? " " : "\n  ") << unsigned(bytes[i]) << ",";
  out << "\n};\nconst size_t vrwin_image_bytes = sizeof vrwin_image;\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "vr_make_test_image: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
