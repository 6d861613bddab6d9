// Character classes and quoted-character translation (VR_CharType, VR_Xlate).
//
// Codes 0 to 127 follow the usual Prolog classes; bytes 128 and up are read
// as UTF-8: lead bytes of 2, 3 and 4-byte characters have classes 13 to 15
// and continuation bytes count as small letters, so a multi-byte character
// continues a name. End of file (index -1) has the class "end_of_stream".
#include "vr/libvr_streams.h"

namespace {

// Entry 0 is index -1 (end of file); entry 257 is index 256.
unsigned char char_type_table[258];
unsigned char xlate_table[258];

void set_class(const char* members, unsigned char cls) {
  for (const char* p = members; *p; ++p) char_type_table[1 + static_cast<unsigned char>(*p)] = cls;
}

}  // namespace

extern "C" {

const unsigned char* VR_CharType = char_type_table + 1;
const unsigned char* VR_Xlate = xlate_table + 1;

void VU_set_chartype(void) {
  using namespace vr;
  for (int c = 0; c < 256; ++c) {
    unsigned char cls;
    if (c <= ' ' || c == 127) cls = CC_WHITE_SPACE;
    else if (c < 128) cls = CC_INDIVIDUAL_ATOM;
    else if (c < 0xC0) cls = CC_SMALL;  // UTF-8 continuation byte
    else if (c < 0xE0) cls = CC_SMALL2;
    else if (c < 0xF0) cls = CC_SMALL3;
    else if (c < 0xF8) cls = CC_SMALL4;
    else cls = CC_INDIVIDUAL_ATOM;      // never starts a valid character
    char_type_table[1 + c] = cls;
    xlate_table[1 + c] = static_cast<unsigned char>(c);
  }
  for (int c = 'a'; c <= 'z'; ++c) char_type_table[1 + c] = CC_SMALL;
  for (int c = 'A'; c <= 'Z'; ++c) char_type_table[1 + c] = CC_CAPITAL;
  for (int c = '0'; c <= '9'; ++c) char_type_table[1 + c] = CC_DIGIT;
  set_class("_", CC_UNDERBAR);
  set_class("+-*/\\^<>=~:.?@#&$", CC_AGGLUTINATING);
  set_class("%", CC_PERCENT);
  set_class("()[]{},|", CC_INDIVIDUAL_CHAR);
  set_class("!;", CC_INDIVIDUAL_ATOM);
  set_class("\"", CC_DOUBLE_QUOTE);
  set_class("'", CC_SINGLE_QUOTE);
  set_class("`", CC_ESCAPE);
  char_type_table[0] = CC_END_OF_STREAM;
  char_type_table[257] = CC_END_OF_STREAM;
  xlate_table[0] = 0xFF;
  xlate_table[257] = 10;  // VR_Xlate[256]: the code an escaped "n" stands for
}

}  // extern "C"
