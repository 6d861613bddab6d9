// The linked image compiled into vrwin (a generated source defines it).
#pragma once

#include <cstddef>
#include <cstdint>

extern const uint8_t vrwin_image[];
extern const size_t vrwin_image_bytes;
