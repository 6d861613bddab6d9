// Fuzz target: the engine's printf on generated formats. Each input byte
// chooses a part of one directive (flags, pad character, width, precision,
// size letter, conversion); the argument passed matches the conversion, as
// every format the engine writes does. Literal text between directives
// comes from the input too. Output goes to a memory stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/memory_stream.h"
#include "vr/vr_streams.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size, at = 0;
  bool done() const { return at >= size; }
  uint8_t next() { return at < size ? data[at++] : 0; }
};

void one_directive(Stream* s, Input& in) {
  static const char flags[] = " +#-0";
  static const char conversions[] = "diDIuUoOxXeEfFgGcsw%'qZ";
  std::string format;
  const uint8_t literal = in.next() % 8;
  for (uint8_t i = 0; i < literal && !in.done(); ++i) {
    char c = char(in.next());
    if (c == '%' || c == '\0') c = 'a';
    format += c;
  }
  format += '%';
  const uint8_t shape = in.next();
  for (int i = 0; i < 5; ++i)
    if (shape & (1 << i)) format += flags[i];
  if (shape & 0x20) {
    format += '`';
    format += char(0x21 + in.next() % 90);
  }
  if (shape & 0x40) format += std::to_string(1 + in.next() % 300);
  if (shape & 0x80) format += "." + std::to_string(in.next() % 120);
  const uint8_t size = in.next() % 4;
  if (size == 1) format += 'b';
  if (size == 2) format += 'h';
  if (size == 3) format += 'l';
  const char conversion = conversions[in.next() % (sizeof conversions - 1)];
  format += conversion;
  if (conversion == '\'') format += char(0x21 + in.next() % 90);

  uint8_t bytes[8] = {};
  for (uint8_t& b : bytes) b = in.next();
  int32_t integer;
  double real;
  std::memcpy(&integer, bytes, sizeof integer);
  std::memcpy(&real, bytes, sizeof real);
  switch (conversion) {
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
      VR_fprintf(s, format.c_str(), real);
      break;
    case 's': {
      std::string text;
      const uint8_t n = in.next() % 40;
      for (uint8_t i = 0; i < n; ++i) text += char(1 + in.next() % 255);
      VR_fprintf(s, format.c_str(), text.c_str());
      break;
    }
    default: VR_fprintf(s, format.c_str(), integer); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2000) return 0;
  Stream* s = vr::testing::make_memory_output(vr::FORMAT_LF, 256);
  Input in{data, size};
  for (int i = 0; i < 40 && !in.done(); ++i) one_directive(s, in);
  VR_flush(s);
  vr::testing::free_memory_stream(s);
  return 0;
}
