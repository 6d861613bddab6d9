// The tokenizer on memory streams: token kinds of every character class,
// layout and comments, the full stop, names, numbers of every form and their
// errors, quoted items with every escape, and the start of the last token.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "control/image_cells.h"
#include "io/token_buffer.h"
#include "io/tokenizer.h"
#include "support/tokenizer_fixture.h"

// The PSEUDO record handed over by an image (engine control).

namespace vr::test {
namespace {

// Feeds short texts through the current input stream and compares what the scanners answer and
// which byte they leave unread. getch_token classifies a token by its first character and consumes
// it; scan_name, scan_number or quoted_char then takes the rest. Tests that call one of these
// directly therefore pass the first character themselves or start the text behind the opening
// quote. The scanners share multibyte_pending, the count of continuation bytes still owed, and
// names and numbers go through the token buffer, so a test clears the one or the other where an
// earlier input could disturb it.
class TokTokenizerTest : public TokenizerFixture {
 protected:
  // The next token's kind (as text) and character.
  std::pair<std::string, int> next_token() {
    AtomWord kind = 0;
    int32_t c = 0;
    getch_token(&kind, &c);
    return {text_of(kind), c};
  }
  // The characters of a quoted item up to the first negative answer (included).
  std::vector<int> quoted_item(int q) {
    std::vector<int> got;
    // The bound ends the loop even if no negative answer ever comes. -2 stands for the closing
    // quote and -1 for the end of the input.
    for (int i = 0; i < 100; ++i) {
      int c = quoted_char(q);
      got.push_back(c);
      if (c < 0) break;
    }
    return got;
  }
};

TEST_F(TokTokenizerTest, TokenKindsByFirstCharacter) {
  // Context changes some kinds. An opening parenthesis directly at hand is individual_char, but
  // after layout or a comment it is white_space. A point followed by layout or the end of the
  // input is percent, the full stop, and otherwise agglutinating. At a plain end the character is
  // -1, while a comment cut off by the end answers with the character that opened it.
  struct Case {
    const char* text;
    const char* kind;
    int c;
  } cases[] = {
      {"_x", "underbar", '_'},
      {"Foo", "capital_letter", 'F'},
      {"foo", "small_letter", 'f'},
      {"9", "digit", '9'},
      {"+ ", "agglutinating", '+'},
      {"/ ", "agglutinating", '/'},
      {"/", "agglutinating", '/'},
      {",", "individual_char", ','},
      {"!", "individual_atom", '!'},
      {"\"ab\"", "double_quote", '"'},
      {"'ab'", "single_quote", '\''},
      {"`", "escape", '`'},
      {"", "end_of_stream", -1},
      {"  \n\t\n", "end_of_stream", -1},
      {"  \n\t x", "small_letter", 'x'},
      {"% comment\n  x", "small_letter", 'x'},
      {"/* a * / b */x", "small_letter", 'x'},
      {"/* a /* b */x */", "small_letter", 'x'},  // comments do not nest
      {"/**/ Y", "capital_letter", 'Y'},
      {"% one\n% two\n/* three */ 7", "digit", '7'},
      {"(", "individual_char", '('},
      {" (", "white_space", '('},
      {"% c\n(", "white_space", '('},
      {". ", "percent", '.'},
      {".\n", "percent", '.'},
      {".", "percent", '.'},
      {".a", "agglutinating", '.'},
      {".(", "agglutinating", '.'},
      {"% runs to the end", "end_of_stream", '%'},
      {"/* runs to the end", "end_of_stream", '/'},
      {"% \xC3\n", "end_of_stream", '%'},  // a lead byte's continuation is not the line's end
      {"\xC3\xA9t\xC3\xA9", "small_letter2", 0xC3},
      {"\xE2\x82\xAC", "small_letter3", 0xE2},
      {"\xF0\x9F\x98\x80", "small_letter4", 0xF0},
  };
  for (const Case& c : cases) {
    input(c.text);
    // Cases that begin with a lead byte stop after that byte and leave continuation bytes owed;
    // without the reset the next case would raise error 16.
    reset_multibyte_state();
    auto [kind, ch] = next_token();
    EXPECT_EQ(kind, c.kind) << c.text;
    EXPECT_EQ(ch, c.c) << c.text;
  }
}

TEST_F(TokTokenizerTest, CommentAtEndOfFileLeavesTheEndToBeReadAgain) {
  for (const char* text : {"% last", "/* last"}) {
    input(text);
    EXPECT_EQ(next_token().first, "end_of_stream") << text;
    // The first answer carries the comment's opening character. Only this second call meets the
    // end itself and answers -1, so the comment must not use the end up.
    EXPECT_EQ(next_token(), (std::pair<std::string, int>{"end_of_stream", -1})) << text;
  }
}

TEST_F(TokTokenizerTest, LeadByteSetsPendingContinuationBytes) {
  input("\xE2\x82\xAC");
  next_token();
  // 0xE2 begins a three-byte character, so two bytes are still owed after it.
  EXPECT_EQ(multibyte_pending, 2);
  // An unfinished character before the next token is error 16.
  try {
    next_token();
    FAIL() << "no error raised";
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.code, 16);
    EXPECT_EQ(text_of(e.culprit), "getch_token in Kanji");
  }
}

TEST_F(TokTokenizerTest, ReadErrorRaisesError102) {
  Stream* s = input("");
  // The scripted read fails with EIO, and that number must come back in the error as value1.
  testing::memory_of(s).script = {{-2, "", EIO}};
  try {
    next_token();
    FAIL() << "no error raised";
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.code, 102);
    EXPECT_EQ(e.argument, 1);
    EXPECT_EQ(e.value1, make_small_int(EIO));
  }
}

TEST_F(TokTokenizerTest, ReadErrorAfterLayoutIsNotTakenForTheEnd) {
  Stream* s = input("");
  // The first read gives only layout and the second fails, so the error arrives while blanks are
  // being skipped, where a negative byte could be mistaken for the end of the input.
  testing::memory_of(s).script = {{0, "  \n"}, {-2, "", EIO}};
  EXPECT_THROW(next_token(), RaisedError);
}

TEST_F(TokTokenizerTest, TokenStartNamesTheFirstCharacter) {
  input("ab\n  cd");
  next_token();
  StreamPosition p[1];
  int32_t* w = &p->char_count;
  V9002567(w, w + 1, w + 2, w + 3, w + 4);
  EXPECT_EQ(p->char_count, 0);
  EXPECT_EQ(p->line, 1);
  EXPECT_EQ(p->line_position, 0);
  // Takes the 'b' that belongs to the first name; without this the next token would start there
  // and not at 'c'.
  scan_name('a');
  auto [kind, c] = next_token();
  EXPECT_EQ(c, 'c');
  V9002567(w, w + 1, w + 2, w + 3, w + 4);
  // The characters before 'c' are a, b, the newline and two blanks, hence 5. Lines count from 1,
  // but the position in a line counts from 0.
  EXPECT_EQ(p->char_count, 5);
  EXPECT_EQ(p->line, 2);
  EXPECT_EQ(p->line_position, 2);
}

TEST_F(TokTokenizerTest, NamesCollectNameCharactersAndMultiByteCharacters) {
  struct Case {
    const char* text;  // after the first character
    const char* name;
    int next;
  } cases[] = {
      {"oo_Bar9 x", "foo_Bar9", ' '},
      {"oo(", "foo", '('},
      {"oo", "foo", -1},
      {"\xC3\xA9t\xC3\xA9+", "f\xC3\xA9t\xC3\xA9", '+'},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80.", "f\xE2\x82\xAC\xF0\x9F\x98\x80", '.'},
  };
  for (const Case& c : cases) {
    input(c.text);
    empty_token_buffer();
    // The first character is handed over as an argument and is not in the input, which is why each
    // expected name is one character longer than the text read.
    scan_name('f');
    EXPECT_EQ(token(), c.name) << c.text;
    // The character that ends a name is pushed back, and so is the end of the input.
    EXPECT_EQ(VR_fgetc(VR_curin), c.next) << c.text;
  }
  // A name begun by a lead byte takes its continuation bytes first.
  input("\x82\xAC" "ab ");
  // Recreates the state getch_token leaves behind after reading the lead byte 0xE2.
  multibyte_pending = 2;
  empty_token_buffer();
  scan_name(0xE2);
  // The literal is split because a hex escape takes every hex digit that follows, so the letters a
  // and b would otherwise become part of it.
  EXPECT_EQ(token(), "\xE2\x82\xAC" "ab");
  EXPECT_EQ(multibyte_pending, 0);
}

TEST_F(TokTokenizerTest, RawNameCharactersEndWithMinusOnePushedBack) {
  input("aZ_9\xC3\xA9+");
  std::vector<int> got;
  // -1 says only that no name character comes next; a '+' and the end of the input give the same
  // answer.
  for (int c; (c = read_name_char()) != -1;) got.push_back(c);
  EXPECT_EQ(got, (std::vector<int>{'a', 'Z', '_', '9', 0xC3, 0xA9}));
  EXPECT_EQ(VR_fgetc(VR_curin), '+');
  EXPECT_EQ(read_name_char(), -1);  // end of file, left to be read again
  EXPECT_EQ(VR_fgetc(VR_curin), -1);
}

TEST_F(TokTokenizerTest, CharacterWithClassAndPushBack) {
  input("a\xC3\xA9");
  AtomWord cls = 0;
  int32_t c = 0;
  read_char_with_class(&cls, &c);
  EXPECT_EQ(text_of(cls), "small_letter");
  EXPECT_EQ(c, 'a');
  read_char_with_class(&cls, &c);
  EXPECT_EQ(text_of(cls), "small_letter2");
  EXPECT_EQ(multibyte_pending, 1);
  // Pushing a lead byte back also cancels the continuation bytes it announced, or the count would
  // be wrong when the byte is read again.
  unget_char(c);
  EXPECT_EQ(multibyte_pending, 0);
  EXPECT_EQ(VR_fgetc(VR_curin), 0xC3);
  // Skips the continuation byte 0xA9 with the plain reader, so that the next classified read meets
  // the end.
  VR_fgetc(VR_curin);
  read_char_with_class(&cls, &c);
  EXPECT_EQ(text_of(cls), "end_of_stream");
  EXPECT_EQ(c, -1);
}

// ---- numbers ---------------------------------------------------------------------------

struct NumberCase {
  const char* text;  // the whole number; its first digit is read first
  // 0 is an integer, 1 an integer followed by a point that is no full stop, 2 a float, and 3 an
  // integer with its full stop. In 1 and 3 the point has been consumed. A failed scan adds 4, so
  // "99999999999.a" gives 5 and an incomplete exponent gives 6.
  int kind;
  // For kinds 4 to 7 this is an error code: 1 too large, 2 a bad or missing digit, 3 exactly
  // 2147483648, 4 a radix outside 2 to 36, and -1 the end of the input inside the number.
  int32_t value;     // the cell (unused for floats)
  const char* buffer;  // a float's text, or null
  int next;          // the byte read after the scan
};

TEST_F(TokTokenizerTest, NumbersOfEveryForm) {
  // The number before a quote is the radix, so 16'ff is 15 * 16 + 15 = 255, and an underscore
  // between digits is skipped. After 0' comes one character, possibly an escape, whose code is the
  // value. Float texts are stored in a normal form: leading zeros and an exponent's plus sign go,
  // and the E is a capital, so 1.5E+007 becomes 1.5E7.
  const NumberCase cases[] = {
      {"12 ", 0, 12, nullptr, ' '},
      {"007+", 0, 7, nullptr, '+'},
      {"0", 0, 0, nullptr, -1},
      {"2147483647 ", 0, 2147483647, nullptr, ' '},
      {"2147483648 ", 4, 3, nullptr, ' '},
      {"99999999999 ", 4, 1, nullptr, ' '},
      {"0'a ", 0, 97, nullptr, ' '},
      {"0'' ", 0, 39, nullptr, ' '},
      {"0'\\x41 ", 0, 65, nullptr, ' '},
      {"0'", 4, -1, nullptr, -1},
      {"16'ff ", 0, 255, nullptr, ' '},
      {"16'f_f ", 0, 255, nullptr, ' '},
      {"16'FF)", 0, 255, nullptr, ')'},
      {"2'101 ", 0, 5, nullptr, ' '},
      {"36'zz ", 0, 1295, nullptr, ' '},
      {"1'0 ", 4, 4, nullptr, ' '},
      {"37'0 ", 4, 4, nullptr, ' '},
      {"2'102 ", 4, 2, nullptr, ' '},
      {"12.\n", 3, 12, nullptr, '\n'},
      {"12. ", 3, 12, nullptr, ' '},
      {"12.", 3, 12, nullptr, -1},
      {"12.a", 1, 12, nullptr, 'a'},
      {"3.e5", 1, 3, nullptr, 'e'},
      {"99999999999.\n", 7, 1, nullptr, '\n'},
      {"99999999999.a", 5, 1, nullptr, 'a'},
      {"1.5 ", 2, 0, "1.5", ' '},
      {"00.25,", 2, 0, "0.25", ','},
      {"1.5E+007 ", 2, 0, "1.5E7", ' '},
      {"1.5e-3)", 2, 0, "1.5E-3", ')'},
      {"1.5e+000 ", 2, 0, "1.5E0", ' '},
      {"1.5e10", 2, 0, "1.5E10", -1},
      {"1.5e ", 6, 2, nullptr, ' '},
      {"1.5e+x", 6, 2, nullptr, 'x'},
      {"1.5e", 6, -1, nullptr, -1},
  };
  for (const NumberCase& c : cases) {
    input(c.text);
    empty_token_buffer();
    int first = VR_fgetc(VR_curin);
    // No case expects -12345, so a scan that fails to store its value is noticed.
    int32_t value = -12345;
    EXPECT_EQ(scan_number(first, &value), c.kind) << c.text;
    if (c.buffer) {
      EXPECT_EQ(token(), c.buffer) << c.text;
    } else {
      EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_EQ(VR_fgetc(VR_curin), c.next) << c.text;
  }
}

// A digit run longer than the token buffer is too large for any integer:
// it must not come back as code 3, the code of the text 2147483648.
TEST_F(TokTokenizerTest, DigitRunsBeyondTheBufferOverflow) {
  const std::string digits(70000, '9');
  const std::string zeros(70000, '0');
  struct LongCase {
    std::string text;
    int kind;
    int32_t value;
  };
  // The overflow has to be reported wherever a long run can end: before a blank, a full stop or
  // another point, and after a radix. A run that is itself the radix also answers 1, too large,
  // and not 4, the code of a bad radix.
  const LongCase cases[] = {
      {digits + " ", 4, 1},
      {digits + ".\n", 7, 1},
      {digits + ".a", 5, 1},
      {"16'" + std::string(70000, 'f') + " ", 4, 1},
      {digits + "'1 ", 4, 1},
      {zeros + "2147483648 ", 4, 3},  // leading zeros are not stored
  };
  for (const LongCase& c : cases) {
    input(c.text);
    empty_token_buffer();
    int32_t value = -12345;
    EXPECT_EQ(scan_number(VR_fgetc(VR_curin), &value), c.kind) << c.text.substr(0, 12);
    EXPECT_EQ(value, c.value) << c.text.substr(0, 12);
  }
}

TEST_F(TokTokenizerTest, FloatTextConvertsThroughTheBuffer) {
  input("1.5E+007 ");
  empty_token_buffer();
  int32_t unused = 0;
  // Kind 2 leaves the number only in the token buffer, in a form float_from_token_buffer must
  // accept.
  ASSERT_EQ(scan_number(VR_fgetc(VR_curin), &unused), 2);
  double d = 0;
  EXPECT_EQ(float_from_token_buffer(&d), 0);
  EXPECT_EQ(d, 1.5e7);
}

// ---- quoted items ----------------------------------------------------------------------

struct QuotedCase {
  // -1 reads characters outside any quoted item, where a quote is an ordinary character.
  int quote;
  const char* text;  // after the opening quote
  std::vector<int> chars;
};

TEST_F(TokTokenizerTest, QuotedItemsAndEveryEscape) {
  // A doubled quote gives one quote. A hex escape ends at the first character that is no hex
  // digit, so \x7z is 7 and then z. An octal one takes at most three digits and keeps the low 8
  // bits: \7777 is 511, cut to 255, and then the character 7. \^ keeps the low five bits of the
  // next character, except that \^? is 127. A backslash with the layout up to the line's end
  // vanishes, and \c drops all layout after it.
  const QuotedCase cases[] = {
      {'\'', "abc'", {'a', 'b', 'c', -2}},
      {'\'', "it''s'", {'i', 't', '\'', 's', -2}},
      {'\'', "'", {-2}},
      {'\'', "abc", {'a', 'b', 'c', -1}},
      {'"', "a'b\"\"c\"", {'a', '\'', 'b', '"', 'c', -2}},
      {'\'', "\\n\\N'", {10, 10, -2}},
      {'"', "a\\nb\"", {'a', 10, 'b', -2}},  // outside single quotes through the translation
      {'`', "\\N`", {10, -2}},
      {'\'', "\\a\\b\\t\\v\\f\\r\\e\\d'", {7, 8, 9, 11, 12, 13, 27, 127, -2}},
      {'\'', "\\A\\B\\T\\V\\F\\R\\E\\D'", {7, 8, 9, 11, 12, 13, 27, 127, -2}},
      {'\'', "\\x41\\X4a\\x7z'", {65, 74, 7, 'z', -2}},
      {'\'', "\\101\\0\\7777'", {65, 0, 255, '7', -2}},
      {'\'', "\\^@\\^A\\^a\\^?\\^[\\^_'", {0, 1, 1, 127, 27, 31, -2}},
      {'\'', "\\\\\\'\\\"\\`\\z'", {'\\', '\'', '"', '`', 'z', -2}},
      {'\'', "a\\\nb'", {'a', 'b', -2}},
      {'\'', "a\\  \t\nb'", {'a', 'b', -2}},
      {'\'', "a\\c \n\t b'", {'a', 'b', -2}},
      {'\'', "\\", {-1}},
      {'\'', "\\^", {-1}},
      {'\'', "\xC3\xA9'", {0xC3, 0xA9, -2}},
      {'\'', "\xE2\x27\x27'", {0xE2, '\'', '\'', -2}},  // continuation bytes are taken raw
      {-1, "a", {'a'}},
      {-1, "'", {'\''}},
  };
  for (const QuotedCase& c : cases) {
    input(c.text);
    reset_multibyte_state();
    std::vector<int> got = quoted_item(c.quote);
    // With quote -1 the loop reads on to the end of the input, so only as many characters as
    // expected are compared. A result that is too short is padded with zeros and fails.
    got.resize(c.chars.size());
    EXPECT_EQ(got, c.chars) << c.text;
  }
}

TEST_F(TokTokenizerTest, QuotedItemEndPushesTheNextByteBack) {
  input("ab'c");
  quoted_item('\'');
  // Whether a quote closes the item or is doubled shows only in the byte after it, so the scanner
  // has to read that byte and give it back.
  EXPECT_EQ(VR_fgetc(VR_curin), 'c');
}

TEST_F(TokTokenizerTest, EscapesSwitchedOffLeaveTheBackslash) {
  // With this cell set to 1 a backslash is an ordinary character, so the two bytes come through as
  // they stand.
  pseudo_set(PSEUDO_ESCAPES_OFF, 1);
  input("\\n'");
  EXPECT_EQ(quoted_item('\''), (std::vector<int>{'\\', 'n', -2}));
}

}  // namespace
}  // namespace vr::test
