// Copying a linked image into the arena and handing it to the engine.
//
// An executable carries its image as a container (vr/image.h): a header, the
// code area and the data area, laid out for fixed arena addresses. Before the
// engine starts, the executable claims those two ranges of the arena, copies
// the areas there, and stores the image's addresses in the engine's image
// cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vr/image.h"

namespace vr {

// Checks the container and copies its areas to their places in the arena.
// Returns the header (in the container), or null with the reason in *error:
// a damaged container, or a range of the arena that is not free.
const LinkedImageHeader* copy_image_into_arena(const uint8_t* container, size_t bytes,
                                               std::string* error);

// Stores the image cells in the engine, in this order: data bounds, code
// bounds, MFile, FileAtoms, Dbrefs, ForeignSyms, PSEUDO, the installation-path
// block, then the executable kind and the instruction-table fingerprint
// copied from the image's data.
void set_image_cells(const LinkedImageHeader& image);

}  // namespace vr
