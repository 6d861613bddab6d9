// The classification of a file by its first bytes: VOF file, saved state,
// text, binary, directory or special file (see vof_reader.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toollib/status.h"
#include "toollib/vof_header.h"
#include "vof/vof_reader.h"
#include "vr/vof.h"

namespace vr {

namespace {

// Bytes below 32 that text may hold: bell, backspace, tab, line feed,
// vertical tab, form feed, carriage return, end of medium and escape.
bool binary_byte(unsigned char c) {
  switch (c) {
    case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 25: case 27:
      return false;
    default:
      return c < 32;
  }
}

}  // namespace

int32_t is_vof_file(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return FILE_CLASS_UNREADABLE;
  if (S_ISDIR(st.st_mode)) return FILE_CLASS_DIRECTORY;
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return FILE_CLASS_UNREADABLE;
  if (!S_ISREG(st.st_mode)) {
    int32_t c = ::isatty(fd) ? FILE_CLASS_TEXT : FILE_CLASS_SPECIAL;
    ::close(fd);
    return c;
  }
  VofHeader header;
  unsigned char prefix[VOF_PREFIX_BYTES];
  int32_t status = tool::vof_read_header(fd, &header, prefix);
  bool behind_prefix = ::lseek(fd, 0, SEEK_CUR) == static_cast<off_t>(VOF_PREFIX_BYTES + VOF_HEADER_BYTES);
  ::close(fd);
  switch (status) {
    case VOF_OK:
      return behind_prefix ? FILE_CLASS_SAVED_STATE : FILE_CLASS_VOF;
    case VOF_SYSTEM_CALL:
      return FILE_CLASS_UNREADABLE;
    case VOF_WRONG_VERSION: {
      uint16_t marker = 0, version = 0;
      if (tool::vof_check_byte_order(&header, &marker, &version) != VOF_OK) return FILE_CLASS_UNREADABLE;
      // In 32 bits: a marker of 0x8000 or more gives a negative class.
      return int32_t(uint32_t(FILE_CLASS_OTHER_VERSION) + uint32_t(marker) * 65536u + version);
    }
    default: {
      // The bytes the header reader left in its buffer decide.
      const auto* bytes = reinterpret_cast<const unsigned char*>(&header);
      for (uint32_t i = 0; i < VOF_HEADER_BYTES; ++i)
        if (binary_byte(bytes[i])) return FILE_CLASS_BINARY;
      return FILE_CLASS_TEXT;
    }
  }
}

}  // namespace vr

extern "C" int32_t V9002699(const char* path) { return vr::is_vof_file(path); }
