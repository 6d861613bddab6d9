// The call layer behind the foreign-call instructions: a ForeignStub lays
// the C parameters as 32-bit words in the emulator frame's argument list and
// names the C kind of each; this layer calls the function with native types.
//
// A function is named in code by a 32-bit handle. An engine export's handle
// is its export number with the top bit set (no arena address has it); the
// call goes through a typed adapter made from the export's own signature.
// Any other function (from a foreign library) is registered here and named
// by the arena address of a small descriptor; it is called through libffi
// with the call description cached per calling instruction.
#pragma once

#include <cstdint>

#include "vr/arena.h"
#include "vr/foreign.h"

namespace vr {

// The C kind of one parameter as the argument instruction laid it.
enum class ForeignArg : uint8_t {
  int32,    // a signed int (integers, atoms, term references)
  word32,   // a 32-bit value passed as unsigned (addresses)
  pointer,  // an arena address, passed as a native pointer (0: null)
  single,   // an IEEE single in one word
  dbl,      // an IEEE double in two words, low word first
  out_word, // an output slot: the function gets a native cell, the slot its low word
  dbl_cell, // a double cell (output slot or value by reference): the function gets an
            // aligned native copy, copied back to the arena after the call
};

// What the function returns, as the stub's first result instruction reads it.
enum class ForeignResult : uint8_t { int32, pointer, single, dbl };

// The function's result: `word` holds an integer result sign-extended or a
// native pointer; `fp` a floating-point result.
struct ForeignValue {
  uint64_t word = 0;
  double fp = 0;
};

constexpr uint32_t MAX_FOREIGN_ARGS = 64;

// The parameters of the call being marshalled: reset by reserve_term_refs,
// one note per parameter in order.
void foreign_args_reset();
// False when the list is full (the stub has more parameters than allowed).
bool foreign_arg_note(ForeignArg kind);

// The native text an output cell received in the call just made (its slot's
// arena address), or null.
const char* out_text_of(Addr slot);

// The handle of an engine export by its number (9002928 for V9002928), or 0
// when the engine has no adapter for it.
uint32_t engine_export_handle(uint32_t number);
// The handle of a named engine export (VR_univ_list, ...; the image's
// leading "_" dropped) whose stub the engine calls through its typed call,
// as it calls the numbered exports; 0 when it has none.
uint32_t engine_named_export_handle(const char* name);
// Registers a native function for foreign calls; returns its handle.
uint32_t register_foreign_function(void (*fn)());
// Withdraws a registered function (its library is unloaded): its handle is
// refused from then on and never given to another function.
void unregister_foreign_function(uint32_t handle);
// The native function a registered handle names, or null.
void (*native_function_of(uint32_t handle))();
// The same with the descriptor's 8 bytes at a given arena address, for a
// caller that registers before the code space exists (an executable's
// start-up, whose image names its functions by handle).
uint32_t register_foreign_function_at(Addr descriptor, void (*fn)());
// Whether a handle names a function this layer can call.
bool foreign_handle_valid(uint32_t handle);

// Calls the function named by `handle` with the noted parameters, whose
// words start at `arglist`; `site` is the calling instruction (the key of
// the cached call description). The caller has checked the handle.
ForeignValue foreign_invoke(uint32_t handle, Addr arglist, ForeignResult result, Addr site);

}  // namespace vr
