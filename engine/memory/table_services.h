// What the atom, procedure and database-reference tables need of other parts
// of the engine, as installable services with a safe behaviour until their
// owners install them.
//
// - Character classes, for the writer's token classes of atoms. Until another
//   lookup is installed, the I/O library's VR_CharType.
// - The clause owner (code walking): the element that heads the clause list
//   a dynamic clause lies in, for database references. Until installed, 0.
// - The in-use marking of procedures (code walking). Until installed, the
//   in-use flags stay as they are.
#pragma once

#include <cstdint>

#include "control/errors.h"  // raise_error: the tables raise through engine control
#include "vr/arena.h"

namespace vr {

// Error codes that the tables raise.
enum TableError : int {
  ERROR_ATOM_TABLE_FULL = 15,
  ERROR_STRING_TOO_LONG = 17,
};

using CharClassOf = int (*)(int signed_byte);
void set_char_class_lookup(CharClassOf lookup);
int char_class_of(int signed_byte);

using ClauseOwnerOf = Addr (*)(Addr object);
void set_clause_owner_lookup(ClauseOwnerOf lookup);
Addr clause_owner(Addr object);

// The in-use marks (bit PROC_IN_USE of every procedure a live frame returns
// into or resumes) are recomputed by the marker the machine installs.
// Returns false when none is installed: the marks then say nothing.
using InUseMarker = void (*)();
void set_in_use_marker(InUseMarker marker);
bool mark_procedures_in_use();

}  // namespace vr
