// The engine's printf: VR_vfprintf writes converted text straight onto an
// engine stream, through the byte operations, so an end-of-line character in
// the text ends a record as any put would. Every format string of the
// engine goes through it.
//
// Beyond the usual directives it knows the size letters b (byte), h (half
// word) and l (word), the backquote (the next character pads), %w (the text
// of errno at entry), %v (the conversion character taken from an argument),
// %' (the next format character printed literally) and %n/%N.
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "io/number_text.h"
#include "io/stream_layer.h"
#include "vr/vr_streams.h"

namespace vr {

namespace {

const char LOWER_DIGITS[] = "0123456789abcdef";
const char UPPER_DIGITS[] = "0123456789ABCDEF";

// Sign slots: a number naming the prefix before the digits; divided by 4 it
// gives the prefix's length.
enum SignSlot : int {
  SIGN_NONE = 0,
  SIGN_UNSIGNED = 0,
  SIGN_OCTAL = 1,
  SIGN_HEX = 2,
  SIGN_HEX_UPPER = 3,
  SIGN_SPACE = 4,
  SIGN_PLUS = 5,
  SIGN_MINUS = 6,
  SIGN_OCTAL_ALT = 7,
  SIGN_HEX_ALT = 8,
  SIGN_HEX_UPPER_ALT = 9,
};

const char* const SIGN_PREFIX[10] = {"", "", "", "", " ", "+", "-", "0", "0x", "0X"};

enum Justification : int { RIGHT = 0, AFTER_SIGN = 1, LEFT = 2 };

// The state of one directive, reset at every "%".
struct Directive {
  int size = 4;
  int pad = ' ';
  int justification = RIGHT;
  int sign = SIGN_NONE;
  bool alternate = false;
  int width = -1;
  int precision = -1;
};

// Float precisions beyond this are cut, so that no text outgrows its buffer.
constexpr int MAX_FLOAT_PRECISION = 100;
constexpr int FLOAT_BUFFER = 512;

// One more decimal digit of a width or precision; a number too large for an
// int stays at the largest int instead of overflowing.
int add_digit(int value, char digit) {
  int d = digit - '0';
  return value > (INT_MAX - d) / 10 ? INT_MAX : value * 10 + d;
}

int star_argument(va_list* ap, Directive& d) {
  int v = va_arg(*ap, int);
  if (d.size == 1) v &= 0xFF;
  else if (d.size == 2) v &= 0xFFFF;
  d.size = 4;
  return v;
}

int32_t signed_by_size(va_list* ap, int size) {
  int v = va_arg(*ap, int);
  if (size == 1) return v & 0xFF;
  if (size == 2) return static_cast<int16_t>(v);
  return v;
}

uint32_t unsigned_by_size(va_list* ap, int size) {
  auto v = static_cast<uint32_t>(va_arg(*ap, int));
  if (size == 1) return v & 0xFF;
  if (size == 2) return v & 0xFFFF;
  return v;
}

void pad(Stream* s, int count, int c) {
  if (count > 0) VR_tab(s, count, c);
}

// Numbers: pad, prefix, pad after the sign, zeros, text, pad after.
void put_number(Stream* s, const Directive& d, int zeros, const char* text, int length) {
  const char* prefix = SIGN_PREFIX[d.sign];
  const int remaining = d.width - d.sign / 4 - zeros - length;
  if (d.justification == RIGHT) pad(s, remaining, d.pad);
  for (const char* p = prefix; *p; ++p) VR_fputc(static_cast<unsigned char>(*p), s);
  if (d.justification == AFTER_SIGN) pad(s, remaining, d.pad);
  pad(s, zeros, '0');
  if (length > 0) VR_fwrite(text, 1, length, s);
  if (d.justification == LEFT) pad(s, remaining, d.pad);
}

// Characters and strings: pad before, or after when left-justified.
void put_text(Stream* s, const Directive& d, const char* text, int length) {
  const int remaining = d.width - length;
  if (remaining > 0 && d.justification != LEFT) pad(s, remaining, d.pad);
  if (length > 0) VR_fwrite(text, 1, length, s);
  if (remaining > 0 && d.justification == LEFT) pad(s, remaining, d.pad);
}

void put_char(Stream* s, const Directive& d, int c, int repeat) {
  const int remaining = d.width - repeat;
  if (remaining > 0 && d.justification != LEFT) pad(s, remaining, d.pad);
  for (int i = 0; i < repeat; ++i) VR_fputc(c & 0xFF, s);
  if (remaining > 0 && d.justification == LEFT) pad(s, remaining, d.pad);
}

void put_integer(Stream* s, Directive& d, uint32_t magnitude, int shift, const char* digit_set) {
  char buffer[36];
  char* end = buffer + sizeof buffer - 1;
  const char* text =
      shift == 0 ? decimal_digits(magnitude, end) : radix_digits(magnitude, shift, (1u << shift) - 1, end, digit_set);
  const int length = static_cast<int>(end - text);
  const int precision = d.precision < 0 ? 1 : d.precision;
  const int zeros = precision > length ? precision - length : 0;
  put_number(s, d, zeros, text, length);
}

// Float text: the digits come from the C library's conversion; the sign is
// laid out by the directive, and only when a non-zero digit is printed (a
// negative zero, or a negative value that rounds to zero, has no sign).
void put_float(Stream* s, Directive& d, int conversion, double value) {
  int precision = d.precision < 0 ? 6 : d.precision;
  if (precision > MAX_FLOAT_PRECISION) precision = MAX_FLOAT_PRECISION;
  char format[8] = "%";
  size_t f = 1;
  if (d.alternate) format[f++] = '#';
  format[f++] = '.';
  format[f++] = '*';
  switch (conversion) {
    case 'F': format[f++] = 'f'; break;
    case 'g':
    case 'G':
      if (precision == 0) precision = 1;
      format[f++] = static_cast<char>(conversion);
      break;
    default: format[f++] = static_cast<char>(conversion); break;
  }
  format[f] = '\0';
  char text[FLOAT_BUFFER];
  std::snprintf(text, sizeof text, format, precision, value);
  const char* digits = text;
  if (*digits == '-') {
    ++digits;
    // An infinity or a NaN has no digits to look at: its sign always shows.
    const bool nonzero = !std::isfinite(value) || std::strpbrk(digits, "123456789") != nullptr;
    if (nonzero) d.sign = SIGN_MINUS;
  }
  put_number(s, d, 0, digits, static_cast<int>(std::strlen(digits)));
}

}  // namespace

}  // namespace vr

using namespace vr;

extern "C" int VR_vfprintf(Stream* s, const char* format, va_list args) {
  if (is_input(s)) return stream_fail(s, ERR_NOT_ALLOWED);
  const int entry_errno = errno;
  const int32_t start = char_position(s);
  va_list ap;
  va_copy(ap, args);

  const char* f = format;
  while (*f) {
    const char* run = f;
    while (*f && *f != '%') ++f;
    if (f > run) VR_fwrite(run, 1, static_cast<int>(f - run), s);
    if (*f == '\0') break;
    ++f;  // past "%"

    Directive d;
    int conversion = 0;
    while (conversion == 0) {
      const int c = static_cast<unsigned char>(*f);
      if (c == '\0') break;  // the format ends inside the directive
      ++f;
      switch (c) {
        case ' ':
          if (d.sign < SIGN_SPACE) d.sign = SIGN_SPACE;
          break;
        case '+':
          if (d.sign < SIGN_PLUS) d.sign = SIGN_PLUS;
          break;
        case '#': d.alternate = true; break;
        case '-':
          d.justification = LEFT;
          d.pad = ' ';
          break;
        case '0':
          if (d.justification != LEFT) {
            d.justification = AFTER_SIGN;
            d.pad = '0';
          }
          break;
        case '`':
          if (*f) d.pad = static_cast<unsigned char>(*f++);
          break;
        case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
          d.width = c - '0';
          while (*f >= '0' && *f <= '9') d.width = add_digit(d.width, *f++);
          break;
        case '.':
          d.precision = 0;
          while (*f >= '0' && *f <= '9') d.precision = add_digit(d.precision, *f++);
          if (*f == '*') {
            ++f;
            d.precision = star_argument(&ap, d);
          }
          break;
        case '*': d.width = star_argument(&ap, d); break;
        case 'b': case 'B': d.size = 1; break;
        case 'h': case 'H': d.size = 2; break;
        case 'l': case 'L': d.size = 4; break;
        default: conversion = c; break;
      }
    }

    // %v: the conversion character comes from the argument list.
    while (conversion == 'v') conversion = signed_by_size(&ap, d.size) & 0xFF;

    switch (conversion) {
      case 0:  // "%" at the end of the format
        put_char(s, d, '%', 1);
        break;
      case 'd':
      case 'i':
      case 'D':
      case 'I': {
        const int32_t v = signed_by_size(&ap, conversion == 'd' || conversion == 'i' ? d.size : 4);
        uint32_t magnitude = static_cast<uint32_t>(v);
        if (v < 0) {
          d.sign = SIGN_MINUS;
          magnitude = 0u - magnitude;
        }
        put_integer(s, d, magnitude, 0, LOWER_DIGITS);
        break;
      }
      case 'u':
      case 'U':
        d.sign = SIGN_UNSIGNED;
        put_integer(s, d, unsigned_by_size(&ap, conversion == 'u' ? d.size : 4), 0, LOWER_DIGITS);
        break;
      case 'o':
      case 'O':
        d.sign = d.alternate ? SIGN_OCTAL_ALT : SIGN_OCTAL;
        put_integer(s, d, unsigned_by_size(&ap, conversion == 'o' ? d.size : 4), 3, LOWER_DIGITS);
        break;
      case 'x':
        d.sign = d.alternate ? SIGN_HEX_ALT : SIGN_HEX;
        put_integer(s, d, unsigned_by_size(&ap, d.size), 4, LOWER_DIGITS);
        break;
      case 'X':
        d.sign = d.alternate ? SIGN_HEX_UPPER_ALT : SIGN_HEX_UPPER;
        put_integer(s, d, unsigned_by_size(&ap, d.size), 4, UPPER_DIGITS);
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
        put_float(s, d, conversion, va_arg(ap, double));
        break;
      case 'c': {
        const int c = static_cast<int>(unsigned_by_size(&ap, d.size));
        put_char(s, d, c, d.precision < 0 ? 1 : d.precision);
        break;
      }
      case 's':
      case 'w': {
        const char* text = conversion == 'w' ? system_error_text(static_cast<uint32_t>(entry_errno))
                                             : va_arg(ap, const char*);
        if (!text) text = "(null)";
        int length = static_cast<int>(std::strlen(text));
        if (d.precision >= 0 && d.precision < length) length = d.precision;
        put_text(s, d, text, length);
        break;
      }
      case 'n':
      case 'N': {
        int* cell = va_arg(ap, int*);
        if (cell) *cell = char_position(s) - start;
        break;
      }
      case '\'':
        if (*f) put_char(s, d, static_cast<unsigned char>(*f++), 1);
        else put_char(s, d, '\'', 1);
        break;
      default: put_char(s, d, conversion, 1); break;
    }
  }
  va_end(ap);
  return char_position(s) - start;
}

extern "C" int VR_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = VR_vfprintf(VR_curout, format, ap);
  va_end(ap);
  return n;
}

extern "C" int VR_fprintf(Stream* s, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = VR_vfprintf(s, format, ap);
  va_end(ap);
  return n;
}
