// The hand-assembled programs (see programs.h).
#include "support/programs.h"

#include "control/report.h"
#include "memory/clause_chains.h"

namespace vr::test {
namespace {

// Lays out small Prolog programs as instruction blocks in a test machine's code area. lay_programs
// installs a bump allocator, then the sentinels, then the procedure records, and last adds the
// clauses in source order. That order matters: records copy a sentinel address, and recursive
// clauses need the records' addresses as operands.
Addr bump_next = 0, bump_end = 0;
// Rounds sizes up to whole words, so 5 bytes take 8, and ignores the alignment argument. Nothing
// is given back, as bump_free does nothing.
Addr bump_alloc(uint32_t size, uint32_t) {
  Addr a = bump_next;
  bump_next += (size + 3) & ~3u;
  if (bump_next > bump_end) fatal_error("program code space full");
  return a;
}
void bump_free(uint32_t, Addr) {}

// The reference handed out points 16 bytes into the record. Until a clause is added, both code
// fields lead to the failing sentinel, so that must be set first.
Addr new_procedure(TestMachine& m, Addr rec, const char* name, unsigned arity) {
  word(rec + 4) = m.functor(name, arity);
  word(rec + 12) = argument_offset(arity);
  Addr pred = rec + 16;
  word(pred + proc::ENTRY) = chain_sentinels.undefined_code;
  word(pred + proc::CLAUSE_CODE) = chain_sentinels.undefined_code;
  half(pred + proc::FLAGS) = proc::KIND_STATIC;
  return pred;
}

// Lays one clause block: header, body, end mark; then adds it.
template <class Body>
void add_clause(Addr pred, Body body) {
  Addr c = code_space_alloc(96);
  Assembler k(c, 96);
  k.chain_header("skip_header", Operand::u32(0), 0);
  body(k);
  Addr end_mark = k.here();
  // The operand is the distance from just after the two-byte opcode back to offset 8 of the block:
  // an end mark at offset 40 gets 8 - 42 = -34.
  k.op_variant("clause_end", false, {Imm(int(c + 8) - int(end_mark + 2))});
  uint32_t size = k.here() - c;
  k.finish();
  half(c + clause::SIZE) = uint16_t(size);
  V9002221(pred, c);
}

}  // namespace

Programs lay_programs(TestMachine& m, Addr from) {
  bump_next = from;
  bump_end = m.code + TestMachine::CODE_BYTES;
  set_code_space({bump_alloc, bump_free});
  Addr sentinels = code_space_alloc(8);
  Assembler s(sentinels, 8);
  // Two separate two-byte instructions give the sentinels different addresses although both just
  // fail.
  s.op("fail");
  s.op("fail");
  s.finish();
  chain_sentinels.undefined_code = sentinels;
  chain_sentinels.no_clauses_code = sentinels + 2;

  Programs p;
  Addr records = code_space_alloc(120);
  p.app = new_procedure(m, records, "app", 3);
  p.nrev = new_procedure(m, records + 40, "nrev", 2);
  p.copy = new_procedure(m, records + 80, "copy", 2);

  add_clause(p.app, [&](Assembler& k) {  // app([], L, L).
    k.op("get_constant_a1", {C(ATOM_NIL)});
    k.op("get_value_a2_a3");
    k.op("proceed");
  });
  add_clause(p.app, [&](Assembler& k) {  // app([H|T], L, [H|R]) :- app(T, L, R).
    k.op("get_list_a1");
    k.op("unify_variable_x_a1", {X(5)});
    k.op("get_list_a3");
    k.op("unify_value_x", {X(5)});
    k.op("unify_variable_a3");
    k.op("execute", {Proc(p.app)});
  });
  add_clause(p.nrev, [&](Assembler& k) {  // nrev([], []).
    k.op("get_constant_a1", {C(ATOM_NIL)});
    k.op("get_nil_a2");
    k.op("proceed");
  });
  add_clause(p.nrev, [&](Assembler& k) {  // nrev([H|T], R) :- nrev(T, RT), app(RT, [H], R).
    k.op("get_list_a1");
    k.op("allocate_unify_variable_y1");
    k.op("unify_variable_a1");
    k.op("get_variable_y2_a2");
    k.op("put_variable_y3_a2");
    // 24 is the environment size: 12 bytes of links plus Y1 to Y3 (H, R, RT).
    k.op("call", {Proc(p.nrev), Imm(24)});
    // RT began as an unbound cell in this environment, which deallocate_execute discards, so A1
    // must not be left referring to it.
    k.op("put_unsafe_value_y3_a1");
    k.op("put_list_a2");
    k.op("unify_value_y1");
    k.op("unify_nil");
    k.op("put_value_y2_a3");
    k.op("deallocate_execute", {Proc(p.app)});
  });
  add_clause(p.copy, [&](Assembler& k) {  // copy([], []).
    k.op("get_constant_a1", {C(ATOM_NIL)});
    k.op("get_nil_a2");
    k.op("proceed");
  });
  add_clause(p.copy, [&](Assembler& k) {  // copy([H|T], [H|R]) :- copy(T, R), true.
    k.op("get_list_a1");
    k.op("unify_variable_x_a1", {X(5)});
    k.op("get_list_a2");
    k.op("unify_value_x", {X(5)});
    k.op("unify_variable_a2");
    k.op("allocate");
    // 12 covers the links alone, as no variable outlives this call.
    k.op("call", {Proc(p.copy), Imm(12)});
    k.op("deallocate_proceed");
  });
  return p;
}

// For n = 3 the text is "[1,2,3]"; for n below 1 it is "[]".
TermCell int_list(TestMachine& m, int n) {
  std::string text = "[";
  for (int i = 1; i <= n; ++i) text += (i > 1 ? "," : "") + std::to_string(i);
  return m.term(text + "]");
}

}  // namespace vr::test
