// Write support (see write_support.h): the spacing table, atom quoting and
// escapes, and the writers of punctuation, variables, numbers and database
// references. Relies on the stream layer's byte operations, libvr's character
// classes, the atom table and the number text routines.
#include "io/write_support.h"

#include "io/number_text.h"
#include "memory/atoms.h"
#include "vr/arena.h"
#include "vr/libvr_streams.h"
#include "vr/vr_streams.h"

namespace vr {

int last_class = CC_WHITE_SPACE;

namespace {

// For each last class (rows 16 to 31 are rows 0 to 15), by the next
// character's class: 0 a space must come first, 1 none is needed.
constexpr unsigned char spacing[16][16] = {
    /*  0 underbar    */ {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0},
    /*  1 capital     */ {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0},
    /*  2 small       */ {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0},
    /*  3 digit       */ {0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0},
    /*  4 symbol      */ {1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    /*  5 percent     */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    /*  6 punctuation */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    /*  7 solo        */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    /*  8 dbl quote   */ {1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1},
    /*  9 quote       */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1},
    /* 10 layout      */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    /* 11 escape      */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    /* 12 end         */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    /* 13 2-byte lead */ {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0},
    /* 14 3-byte lead */ {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0},
    /* 15 4-byte lead */ {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0},
};

// Where a quoted atom is assembled; written out whenever this much is filled
// (an escape adds at most 4 bytes, so the area never overflows).
constexpr int QUOTE_AREA_BYTES = 256;
constexpr int QUOTE_AREA_FLUSH = 250;

// The class of a byte; codes outside 0..255 count as solo characters.
inline int byte_class(int c) { return c >= 0 && c <= 255 ? int(VR_CharType[c]) : int(CC_INDIVIDUAL_ATOM); }
inline int continuation_bytes(int cls) { return cls >= CC_SMALL2 && cls <= CC_SMALL4 ? cls - CC_SMALL2 + 1 : 0; }
// The class left after a plain text: a digit counts as a letter, so that a
// quote may follow it without a space.
inline int class_after(unsigned char last) {
  int cls = byte_class(last);
  return cls == CC_DIGIT ? CC_SMALL : cls;
}

inline int put(int c) { return VR_fputc(c, VR_curout); }

// Writes a space when the next character's class needs one.
inline void space_before(int next_class) {
  if (space_needed(next_class)) put(' ');
}

int put_bytes(const unsigned char* p, uint32_t n) {
  int r = 0;
  for (uint32_t i = 0; i < n; ++i) r = put(p[i]);
  return r;
}

int put_text(const char* text) {
  return VR_fputs(text, VR_curout);
}

uint32_t default_var_number(TermCell variable) { return deref(variable) >> 2; }
VarNumberOf var_number_lookup = default_var_number;

// The quote area: bytes collected and written out in pieces.
struct QuoteArea {
  unsigned char bytes[QUOTE_AREA_BYTES];
  int used = 0;
  int result = 0;
  void add(int c) { bytes[used++] = static_cast<unsigned char>(c); }
  void flush_if_filled() {
    if (used >= QUOTE_AREA_FLUSH) flush();
  }
  void flush() {
    if (used > 0) result = put_bytes(bytes, uint32_t(used));
    used = 0;
  }
};

// The letter of an escape for a byte written as a backslash and a letter, or 0.
char escape_letter(unsigned char b) {
  switch (b) {
    case 7: return 'a';
    case 8: return 'b';
    case 9: return 't';
    case 10: return 'n';
    case 11: return 'v';
    case 12: return 'f';
    case 13: return 'r';
    case 27: return 'e';
    case 127: return 'd';
    default: return 0;
  }
}

// Adds the text with character escapes: control bytes as \letter or \^X,
// quotes and backslashes after a backslash, layout bytes from 128 up as
// three octal digits; multi-byte characters unchanged.
void add_escaped(QuoteArea& area, const unsigned char* text, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    const unsigned char b = text[i];
    const int cls = byte_class(b);
    if (char letter = escape_letter(b)) {
      area.add('\\');
      area.add(letter);
    } else if (b == '\'' || b == '\\') {
      area.add('\\');
      area.add(b);
    } else if (b < 32) {
      area.add('\\');
      area.add('^');
      area.add(b + 64);
    } else if (int more = continuation_bytes(cls)) {
      area.add(b);
      for (; more > 0 && i + 1 < length; --more) area.add(text[++i]);
    } else if (b >= 128 && cls == CC_WHITE_SPACE) {
      area.add('\\');
      area.add('0' + (b >> 6));
      area.add('0' + ((b >> 3) & 7));
      area.add('0' + (b & 7));
    } else {
      area.add(b);
    }
    area.flush_if_filled();
  }
}

// Adds the text with every single quote doubled.
void add_doubling_quotes(QuoteArea& area, const unsigned char* text, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    area.add(text[i]);
    if (text[i] == '\'') area.add('\'');
    area.flush_if_filled();
  }
}

int write_quoted(const unsigned char* text, uint32_t length, bool escapes) {
  QuoteArea area;
  area.add('\'');
  if (escapes) add_escaped(area, text, length);
  else add_doubling_quotes(area, text, length);
  area.add('\'');
  area.flush();
  return area.result;
}

// Something that is not an atom below the limit, written so that a bad
// word in a term is seen rather than hidden.
int write_diagnostic(TermCell w) {
  int r;
  if ((w & 7) == 7) {
    const uint32_t arity = w >> 24;
    const TermCell name = w & 0xFFFFFF;
    r = put_text(arity ? "{Functor: " : "{Atom: ");
    if (is_valid_atom_word(name))
      r = put_bytes(reinterpret_cast<const unsigned char*>(atom_cstring(name)), atom_length(name));
    else
      r = VR_fprintf(VR_curout, "%#x", unsigned(name >> 3));
    r = arity ? VR_fprintf(VR_curout, "/%d}", int(arity)) : put_text("}");
  } else {
    r = VR_fprintf(VR_curout, "{Wrong Tag: %2x,%6x,%x}", unsigned(w >> 24), unsigned((w >> 2) & 0x3FFFFFFE),
                   unsigned(w & 7));
  }
  last_class = CC_INDIVIDUAL_ATOM;
  return r;
}

// Writes the decimal digits of a value after the spacing for class 3.
int put_digits(uint32_t value) {
  if (value == 0) return put('0');
  char digits[16];
  const char* first = decimal_digits(value, digits + sizeof digits - 1);
  return put_text(first);
}

}  // namespace

bool space_needed(int next_class) { return spacing[last_class & 15][next_class & 15] == 0; }

bool atom_needs_quotes(const char* chars, uint32_t length) {
  const auto* text = reinterpret_cast<const unsigned char*>(chars);
  if (length == 0) return true;
  const int first = byte_class(text[0]);
  if (first == CC_SMALL || continuation_bytes(first) != 0) {
    for (uint32_t i = 0; i < length; ++i) {
      const int cls = byte_class(text[i]);
      if (cls <= CC_DIGIT) continue;
      const int more = continuation_bytes(cls);
      if (more == 0 || i + more >= length) return true;
      i += uint32_t(more);
    }
    return false;
  }
  if (first == CC_AGGLUTINATING) {
    for (uint32_t i = 0; i < length; ++i)
      if (byte_class(text[i]) != CC_AGGLUTINATING) return true;
    if (length >= 2 && text[0] == '/' && text[1] == '*') return true;
    return length == 1 && text[0] == '.';
  }
  if (first == CC_INDIVIDUAL_CHAR) {
    const bool nil = length == 2 && text[0] == '[' && text[1] == ']';
    const bool curly = length == 2 && text[0] == '{' && text[1] == '}';
    return !(nil || curly);
  }
  if (first == CC_INDIVIDUAL_ATOM) return length != 1;
  return true;
}

void reset_last_class() { last_class = CC_WHITE_SPACE; }

int write_punct(int c) {
  const int cls = byte_class(c);
  if ((c == '(' && last_class >= OPERATOR_CLASS_OFFSET) || space_needed(cls)) put(' ');
  const int r = put(c);
  last_class = cls;
  return r;
}

int write_atom(TermCell w, int flags) {
  if (!is_valid_atom_word(w)) return write_diagnostic(w);
  const auto* text = reinterpret_cast<const unsigned char*>(atom_cstring(w));
  const uint32_t length = atom_length(w);
  if ((flags & WRITE_QUOTED) && atom_needs_quotes(atom_cstring(w), length)) {
    space_before(CC_SINGLE_QUOTE);
    const int r = write_quoted(text, length, (flags & WRITE_ESCAPES) != 0);
    last_class = CC_SINGLE_QUOTE;
    return r;
  }
  if (length == 0) return 0;
  if (!(flags & WRITE_QUOTED) && (flags & WRITE_ESCAPES)) {
    QuoteArea area;
    add_escaped(area, text, length);
    area.flush();
    last_class = class_after(text[length - 1]);
    return area.result;
  }
  space_before(byte_class(text[0]));
  const int r = put_bytes(text, length);
  last_class = class_after(text[length - 1]);
  return r;
}

int write_operator(TermCell w, int flags, int operator_flag) {
  const int r = write_atom(w, flags);
  if ((operator_flag & 1) && last_class < OPERATOR_CLASS_OFFSET) last_class += OPERATOR_CLASS_OFFSET;
  return r;
}

int write_variable_number(uint32_t number) {
  space_before(CC_CAPITAL);
  put('_');
  const int r = put_digits(number);
  last_class = CC_CAPITAL;
  return r;
}

int write_letter_variable(uint32_t n) {
  space_before(CC_CAPITAL);
  int r = put("ABCDEFGHIJKLMNOPQRSTUVWXYZ"[n % 26]);
  if (n / 26 != 0) r = put_digits(n / 26);
  last_class = CC_CAPITAL;
  return r;
}

int write_integer(int32_t value) {
  int r;
  if (value < 0) {
    space_before(CC_AGGLUTINATING);
    put('-');
    r = put_digits(0u - static_cast<uint32_t>(value));
  } else if (value == 0) {
    space_before(CC_DIGIT);
    r = put('0');
  } else {
    space_before(CC_DIGIT);
    r = put_digits(static_cast<uint32_t>(value));
  }
  last_class = CC_DIGIT;
  return r;
}

int write_float(double value, int flag) {
  char text[48];
  if (flag & 1) exact_float_text(text, value);
  else sprintfg(text, 5, 'g', value);
  space_before(byte_class(static_cast<unsigned char>(text[0])));
  const int r = put_text(text);
  last_class = CC_DIGIT;
  return r;
}

int write_dbref(int32_t word1, uint32_t word2) {
  space_before(CC_SINGLE_QUOTE);
  put_text("'$ref'(");
  if (word1 < 0) put('-');
  put_digits(word1 < 0 ? 0u - static_cast<uint32_t>(word1) : static_cast<uint32_t>(word1));
  put(',');
  put_digits(word2);
  const int r = put(')');
  last_class = CC_INDIVIDUAL_CHAR;
  return r;
}

int write_char_and_spaces(int c, int n) {
  int r = put(c);
  if (n > 0) r = VR_tab(VR_curout, n, ' ');
  last_class = CC_WHITE_SPACE;
  return r;
}

void set_var_number_lookup(VarNumberOf lookup) { var_number_lookup = lookup ? lookup : default_var_number; }

}  // namespace vr

extern "C" {
void V9002653(void) { vr::reset_last_class(); }
int V9002791(int c) { return vr::write_punct(c); }
int V9002783(uint32_t atom, int flags) { return vr::write_atom(atom, flags); }
int V9002790(uint32_t atom, int flags, int op) { return vr::write_operator(atom, flags, op); }
int V9002794(uint32_t term) { return vr::write_variable_number(vr::var_number_lookup(term)); }
int V9002795(uint32_t n) { return vr::write_letter_variable(n); }
int V9002789(int32_t value) { return vr::write_integer(value); }
int V9002788(double value, int flag) { return vr::write_float(value, flag); }

// The database reference's box: its two words after the header.
int V9002787(uint32_t term, int /*unused*/) {
  const vr::Addr box = vr::struct_address(vr::deref(term));
  return vr::write_dbref(static_cast<int32_t>(vr::word(box + 4)), vr::word(box + 8));
}

int V9002793(int c, int n) { return vr::write_char_and_spaces(c, n); }
}
