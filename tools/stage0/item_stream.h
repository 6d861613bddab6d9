// The item stream of the stage-0 clause compiler (docs/stage0.md): a text
// file of Prolog terms, one record a line, that describes the clauses of a
// compilation unit word by word. This reader turns it into records for the
// replays (into the engine's code space, into the compiler back end).
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace vr::stage0 {

// One argument of a record: an integer, a float or an atom's text.
struct Value {
  enum Kind { INTEGER, FLOAT, ATOM } kind = INTEGER;
  int64_t integer = 0;
  double number = 0;
  std::string text;
};

// One record: clause(Name, Arity, Module, Size), op(V, Padded), h(N), w(N),
// atom(A), functor(A, N), proc(Name, Arity, Module), small(N), box(D),
// pseudo(Name), external(Name, Code), opcode(Name), box_integer(N),
// box_float(F), flags(Bits).
struct Record {
  std::string name;
  std::vector<Value> args;
  int line = 0;
};

// One clause: its procedure and its code records.
struct Clause {
  std::string name, module;
  uint32_t arity = 0;
  uint32_t size = 0;  // code bytes, boxes included
  std::vector<Record> code;
};

// Reads a whole stream. Throws std::runtime_error naming the line for text
// that is not a record, or a code record before the first clause record.
std::vector<Clause> read_item_stream(std::istream& in);

}  // namespace vr::stage0
