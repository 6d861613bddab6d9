// The token buffer and its conversions to atoms, integers and floats (see
// token_buffer.h). Relies on the code-space allocator for its two areas, the
// atom table for intern_symbol and the number text routines for the parsers
// and the float text.
#include "io/token_buffer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "control/regions.h"
#include "io/number_text.h"
#include "memory/alloc.h"
#include "memory/atoms.h"

namespace vr {

TokenBuffer token_buffer = {0, 0, 0, 0, 0};

namespace {

// A host-side copy of a text held in the large block, made before the text
// goes to the atom table: interning may allocate, an allocation may trim
// core, and trimming gives the large block back while its text is read.
char intern_copy[TOKEN_LARGE_BYTES];

void use_small_area() {
  TokenBuffer& t = token_buffer;
  t.start = t.cursor = t.small_area;
  t.limit = t.small_area + TOKEN_SMALL_BYTES;
}

// The small area is full: the text moves to a large block and goes on at
// offset 512. The block is taken before anything changes, so that a trim
// during the allocation finds the small area still in use.
void move_to_large_block() {
  Addr block = raw_get_space(TOKEN_LARGE_BYTES);
  TokenBuffer& t = token_buffer;
  std::memcpy(ptr<char>(block), ptr<char>(t.small_area), TOKEN_SMALL_BYTES);
  t.large_block = block;
  t.start = block;
  t.cursor = block + TOKEN_SMALL_BYTES;
  t.limit = block + TOKEN_LARGE_BYTES;
}

// The form of a float's text: [-]digits.digits[(e|E)[+|-]digits].
bool is_float_text(const char* p) {
  auto digits = [&p] {
    const char* from = p;
    while (*p >= '0' && *p <= '9') ++p;
    return p > from;
  };
  if (*p == '-') ++p;
  if (!digits() || *p++ != '.' || !digits()) return false;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!digits()) return false;
  }
  return *p == '\0';
}

}  // namespace

void init_token_buffer() {
  token_buffer = TokenBuffer{0, 0, 0, 0, 0};
  token_buffer.small_area = raw_get_space(TOKEN_SMALL_BYTES);
  use_small_area();
}

Addr empty_token_buffer() {
  if (token_buffer.small_area == 0) init_token_buffer();
  token_buffer.cursor = token_buffer.start;
  return token_buffer.start;
}

void token_buffer_overflow(int c) {
  TokenBuffer& t = token_buffer;
  if (t.small_area == 0) init_token_buffer();
  if (t.cursor >= t.limit) return;  // full: the byte is dropped
  byte(t.cursor++) = static_cast<unsigned char>(c);
  if (t.large_block == 0 && t.cursor == t.limit) move_to_large_block();
}

bool terminate_token_text() {
  if (token_buffer.small_area == 0) init_token_buffer();
  if (token_buffer_full()) return false;
  byte(token_buffer.cursor) = 0;
  return true;
}

void free_token_buffer() {
  TokenBuffer& t = token_buffer;
  if (t.large_block == 0) return;
  CriticalRegion region;
  Addr block = t.large_block;
  t.large_block = 0;
  use_small_area();
  V9002814(TOKEN_LARGE_BYTES, block);
}

// ---- conversions -------------------------------------------------------------------

int intern_token_buffer(AtomWord* atom) {
  if (!terminate_token_text()) {
    *atom = ATOM_NIL;
    return 1;
  }
  const uint32_t length = token_length();
  const char* text = token_text();
  if (token_buffer.large_block != 0) {
    std::memcpy(intern_copy, text, length);
    text = intern_copy;
  }
  *atom = atom_from_segment(text, length);
  return 0;
}

int token_buffer_from_list(TermCell list) {
  empty_token_buffer();
  TermCell t = deref(list);
  while (is_list_ptr(t)) {
    const Addr cell = list_address(t);
    const TermCell head = deref(word(cell));
    if (!is_small_int(head)) return 0;
    const int32_t code = small_int_value(head);
    if (code < 1 || code > 255) return 0;
    if (token_buffer_full()) return 1;  // too long: also ends a cyclic list
    append_token_byte(code);
    t = deref(word(cell + 4));
  }
  return t == ATOM_NIL ? 1 : 0;
}

Addr float_to_token_buffer(double value) {
  char text[48];
  exact_float_text(text, value);
  Addr start = empty_token_buffer();
  for (const char* p = text; *p; ++p) append_token_byte(*p);
  terminate_token_text();
  return start;
}

int int_from_token_buffer(int radix, int32_t* value) {
  if (!terminate_token_text()) return TOKEN_FULL;
  if (radix < 0) return parse_decimal_int(token_text(), 10, value);
  if (radix >= 2 && radix <= 36) return parse_radix_int(token_text(), unsigned(radix), value);
  return TOKEN_BAD_RADIX;
}

int float_from_token_buffer(double* value) {
  if (!terminate_token_text()) return TOKEN_FULL;
  const char* text = token_text();
  if (!is_float_text(text)) return PARSE_NOT_A_NUMBER;
  char* end = nullptr;
  errno = 0;
  const double d = std::strtod(text, &end);
  const bool out_of_range = errno == ERANGE;
  token_buffer.cursor = token_buffer.start + uint32_t(end - text);
  if (*end != '\0') return PARSE_NOT_A_NUMBER;
  *value = d;
  return out_of_range ? PARSE_OVERFLOW : PARSE_DONE;
}

}  // namespace vr

extern "C" {
uint32_t V9002261(void) { return vr::empty_token_buffer(); }
void V9002784(int c) { vr::append_token_byte(c); }
int V9002559(uint32_t* atom) { return vr::intern_token_buffer(atom); }
int V9002244(uint32_t list) { return vr::token_buffer_from_list(list); }
uint32_t V9002433(double value) { return vr::float_to_token_buffer(value); }
int V9002558(int radix, int32_t* value) { return vr::int_from_token_buffer(radix, value); }
int V9002432(double* value) { return vr::float_from_token_buffer(value); }
}
