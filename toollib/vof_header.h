// Reading and checking a VOF header: the 128-byte block reader, the optional
// 256-byte saved-state prefix, the magic, version and byte-order checks, and
// the conversion of a header written in the other byte order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vr/vof.h"

namespace vr::tool {

// 1 when the file last checked was written in the other byte order. The
// section readers consult it to convert the rest of the file.
bool vof_other_byte_order();

// One read of 128 bytes: 30 on a read error; on a short read the rest of the
// buffer is filled with 'x' and the status is 8.
int32_t vof_read_block(int fd, void* buffer);
// size bytes: 25 when size is not a multiple of 64; nothing (0) when the file
// is not open or size is 0; 30 on a read error, 8 on a short read.
int32_t vof_read_aligned(int fd, void* buffer, size_t size);
// Moves the file position forward; 30 when the seek fails (the error cell is
// left alone).
int32_t vof_skip(int fd, uint32_t bytes);

// Checks the byte-order word: native clears the flag, byte-reversed sets it
// (the marker and version are returned in native order either way); anything
// else gives 37 and leaves the flag alone. Does not touch the error cell.
int32_t vof_check_byte_order(const VofHeader* header, uint16_t* marker, uint16_t* version);
// 4 bad magic; the byte-order test's 37; 33 when the marker is not 1 or the
// version is 72 or more; 5 when the file is in the other byte order; else 0.
// The status is stored in the error cell.
int32_t vof_check_magic(const VofHeader* header);
// Converts a header of the other byte order in place: the version and the
// marker as half-words, words 3 to 24 as words. The magic and the line-end
// bytes are byte texts and stay as they are.
void vof_swap_header(VofHeader* header);
// Reads and checks a header from the start of a file, skipping (and copying
// to prefix when given) a saved-state prefix. A header of the other byte
// order is converted and gives 0 with the byte-order flag set. The status
// is also in the error cell.
int32_t vof_read_header(int fd, VofHeader* header, unsigned char* prefix);

}  // namespace vr::tool
