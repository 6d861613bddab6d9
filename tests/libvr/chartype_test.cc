// Character classes and translation of libvr.
#include <gtest/gtest.h>

#include "vr/libvr_streams.h"

namespace vr {
namespace {

// VU_set_chartype is called first, so the result does not depend on which test ran before. The
// last row is UTF-8: 0xC3, 0xE2 and 0xF0 start sequences of two, three and four bytes and have
// classes of their own, while the continuation byte 0x80 counts as CC_SMALL.
TEST(LibvrCharType, ClassesOfCharacters) {
  VU_set_chartype();
  struct Case {
    int c;
    int cls;
  } cases[] = {
      {'_', CC_UNDERBAR},      {'A', CC_CAPITAL},     {'Z', CC_CAPITAL},      {'a', CC_SMALL},
      {'z', CC_SMALL},         {'0', CC_DIGIT},       {'9', CC_DIGIT},        {'+', CC_AGGLUTINATING},
      {'.', CC_AGGLUTINATING}, {'/', CC_AGGLUTINATING}, {'\\', CC_AGGLUTINATING}, {'%', CC_PERCENT},
      {'(', CC_INDIVIDUAL_CHAR}, {',', CC_INDIVIDUAL_CHAR}, {'|', CC_INDIVIDUAL_CHAR}, {'!', CC_INDIVIDUAL_ATOM},
      {';', CC_INDIVIDUAL_ATOM}, {'"', CC_DOUBLE_QUOTE}, {'\'', CC_SINGLE_QUOTE}, {' ', CC_WHITE_SPACE},
      {'\n', CC_WHITE_SPACE},  {0, CC_WHITE_SPACE},   {127, CC_WHITE_SPACE},  {-1, CC_END_OF_STREAM},
      {0xC3, CC_SMALL2},       {0xE2, CC_SMALL3},     {0xF0, CC_SMALL4},      {0x80, CC_SMALL},
  };
  for (const Case& k : cases) EXPECT_EQ(char_class(k.c), k.cls) << k.c;
  // This depends on the numbering of the classes, so renumbering them can break it.
  EXPECT_GT(char_class(-1), CC_DIGIT) << "end of file is never a name character";
}

TEST(LibvrCharType, TranslationIsTheIdentityOnBytes) {
  VU_set_chartype();
  for (int c = 0; c < 256; ++c) EXPECT_EQ(VR_Xlate[c], c);
  // Index 256 lies just past the byte values.
  EXPECT_EQ(VR_Xlate[256], 10);  // an escaped "n" in double quotes and back quotes: a newline
}

}  // namespace
}  // namespace vr
