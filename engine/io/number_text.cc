// Number text: the writer's float formatter (sprintfg), the format/2 float
// conversion, the two integer parsers of the token-buffer conversion and the
// digit writers.
#include "io/number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/report.h"
#include "vr/vr_streams.h"

namespace vr {

namespace {

// Room for both renderings in sprintfg; the precision of at most 60 that format_float_text passes
// on fits easily.
constexpr int SCRATCH_SIZE = 400;

const char* infinity_text(double value) { return value > 0 ? "+Infinity" : "-Infinity"; }

// Removes trailing zeros after the decimal point of text[0..end), keeping
// one digit after the point; the first two characters are never looked at.
// Returns the new end.
size_t trim_zeros(const char* text, size_t end) {
  const char* point = static_cast<const char*>(std::memchr(text, '.', end));
  // With precision 1 the "%e" text has no point, as in "1e+05", and stays as it is.
  if (!point) return end;
  // For "1.500" the point is at 1, so keep is 3 and the result is "1.5"; "1.000" stops at "1.0".
  const size_t keep = static_cast<size_t>(point - text) + 2;  // the point and one digit
  while (end > keep && end > 2 && text[end - 1] == '0') --end;
  return end;
}

// Exponent of a C "%e" text, and the position of its letter.
int exponent_of(const char* text, const char** letter) {
  const char* e = std::strpbrk(text, "eE");
  *letter = e;
  return e ? std::atoi(e + 1) : 0;
}

}  // namespace

// Renders the value in "%e" form first, reads the exponent from that text, and then either trims
// the mantissa or renders again in fixed form.
void sprintfg(char* buffer, int precision, char option, double value) {
  const int p = precision < 1 ? 1 : precision;
  bool upper = option == 'E' || option == 'G';
  bool exponential_only = option == 'e' || option == 'E';
  // An unknown option is reported and then handled as 'g'.
  if (!upper && option != 'e' && option != 'g') {
    flush_engine_output();
    err_printf("Internal Error: (in sprintfg) Bad option (%c).\n", option);
    upper = false;
    exponential_only = false;
  }
  if (std::isinf(value)) {
    std::strcpy(buffer, infinity_text(value));
    return;
  }
  char text[SCRATCH_SIZE];
  std::snprintf(text, sizeof text, upper ? "%.*E" : "%.*e", p - 1, value);
  const char* letter = nullptr;
  // Read from the rounded text, so a carry counts: 9.99 with p = 2 prints as "1.0e+01" and x is 1,
  // not 0.
  const int x = exponent_of(text, &letter);
  if (!letter) {  // not a number
    std::strcpy(buffer, text);
    return;
  }
  // Fixed form covers exponents -3 to p - 1: 0.001 stays fixed and 0.0001 turns exponential, one
  // step earlier than C's "%g".
  if (exponential_only || x >= p || x < -3) {
    const size_t mantissa_end = trim_zeros(text, static_cast<size_t>(letter - text));
    std::memcpy(buffer, text, mantissa_end);
    std::strcpy(buffer + mantissa_end, letter);
    return;
  }
  // Here p - x is at least 1, so the text has a point for trim_zeros: 100 with p = 3 has x = 2 and
  // gives "100.0".
  std::snprintf(text, sizeof text, "%.*f", p - x, value);
  const size_t end = trim_zeros(text, std::strlen(text));
  std::memcpy(buffer, text, end);
  buffer[end] = '\0';
}

void exact_float_text(char* buffer, double value) {
  sprintfg(buffer, 16, 'E', value);
  if (!std::isfinite(value)) return;
  // strtod sets errno on a range error but never clears it, so an old ERANGE would force 17
  // digits.
  errno = 0;
  char* end = nullptr;
  const double back = std::strtod(buffer, &end);
  // 0.1 + 0.2 reads back from 16 digits as 0.3, a different double, so it gets 17.
  if (errno == ERANGE || back != value) sprintfg(buffer, 17, 'E', value);
}

void format_float_text(char* buffer, double value, char option, int precision) {
  // The cap bounds 'f': the largest double has 309 integer digits, and with sign, point, 60
  // decimals and NUL needs 372 bytes of FLOAT_TEXT_SIZE.
  const int p = precision < 0 ? 0 : precision > 60 ? 60 : precision;
  const char* format = nullptr;
  switch (option) {
    case 'e': format = "%.*e"; break;
    case 'E': format = "%.*E"; break;
    case 'f': format = "%.*f"; break;
    // No C format is chosen, which sends these two to sprintfg; it raises precision 0 to 1.
    case 'g':
    case 'G': break;
    default: buffer[0] = '\0'; return;
  }
  if (std::isinf(value)) {
    std::strcpy(buffer, infinity_text(value));
    return;
  }
  if (format) std::snprintf(buffer, FLOAT_TEXT_SIZE, format, p, value);
  else sprintfg(buffer, p, option, value);
}

int digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  // Above every radix up to 36, so the parsers' single test against the radix rejects non-digits
  // too.
  return 99;
}

int parse_decimal_int(const char* text, int radix, int32_t* value) {
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  // Tested before the zeros are skipped: "" and "-" are refused, while "0" passes and leaves an
  // empty digit run worth 0.
  if (*p == '\0') return PARSE_NOT_A_NUMBER;
  while (*p == '0') ++p;
  for (const char* q = p; *q; ++q)
    if (digit_value(static_cast<unsigned char>(*q)) >= radix) return PARSE_NOT_A_NUMBER;
  // The magnitude, bounded by 2147483648 (the largest a negative int holds).
  constexpr uint64_t limit = 2147483648u;
  uint64_t magnitude = 0;
  for (const char* q = p; *q; ++q) {
    // Cannot wrap: the magnitude is at most 2147483648 before each step, far below what 64 bits
    // hold after multiplying by the radix.
    magnitude = magnitude * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit_value(static_cast<unsigned char>(*q)));
    if (magnitude > limit) return PARSE_OVERFLOW;
  }
  if (negative) {
    *value = static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    return PARSE_DONE;
  }
  // "-2147483648" has already returned PARSE_DONE, so only the unsigned spelling gets the separate
  // result.
  if (magnitude == limit) {
    *value = INT32_MIN;
    return PARSE_MIN_UNSIGNED;
  }
  *value = static_cast<int32_t>(magnitude);
  return PARSE_DONE;
}

int parse_radix_int(const char* text, unsigned radix, int32_t* value) {
  // Every digit is checked before the value: a bad digit anywhere makes the
  // text no number, as in the decimal parser, even after an overflow.
  for (const char* q = text; *q; ++q)
    if (static_cast<unsigned>(digit_value(static_cast<unsigned char>(*q))) >= radix) return PARSE_NOT_A_NUMBER;
  uint32_t v = 0;
  for (const char* q = text; *q; ++q) {
    const unsigned d = static_cast<unsigned>(digit_value(static_cast<unsigned char>(*q)));
    // Tests v * radix + d against 32 bits without computing it: in radix 16 with d = 15 the bound
    // is 0x0FFFFFFF, so that v passes and 0x10000000 overflows.
    if ((0xFFFFFFFFu - d) / radix < v) return PARSE_OVERFLOW;
    v = v * radix + d;
  }
  *value = static_cast<int32_t>(v);
  return PARSE_DONE;
}

// Fills backwards, so the caller needs 10 bytes before end. Zero yields no digits; put_integer
// prints its "0" through the default precision of 1.
char* decimal_digits(uint32_t value, char* end) {
  *end = '\0';
  char* p = end;
  while (value != 0) {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return p;
}

// The mask must be (1 << shift) - 1. With no NUL stored, the length is end minus the returned
// pointer; octal can take 11 bytes.
char* radix_digits(uint32_t value, int shift, uint32_t mask, char* end, const char* digit_set) {
  char* p = end;
  while (value != 0) {
    *--p = digit_set[value & mask];
    value >>= shift;
  }
  return p;
}

const char* system_error_text(uint32_t number) {
  // The bound also keeps large unsigned numbers from turning negative in the cast; an unknown
  // number gives null and takes the fallback.
  const char* text = number < 4096 ? strerrordesc_np(static_cast<int>(number)) : nullptr;
  return text ? text : "Unknown Operating System Error";
}

}  // namespace vr

extern "C" int V9002572(double value, int option, int precision) {
  char text[vr::FLOAT_TEXT_SIZE];
  vr::format_float_text(text, value, static_cast<char>(option), precision);
  return static_cast<int>(std::strlen(text));
}

// Returns the count of characters written, or -2 when a put fails; on success it equals what
// V9002572 returns for the same arguments.
extern "C" int V9002295(double value, int option, int precision) {
  char text[vr::FLOAT_TEXT_SIZE];
  vr::format_float_text(text, value, static_cast<char>(option), precision);
  return VR_puts(text);
}
