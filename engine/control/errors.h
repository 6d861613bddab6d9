// Errors kept for C callers and Prolog errors raised from C.
//
// C code reports trouble in three ways: an error number in VR_errno (a
// system errno value or an engine message number 1000-1044), an interface
// error code for the query functions, and a Prolog error raised into the
// running Prolog program. A raise records the error in the last-error record
// and the two error cells, then leaves the C code by the emulator's error
// re-entry: the Prolog error procedure turns the record into an exception
// term (existence, permission, resource or system error for the classes
// 20, 21, 25 and 26). The re-entries abandon the C frames between the
// emulator and the raiser, so code on a raising path holds nothing that
// needs releasing.
#pragma once

#include <cstdint>

#include "vr/term.h"

extern "C" {
// Error number of the last failing C-interface or built-in call.
extern int32_t VR_errno;
}

namespace vr {

// Error classes of errors raised from an error number.
enum ErrorClass : int32_t {
  ERROR_CLASS_EXISTENCE = 20,
  ERROR_CLASS_PERMISSION = 21,
  ERROR_CLASS_RESOURCE = 25,
  ERROR_CLASS_SYSTEM = 26,
};

// The error code of a resource error that names its resource and message:
// resource_error(Goal, Culprit, Value2).
constexpr int ERROR_RESOURCE_NAMED = 15;

// Interface error codes of the query functions.
enum InterfaceErrorCode : int32_t {
  INTERFACE_NOT_INITIALISED = 1,
  INTERFACE_NO_SUCH_PREDICATE = 2,
  INTERFACE_NOT_CALLABLE = 3,
  INTERFACE_NOT_INNERMOST = 4,
  INTERFACE_BAD_ATOM = 5,
  INTERFACE_OUT_OF_SPACE = 6,
  INTERFACE_BAD_TERM_REF = 7,  // a term output given no term reference (0)
  // A stack region at its limit, in the order of StackLimit.
  INTERFACE_GLOBAL_STACK_LIMIT = 8,
  INTERFACE_LOCAL_STACK_LIMIT = 9,
  INTERFACE_TRAIL_LIMIT = 10,
};

// Engine message numbers that this part of the engine uses by name.
enum EngineMessage : int32_t {
  MSG_NO_TOP_LEVEL = 1039,        // an abort with no top level running
  MSG_INTERRUPT_PROMPT = 1040,
  MSG_INTERRUPT_HELP_1 = 1041,
  MSG_INTERRUPT_HELP_DEBUG = 1042,  // the debugging choices
  MSG_INTERRUPT_HELP_3 = 1043,
};

// The error being handed from a C raiser to Prolog.
struct LastError {
  int32_t code;      // error class or error code
  TermCell culprit;
  TermCell value1;   // the small integer 0 unless the raiser gives another
  TermCell value2;
};
extern LastError last_error;

// Last interface error code (1-10) of the query functions.
extern int32_t interface_error;

// The two small-integer cells that the emulator's error re-entry reads: the
// code of the error being raised and its culprit (a term, or the argument
// number).
extern TermCell error_code;
extern TermCell error_culprit;

// V9002584: the error class of an error number.
int map_an_errno(int n);
// The class of the current errno.
int errno_class();

// code := 0 and both values := integer 0; the culprit is kept.
void reset_last_error();

// Record an interface error code, first releasing the code-space block that
// PSEUDO may hold waiting for this.
void set_interface_error(int code);
int get_blind_error();  // V9002461

// Forget the error a previous query ended with: the pending exception block
// and the interface error code, so that the exception term of a query is
// the one it raised itself.
void clear_pending_exception();

// V9002316: store the culprit and the two values of the last error in the
// cells of three term references and clear the error's code.
void deliver_errors(uint32_t culprit_ref, uint32_t value1_ref, uint32_t value2_ref);

// Whether an error raised now has an emulator run to go to (a register block
// names one); otherwise raising ends the process.
bool emulator_can_take_error();

// A resource (memory) is exhausted below the emulator: the innermost C entry
// of the emulator reports -2. Fatal inside a critical region or a garbage
// collection, whose interrupted change cannot be undone. `what` is not used.
[[noreturn]] void raise_resource_error(const char* what);

// Record a Prolog error with a code, an argument number and up to three
// terms (a 0 value stands for the integer 0) for the error procedure, without
// raising it: for code inside the emulator, which then delivers it itself.
void record_error(int code, int arg, TermCell culprit, TermCell value1, TermCell value2);

// Raise a Prolog error with a code, an argument number and up to three terms
// (a 0 value stands for the integer 0).
[[noreturn]] void raise_error(int code, int arg, TermCell culprit, TermCell value1,
                              TermCell value2);

// Raise the Prolog error of the current errno: its class, with errno as the
// second value.
[[noreturn]] void raise_errno_error(int arg, TermCell culprit);

}  // namespace vr

extern "C" {
int V9002584(int n);  // map_an_errno
int V9002461(void);   // get_blind_error
void V9002316(uint32_t culprit, uint32_t value1, uint32_t value2);  // deliver_errors
}
