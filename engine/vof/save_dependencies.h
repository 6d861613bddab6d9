// The dependencies a save writes into its VOF file: the VOF files, object
// files, libraries and shared libraries the saved procedures need when the
// file is loaded again. The Prolog side records them (V9002719) between the
// start of a save and its clean-up; the writer lays them into the file's
// dependency area, VOF files first, then the others, each list in the
// order recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vr/vr.h"

namespace vr {

struct SaveDependency {
  uint8_t kind;      // 1 VOF file, 2 object file, 3 library, 4 shared library
  std::string spec;  // the specification's text: "name" or "alias(...(name))"
  std::string from;  // the directory it is relative to; empty for none
};

// The text of a file specification term (an atom, or a compound of arity 1
// whose argument is again a specification); false for any other term and
// for a name holding a NUL (a dependency entry cannot carry it).
bool spec_text_of_term(VR_term spec, std::string* text);

// Appends a dependency to its kind's list; a text already on that list is
// not added again. Returns false for a kind outside 1..4.
bool record_save_dependency(uint8_t kind, const std::string& spec, const std::string& from);

// The dependency area of the file being written (unpadded) and the two
// counts of the header.
std::vector<uint8_t> save_dependency_area(uint32_t* vof_count, uint32_t* object_count);

// Empties both lists (the writer's clean-up).
void clear_save_dependencies();

}  // namespace vr

extern "C" {
// record_dep(Kind, Spec, From): a dependency for the next save. A
// specification that is no file specification raises a domain error.
void V9002719(int32_t kind, VR_term spec, const char* from);
}
