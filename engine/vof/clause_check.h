// The loader's check of loaded clause code. A VOF file is outside input: the
// code of a static clause runs where it was read, so before the link phase
// translates a clause it is checked, in its file form (virtual opcodes) with
// its atoms, functors and procedures already bound, against the instruction
// table's operand layouts:
//   - every opcode names a real instruction that belongs in a clause body;
//   - every operand lies inside the clause, and constants, functors,
//     procedures, boxes, C function places and register and permanent-
//     variable offsets are what the instruction reads them as;
//   - every code label lands on an instruction of the clause;
//   - the instructions stand in an order the machine can run (the order
//     flags of the instruction table): an argument instruction only in a
//     run right after the get or put of a structure or list that set S, an
//     append step right after the get of a list and before the execute
//     whose procedure it reads; a choice point's alternative only a retry
//     or trust, and these reached only by backtracking from the try or
//     retry whose label names them, never by falling or jumping in;
//   - on every path through the clause, each permanent variable is set
//     before an instruction reads it, inside an environment the clause
//     allocated (allocate only outside one, deallocate and calls only
//     inside one, returns and tail calls only after the deallocate), and
//     what lies above the environment size of a call or choice point,
//     where the frames it pushed may still stand, is neither read nor set
//     after it;
//   - the code ends with an instruction after which control never passes
//     on (a return, tail call, jump or failure), then clause_end (whose
//     back offset leads to the first instruction) and the boxes, if any.
//     Foreign stubs have no clause_end and no boxes. The instructions of a
//     foreign stub stand only in one: reserve_term_refs first (the pred_ref
//     it reads comes with the call) in the only clause of its procedure,
//     with areas that fit the procedure's emulator frame, the other
//     foreign rows after it.
// A clause that fails is never translated or run: the load is refused.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "vr/arena.h"

namespace vr {

struct VofLoad;

class ClauseCodeCheck {
 public:
  // Collects what the operands may name: the procedures bound by the load
  // and the code offsets of the file's foreign references.
  explicit ClauseCodeCheck(const VofLoad& load);

  // The procedure whose clauses are checked next: its arity and how many
  // clauses it has (a foreign stub is the only clause of its procedure).
  void set_procedure(unsigned arity, size_t clauses) {
    arity_ = arity;
    clauses_ = clauses;
  }

  // Checks the clause block at `clause` whose code ends at `end` (before a
  // multifile clause's file word). True when sound; else `problem` says what
  // is wrong and `offset` where (from the first instruction).
  bool check(Addr clause, Addr end, std::string* problem, uint32_t* offset);

  // A stored-term word of a clause record names a known atom or functor
  // when it is one.
  static bool term_word_ok(uint32_t w);

  // The stored term of a clause record (its in-memory form, from `start`
  // up to `end`) as the copier reads it: every word of the term inside the
  // record, compound terms and boxes of sound sizes, atoms and functors
  // known, and each later occurrence of a variable naming a cell the copy
  // has already made.
  static bool stored_term_ok(Addr start, Addr end);

 private:
  bool operands(uint16_t v, Addr at, Addr body, Addr end);
  bool fail(const char* what, Addr at, Addr body);
  bool order(Addr clause, Addr body);
  bool permanents(Addr clause, Addr body);
  bool foreign_stub(Addr clause, Addr body);

  struct Step {
    uint32_t at;    // clause offset of the instruction
    unsigned row;
    unsigned cls;   // operand class
  };
  struct Label {
    uint32_t from;  // clause offset of the instruction that names it
    uint32_t to;    // clause offset of its target
    unsigned row;   // the naming instruction's row
  };

  const VofLoad& L_;
  std::unordered_set<uint32_t> procedures_;
  std::unordered_set<uint32_t> foreign_places_;
  std::vector<uint8_t> starts_;          // per half-word of the clause: an instruction starts
  std::vector<Label> labels_;            // code labels of the clause
  std::vector<Step> steps_;              // the instructions before clause_end, in order
  std::vector<uint32_t> box_operands_;   // boxes the code names, clause offsets
  std::string problem_;
  uint32_t offset_ = 0;
  unsigned arity_ = 0;
  size_t clauses_ = 0;
};

}  // namespace vr
