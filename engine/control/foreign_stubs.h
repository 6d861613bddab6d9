// The table of the system's ForeignStubs, generated at build time from the
// stub declarations (src/kernel/foreign_stubs.pl) by stubgen: per stub its
// procedure, module, engine export and argument modes, and the typed call
// of the export when the engine has it with a signature the modes allow.
//
// A stub names its export in compiled code by a 32-bit handle (see
// vr/foreign.h): a numbered export V9nnnnnn by its number with the top bit
// set, any other export (VR_dos_path, ...) by a fixed hash of its name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "control/foreign_call.h"

namespace vr {

// One argument mode of a stub, in argument order. The in_ modes are the
// function's parameters, the out_ modes output cells passed as parameters,
// the ret_ modes the function's return value.
enum class StubMode : uint8_t {
  in_integer,
  in_address,
  in_atom,
  in_string,
  in_single,
  in_double,
  in_term,
  out_integer,
  out_address,
  out_atom,
  out_string,
  out_single,
  out_double,
  out_term,
  ret_integer,
  ret_address,
  ret_atom,
  ret_string,
  ret_single,
  ret_double,
  ret_term,
};

constexpr bool is_return_mode(StubMode m) { return m >= StubMode::ret_integer; }
constexpr bool is_output_mode(StubMode m) {
  return m >= StubMode::out_integer && m <= StubMode::out_term;
}

// Why a stub has no call.
enum class StubGap : uint8_t {
  none,               // the export exists with a fitting signature
  no_export,          // no engine header declares the export
  signature_differs,  // the export's parameters or result do not fit the modes
};

using ExportCall = ForeignValue (*)(const uint32_t* args);

struct ForeignStubDecl {
  const char* name;
  uint8_t arity;
  const char* module;
  const char* export_name;
  uint32_t handle;        // how compiled code names the export
  const StubMode* modes;  // `arity` modes in argument order
  ExportCall call;        // null when gap is not none
  StubGap gap;
};

// Every declared stub, in the order of the declarations.
std::span<const ForeignStubDecl> foreign_stub_table();
// The stub that calls an export (by handle), or null.
const ForeignStubDecl* stub_of_handle(uint32_t handle);
// The first stub that calls the export of this name, or null.
const ForeignStubDecl* stub_of_export(std::string_view export_name);

// The handle of an engine export by its name: V9nnnnnn gives the number
// with the top bit set; other names a hash in 0xC0000000..0xFFFFFFFF.
uint32_t export_handle_of_name(std::string_view export_name);

// The mode's text as the declarations write it ("+integer", "[-term]").
const char* stub_mode_text(StubMode m);

}  // namespace vr
