// Clause inspection (see clause_inspection.h).
#include "debug/clause_inspection.h"

#include <initializer_list>

#include "memory/clause_chains.h"
#include "memory/code_walk.h"
#include "memory/dynamic_clauses.h"
#include "memory/procs.h"
#include "vr/instructions.h"
#include "vr/symbol_table.h"

namespace vr {
namespace {

constexpr uint32_t GUARD = 1u << 24;  // no chain or clause is longer

uint16_t flags_of(Addr pred_ref) { return proc_record(record_of(pred_ref)).flags; }

// The row of the instruction at an address, or -1 for an unknown opcode.
int row_at(Addr at) {
  // A virtual opcode is twice its row plus a variant bit, so both variants give one row: 1000 and
  // 1001 are both row 500.
  uint16_t v = virtual_opcode_of(half(at));
  return v == kNoVirtualOpcode ? -1 : int(v >> 1);
}

// Compares the raw opcode in the code, not a row, so it needs no decoding and can be asked before
// code_step.
bool at_end_mark(Addr at) { return half(at) == opcode_of_row(I_clause_end); }

bool row_in(int row, std::initializer_list<int> rows) {
  for (int r : rows)
    if (r == row) return true;
  return false;
}

// A family of inline built-in instructions, by row.
struct Family {
  // The largest family is 28 rows (488 to 513, 1014 and 1015). add() does not check the count, so
  // a family of more than 32 rows needs a larger array.
  int rows[32];
  int count = 0;
  void add(int r) { rows[count++] = r; }
  void add_range(int lo, int hi) {
    for (int r = lo; r <= hi; ++r) add(r);
  }
  bool has(int row) const {
    for (int i = 0; i < count; ++i)
      if (rows[i] == row) return true;
    return false;
  }
};

// The members of built-in kind `kind` (none for 15-20, 28, 29, 30 and
// kinds not listed).
Family kind_family(int32_t kind) {
  Family f;
  switch (kind) {
    case 1: f.add(294); f.add(295); break;
    case 2: f.add(297); f.add(298); break;
    case 3: f.add(821); f.add(822); break;
    case 4: f.add(825); f.add(826); break;
    case 21: case 22: case 23: case 24: case 25: case 26: case 27: case 35:
      // These kinds share their starting instructions, so a match here does not tell the kind.
      // arith_end_kind settles it from the instruction that ends the evaluation.
      f.add_range(488, 513);
      f.add(1014);
      f.add(1015);
      break;
    case 31: f.add(1008); f.add(1009); break;
    case 32: f.add(1005); f.add(1006); break;
    case 33: f.add(999); f.add(1002); f.add(1000); f.add(1003); break;
    case 34: f.add(993); f.add(996); f.add(994); f.add(997); break;
    default:
      if (kind >= 5 && kind <= 14) {
        // The type tests: hook_a fail and branch forms, then their hook_b twins.
        int a = 413 + 2 * (kind - 5);
        // Kind 5 gives rows 413, 414, 435 and 436; kind 14 gives 431, 432, 453 and 454.
        f.add(a); f.add(a + 1); f.add(a + 22); f.add(a + 23);
      }
      break;
  }
  return f;
}

// The two zero tests that end a term comparison of kinds 15 to 20.
bool zero_test_pair(int32_t kind, int pair[2]) {
  // Indexed by kind - 15. The order is not ascending: kind 18 is row 574 and kind 19 is row 573.
  static const int fail_forms[6] = {570, 571, 572, 574, 573, 575};
  if (kind < 15 || kind > 20) return false;
  pair[0] = fail_forms[kind - 15];
  // The other form of each test lies six rows higher, so kind 18 gives the pair 574 and 580.
  pair[1] = pair[0] + 6;
  return true;
}

// The arithmetic end group of an instruction row: its kind, or 0.
int32_t arith_end_group(int row) {
  // Four runs of the same six kinds: rows 561, 567, 573 and 579 all have index 3 and so are kind
  // 26.
  if (row >= 558 && row <= 581) {
    static const int32_t kinds[6] = {22, 23, 24, 26, 25, 27};  // by row - 558 mod 6
    return kinds[(row - 558) % 6];
  }
  if (row >= 534 && row <= 557) return 21;
  if (row_in(row, {603, 604, 605, 606, 611, 612, 613, 614})) return 35;
  return 0;
}

// The family of the instruction at a site.
Family site_family(Addr site) {
  Family f;
  int row = row_at(site);
  if (row < 0) return f;
  // Kinds 21 to 27 and 35 are left out because their starting rows are shared. An arithmetic site
  // is recognised below by its end instruction, the one builtin_site_address gives as its second
  // address.
  for (int32_t kind : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 31, 32, 33, 34}) {
    Family k = kind_family(kind);
    if (k.has(row)) return k;
  }
  if (int32_t group = arith_end_group(row)) {
    if (group == 21) {
      f.add_range(534, 557);
    } else if (group == 35) {
      for (int r : {603, 604, 605, 606, 611, 612, 613, 614}) f.add(r);
    } else {
      // Collects every row of the same kind, since any of them ends an evaluation that counts
      // towards the site's number.
      for (int r = 558; r <= 581; ++r)
        if (arith_end_group(r) == group) f.add(r);
    }
    return f;
  }
  if (row == I_put) f.add(row);
  return f;
}

// Whether the evaluation that starts at `hook` ends with an instruction of
// arithmetic kind `kind`; *end := that instruction.
bool arith_end_kind(Addr hook, int32_t kind, Addr* end) {
  Addr x = hook;
  for (uint32_t guard = 0; guard < GUARD && !at_end_mark(x); ++guard) {
    CodeStep s = code_step(x);
    if (!s.known) return false;
    // The first end instruction closes the evaluation, whatever its kind. *end is therefore set
    // even when the answer is false, and callers must look at the result first.
    if (int32_t group = arith_end_group(s.virtual_opcode >> 1)) {
      *end = x;
      return group == kind;
    }
    x += s.length;
  }
  return false;
}

// Positions count halfwords from the opcode: position 2 is the word at byte 4.
uint32_t operand_word(Addr instruction, uint32_t position) { return word(instruction + 2 * position); }

// A call's target as the comparisons see it: a procedure with 0x800 stands
// for the pred_ref in its record's first word (one step).
Addr linked_target(Addr t) {
  if (t && (flags_of(t) & PROC_DEBUG_CLASS_800)) t = word(record_of(t));
  return t;
}

// The break-twin pairs, as virtual opcodes, in table order.
struct TwinPair {
  // These are opcodes as they stand in the code, already translated from rows, so switch_break can
  // compare and store them directly.
  uint16_t first, second;
};
// The order of the rows matters, because switch_break returns a pair's index in this table to its
// caller.
void build_break_twins(TwinPair (&table)[BREAK_TWIN_PAIRS]) {
  static const int rows[][2] = {
      {294, 295}, {297, 298}, {1008, 1009}, {1005, 1006}, {354, 355}, {825, 826}, {821, 822},
      {413, 435}, {414, 436}, {999, 1000}, {1002, 1003}, {993, 994}, {996, 997}, {415, 437},
      {416, 438}, {417, 439}, {418, 440}, {419, 441}, {420, 442}, {421, 443}, {422, 444},
      {423, 445}, {424, 446}, {425, 447}, {426, 448}, {427, 449}, {428, 450}, {429, 451},
      {430, 452}, {431, 453}, {432, 454}, {488, 501}, {489, 502}, {490, 503}, {491, 504},
      {492, 505}, {493, 506}, {494, 507}, {495, 508}, {496, 509}, {497, 510}, {498, 511},
      {499, 512}, {-499, -512}, {500, 513}, {-500, -513}, {1014, 1015}};
  static_assert(sizeof rows / sizeof rows[0] == BREAK_TWIN_PAIRS);
  for (int i = 0; i < BREAK_TWIN_PAIRS; ++i) {
    // A negative row names the padded variant of the pair.
    bool padded = rows[i][0] < 0;
    unsigned a = unsigned(padded ? -rows[i][0] : rows[i][0]);
    unsigned b = unsigned(padded ? -rows[i][1] : rows[i][1]);
    // Adding `padded` sets the variant bit: row 499 becomes virtual opcode 998 and -499 becomes
    // 999.
    table[i] = {uint16_t(opcode_of_virtual(2 * a + padded)), uint16_t(opcode_of_virtual(2 * b + padded))};
  }
}

// Overwrites only the opcode halfword, so the operands stay in place. An opcode that is not on the
// side being switched from leaves the code untouched and gives BREAK_TWIN_PAIRS, one past the last
// valid index.
int32_t switch_break(Addr at, bool to_break) {
  TwinPair table[BREAK_TWIN_PAIRS];
  build_break_twins(table);
  uint16_t op = half(at);
  for (int32_t i = 0; i < BREAK_TWIN_PAIRS; ++i) {
    uint16_t from = to_break ? table[i].first : table[i].second;
    if (op == from) {
      half(at) = to_break ? table[i].second : table[i].first;
      return i;
    }
  }
  return BREAK_TWIN_PAIRS;
}

}  // namespace

Addr first_chain_element(Addr pred_ref) {
  const ProcRecord& p = proc_record(record_of(pred_ref));
  // While a procedure is redirected its entry no longer leads to its clauses; the chain is then
  // reached through saved_entry.
  return (p.flags & PROC_REDIRECTED) ? p.saved_entry : p.entry;
}

// Counts clauses from 1. A switch block is entered through its first clause without raising the
// count, so in a chain of block, A, B the clause B is number 2. The answer is 0 when the clause is
// not on the chain or the procedure is not static.
int32_t clause_number(Addr pred_ref, Addr clause) {
  if (pred_ref == 0 || (flags_of(pred_ref) & PROC_KIND_MASK) != PROC_KIND_STATIC) return 0;
  Addr x = first_chain_element(pred_ref);
  int32_t n = 1;
  for (uint32_t guard = 0; guard < GUARD; ++guard) {
    // An odd link ends the chain and must be caught before it is used as an address.
    if (x & 1) return 0;
    if (x == clause) return n;
    if (is_switch_block(x)) {
      x = word(x + switch_block::FIRST_CLAUSE);
    } else {
      x = word(x + clause::NEXT);
      ++n;
    }
  }
  return 0;
}

// The inverse of clause_number. The loop does not run for n of 1 or less, so those values all give
// the first clause; an n past the end gives 0.
Addr nth_clause(Addr pred_ref, int32_t n) {
  if (pred_ref == 0 || (flags_of(pred_ref) & PROC_KIND_MASK) != PROC_KIND_STATIC) return 0;
  Addr x = first_chain_element(pred_ref);
  if (x & 1) return 0;
  // Steps over one block only, so this relies on a switch block leading straight to a clause.
  if (is_switch_block(x)) x = word(x + switch_block::FIRST_CLAUSE);
  for (int32_t i = 1; i < n; ++i) {
    x = word(x + clause::NEXT);
    if (x & 1) return 0;
    if (is_switch_block(x)) x = word(x + switch_block::FIRST_CLAUSE);
  }
  return x;
}

// The number is one more than the count of clauses before the target that are visible at
// `generation`. The target's own visibility is not tested, so a first element gives 1 in any case.
int32_t live_clause_number(Addr pred_ref, Addr clause, uint32_t generation) {
  if (pred_ref == 0 || (flags_of(pred_ref) & PROC_KIND_MASK) != PROC_KIND_DYNAMIC) return 0;
  // Elements are walked by their code addresses (record + 8).
  Addr target = clause;
  Addr r = word(pred_ref + proc::CLAUSE_CODE);
  auto visible = [generation](Addr e) {
    uint32_t birth = word(e + dyn::BIRTH), death = word(e + dyn::DEATH);
    // A clause with birth 5 and death 9 is seen by generations 6 to 9.
    return birth < generation && generation <= death;
  };
  if (r == target) return 1;
  int32_t n = 1;
  for (uint32_t guard = 0; guard < GUARD; ++guard) {
    // An index element is not a clause itself: the clauses on its inner chain are counted in its
    // place, and the outer walk then goes on from the index's own NEXT.
    if (dyn_is_index(r)) {
      Addr link = word(r + dyn::FIRST_CLAUSE);
      for (uint32_t g2 = 0; !(link & 1) && g2 < GUARD; ++g2) {
        if (link == target) return n;
        if (visible(link)) ++n;
        link = word(link + dyn::NEXT);
      }
    } else if (visible(r)) {
      ++n;
    }
    Addr next = word(r + dyn::NEXT);
    if (next & 1) return 0;
    r = next;
    if (r == target) return n;
  }
  return 0;
}

// The position, in halfwords, of the procedure operand for an operand class. 0 means the
// instruction calls nothing, which lets callers use the result as a condition.
uint32_t call_operand_position(unsigned cls) {
  switch (cls) {
    case 17: case 19: return 1;
    case 18: case 20: case 21: return 2;
    case 22: case 27: case 29: return 3;
    case 28: case 30: return 4;
    default: return 0;
  }
}

// Reads only the first clause, up to its first call. call_number uses it to see through an import
// link to the procedure that link calls.
Addr first_call_target(Addr pred_ref) {
  Addr x = first_chain_element(pred_ref);
  if (x == 0 || (x & 1)) return 0;
  if (is_switch_block(x)) x = word(x + switch_block::FIRST_CLAUSE);
  x += clause::BODY;
  for (uint32_t guard = 0; guard < GUARD && !at_end_mark(x); ++guard) {
    CodeStep s = code_step(x);
    if (!s.known) return 0;
    if (uint32_t pos = call_operand_position(s.operand_class)) return operand_word(x, pos);
    x += s.length;
  }
  return 0;
}

int32_t call_number(Addr pred_ref, Addr clause, Addr code) {
  Addr p = pred_ref;
  // Both the procedure sought and each call's target are taken through import links, so a call
  // made through a link counts as a call of the real procedure.
  if (flags_of(p) & PROC_IMPORT_LINK) p = first_call_target(p);
  int32_t n = 1;
  Addr x = clause + clause::BODY;
  for (uint32_t guard = 0; guard < GUARD; ++guard) {
    // Tested before the instruction is decoded, so n is one more than the number of matching calls
    // before `code`. With calls of p at offsets 20 and 60, offset 60 gives 2.
    if (x == code) return n;
    // Passing `code` without meeting it means that it is not the start of an instruction in this
    // clause.
    if (x > code || at_end_mark(x)) return 0;
    CodeStep s = code_step(x);
    if (!s.known) return 0;
    if (uint32_t pos = call_operand_position(s.operand_class)) {
      Addr t = linked_target(operand_word(x, pos));
      if (t && (flags_of(t) & PROC_IMPORT_LINK)) t = first_call_target(t);
      if (t == p) ++n;
    }
    x += s.length;
  }
  return 0;
}

// Goes from a call's number back to its address. Unlike call_number it follows no import links, so
// pred_ref must be the target that linked_target gives. Both outputs stay 0 on failure.
bool call_address(Addr pred_ref, Addr clause, int32_t n, Addr* operand, Addr* instruction) {
  *operand = *instruction = 0;
  if (n <= 0) return false;
  Addr x = clause + clause::BODY;
  for (uint32_t guard = 0; guard < GUARD && !at_end_mark(x); ++guard) {
    CodeStep s = code_step(x);
    if (!s.known) return false;
    if (uint32_t pos = call_operand_position(s.operand_class)) {
      // The order of the tests matters: n goes down only for a call that matches.
      if (linked_target(operand_word(x, pos)) == pred_ref && --n == 0) {
        *operand = x + 2 * pos;
        *instruction = x;
        return true;
      }
    }
    x += s.length;
  }
  return false;
}

// Walks the clause from its body to `site`, counting the instructions of the same family on the
// way. The answer is 0 when the walk meets an unknown opcode, the clause's end, or an address past
// the site.
int32_t builtin_site_number(Addr site, Addr clause) {
  int pair[2] = {-1, -1};
  bool have_pair = false;
  int site_row = row_at(site);
  // A comparison hook is the same for every comparison. The zero test in the halfword after it
  // tells the kind, so that pair has to be found before counting starts.
  if (site_row == I_compare_hook_a || site_row == I_compare_hook_b) {
    int next = row_at(site + 2);
    for (int32_t kind = 15; kind <= 20 && !have_pair; ++kind) {
      int p[2];
      zero_test_pair(kind, p);
      if (next == p[0] || next == p[1]) {
        pair[0] = p[0];
        pair[1] = p[1];
        have_pair = true;
      }
    }
  }
  Family members = site_family(site);
  int32_t n = 1, get0_count = 0, peek_count = 0;
  Addr x = clause + clause::BODY;
  auto length_at = [](Addr a) -> uint32_t {
    CodeStep s = code_step(a);
    return s.known ? uint32_t(s.length) : 0;
  };
  for (uint32_t guard = 0; guard < GUARD; ++guard) {
    if (x == site) return n;
    if (x > site || at_end_mark(x)) return 0;
    CodeStep s = code_step(x);
    if (!s.known) return 0;
    int row = s.virtual_opcode >> 1;
    uint32_t step = uint32_t(s.length);
    switch (s.operand_class) {
      // builtin_site_address accepts these same classes (with 37, handled below). Both lists must
      // agree, or a number from one would name another site in the other.
      case 9: case 10: case 33: case 34: case 38: case 45: case 49:
        if (members.has(row)) ++n;
        break;
      case 37:
        if (row == I_get_choice_value || row == I_compare_hook_a || row == I_compare_hook_b) {
          if (row != I_get_choice_value && have_pair) {
            int next = row_at(x + 2);
            if (next == pair[0] || next == pair[1]) ++n;
          }
          // The instruction after the hook belongs to it and is stepped over with it, so it is
          // never counted as a site of its own.
          uint32_t next_length = length_at(x + step);
          if (next_length == 0) return 0;
          step += next_length;
        } else if (row == I_get0_hook_a || row == I_get0_hook_b || row == I_peek_char_hook_a ||
                   row == I_peek_char_hook_b) {
          // The two input built-ins are numbered apart from each other and from n.
          int32_t& counter = (row == I_get0_hook_a || row == I_get0_hook_b) ? get0_count : peek_count;
          ++counter;
          // Here the site is the instruction after the hook, not the hook. The counter already
          // includes this hook, so the site behind the second get0 hook gives 2.
          if (x + step == site) return counter;
          uint32_t next_length = length_at(x + step);
          if (next_length == 0) return 0;
          step += next_length;
        } else if (members.has(row)) {
          ++n;
        }
        break;
      default:
        break;
    }
    x += step;
  }
  return 0;
}

// Finds the n-th site of a kind. For most kinds both outputs are the same instruction; for
// arithmetic they are the start and end of the evaluation, and for kinds 29 and 30 the addresses
// on either side of the hook. Both stay 0 on failure.
bool builtin_site_address(Addr clause, int32_t kind, int32_t n, Addr* first, Addr* second) {
  *first = *second = 0;
  if (n <= 0) return false;
  int pair[2];
  bool have_pair = zero_test_pair(kind, pair);
  bool arithmetic = (kind >= 21 && kind <= 27) || kind == 35;
  bool get0 = kind == 29, peek = kind == 30;
  Family members = kind_family(kind);
  Addr x = clause + clause::BODY;
  for (uint32_t guard = 0; guard < GUARD && !at_end_mark(x); ++guard) {
    CodeStep s = code_step(x);
    if (!s.known) return false;
    int row = s.virtual_opcode >> 1;
    uint32_t step = uint32_t(s.length);
    bool is_compare = row == I_compare_hook_a || row == I_compare_hook_b;
    bool is_get0 = row == I_get0_hook_a || row == I_get0_hook_b;
    bool is_peek = row == I_peek_char_hook_a || row == I_peek_char_hook_b;
    if (s.operand_class == 37 && is_compare) {
      int next = row_at(x + 2);
      // The kind is checked before n is lowered, so comparisons of other kinds do not use up the
      // count.
      if (have_pair && (next == pair[0] || next == pair[1]) && --n == 0) {
        *first = *second = x;
        return true;
      }
      // Whether or not it matched, the comparison's zero test is passed along with the hook.
      CodeStep t = code_step(x + step);
      if (!t.known) return false;
      step += uint32_t(t.length);
    } else if ((is_get0 && get0) || (is_peek && peek)) {
      // The outputs are the halfwords around the hook: a hook at 0x100 gives 0xFE and 0x102.
      if (--n == 0) {
        *first = x - 2;
        *second = x + 2;
        return true;
      }
      CodeStep t = code_step(x + step);
      if (!t.known) return false;
      step += uint32_t(t.length);
    } else if (members.has(row)) {
      switch (s.operand_class) {
        case 9: case 10: case 33: case 34: case 37: case 38: case 45: case 49:
          if (arithmetic) {
            Addr end = 0;
            // Only an evaluation that ends in the wanted kind lowers n. For kind 22 and n = 1, an
            // evaluation that ends in a kind 21 instruction is passed over and the next one ending
            // in kind 22 is taken.
            if (arith_end_kind(x, kind, &end) && --n == 0) {
              *first = x;
              *second = end;
              return true;
            }
          } else if (--n == 0) {
            *first = *second = x;
            return true;
          }
          break;
        default:
          break;
      }
    }
    x += step;
  }
  return false;
}

int32_t switch_to_break_instr(Addr at) { return switch_break(at, true); }
int32_t switch_from_break_instr(Addr at) { return switch_break(at, false); }

}  // namespace vr

extern "C" {
int32_t V9002917(uint32_t pred_ref, uint32_t clause) { return vr::clause_number(pred_ref, clause); }
uint32_t V9002465(uint32_t pred_ref, int32_t n) { return vr::nth_clause(pred_ref, n); }
int32_t V9002918(uint32_t pred_ref, uint32_t clause, int32_t generation) {
  // The generation becomes unsigned because births and deaths are compared unsigned: -1 arrives as
  // 0xFFFFFFFF, the highest generation.
  return vr::live_clause_number(pred_ref, clause, uint32_t(generation));
}
int32_t V9002916(uint32_t pred_ref, uint32_t clause, uint32_t code) {
  return vr::call_number(pred_ref, clause, code);
}
void V9002463(uint32_t pred_ref, uint32_t clause, int32_t n, uint32_t* operand_out, uint32_t* instr_out) {
  // The result is dropped here; a caller sees failure as zeros in both outputs.
  vr::call_address(pred_ref, clause, n, operand_out, instr_out);
}
int32_t V9002915(uint32_t site, uint32_t clause) { return vr::builtin_site_number(site, clause); }
void V9002462(uint32_t clause, int32_t kind, int32_t n, uint32_t* first_out, uint32_t* second_out) {
  // As with call_address, two zero outputs are the only sign that no such site exists.
  vr::builtin_site_address(clause, kind, n, first_out, second_out);
}
int32_t V9003002(uint32_t at) { return vr::switch_to_break_instr(at); }
int32_t V9003001(uint32_t at) { return vr::switch_from_break_instr(at); }
}
