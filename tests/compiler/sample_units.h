// Small compilation units assembled through the back end the way the clause
// compiler calls it: naive reverse with append, and an indexed procedure of
// five clauses whose first arguments are atoms, a structure, a list and an
// integer.
//
//   app([], L, L).
//   app([H|T], L, [H|R]) :- app(T, L, R).
//   nrev([], []).
//   nrev([H|T], R) :- nrev(T, RT), app(RT, [H], R).
//
//   kind(a, 1).  kind(b, 2).  kind(f(_), 3).  kind([_|_], 4).  kind(7, 5).
#pragma once

#include <functional>

#include "compiler/back_end_fixture.h"
#include "machine/layout.h"

namespace vr::test {

// Emits one static clause of a procedure: aligns, links the clause, lets the
// body emit its instructions, ends the code with clause_end (whose operand
// leads back to the first instruction) and patches the header's size, as the
// clause compiler does. Returns the clause header's offset.
inline uint32_t emit_static_clause(vrc::Handle procedure, uint32_t arity, bool indexed,
                                   const std::function<void()>& body) {
  using namespace vr::vrc;
  select_code_segment();
  align_current();
  uint32_t at = current_offset();
  uint32_t header = at + static_cast<uint32_t>(link_static_clause(procedure, arity, indexed));
  body();
  uint32_t end = current_offset();
  emit_opcode(vop(I_clause_end));
  emit16(static_cast<uint16_t>(static_cast<int32_t>(header + 8) - static_cast<int32_t>(end + 2)));
  patch16(header + 2, current_offset() - header);
  return header;
}

struct NrevUnit {
  vrc::Handle app, nrev;
};

// app/3 and nrev/2 in module user; [] is bound to the fixed atom 0.
inline NrevUnit assemble_nrev() {
  using namespace vr::vrc;
  Handle nil = new_atom("[]");
  Handle user = new_atom("user");
  NrevUnit u;
  u.app = new_procedure(new_functor(new_atom("app"), 3), user);
  u.nrev = new_procedure(new_functor(new_atom("nrev"), 2), user);
  set_kind(u.app, 1);
  set_kind(u.nrev, 1);
  sort_atoms();
  uint32_t nil_word = bind_atom(nil, 0);
  auto op = [](unsigned row) { emit_opcode(vop(row)); };
  emit_static_clause(u.app, 3, true, [&] {  // app([], L, L).
    op(I_get_constant_a1);
    emit32(nil_word);
    op(I_get_value_a2_a3);
    op(I_proceed);
  });
  emit_static_clause(u.app, 3, true, [&] {  // app([H|T], L, [H|R]) :- app(T, L, R).
    op(I_get_list_a1);
    op(I_unify_variable_x_a1);
    emit16(static_cast<uint16_t>(arg_slot(5)));
    op(I_get_list_a3);
    op(I_unify_value_x);
    emit16(static_cast<uint16_t>(arg_slot(5)));
    op(I_unify_variable_a3);
    op(I_execute);
    emit_use(u.app);
  });
  emit_static_clause(u.nrev, 2, true, [&] {  // nrev([], []).
    op(I_get_constant_a1);
    emit32(nil_word);
    op(I_get_nil_a2);
    op(I_proceed);
  });
  emit_static_clause(u.nrev, 2, true, [&] {  // nrev([H|T], R) :- nrev(T, RT), app(RT, [H], R).
    op(I_get_list_a1);
    op(I_allocate_unify_variable_y1);
    op(I_unify_variable_a1);
    op(I_get_variable_y2_a2);
    op(I_put_variable_y3_a2);
    op(I_call);
    emit_use(u.nrev);
    emit16(24);
    op(I_put_unsafe_value_y3_a1);
    op(I_put_list_a2);
    op(I_unify_value_y1);
    op(I_unify_nil);
    op(I_put_value_y2_a3);
    op(I_deallocate_execute);
    emit_use(u.app);
  });
  end_unit();
  return u;
}

// kind/2 in module user, every clause indexed; the first-argument constants
// are written as placeholders and entered into their use chains by the key
// readers, as the compiler does once the procedure is complete.
inline vrc::Handle assemble_kind() {
  using namespace vr::vrc;
  Handle user = new_atom("user");
  Handle a = new_atom("a");
  Handle b = new_atom("b");
  Handle f1 = new_functor(new_atom("f"), 1);
  Handle kind = new_procedure(new_functor(new_atom("kind"), 2), user);
  set_kind(kind, 1);
  auto op = [](unsigned row) { emit_opcode(vop(row)); };
  auto second = [&](int32_t n) {
    op(I_get_constant_a2);
    emit_small_integer(n);
    op(I_proceed);
  };
  emit_static_clause(kind, 2, true, [&] {
    op(I_get_constant_a1);
    emit32(a);
    second(1);
  });
  emit_static_clause(kind, 2, true, [&] {
    op(I_get_constant_a1);
    emit32(b);
    second(2);
  });
  emit_static_clause(kind, 2, true, [&] {
    op(I_get_structure_a1);
    emit32(f1);
    op(I_unify_void_1);
    second(3);
  });
  emit_static_clause(kind, 2, true, [&] {
    op(I_get_list_a1);
    op(I_unify_void_1);
    op(I_unify_void_1);
    second(4);
  });
  emit_static_clause(kind, 2, true, [&] {
    op(I_get_constant_a1);
    emit_small_integer(7);
    second(5);
  });
  // Read every clause's key once: the placeholders join their use chains.
  for (uint32_t block = first_switch_block(); block; block = next_switch_block(block)) {
    for (uint32_t c = first_block_clause(block); c; c = next_block_clause(block, c)) {
      uint32_t key;
      double fkey;
      static_clause_key(c, &key, &fkey);
    }
  }
  end_unit();
  return kind;
}

}  // namespace vr::test
