// Reader of the stage-0 item stream (see item_stream.h).
#include "item_stream.h"

#include <cctype>
#include <stdexcept>

namespace vr::stage0 {
namespace {

// Parses lines of the form name(arg, ...). into records and groups them into clauses. LineParser
// moves one index through a single line: a record is an atom and a list of values, and a value is
// a number or an atom. read_item_stream opens a clause at each clause or dynamic record and
// appends other records to the latest clause, while read_records returns them ungrouped. Both skip
// blank lines and those that begin with a percent sign, and text that does not parse throws a
// runtime_error with the line number.
class LineParser {
 public:
  LineParser(const std::string& s, int line) : s_(s), line_(line) {}

  Record record() {
    Record r;
    r.line = line_;
    r.name = atom();
    expect('(');
    // A value is read before any comma or parenthesis is looked for, so a record with empty
    // parentheses is refused.
    for (;;) {
      r.args.push_back(value());
      skip_blanks();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      break;
    }
    expect(')');
    expect('.');
    skip_blanks();
    if (i_ != s_.size()) fail("text after the record");
    return r;
  }

 private:
  // Held by reference, so the line must outlive the parser.
  const std::string& s_;
  size_t i_ = 0;
  int line_;

  [[noreturn]] void fail(const char* what) {
    throw std::runtime_error("item stream line " + std::to_string(line_) + ": " + what);
  }
  // The NUL given past the end belongs to no character class tested here, so the scanning loops
  // stop there without a bounds check of their own.
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  void skip_blanks() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  void expect(char c) {
    skip_blanks();
    if (peek() != c) fail("unexpected character");
    ++i_;
  }
  std::string atom() {
    skip_blanks();
    std::string out;
    char c = peek();
    if (c == '\'') {
      ++i_;
      for (;;) {
        if (i_ >= s_.size()) fail("unterminated quoted atom");
        char d = s_[i_++];
        if (d == '\'') {
          // A doubled quote stands for one quote and does not end the atom: 'it''s' gives it's.
          if (peek() == '\'') {
            out += '\'';
            ++i_;
            continue;
          }
          return out;
        }
        if (d == '\\') {
          if (i_ >= s_.size()) fail("unterminated escape");
          char e = s_[i_++];
          switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case 'e': out += '\x1b'; break;
            case '\\': out += '\\'; break;
            case '\'': out += '\''; break;
            case '"': out += '"'; break;
            case '`': out += '`'; break;
            case 'x': out += code_escape(16); break;
            default:
              if (e >= '0' && e <= '7') {
                --i_;
                out += code_escape(8);
                break;
              }
              fail("unknown escape in a quoted atom");
          }
          continue;
        }
        out += d;
      }
    }
    // The brackets must touch to form an atom; with a blank between them the text falls through to
    // the failure at the end.
    if ((c == '[' || c == '{') && i_ + 1 < s_.size() && s_[i_ + 1] == (c == '[' ? ']' : '}')) {
      i_ += 2;
      return c == '[' ? "[]" : "{}";
    }
    if (c == '!' || c == ';') {  // the solo atoms
      ++i_;
      return std::string(1, c);
    }
    // The solo atoms, which the compiler writes unquoted.
    if (c == '!' || c == ';') {
      ++i_;
      return std::string(1, c);
    }
    if (c == '{' && i_ + 1 < s_.size() && s_[i_ + 1] == '}') {
      i_ += 2;
      return "{}";
    }
    // A name: a small letter or a byte of a multibyte (UTF-8) character
    // first, then letters, digits, underscores and such bytes; the bytes are
    // kept as they stand, as the system's atoms hold them.
    auto multibyte = [](char b) { return static_cast<unsigned char>(b) >= 0x80; };
    if (std::islower(static_cast<unsigned char>(c)) || multibyte(c)) {
      // The cast is needed because isalnum does not accept the negative values that bytes of 128
      // and up have where char is signed.
      while (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_' || multibyte(peek())) {
        out += s_[i_++];
      }
      return out;
    }
    // The run takes as many of these characters as follow one another, so =.. is one atom and not
    // three.
    static const std::string symbol_chars = "+-*/\\^<>=~:.?@#&$";
    // A symbol-character run; a symbol above 127 (such as a multiplication
    // sign) comes as its UTF-8 bytes.
    while (peek() != '\0' && (symbol_chars.find(peek()) != std::string::npos || multibyte(peek()))) {
      out += s_[i_++];
    }
    if (out.empty()) fail("an atom was expected");
    return out;
  }
  // A numeric escape after its letter: digits of the base up to the
  // closing backslash; the character code is written as UTF-8.
  std::string code_escape(int base) {
    uint32_t code = 0;
    bool any = false;
    for (;;) {
      char d = peek();
      // Any character that is no digit gives 99, which is above both bases and ends the loop, as
      // an 8 does in octal.
      int v = d >= '0' && d <= '9' ? d - '0' : d >= 'a' && d <= 'f' ? d - 'a' + 10
              : d >= 'A' && d <= 'F' ? d - 'A' + 10 : 99;
      if (v >= base) break;
      code = code * uint32_t(base) + uint32_t(v);
      // Testing after each digit keeps the code small enough that the next multiplication cannot
      // overflow 32 bits.
      if (code > 0x10FFFF) fail("a character code out of range");
      any = true;
      ++i_;
    }
    if (!any || peek() != '\\') fail("a bad numeric escape in a quoted atom");
    ++i_;
    std::string out;
    if (code < 0x80) {
      out += char(code);
    } else if (code < 0x800) {
      // Code 0xE9 becomes the two bytes C3 A9: the upper bits go into the first byte and the low
      // six into the second.
      out += char(0xC0 | (code >> 6));
      out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += char(0xE0 | (code >> 12));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    } else {
      out += char(0xF0 | (code >> 18));
      out += char(0x80 | ((code >> 12) & 0x3F));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    }
    return out;
  }
  Value value() {
    skip_blanks();
    char c = peek();
    // A minus sign starts a number only when a digit follows directly: -5 is a number, while -> is
    // an atom.
    bool digit_next = i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1]));
    if (std::isdigit(static_cast<unsigned char>(c)) || (c == '-' && digit_next)) return number();
    Value v;
    v.kind = Value::ATOM;
    v.text = atom();
    return v;
  }
  Value number() {
    size_t start = i_;
    if (peek() == '-') ++i_;
    bool is_float = false;
    while (std::isdigit(static_cast<unsigned char>(peek()))) ++i_;
    // The dot is a decimal point only before a digit; otherwise it is left unread for the caller.
    if (peek() == '.' && i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1]))) {
      is_float = true;
      ++i_;
      while (std::isdigit(static_cast<unsigned char>(peek()))) ++i_;
    }
    // An exponent makes the number a float even without a fraction, as in 1e5.
    if (peek() == 'e' || peek() == 'E') {
      is_float = true;
      ++i_;
      if (peek() == '+' || peek() == '-') ++i_;
      while (std::isdigit(static_cast<unsigned char>(peek()))) ++i_;
    }
    std::string text = s_.substr(start, i_ - start);
    Value v;
    // The conversions throw on values that do not fit; catching that here gives the error its line
    // number.
    try {
      if (is_float) {
        v.kind = Value::FLOAT;
        v.number = std::stod(text);
      } else {
        v.integer = std::stoll(text);
      }
    } catch (const std::exception&) {
      fail("a number out of range");
    }
    return v;
  }
};

uint32_t as_u32(const Record& r, size_t i) {
  // The index is tested first, so a missing argument is refused without being read.
  if (i >= r.args.size() || r.args[i].kind != Value::INTEGER || r.args[i].integer < 0)
    throw std::runtime_error("item stream line " + std::to_string(r.line) + ": bad clause record");
  return uint32_t(r.args[i].integer);
}

}  // namespace

std::vector<Clause> read_item_stream(std::istream& in) {
  std::vector<Clause> clauses;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // Skipped lines count too, so that messages give the line's place in the stream.
    ++n;
    // The carriage return is in the set so that an empty line ending in CR LF still counts as
    // blank.
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '%') continue;
    Record r = LineParser(line, n).record();
    if (r.name == "clause") {
      // The count is tested before the arguments are indexed; the two integers are left to as_u32.
      if (r.args.size() != 4 || r.args[0].kind != Value::ATOM || r.args[2].kind != Value::ATOM)
        throw std::runtime_error("item stream line " + std::to_string(n) + ": bad clause record");
      Clause c;
      c.name = r.args[0].text;
      c.arity = as_u32(r, 1);
      c.module = r.args[2].text;
      c.size = as_u32(r, 3);
      clauses.push_back(std::move(c));
    } else if (r.name == "dynamic") {
      if (r.args.size() != 3 || r.args[0].kind != Value::ATOM || r.args[2].kind != Value::ATOM)
        throw std::runtime_error("item stream line " + std::to_string(n) + ": bad dynamic record");
      Clause c;
      c.name = r.args[0].text;
      c.arity = as_u32(r, 1);
      c.module = r.args[2].text;
      // The flag closes the declaration to code: a code record right after it is refused until the
      // next clause record.
      c.dynamic_declaration = true;
      clauses.push_back(std::move(c));
    } else {
      // The test for an empty list has to come first, because back() needs an element.
      if (clauses.empty() || clauses.back().dynamic_declaration)
        throw std::runtime_error("item stream line " + std::to_string(n) + ": code before a clause");
      clauses.back().code.push_back(std::move(r));
    }
  }
  return clauses;
}

std::vector<Record> read_records(std::istream& in) {
  std::vector<Record> records;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '%') continue;
    // No name is special here: clause and dynamic records come back like the others, with their
    // arguments unchecked.
    records.push_back(LineParser(line, n).record());
  }
  return records;
}

}  // namespace vr::stage0
