// The tokens of one clause in one service call (see tokenizer.h): the token
// level of the reader over the character scanners of tokenizer.cc.
//
// The call works in two steps. First it reads the clause from VR_curin into
// host records (the tokens, the bytes of variable names and of strings, the
// table of the clause's variables), touching no Prolog stack: reading may
// raise an error, which abandons the records (they are static and made
// anew by the next call). Then it builds the terms on the global stack from
// cells the blocks in hand give (c_heap_take), which never runs the overflow
// handler; when they are used up, what was made is dropped, the handler is
// asked for more room and the building starts again. Cells are made in token
// order, so the first occurrence of a variable, where the variable lives, is
// the oldest and every later occurrence points down the heap.
#include <string>
#include <unordered_map>
#include <vector>

#include "control/term_stack.h"
#include "io/number_text.h"
#include "io/stream_layer.h"
#include "io/token_buffer.h"
#include "io/tokenizer.h"
#include "memory/atoms.h"
#include "memory/well_known_atoms.h"
#include "vr/libvr_streams.h"
#include "vr/vr.h"

namespace vr {
namespace {

// Flags of the caller (reader.pl): 2 variable names, 4 singletons, 8 token
// positions, 64 every variable.
constexpr int32_t FLAG_NAMES = 2;
constexpr int32_t FLAG_SINGLETONS = 4;
constexpr int32_t FLAG_POSITIONS = 8;
constexpr int32_t FLAG_ALL = 64;

enum class Kind : uint8_t {
  WORD,    // an atom word as the token itself (punctuation, end_of_stream)
  ATOM,    // atom(A)
  VAR,     // var(V, PackedName)
  INT,     // number(I)
  FLOAT,   // number(F)
  STRING,  // string(Codes)
  BAD,     // bad(Message, Line, LinePosition)
};

struct Token {
  Kind kind;
  AtomWord atom;     // WORD, ATOM; BAD: the message
  int32_t a;         // INT: value; VAR: variable number (-1 for "_"); STRING: first code; BAD: line
  int32_t b;         // VAR: first name byte; STRING: code count; BAD: line position
  int32_t n;         // VAR: name length
  double f;          // FLOAT
  int32_t from, to;  // positions
};

// What the scan of one token gives besides the token: the clause's end
// comes with it (a number before the full stop, the full stop itself, the
// end of the stream), or a "." follows that starts the next token.
enum class After : uint8_t { MORE, DOT, END, END_MARK, EOF_TOKEN, END_OF_STREAM };

struct Variable {
  int32_t name;     // first byte in `names`
  int32_t length;
  int32_t count;    // occurrences
  int32_t first;    // token index of the first occurrence
};

struct Scratch {
  std::vector<Token> tokens;
  std::string names;               // the bytes of variable names
  std::vector<int32_t> codes;      // the codes of strings
  std::vector<Variable> variables; // named variables, in order of first appearance
  std::vector<int32_t> all;        // token index of each variable's first appearance, "_" included
  std::unordered_map<std::string, int32_t> table;
  StreamPosition start;
};

Scratch scratch;

// The well-known atom words of the token terms.
inline AtomWord known(WellKnownAtom a) { return well_known_atom(a); }

int32_t char_count_now() { return char_position(VR_curin); }

Token word_token(AtomWord w) {
  Token t{};
  t.kind = Kind::WORD;
  t.atom = w;
  return t;
}

// An error token at the start of the token.
Token bad_token(const char* message) {
  Token t{};
  t.kind = Kind::BAD;
  t.atom = atom_from_cstring(message);
  t.a = token_start.line;
  t.b = token_start.line_position;
  return t;
}

// The atom of the token buffer, or "atom too long".
Token buffer_name_token() {
  AtomWord a = 0;
  if (intern_token_buffer(&a) != 0) return bad_token("atom too long");
  Token t{};
  t.kind = Kind::ATOM;
  t.atom = a;
  return t;
}

Token punctuation(int c, bool* ok) {
  *ok = true;
  switch (c) {
    case ',': return word_token(known(WellKnownAtom::COMMA));
    case ')': return word_token(known(WellKnownAtom::CLOSE_PAREN));
    case '(': return word_token(known(WellKnownAtom::OPEN_PAREN));
    case '[': return word_token(known(WellKnownAtom::OPEN_BRACKET));
    case ']': return word_token(known(WellKnownAtom::CLOSE_BRACKET));
    case '|': return word_token(known(WellKnownAtom::BAR));
    case '{': return word_token(known(WellKnownAtom::OPEN_BRACE));
    case '}': return word_token(known(WellKnownAtom::CLOSE_BRACE));
    default: *ok = false; return Token{};
  }
}

// A variable whose first character c has been read: the rest of its name,
// and its entry in the clause's table ("_" alone is a variable of its own).
Token variable_token(int c) {
  Scratch& s = scratch;
  const int32_t at = int32_t(s.names.size());
  s.names.push_back(char(c));
  for (int d = read_name_char(); d >= 0; d = read_name_char()) s.names.push_back(char(d));
  Token t{};
  t.kind = Kind::VAR;
  t.b = at;
  t.n = int32_t(s.names.size()) - at;
  const int32_t index = int32_t(s.tokens.size());
  if (t.n == 1 && c == '_') {
    t.a = -1;
    s.all.push_back(index);
    return t;
  }
  auto [it, fresh] = s.table.try_emplace(s.names.substr(at, t.n), int32_t(s.variables.size()));
  t.a = it->second;
  if (fresh) {
    s.variables.push_back({at, t.n, 1, index});
    s.all.push_back(index);
  } else {
    s.variables[it->second].count += 1;
  }
  return t;
}

Token integer_error_token(int code, After* after) {
  switch (code) {
    case -1: *after = After::EOF_TOKEN; return bad_token("end of file in 0'character");
    case 1: return bad_token("integer too large");
    case 2: return bad_token("ill-formed integer");
    case 3: return bad_token("integer too long");
    case 4: return bad_token("radix not 0 or 2..36");
    default: return bad_token("ill-formed integer");
  }
}

Token number_token(int c, After* after) {
  int32_t value = 0;
  const int status = scan_number(c, &value);
  Token t{};
  t.kind = Kind::INT;
  t.a = value;
  switch (status) {
    case NUMBER_INTEGER: return t;
    case NUMBER_INTEGER_DOT: *after = After::DOT; return t;
    case NUMBER_INTEGER_END: *after = After::END; return t;
    case NUMBER_FLOAT: {
      double d = 0;
      switch (float_from_token_buffer(&d)) {
        case 0: t.kind = Kind::FLOAT; t.f = d; return t;
        case 1: return bad_token("floating point number too large");
        case 3: return bad_token("floating point number too long");
        default: return bad_token("ill-formed floating-point number");
      }
    }
    case NUMBER_CONVERSION: return integer_error_token(value, after);
    case NUMBER_CONVERSION + NUMBER_INTEGER_DOT: *after = After::DOT; return integer_error_token(value, after);
    case NUMBER_CONVERSION + NUMBER_INTEGER_END: *after = After::END; return integer_error_token(value, after);
    case NUMBER_BAD_EXPONENT:
      if (value < 0) {
        *after = After::EOF_TOKEN;
        return bad_token("unexpected end of file");
      }
      return bad_token("ill-formed floating-point number");
    default: return bad_token("ill-formed floating-point number");
  }
}

// The rest of a run of symbol characters; the first other character is
// pushed back.
void symbol_char_run() {
  for (;;) {
    int32_t c = 0;
    if (read_char_class(&c) != CC_AGGLUTINATING) {
      unget_char(c);
      return;
    }
    append_token_byte(c);
  }
}

// The token whose first character c is of class cls.
Token clause_token(int cls, int c, After* after) {
  *after = After::MORE;
  switch (cls) {
    case CC_INDIVIDUAL_CHAR: {
      bool ok = false;
      Token t = punctuation(c, &ok);
      if (ok) return t;
      break;
    }
    case CC_CAPITAL:
    case CC_UNDERBAR: return variable_token(c);
    case CC_SMALL:
    case CC_SMALL2:
    case CC_SMALL3:
    case CC_SMALL4:
      scan_name(c);
      return buffer_name_token();
    case CC_AGGLUTINATING:
      empty_token_buffer();
      append_token_byte(c);
      symbol_char_run();
      return buffer_name_token();
    case CC_DIGIT: return number_token(c, after);
    case CC_SINGLE_QUOTE: {
      empty_token_buffer();
      for (;;) {
        const int q = quoted_char('\'');
        if (q >= 0) {
          append_token_byte(q);
        } else if (q == -2) {
          return buffer_name_token();
        } else {
          *after = After::EOF_TOKEN;
          return bad_token("end of file in 'atom");
        }
      }
    }
    case CC_WHITE_SPACE:
      if (c == '(') return word_token(known(WellKnownAtom::SPACE_PAREN));
      break;
    case CC_DOUBLE_QUOTE: {
      Scratch& s = scratch;
      Token t{};
      t.kind = Kind::STRING;
      t.a = int32_t(s.codes.size());
      for (;;) {
        const int q = quoted_char('"');
        if (q >= 0) {
          s.codes.push_back(q);
        } else if (q == -2) {
          t.b = int32_t(s.codes.size()) - t.a;
          return t;
        } else {
          s.codes.resize(t.a);
          *after = After::EOF_TOKEN;
          return bad_token("end of file in \"character list");
        }
      }
    }
    case CC_END_OF_STREAM:
      if (c < 0 || c == '%') {
        *after = After::END_OF_STREAM;
        return word_token(known(WellKnownAtom::END_OF_STREAM));
      }
      *after = After::EOF_TOKEN;
      return bad_token(c == '/' ? "end of file in \"/*\" comment" : "unexpected end of file");
    case CC_PERCENT:
      if (c == '.') {
        *after = After::END_MARK;
        return Token{};
      }
      break;
    case CC_INDIVIDUAL_ATOM:
      empty_token_buffer();
      append_token_byte(c);
      return buffer_name_token();
    default: break;
  }
  return bad_token("illegal character");
}

// After the full stop: layout up to and including the first newline is
// consumed; any other character is left for the next read.
void skip_after_full_stop() {
  for (;;) {
    int32_t c = 0;
    const int cls = read_char_class(&c);
    if (cls == CC_WHITE_SPACE) {
      if (c == '\n') return;
      continue;
    }
    unget_char(cls == CC_END_OF_STREAM ? -1 : c);
    return;
  }
}

}  // namespace

// Reads the clause into the scratch records.
bool scan_clause_tokens(bool positions) {
  Scratch& s = scratch;
  s.tokens.clear();
  s.names.clear();
  s.codes.clear();
  s.variables.clear();
  s.all.clear();
  s.table.clear();
  int32_t c = 0;
  int cls = next_token_class(&c);
  s.start = token_start;
  int32_t from = token_start.char_count;
  After after = After::MORE;
  Token t = clause_token(cls, c, &after);
  if (after == After::END_OF_STREAM) {
    t.from = t.to = from;
    s.tokens.push_back(t);
    return false;
  }
  for (;;) {
    // The token's end: the character count after it, less the "." a
    // number scan consumed.
    const int32_t count = positions ? char_count_now() : 0;
    t.from = from;
    t.to = after == After::DOT || after == After::END ? count - 1 : count;
    switch (after) {
      case After::END_OF_STREAM:
        t.to = from;
        s.tokens.push_back(t);
        unget_char(-1);
        return true;
      case After::EOF_TOKEN:
        s.tokens.push_back(t);
        t = word_token(known(WellKnownAtom::END_OF_STREAM));
        t.from = t.to = from;
        s.tokens.push_back(t);
        return true;
      case After::END_MARK:
        skip_after_full_stop();
        return true;
      case After::END:
        s.tokens.push_back(t);
        skip_after_full_stop();
        return true;
      case After::DOT:
        s.tokens.push_back(t);
        from = count - 1;
        empty_token_buffer();
        t = clause_token(CC_AGGLUTINATING, '.', &after);
        break;
      case After::MORE:
        s.tokens.push_back(t);
        cls = next_token_class(&c);
        from = token_start.char_count;
        t = clause_token(cls, c, &after);
        break;
    }
  }
}

namespace {

// ---- building the terms -------------------------------------------------------------

class Builder {
 public:
  bool failed = false;

  Addr take(uint32_t bytes) {
    if (failed) return 0;
    Addr a = c_heap_take(bytes);
    if (!a) failed = true;
    return a;
  }
  TermCell integer(int32_t v) {
    if (fits_small_int(v)) return make_small_int(v);
    Addr b = take(8);
    if (!b) return ATOM_NIL;
    word(b) = BOX_INTEGER;
    word(b + 4) = uint32_t(v);
    return make_struct_ptr(b);
  }
  TermCell real(double d) {
    Addr b = take(12);
    if (!b) return ATOM_NIL;
    word(b) = BOX_FLOAT;
    store_double(b + 4, d);
    return make_struct_ptr(b);
  }
  // A structure of the functor name/arity; its arguments are at the result + 4.
  Addr structure(AtomWord name, uint32_t arity) {
    Addr s = take(4 + 4 * arity);
    if (s) word(s) = functor_word(name, arity);
    return s;
  }
  TermCell pair(AtomWord name, TermCell a, TermCell b) {
    Addr s = structure(name, 2);
    if (!s) return ATOM_NIL;
    word(s + 4) = a;
    word(s + 8) = b;
    return make_struct_ptr(s);
  }
};

// A list built front to back: each cell's tail is filled by the next.
class ListMaker {
 public:
  explicit ListMaker(Builder& b) : b_(b) {}
  void add(TermCell element) {
    Addr cell = b_.take(8);
    if (!cell) return;
    word(cell) = element;
    word(cell + 4) = ATOM_NIL;
    link(make_list_ptr(cell));
    tail_ = cell + 4;
  }
  TermCell list() const { return head_; }

 private:
  void link(TermCell p) {
    if (tail_)
      word(tail_) = p;
    else
      head_ = p;
  }
  Builder& b_;
  TermCell head_ = ATOM_NIL;
  Addr tail_ = 0;
};

// The packed form of a variable name: three bytes to an integer, high byte
// first, unused places 0.
TermCell packed_name(Builder& b, const std::string& names, int32_t at, int32_t length) {
  ListMaker list(b);
  for (int32_t i = 0; i < length; i += 3) {
    int32_t e = int32_t(uint8_t(names[at + i])) << 16;
    if (i + 1 < length) e |= int32_t(uint8_t(names[at + i + 1])) << 8;
    if (i + 2 < length) e |= int32_t(uint8_t(names[at + i + 2]));
    list.add(make_small_int(e));
  }
  return list.list();
}

struct Built {
  TermCell tokens, start, variables, positions;
};

bool build(int32_t flags, Built* out) {
  const Scratch& s = scratch;
  Builder b;
  static std::vector<Addr> variable_slot;  // the cell of each named variable
  static std::vector<Addr> token_var;      // the variable cell of each variable token
  variable_slot.assign(s.variables.size(), 0);
  token_var.assign(s.tokens.size(), 0);

  ListMaker tokens(b);
  for (size_t i = 0; i < s.tokens.size() && !b.failed; ++i) {
    const Token& t = s.tokens[i];
    TermCell cell = ATOM_NIL;
    switch (t.kind) {
      case Kind::WORD: cell = t.atom; break;
      case Kind::ATOM: {
        Addr st = b.structure(known(WellKnownAtom::TOKEN_ATOM), 1);
        if (st) word(st + 4) = t.atom;
        cell = make_struct_ptr(st);
        break;
      }
      case Kind::VAR: {
        Addr st = b.structure(known(WellKnownAtom::TOKEN_VAR), 2);
        if (!st) break;
        Addr slot = st + 4;
        if (t.a >= 0 && variable_slot[t.a]) {
          word(slot) = variable_slot[t.a];
        } else {
          word(slot) = slot;
          if (t.a >= 0) variable_slot[t.a] = slot;
        }
        token_var[i] = slot;
        word(st + 8) = ATOM_NIL;
        word(st + 8) = packed_name(b, s.names, t.b, t.n);
        cell = make_struct_ptr(st);
        break;
      }
      case Kind::INT:
      case Kind::FLOAT: {
        TermCell n = t.kind == Kind::INT ? b.integer(t.a) : b.real(t.f);
        Addr st = b.structure(known(WellKnownAtom::TOKEN_NUMBER), 1);
        if (st) word(st + 4) = n;
        cell = make_struct_ptr(st);
        break;
      }
      case Kind::STRING: {
        ListMaker codes(b);
        for (int32_t k = 0; k < t.b; ++k) codes.add(make_small_int(s.codes[t.a + k]));
        Addr st = b.structure(known(WellKnownAtom::TOKEN_STRING), 1);
        if (st) word(st + 4) = codes.list();
        cell = make_struct_ptr(st);
        break;
      }
      case Kind::BAD: {
        TermCell line = b.integer(t.a), column = b.integer(t.b);
        Addr st = b.structure(known(WellKnownAtom::TOKEN_BAD), 3);
        if (!st) break;
        word(st + 4) = t.atom;
        word(st + 8) = line;
        word(st + 12) = column;
        cell = make_struct_ptr(st);
        break;
      }
    }
    tokens.add(cell);
  }
  out->tokens = tokens.list();

  Addr st = b.structure(known(WellKnownAtom::STREAM_POSITION), 5);
  if (st) {
    const int32_t fields[5] = {s.start.char_count, s.start.line, s.start.line_position, s.start.byte_offset,
                               s.start.reserved};
    for (int i = 0; i < 5; ++i) word(st + 4 + 4 * i) = ATOM_NIL;
    for (int i = 0; i < 5; ++i) word(st + 4 + 4 * i) = b.integer(fields[i]);
  }
  out->start = make_struct_ptr(st);

  out->positions = ATOM_NIL;
  if (flags & FLAG_POSITIONS) {
    ListMaker ps(b);
    for (const Token& t : s.tokens) {
      TermCell from = b.integer(t.from), to = b.integer(t.to);
      ps.add(b.pair(known(WellKnownAtom::MINUS), from, to));
    }
    out->positions = ps.list();
  }

  TermCell names_list = ATOM_NIL, singletons_list = ATOM_NIL, all_list = ATOM_NIL;
  if (flags & (FLAG_NAMES | FLAG_SINGLETONS)) {
    ListMaker names(b), singletons(b);
    for (const Variable& v : s.variables) {
      if (b.failed) break;
      AtomWord a = atom_from_segment(s.names.data() + v.name, uint32_t(v.length));
      TermCell var = token_var[v.first];
      if (flags & FLAG_NAMES) names.add(b.pair(known(WellKnownAtom::EQUALS), a, var));
      if ((flags & FLAG_SINGLETONS) && v.count == 1 && s.names[v.name] != '_')
        singletons.add(b.pair(known(WellKnownAtom::EQUALS), a, var));
    }
    names_list = names.list();
    singletons_list = singletons.list();
  }
  if (flags & FLAG_ALL) {
    ListMaker all(b);
    for (int32_t i : s.all) all.add(token_var[i]);
    all_list = all.list();
  }
  Addr v = b.structure(known(WellKnownAtom::CLAUSE_VARIABLES), 3);
  if (v) {
    word(v + 4) = names_list;
    word(v + 8) = singletons_list;
    word(v + 12) = all_list;
  }
  out->variables = make_struct_ptr(v);
  return !b.failed;
}

// Attempts before giving up (each asks for more room than the one before).
constexpr int BUILD_ATTEMPTS = 40;

}  // namespace
}  // namespace vr

using namespace vr;

int32_t VR_clause_tokens(int32_t flags, VR_term tokens, VR_term start, VR_term variables, VR_term positions) {
  scan_clause_tokens((flags & FLAG_POSITIONS) != 0);
  const Scratch& s = scratch;
  // A generous estimate of the cells: 48 bytes a token, its variable's
  // lists and positions, a list cell a name byte and a string code.
  uint64_t need = 64 * uint64_t(s.tokens.size()) + 8 * uint64_t(s.names.size() + s.codes.size()) + 256;
  c_heap_room_for(need);
  for (int attempt = 0; attempt < BUILD_ATTEMPTS; ++attempt) {
    Built built{};
    if (build(flags, &built)) {
      word(tokens) = built.tokens;
      word(start) = built.start;
      word(positions) = built.positions;
      word(variables) = built.variables;
      return 0;
    }
    c_heap_more_room();
    need *= 2;
    c_heap_room_for(need);
  }
  return 1;
}
