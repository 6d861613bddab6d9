// Dynamic procedures for engine tests (see dynamic_fixture.h).
#include "support/dynamic_fixture.h"

#include <cstring>
#include <map>

#include "control/engine_cells.h"
#include "control/engine_state.h"
#include "control/services.h"
#include "machine/instruction_set.h"
#include "memory/stack_area.h"
#include "memory/stack_planner.h"
#include "memory/stack_shifter.h"

namespace vr::test {
namespace {

// Lets a test assert, kill and call clauses of the form p(Key, Id) :- true and compare the results
// by id. make_clause() stores the id both in the clause's second argument and in this map:
// solution_id() reads it from a solved goal, while chain_text() finds it by clause address. Goals
// are held in slots reached from the bottom environment, so they can still be read after call()
// returns. SetUp() empties the map and replaces the chain sentinels, which TearDown() restores.
std::map<Addr, int> clause_ids;
ChainSentinels saved_sentinels;

FunctorWord functor_of(const char* name, unsigned arity) {
  return functor_word(atom_from_cstring(name), arity);
}
AtomWord atom_n(const char* prefix, int n) {
  std::string s = prefix + std::to_string(n);
  return atom_from_cstring(s.c_str());
}
uint64_t float_bits(int n) {
  double d = n + 0.5;
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

}  // namespace

std::string DynKey::text() const {
  switch (kind) {
    case VAR: return "_";
    case ATOM: return "k" + std::to_string(n);
    case INT: return std::to_string(n);
    case COMPOUND: return "f(" + std::to_string(n) + ")";
    case LIST: return "[x" + std::to_string(n) + "]";
    case FLOAT: return std::to_string(n) + ".5";
    case BIGINT: return "2^28+" + std::to_string(n);
  }
  return "?";
}

void DynamicFixture::SetUp() {
  TablesFixture::SetUp();
  // Both handlers are kept across start_on_stack_areas() and put back after it.
  auto raiser = engine_services.raise_error_entry;
  auto can_reenter = engine_services.can_reenter;
  start_on_stack_areas();
  // Raised errors arrive as RaisedError exceptions.
  engine_services.raise_error_entry = raiser;
  engine_services.can_reenter = can_reenter;
  saved_sentinels = chain_sentinels;
  // Two fail instructions rather than one, so that the address alone tells a procedure without
  // clauses from an undefined one. chain_text() relies on this.
  chain_sentinels.undefined_code = a.op("fail");
  chain_sentinels.no_clauses_code = a.op("fail");
  a.align4();
  call_code = a.op("apply_interpreted");
  finish();
  // The goal slots: a term of unbound arguments in the heap below the bottom
  // choice point's heap top (a failure down to it keeps the term), held by
  // the bottom environment's first permanent variable.
  Addr slots = machine.H;
  word(slots) = functor_of("goal_slots", GOAL_SLOTS);
  for (unsigned i = 1; i <= GOAL_SLOTS; ++i) word(slots + 4 * i) = slots + 4 * i;
  machine.H += 4 * (GOAL_SLOTS + 1);
  word(bottom_e + y_offset(1)) = make_struct_ptr(slots);
  // The saved heap top is the last word of a choice point, 4 bytes below B. HB is set to the same
  // address, so the slots count as older than the choice point.
  word(bottom_b - 4) = machine.H;
  reg(frame::HB) = machine.H;
  engine_cells().db_generation = 1;
  // The stamp of a clause that has not been killed; kill() replaces it with a generation.
  engine_cells().live_death_stamp = 0x7FFFFFFF;
  user_ = atom_from_cstring("user");
  clause_ids.clear();
}

void DynamicFixture::TearDown() {
  stop();
  chain_sentinels = saved_sentinels;
  TablesFixture::TearDown();
}

Addr DynamicFixture::dynamic_procedure(const char* name, unsigned arity) {
  Addr rec = find_proc(atom_from_cstring(name), arity, user_, 1);
  ProcRecord& r = proc_record(rec);
  r.flags = uint16_t((r.flags & ~PROC_KIND_MASK) | PROC_KIND_DYNAMIC);
  // The procedure starts out empty, with its chain at the sentinel.
  r.clause_code = chain_sentinels.no_clauses_code;
  return pred_ref_of(rec);
}

Addr DynamicFixture::make_clause(DynKey key, int id, int file) {
  // The stored term is flat: arguments follow their functor in place instead of being pointed to,
  // and functor words are stored less 2. An atom key gives five words, for :-, p, the key, the id
  // and true, which is 20 bytes.
  std::vector<uint32_t> w{functor_of(":-", 2) - 2, functor_of("p", 2) - 2};
  switch (key.kind) {
    case DynKey::VAR: w.push_back(dyn::KEY_UNBOUND); break;
    case DynKey::ATOM: w.push_back(atom_n("k", key.n)); break;
    case DynKey::INT: w.push_back(make_small_int(key.n)); break;
    case DynKey::COMPOUND: w.insert(w.end(), {functor_of("f", 1) - 2, make_small_int(key.n)}); break;
    case DynKey::LIST: w.insert(w.end(), {dyn::KEY_LIST, atom_n("x", key.n), ATOM_NIL}); break;
    case DynKey::FLOAT: {
      uint64_t b = float_bits(key.n);
      // The leading word is minus the byte size of the box that follows: 12 for the header and two
      // data words here, 8 for the integer box below.
      w.insert(w.end(), {uint32_t(-12), BOX_FLOAT, uint32_t(b), uint32_t(b >> 32)});
      break;
    }
    case DynKey::BIGINT: w.insert(w.end(), {uint32_t(-8), BOX_INTEGER, uint32_t((1 << 28) + key.n)}); break;
  }
  w.push_back(make_small_int(id));
  w.push_back(atom_from_cstring("true"));
  // A clause of a multifile procedure carries its source file as the
  // half-word after the stored term, as the kernel lays it.
  const uint32_t term_bytes = uint32_t(4 * w.size());
  uint32_t size = uint32_t(sizeof(DynRecordHead)) + term_bytes + (file >= 0 ? 2 : 0);
  Addr rec = code_space_alloc(size);
  DynRecordHead& h = *ptr<DynRecordHead>(rec);
  h = DynRecordHead{size, 0, 0, opcode_of(I_dynamic_clause), generation(), engine_cells().live_death_stamp, 0};
  for (size_t i = 0; i < w.size(); ++i) word(rec + sizeof(DynRecordHead) + 4 * uint32_t(i)) = w[i];
  if (file >= 0) half(rec + sizeof(DynRecordHead) + term_bytes) = uint16_t(file);
  // Clauses are known by the address just behind the chain head, not by the start of the record.
  // If an address is used again, the new id replaces the old one.
  clause_ids[rec + dyn::HEAD_BYTES] = id;
  return rec + dyn::HEAD_BYTES;
}

Addr DynamicFixture::assert_clause(Addr pred, int32_t end, DynKey key, int id) {
  Addr c = make_clause(key, id);
  // As from Prolog through a foreign call: the machine is in a register block.
  int32_t state = engine_state();
  push_service_block(machine);
  V9002667(end, pred, c);
  pop_register_block(machine);
  engine_state() = state;
  return c;
}

// A clause killed at generation 5 gets death stamp 5, and the generation becomes 6. The clause is
// not unlinked here, so chain_text() still lists it.
void DynamicFixture::kill(Addr clause) {
  word(clause + dyn::DEATH) = generation();
  generation() += 1;
}

TermCell DynamicFixture::goal_term(DynKey key) {
  // Room is made before the first cell is written, while no address into the new term is held. The
  // 256 bytes also cover the box that call() may add for the procedure: together they take at most
  // 11 words.
  if (machine.H + margin::HEAP + 256 > reg(frame::TR)) heap_overflow(machine, 1);
  auto put = [&](uint32_t v) {
    word(machine.H) = v;
    machine.H += 4;
    return machine.H - 4;
  };
  TermCell k = 0;
  switch (key.kind) {
    case DynKey::VAR: {
      // An unbound variable is a cell that holds its own address, so it can be filled only once
      // that address is known.
      Addr c = put(0);
      word(c) = c;
      k = c;
      break;
    }
    case DynKey::ATOM: k = atom_n("k", key.n); break;
    case DynKey::INT: k = make_small_int(key.n); break;
    case DynKey::COMPOUND:
      k = make_struct_ptr(put(functor_of("f", 1)));
      put(make_small_int(key.n));
      break;
    case DynKey::LIST:
      k = make_list_ptr(put(atom_n("x", key.n)));
      put(ATOM_NIL);
      break;
    case DynKey::FLOAT: {
      uint64_t b = float_bits(key.n);
      k = make_struct_ptr(put(BOX_FLOAT));
      put(uint32_t(b));
      put(uint32_t(b >> 32));
      break;
    }
    case DynKey::BIGINT:
      k = make_struct_ptr(put(BOX_INTEGER));
      put(uint32_t((1 << 28) + key.n));
      break;
  }
  // The key, and any cells it needs, are already built, so the words of the head and of the goal
  // each lie together. The id is at head + 8 and is left unbound for the clause to bind;
  // solution_id() reads it there.
  Addr head = put(functor_of("p", 2));
  put(k);
  Addr id = put(0);
  word(id) = id;
  Addr goal = put(functor_of(":-", 2));
  put(make_struct_ptr(head));
  Addr body = put(0);
  word(body) = body;
  return make_struct_ptr(goal);
}

int DynamicFixture::call(Addr pred, DynKey key, unsigned slot) {
  TermCell goal = goal_term(key);
  auto put = [&](uint32_t v) {
    word(machine.H) = v;
    machine.H += 4;
    return machine.H - 4;
  };
  keep_goal(slot, goal);
  A(slot) = goal;
  A(1) = goal;
  // A pred_ref too large for a small integer is passed in an integer box.
  if (fits_small_int(pred)) {
    A(2) = make_small_int(int32_t(pred));
  } else {
    A(2) = make_struct_ptr(put(BOX_INTEGER));
    put(pred);
  }
  // The goal starts in the bottom environment and returns to the machine's continuation, whatever
  // an earlier call left in these registers.
  reg(frame::CP) = continuation;
  reg(frame::E) = bottom_e;
  return run(call_code);
}

void DynamicFixture::keep_goal(unsigned slot, TermCell goal) {
  // Slot 0 is the first argument, one word past the functor, so slot 10 is at +44 and slot must be
  // below GOAL_SLOTS. The term is looked up through the environment each time, so no heap address
  // is kept between calls.
  Addr cell = struct_address(deref(word(bottom_e + y_offset(1)))) + 4 * (slot + 1);
  // Bound as a unification would bind it: trailed, so that backtracking to
  // an older choice point frees the slot again.
  word(cell) = goal;
  reg(frame::TR) -= 4;
  word(reg(frame::TR)) = cell;
}

int DynamicFixture::solution_id(unsigned slot) {
  TermCell goal = deref(word(struct_address(deref(word(bottom_e + y_offset(1)))) + 4 * (slot + 1)));
  // A slot that is free, or was freed by backtracking, holds no structure and gives -1, as does an
  // id that is still unbound.
  if ((goal & 3) != TAG_STRUCT) return -1;
  TermCell head = deref(word(struct_address(goal) + 4));
  TermCell id = deref(word(struct_address(head) + 8));
  return is_small_int(id) ? small_int_value(id) : -1;
}

std::vector<int> DynamicFixture::all_ids(Addr pred, DynKey key) {
  std::vector<int> ids;
  // Status 0 means a solution, and any other status ends the loop. The limit of 1000 stops a call
  // that would go on giving solutions.
  for (int status = call(pred, key, 10); status == 0 && ids.size() < 1000; status = next())
    ids.push_back(solution_id(10));
  return ids;
}

int DynamicFixture::id_of(Addr clause) {
  auto it = clause_ids.find(clause);
  return it == clause_ids.end() ? -1 : it->second;
}

// Lists the chain in order, with the clauses of an index block in brackets: "1 [2 3] 4" is clause
// 1, a block holding 2 and 3, then clause 4. An odd link ends the inner as well as the outer
// chain. A clause not made by make_clause() shows as -1.
std::string DynamicFixture::chain_text(Addr pred) {
  std::string out;
  Addr e = word(pred + proc::CLAUSE_CODE);
  if (e == chain_sentinels.no_clauses_code) return "";
  // The bound ends the walk even if the outer chain loops.
  for (int guard = 0; guard < 10000; ++guard) {
    if (!out.empty()) out += " ";
    if (dyn_is_index(e)) {
      out += "[";
      Addr c = word(e + dyn::FIRST_CLAUSE);
      for (bool first = true; (c & 1) == 0; c = word(c + dyn::NEXT), first = false)
        out += (first ? "" : " ") + std::to_string(id_of(c));
      out += "]";
    } else {
      out += std::to_string(id_of(e));
    }
    Addr next = word(e + dyn::NEXT);
    if (next & 1) break;
    e = next;
  }
  return out;
}

void DynamicFixture::fill_last_local_block() {
  StackArea& s = *stack_area();
  Addr last = nth_stack_block(s, s.global_count + s.local_count - 1);
  Addr b = last + 0xFF80;  // a dynamic choice point (148 bytes of room) no longer fits
  if (reg(frame::B) >= b - 24) return;
  // When B lies in an earlier block, that block's top is saved and the blocks between it and the
  // last one are marked empty, so the ring describes what is in use once B moves.
  if (stack_block_of(reg(frame::B)) != last) {
    word(stack_block_of(reg(frame::B)) + stack_block::SAVED_TOP) = reg(frame::B);
    for (Addr blk = stack_block_of(word(stack_block_of(reg(frame::B)) + stack_block::RING)); blk != last;
         blk = stack_block_of(word(blk + stack_block::RING)))
      word(blk + stack_block::SAVED_TOP) = blk + stack_block::LOCAL_DATA;
  }
  // Lays a six-word choice point that ends at b. It saves the current registers and links to the
  // old B at f + 8, so the older choice points stay reachable.
  Addr f = b - 24;
  word(f) = reg(frame::E);
  word(f + 4) = reg(frame::CP);
  word(f + 8) = reg(frame::B);
  word(f + 12) = static_cell_address(STATIC_POP_CHOICE_FAIL);
  word(f + 16) = reg(frame::TR);
  word(f + 20) = machine.H;
  reg(frame::B) = b;
  reg(frame::HB) = machine.H;
}

void DynamicFixture::service_call_now() {
  machine_cells().overflow_reason = 6;
  service_call(machine);
}

}  // namespace vr::test
