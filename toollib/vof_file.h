// Reading a whole VOF file into memory, section by section, with every length
// checked against the file before anything is allocated. A file in the other
// byte order is converted while it is read (vof_swap.h).
//
// Status codes: those of the header reader; 25 for a section length that is
// not a multiple of 64; 8 when the sections run past the end of the file;
// 3 for a section whose contents contradict the header (vof_contents.h);
// 5 when the file is in the other byte order and no instruction shapes were
// given to convert its code.
#pragma once

#include <cstdint>

#include "toollib/vof_swap.h"
#include "vr/vof.h"

namespace vr::tool {

// One section read from a file: data owns size bytes (null when size is 0).
struct VofSection {
  uint8_t* data;
  uint32_t size;
};

struct VofFile {
  VofHeader header;  // in native byte order
  VofSubHeader sub;  // in native byte order
  bool has_prefix;
  bool other_byte_order;  // the file was converted while it was read
  unsigned char prefix[VOF_PREFIX_BYTES];
  VofSection module_table, code, data, dbrefs, dependencies, atom_strings;
  VofSection procedure_bitmap, procedure_area, atom_block;
};

// Reads every section of the file open at offset 0. On failure the file
// record holds nothing that needs freeing. shapes may be null when the
// caller never converts code (a file of the other byte order then gives 5).
int32_t vof_read_file(int fd, VofFile* file, const VofCodeShapes* shapes);
// Frees the sections and clears the record.
void vof_free_file(VofFile* file);

}  // namespace vr::tool
