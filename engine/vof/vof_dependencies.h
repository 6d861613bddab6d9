// The dependency lists of the VOF file being loaded, as Prolog terms.
#pragma once

#include <cstdint>

#include "vr/vr.h"

namespace vr {

// Puts into lists[0..7] the four pairs (specifications, declaring files) of
// the loaded file's dependencies: VOF files, object files, libraries and
// shared libraries. Each specification is its alias terms around the atom
// of its name; a declaring file is an atom, the empty atom when none is
// recorded. Each list holds its entries in the reverse of file order; an
// entry of another kind, or whose text does not parse, is left out.
void put_loaded_dependencies(const VR_term lists[8]);

// Puts into out the term of a specification text (alias(alias(name))): the
// innermost name's atom wrapped name by name into structures of arity 1.
// 1, or 0 after the parser has reported a text that does not parse.
int32_t filespec_from_string(const char* text, VR_term out);

}  // namespace vr

extern "C" int32_t V9002683(VR_term s1, VR_term f1, VR_term s2, VR_term f2, VR_term s3, VR_term f3,
                            VR_term s4, VR_term f4);  // p_get_dependencies
extern "C" int32_t V9002676(const char* text, VR_term out);  // p_filespec_from_string
