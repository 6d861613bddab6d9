// The tokenizer (see tokenizer.h): getch_token, the name, number and
// quoted-item scanners, the single-character readers and the start position
// of the last token. Relies on the stream layer's byte operations, libvr's
// character tables, the token buffer, the well-known class atoms and the
// error raiser of engine control.
#include "io/tokenizer.h"

#include "control/errors.h"
#include "control/image_cells.h"
#include "io/number_text.h"
#include "io/token_buffer.h"
#include "memory/atoms.h"
#include "memory/well_known_atoms.h"
#include "vr/libvr_streams.h"

namespace vr {

int multibyte_pending = 0;
StreamPosition token_start = {0, 0, 0, 0, 0};

namespace {

// Errors raised by getch_token.
constexpr int ERROR_UNFINISHED_CHARACTER = 16;
constexpr int ERROR_READ_FAILED = 102;

constexpr WellKnownAtom class_atoms[16] = {
    WellKnownAtom::UNDERBAR,        WellKnownAtom::CAPITAL_LETTER,  WellKnownAtom::SMALL_LETTER,
    WellKnownAtom::DIGIT,           WellKnownAtom::AGGLUTINATING,   WellKnownAtom::PERCENT,
    WellKnownAtom::INDIVIDUAL_CHAR, WellKnownAtom::INDIVIDUAL_ATOM, WellKnownAtom::DOUBLE_QUOTE,
    WellKnownAtom::SINGLE_QUOTE,    WellKnownAtom::WHITE_SPACE,     WellKnownAtom::ESCAPE,
    WellKnownAtom::END_OF_STREAM,   WellKnownAtom::SMALL_LETTER2,   WellKnownAtom::SMALL_LETTER3,
    WellKnownAtom::SMALL_LETTER4,
};

// One byte of a stream: the buffer's next byte inline, VR_fgetc otherwise.
inline int read_byte(Stream* s) {
  if (s->avail > 0) {
    s->avail -= 1;
    return *s->cursor++;
  }
  return VR_fgetc(s);
}

inline bool at_end(const Stream* s) { return s->eof_state == 2; }
inline bool is_layout(int c) { return class_of(c) == CC_WHITE_SPACE; }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_name_class(int cls) { return cls <= CC_DIGIT; }
// Continuation bytes after a lead byte of this class, else 0.
inline int continuation_bytes(int cls) { return cls >= CC_SMALL2 && cls <= CC_SMALL4 ? cls - CC_SMALL2 + 1 : 0; }

// Pushes a byte back. The end of file is pushed back only as the end-of-file
// state; a read error (-2) has nothing to push back.
int push_back(Stream* s, int c) {
  if (c < 0 && !at_end(s)) return c;
  return VR_ungetc(c, s);
}

// Takes token_start: the position just read, lowered by one character.
void take_token_start() {
  VR_getpos(VR_curin, &token_start);
  token_start.char_count -= 1;
  token_start.line_position -= 1;
  token_start.byte_offset -= 1;
}

// A read error on the current input: the end of file of a standard input
// whose end reads as error 1001; otherwise error 102 (does not return).
void read_error(Stream* s) {
  if (s == VR_stdin && s->last_error == ERR_END_OF_FILE) return;
  raise_error(ERROR_READ_FAILED, 1, make_small_int(s->id), make_small_int(s->last_error), 0);
}

// Skips the continuation bytes of a lead byte inside a comment; false at the
// end of file.
bool skip_continuation(Stream* s, int c) {
  for (int n = continuation_bytes(class_of(c)); n > 0; --n) {
    int d = read_byte(s);
    if (at_end(s)) return false;
    if (d == -2) read_error(s);
  }
  return true;
}

// Skips a line comment after its "%"; false when the file ends inside it.
bool skip_line_comment(Stream* s) {
  for (;;) {
    int c = read_byte(s);
    if (at_end(s)) return false;
    if (c == -2) {
      read_error(s);
      return false;
    }
    if (c == '\n') return true;
    if (!skip_continuation(s, c)) return false;
  }
}

// Skips a block comment after its "/*" up to the first "*/"; false when the
// file ends inside it.
bool skip_block_comment(Stream* s) {
  bool star = false;
  for (;;) {
    int c = read_byte(s);
    if (at_end(s)) return false;
    if (c == -2) {
      read_error(s);
      return false;
    }
    if (star && c == '/') return true;
    star = c == '*';
    if (!skip_continuation(s, c)) return false;
  }
}

// True when the byte after a "." ends the clause: layout, the end of the
// record, or the end of the file.
bool full_stop_follows(Stream* s) {
  if (at_end(s)) return true;
  if (s->avail == 0 && s->partial == 0 && s->eol_char >= 0) return true;  // only the end of line is left
  int c = VR_fpeekc(s);
  return c < 0 || at_end(s) || is_layout(c);
}

inline bool escapes_off() { return pseudo_get(PSEUDO_ESCAPES_OFF) != 0; }

// Up to three octal digits, the first given; the value modulo 256.
int read_octal_escape(Stream* s, int first) {
  int value = first - '0';
  for (int i = 0; i < 2; ++i) {
    int c = read_byte(s);
    if (c < '0' || c > '7') {
      push_back(s, c);
      break;
    }
    value = value * 8 + (c - '0');
  }
  return value & 0xFF;
}

// Up to two hexadecimal digits (either case); 0 when none follows.
int read_hex_escape(Stream* s) {
  int value = 0;
  for (int i = 0; i < 2; ++i) {
    int c = read_byte(s);
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) {
      push_back(s, c);
      break;
    }
    value = value * 16 + d;
  }
  return value;
}

// The control character named by the byte after "\^": @ is 0, A and a are
// 1, ? is 127. "_" is 31, the form in which the writer writes that byte (the
// general rule would make it 127 too, and such an atom would not read back).
inline int control_escape(int b) { return b == '_' ? 31 : (((b + 1) & 31) - 1) & 127; }

// The value of an escape whose letter (after the backslash) is c; -1 for a
// letter that is not one of these.
int letter_escape(int c) {
  switch (c | 0x20) {
    case 'a': return 7;
    case 'b': return 8;
    case 'd': return 127;
    case 'e': return 27;
    case 'f': return 12;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    default: return -1;
  }
}

}  // namespace

AtomWord class_atom(int cls) { return well_known_atom(class_atoms[cls & 15]); }

int class_of(int c) { return c >= -1 && c <= 255 ? int(VR_CharType[c]) : int(CC_END_OF_STREAM); }

void reset_multibyte_state() { multibyte_pending = 0; }

// ---- getch_token ----------------------------------------------------------------------

int next_token_class(int32_t* result) {
  if (multibyte_pending != 0)
    raise_error(ERROR_UNFINISHED_CHARACTER, 0, atom_from_cstring("getch_token in Kanji"), 0, 0);
  empty_token_buffer();
  Stream* s = VR_curin;
  int c = read_byte(s);
  if (c == -2) {
    read_error(s);
    goto end_of_file;
  }
  if (c == '(') {
    take_token_start();
    *result = c;
    return CC_INDIVIDUAL_CHAR;
  }
  for (;;) {
    while (!at_end(s) && c >= 0 && is_layout(c)) c = read_byte(s);
    if (at_end(s)) goto end_of_file;
    if (c == -2) {
      read_error(s);
      goto end_of_file;
    }
    if (c == '%') {
      take_token_start();
      if (!skip_line_comment(s)) {
        push_back(s, -1);
        *result = '%';
        return CC_END_OF_STREAM;
      }
      c = read_byte(s);
      continue;
    }
    if (c == '/') {
      take_token_start();
      int next = VR_fpeekc(s);
      if (next != '*' || at_end(s)) {
        *result = '/';
        return CC_AGGLUTINATING;
      }
      read_byte(s);
      if (!skip_block_comment(s)) {
        push_back(s, -1);
        *result = '/';
        return CC_END_OF_STREAM;
      }
      c = read_byte(s);
      continue;
    }
    break;
  }
  take_token_start();
  *result = c;
  if (c == '(') return CC_WHITE_SPACE;
  if (c == '.') return full_stop_follows(s) ? CC_PERCENT : class_of('.');
  {
    const int cls = class_of(c);
    multibyte_pending = continuation_bytes(cls);
    return cls;
  }

end_of_file:
  take_token_start();
  *result = -1;
  return CC_END_OF_STREAM;
}

void getch_token(AtomWord* kind, int32_t* result) { *kind = class_atom(next_token_class(result)); }

// ---- scanners -------------------------------------------------------------------------

int scan_name(int c) {
  Stream* s = VR_curin;
  append_token_byte(c);
  for (; multibyte_pending > 0; --multibyte_pending) {
    int d = read_byte(s);
    if (d < 0) break;
    append_token_byte(d);
  }
  multibyte_pending = 0;
  for (;;) {
    int d = read_byte(s);
    const int cls = class_of(d);
    if (d >= 0 && is_name_class(cls)) {
      append_token_byte(d);
      continue;
    }
    const int more = d >= 0 ? continuation_bytes(cls) : 0;
    if (more == 0) return push_back(s, d);
    append_token_byte(d);
    for (int i = 0; i < more; ++i) {
      int e = read_byte(s);
      if (e < 0) return push_back(s, e);
      append_token_byte(e);
    }
  }
}

// The integer of the token text in a radix (-1: decimal with an optional
// sign). A digit run that did not fit in the token buffer is reported as an
// overflow, so that the conversion code 3 of a number token always means the
// text 2147483648, which a reader takes as -2147483648 after a minus sign.
static int token_integer(int radix, int32_t* value) {
  if (!terminate_token_text()) return PARSE_OVERFLOW;
  return int_from_token_buffer(radix, value);
}

int scan_number(int c, int32_t* value) {
  Stream* s = VR_curin;
  append_token_byte(c);
  int d = read_byte(s);
  if (c == '0')
    while (d == '0') d = read_byte(s);
  while (is_digit(d)) {
    append_token_byte(d);
    d = read_byte(s);
  }

  if (d == '\'') {
    int32_t radix = 0;
    const int radix_code = token_integer(-1, &radix);
    if (radix_code == PARSE_DONE && radix == 0) {
      const int q = quoted_char(-1);
      *value = q;
      return q < 0 ? NUMBER_CONVERSION : NUMBER_INTEGER;
    }
    empty_token_buffer();
    int e = read_byte(s);
    while (e >= 0 && is_name_class(class_of(e))) {
      if (e != '_') append_token_byte(e);
      e = read_byte(s);
    }
    push_back(s, e);
    if (radix_code != PARSE_DONE) {
      *value = radix_code;
      return NUMBER_CONVERSION;
    }
    int32_t v = 0;
    const int code = token_integer(radix, &v);
    *value = code == PARSE_DONE ? v : code;
    return code == PARSE_DONE ? NUMBER_INTEGER : NUMBER_CONVERSION;
  }

  if (d == '.') {
    int e = read_byte(s);
    if (is_digit(e)) {
      append_token_byte('.');
      while (is_digit(e)) {
        append_token_byte(e);
        e = read_byte(s);
      }
      if (e == 'e' || e == 'E') {
        append_token_byte('E');
        e = read_byte(s);
        if (e == '+') {
          e = read_byte(s);
        } else if (e == '-') {
          append_token_byte('-');
          e = read_byte(s);
        }
        if (!is_digit(e)) {
          *value = at_end(s) ? -1 : 2;
          push_back(s, e);
          return NUMBER_BAD_EXPONENT;
        }
        // Leading zeros of the exponent are dropped; an exponent of zeros keeps one.
        if (e == '0') {
          while (e == '0') e = read_byte(s);
          if (!is_digit(e)) append_token_byte('0');
        }
        while (is_digit(e)) {
          append_token_byte(e);
          e = read_byte(s);
        }
      }
      push_back(s, e);
      return NUMBER_FLOAT;
    }
    // "." not followed by a digit: consumed; it ends the clause when layout
    // or the end of the file follows.
    const int kind = at_end(s) || e < 0 || is_layout(e) ? NUMBER_INTEGER_END : NUMBER_INTEGER_DOT;
    push_back(s, e);
    int32_t v = 0;
    const int code = token_integer(-1, &v);
    empty_token_buffer();
    *value = code == PARSE_DONE ? v : code;
    return code == PARSE_DONE ? kind : kind + NUMBER_CONVERSION;
  }

  push_back(s, d);
  int32_t v = 0;
  const int code = token_integer(-1, &v);
  *value = code == PARSE_DONE ? v : code;
  return code == PARSE_DONE ? NUMBER_INTEGER : NUMBER_CONVERSION;
}

int quoted_char(int q) {
  Stream* s = VR_curin;
  int c = read_byte(s);
  int value;
  for (;;) {  // c is the byte in hand
    if (at_end(s)) {
      push_back(s, c);
      return -1;
    }
    if (c < 0) return -1;  // read error
    if (multibyte_pending > 0) {
      --multibyte_pending;
      return c;
    }
    if (int more = continuation_bytes(class_of(c))) {
      multibyte_pending = more;
      return c;
    }
    if (c == q) {
      int d = read_byte(s);
      if (d == q) {
        value = q;
        break;
      }
      push_back(s, d);
      return -2;
    }
    if (c != '\\' || escapes_off()) {
      value = c;
      break;
    }
    int e = read_byte(s);
    if (at_end(s) || e < 0) {
      push_back(s, e);
      return -1;
    }
    if (is_layout(e)) {
      // A backslash before the end of the line joins the lines.
      while (e == ' ' || e == '\t') e = read_byte(s);
      if (e >= 0 && is_layout(e)) e = read_byte(s);
      c = e;
      continue;
    }
    if (e >= '0' && e <= '7') {
      value = read_octal_escape(s, e);
      break;
    }
    if (int v = letter_escape(e); v >= 0) {
      value = v;
      break;
    }
    if (e == 'n' || e == 'N') {
      if (q == '\'') return 10;
      value = 256;
      break;
    }
    if (e == 'c' || e == 'C') {
      do e = read_byte(s);
      while (e >= 0 && is_layout(e));
      c = e;
      continue;
    }
    if (e == 'x' || e == 'X') return read_hex_escape(s);
    if (e == '^') {
      int b = read_byte(s);
      if (at_end(s) || b < 0) {
        push_back(s, b);
        return -1;
      }
      value = control_escape(b);
      break;
    }
    value = e;
    break;
  }
  return q == '\'' ? value : VR_Xlate[value];
}

int read_name_char() {
  Stream* s = VR_curin;
  int c = read_byte(s);
  if (multibyte_pending > 0) {
    --multibyte_pending;
    return c;
  }
  if (c < 0) {
    push_back(s, c);
    return -1;
  }
  const int cls = class_of(c);
  if (is_name_class(cls)) return c;
  if (int more = continuation_bytes(cls)) {
    multibyte_pending = more;
    return c;
  }
  push_back(s, c);
  return -1;
}

int read_char_class(int32_t* result) {
  Stream* s = VR_curin;
  int c = read_byte(s);
  if (c == -2 && !at_end(s)) read_error(s);
  if (at_end(s) || c < 0) {
    multibyte_pending = 0;
    *result = -1;
    return CC_END_OF_STREAM;
  }
  const int k = class_of(c);
  multibyte_pending = continuation_bytes(k);
  *result = c;
  return k;
}

void read_char_with_class(AtomWord* cls, int32_t* result) { *cls = class_atom(read_char_class(result)); }

int unget_char(int c) {
  multibyte_pending = 0;
  return push_back(VR_curin, c);
}

}  // namespace vr

extern "C" {
void V9002494(uint32_t* kind, int32_t* c) { vr::getch_token(kind, c); }

int32_t V9002567(int32_t* char_count, int32_t* line, int32_t* line_position, int32_t* byte_offset,
                 int32_t* reserved) {
  *char_count = vr::token_start.char_count;
  *line = vr::token_start.line;
  *line_position = vr::token_start.line_position;
  *byte_offset = vr::token_start.byte_offset;
  *reserved = vr::token_start.reserved;
  return vr::token_start.reserved;
}

void V9002645(int c) { vr::scan_name(c); }
int V9002663(int c, int32_t* value) { return vr::scan_number(c, value); }
int V9002694(int q) { return vr::quoted_char(q); }
int V9002742(void) { return vr::read_name_char(); }
void V9002464(uint32_t* cls, int32_t* c) { vr::read_char_with_class(cls, c); }
void V9003058(int c) { vr::unget_char(c); }
}
