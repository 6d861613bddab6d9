// VOF header reading and checks (see vof_header.h).
#include "toollib/vof_header.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "toollib/files.h"
#include "toollib/status.h"

namespace vr::tool {

namespace {

// Describes the last header whose byte order was recognised, for the whole process. vof_read_file
// copies it right after reading the header, before another read can change it.
bool other_byte_order = false;

// Compares four bytes, so the NUL after "VOF" must match too.
bool has_magic(const void* block) { return std::memcmp(block, "VOF", 4) == 0; }

// Repeats short and interrupted reads; a count below n therefore means end of file.
ssize_t read_some(int fd, void* buffer, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, static_cast<char*>(buffer) + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

bool vof_other_byte_order() { return other_byte_order; }

int32_t vof_read_block(int fd, void* buffer) {
  ssize_t got = read_some(fd, buffer, VOF_HEADER_BYTES);
  if (got < 0) return set_error(VOF_SYSTEM_CALL);
  if (got < static_cast<ssize_t>(VOF_HEADER_BYTES)) {
    // Fills the rest so that the caller never sees stale bytes in a short block.
    std::memset(static_cast<char*>(buffer) + got, 'x', VOF_HEADER_BYTES - static_cast<size_t>(got));
    return set_error(VOF_PREMATURE_EOF);
  }
  return VOF_OK;
}

int32_t vof_read_aligned(int fd, void* buffer, size_t size) {
  if (size % VOF_BLOCK != 0) return set_error(VOF_RECORD_FORMAT);
  // A size of 0 returns before the buffer is touched, which lets read_section pass null for an
  // empty section.
  if (fd < 0 || size == 0) return VOF_OK;
  return read_exactly(fd, buffer, size);
}

// Needs a seekable descriptor. Seeking past the end of a regular file succeeds, so a truncated
// file shows only at the next read.
int32_t vof_skip(int fd, uint32_t bytes) {
  if (::lseek(fd, static_cast<off_t>(bytes), SEEK_CUR) < 0) return VOF_SYSTEM_CALL;
  return VOF_OK;
}

// Leaves the header unconverted and, for an unknown order, both outputs unwritten.
int32_t vof_check_byte_order(const VofHeader* header, uint16_t* marker, uint16_t* version) {
  if (header->byte_order == VOF_BYTE_ORDER) {
    other_byte_order = false;
    *marker = header->format_marker;
    *version = header->version;
    return VOF_OK;
  }
  if (header->byte_order == VOF_BYTE_ORDER_SWAPPED) {
    other_byte_order = true;
    *marker = swap16(header->format_marker);
    *version = swap16(header->version);
    return VOF_OK;
  }
  return VOF_UNKNOWN_BYTE_ORDER;
}

// Older versions pass and newer ones do not. A good header in the other byte order gives
// VOF_CONVERSION_NEEDED, still unswapped.
int32_t vof_check_magic(const VofHeader* header) {
  if (!has_magic(header)) return set_error(VOF_BAD_MAGIC);
  uint16_t marker = 0, version = 0;
  int32_t status = vof_check_byte_order(header, &marker, &version);
  if (status != VOF_OK) return set_error(status);
  if (marker != VOF_FORMAT_MARKER || version > VOF_VERSION) return set_error(VOF_WRONG_VERSION);
  return set_error(other_byte_order ? VOF_CONVERSION_NEEDED : VOF_OK);
}

// Swapping twice restores the file's order, so this must run once per header. The loop covers
// bytes 12 to 99.
void vof_swap_header(VofHeader* header) {
  header->version = swap16(header->version);
  header->format_marker = swap16(header->format_marker);
  auto* bytes = reinterpret_cast<unsigned char*>(header);
  for (int n = 3; n <= 24; ++n) {
    uint32_t w;
    std::memcpy(&w, bytes + 4 * n, 4);
    w = swap32(w);
    std::memcpy(bytes + 4 * n, &w, 4);
  }
}

// Leaves the descriptor just behind the header; vof_read_file tells from that position whether
// there was a prefix.
int32_t vof_read_header(int fd, VofHeader* header, unsigned char* prefix) {
  int32_t status = vof_read_block(fd, header);
  if (status != VOF_OK) return status;
  if (!has_magic(header)) {
    // The first half of a saved-state prefix: keep it, read its second half,
    // then the header behind it.
    unsigned char scratch[VOF_PREFIX_BYTES];
    unsigned char* into = prefix ? prefix : scratch;
    std::memcpy(into, header, VOF_HEADER_BYTES);
    status = vof_read_aligned(fd, into + VOF_HEADER_BYTES, VOF_PREFIX_BYTES - VOF_HEADER_BYTES);
    if (status != VOF_OK) return status;
    status = vof_read_block(fd, header);
    if (status != VOF_OK) return status;
  }
  status = vof_check_magic(header);
  if (status != VOF_CONVERSION_NEEDED) return status;
  vof_swap_header(header);
  // Clears the VOF_CONVERSION_NEEDED that vof_check_magic stored, which a later report would
  // otherwise print.
  return set_error(VOF_OK);
}

}  // namespace vr::tool
