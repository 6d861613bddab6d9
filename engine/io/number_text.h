// Number text shared by the writer, the tokenizer and format/2: float
// formatting, integer parsing and digit writers.
#pragma once

#include <cstdint>

namespace vr {

// Float text by option 'e', 'E', 'g' or 'G' with `precision` significant
// digits (at least 1): the writer's form, with trailing zeros removed but one
// digit kept after the point ("1.0e+05", "100.0"). Infinities are
// "+Infinity" and "-Infinity". `buffer` holds 48 bytes for precisions up to 17.
void sprintfg(char* buffer, int precision, char option, double value);

// The exact float text of the writer and of number conversion: sprintfg with
// 16 significant digits and option 'E', or 17 where 16 digits would read back
// as another float (or out of range, as for the largest double), so the text
// of every finite float reads back to that float. `buffer` holds 48 bytes.
void exact_float_text(char* buffer, double value);

// The format/2 float conversion: options 'e', 'E', 'f', 'g', 'G' with the
// precision clamped to 0..60; any other option gives the empty text.
// `buffer` holds FLOAT_TEXT_SIZE bytes.
constexpr int FLOAT_TEXT_SIZE = 380;
void format_float_text(char* buffer, double value, char option, int precision);

// Results of the integer parsers.
enum ParseResult : int { PARSE_DONE = 0, PARSE_OVERFLOW = 1, PARSE_NOT_A_NUMBER = 2, PARSE_MIN_UNSIGNED = 3 };

// A decimal (or other radix) integer with an optional leading "-"; exactly
// the 32-bit range. 3 for "2147483648" without a sign (value -2147483648).
int parse_decimal_int(const char* text, int radix, int32_t* value);
// An unsigned integer in radix 2 to 36 (32 bits; larger than 2147483647
// arrives negative). The empty text is 0.
int parse_radix_int(const char* text, unsigned radix, int32_t* value);

// Value of a digit character: 0 to 35, or 99 for a non-digit.
int digit_value(unsigned char c);

// Decimal digits of `value` ending at `end` (a NUL is stored at end);
// returns the first digit (end itself for 0).
char* decimal_digits(uint32_t value, char* end);
// Digits in radix 2^shift written backwards before `end`, no NUL; returns
// the first digit (end for 0).
char* radix_digits(uint32_t value, int shift, uint32_t mask, char* end, const char* digit_set);

// The C library's text of a system error number, or
// "Unknown Operating System Error".
const char* system_error_text(uint32_t number);

}  // namespace vr

extern "C" {
int V9002572(double value, int option, int precision);  // length of format_float_text
int V9002295(double value, int option, int precision);  // format_float_text on the current output
}
