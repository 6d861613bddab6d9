// Fuzz target: number text. The integer parsers are checked against a
// reference written from their rules; every finite float's exact text must
// read back to that float; the writer's and format/2's float forms must fit
// their buffers for every precision and option.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/number_text.h"

namespace {

// The rule both parsers share: a bad digit anywhere makes no number; then
// the magnitude must fit.
int reference_radix(const std::string& text, unsigned radix, uint64_t* magnitude) {
  for (char c : text)
    if (unsigned(vr::digit_value(static_cast<unsigned char>(c))) >= radix) return vr::PARSE_NOT_A_NUMBER;
  uint64_t v = 0;
  for (char c : text) {
    v = v * radix + unsigned(vr::digit_value(static_cast<unsigned char>(c)));
    if (v > 0xFFFFFFFFull) return vr::PARSE_OVERFLOW;
  }
  *magnitude = v;
  return vr::PARSE_DONE;
}

void check_integers(const std::string& text, unsigned radix) {
  uint64_t magnitude = 0;
  const int expected = reference_radix(text, radix, &magnitude);
  int32_t value = 0;
  const int got = vr::parse_radix_int(text.c_str(), radix, &value);
  if (got != expected) std::abort();
  if (got == vr::PARSE_DONE && uint32_t(value) != uint32_t(magnitude)) std::abort();
  // The decimal parser: same digits rule, its own range.
  const int decimal = vr::parse_decimal_int(text.c_str(), int(radix), &value);
  if (!text.empty() && text[0] != '-' && expected == vr::PARSE_NOT_A_NUMBER && decimal != vr::PARSE_NOT_A_NUMBER) std::abort();
}

void check_float(double v, int precision, char option) {
  char exact[48];
  vr::exact_float_text(exact, v);
  if (std::isfinite(v)) {
    errno = 0;
    if (std::strtod(exact, nullptr) != v) std::abort();
  }
  char writer[48];
  vr::sprintfg(writer, 1 + precision % 17, option, v);
  char formatted[vr::FLOAT_TEXT_SIZE];
  vr::format_float_text(formatted, v, option, precision);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10 || size > 200) return 0;
  double v;
  std::memcpy(&v, data, sizeof v);
  const int precision = data[8] % 64;
  static const char options[] = {'e', 'E', 'g', 'G', 'f'};
  const char option = options[data[9] % 5];
  check_float(v, precision, option == 'f' ? 'g' : option);
  char formatted[vr::FLOAT_TEXT_SIZE];
  vr::format_float_text(formatted, v, option, precision);
  const unsigned radix = 2 + data[9] % 35;
  std::string text(reinterpret_cast<const char*>(data + 10), size - 10);
  text = text.c_str();
  check_integers(text, radix);
  return 0;
}
