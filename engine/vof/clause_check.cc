// The loader's check of loaded clause code (see clause_check.h). The operand
// layouts and label rows come from the generated instruction tables.
#include "vof/clause_check.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <deque>

#include "machine/layout.h"
#include "machine/stored_term.h"
#include "memory/atoms.h"
#include "memory/clause_chains.h"
#include "memory/procs.h"
#include "vof/vof_loader.h"
#include "vr/instructions.h"
#include "vr/term.h"
#include "vr/vof.h"

namespace vr {
namespace {

constexpr unsigned CLASS_SWITCH_REENTER = 40;
constexpr unsigned CLASS_CHAIN_HEADER = 41;
constexpr unsigned CLASS_DYNAMIC_ONLY_1 = 43;
constexpr unsigned CLASS_DYNAMIC_ONLY_2 = 44;

uint32_t read32(Addr a) {
  uint32_t w;
  std::memcpy(&w, arena_base() + a, 4);
  return w;
}
int16_t read16(Addr a) {
  int16_t h;
  std::memcpy(&h, arena_base() + a, 2);
  return h;
}

bool constant_ok(uint32_t w) {
  if (is_small_int(w)) return true;
  if (!has_tag_111(w)) return false;  // a reference or a box has no place here
  return is_valid_atom_word(w < 0x1000000 ? w : functor_name(w));
}

bool functor_ok(uint32_t w) { return has_tag_111(w) && is_valid_atom_word(functor_name(w)); }

// Length of the VOF box at `at` (before `end`), 0 when there is none.
uint32_t vof_box_length(Addr at, Addr end) {
  if (end - at < 4) return 0;
  uint32_t h = read32(at);
  uint32_t n = h == VOF_BOX_INTEGER ? 8 : (h == VOF_BOX_FLOAT || h == VOF_BOX_DBREF) ? 12 : 0;
  return n != 0 && end - at >= n ? n : 0;
}

// What a row does to the environment and its permanent variables, read from
// the words of the row's engine name as the instruction table spells them:
// "y1".."y7" name a fixed permanent variable, "y" one given by an operand
// (register_operands, or the Y of the operand layout), "argsK" Y1..YK put
// into the arguments of a last call; "allocate" opens an environment,
// "deallocate" leaves it; the "variable" rows, "init" and the arithmetic
// results set the permanent variables they name, every other row naming one
// reads it (what a C query stub keeps there, a C address, counts as read:
// nothing may read it as a term). The rows of a C entry stub ("c_query",
// "c_import", "c_export") work on the frame C builds for a query: C enters
// the stub right behind its first instruction, a fail, and no path of a
// call reaches them.
struct EnvFacts {
  uint8_t fixed = 0;   // bit n: names Yn
  bool sets = false;   // sets the permanent variables it names
  bool push = false;   // allocates an environment
  bool pop = false;    // deallocates it
  bool exit = false;   // leaves the clause: a return or a tail call
  bool c_entry = false; // a row of a C entry stub
};

const EnvFacts& env_facts(unsigned row) {
  static const std::vector<EnvFacts> facts = [] {
    std::vector<EnvFacts> t(kInstructionCount);
    for (unsigned r = 0; r < kInstructionCount; ++r) {
      EnvFacts& f = t[r];
      std::vector<std::string> words;
      std::string w;
      for (const char* c = instruction_names[r];; ++c) {
        if (*c == '_' || *c == 0) {
          words.push_back(w);
          w.clear();
          if (*c == 0) break;
        } else {
          w += *c;
        }
      }
      bool names_y = false, variable = false, proceeds = false;
      for (const std::string& x : words) {
        if (x.size() == 2 && x[0] == 'y' && x[1] >= '1' && x[1] <= '7') f.fixed |= uint8_t(1u << (x[1] - '0'));
        if (x.size() == 5 && x.compare(0, 4, "args") == 0 && x[4] >= '1' && x[4] <= '4')
          f.fixed |= uint8_t(((1u << (x[4] - '0')) - 1) << 1);
        if (x[0] == 'y' && (x.size() == 1 || (x.size() == 2 && x[1] >= '1' && x[1] <= '7'))) names_y = true;
        if (x == "deallocate") f.pop = true;
        if (x == "variable") variable = true;
        if (x == "proceed" || x == "execute") proceeds = true;
      }
      f.push = words[0] == "allocate";
      f.sets = names_y && (variable || words[0] == "init" || (words[0] == "arith" && words[1] == "result"));
      f.exit = proceeds && ends_straight_code[r];
      f.c_entry = words.size() > 1 && words[0] == "c" &&
                  (words[1] == "query" || words[1] == "import" || words[1] == "export");
    }
    return t;
  }();
  return facts[row];
}

// An environment size operand (of a call or a choice point): the bytes from
// E that the frames pushed after it leave alone, the three words of the
// environment and whole permanent variables, at most all of them.
bool environment_size_ok(int32_t size) { return size >= int32_t(env::Y1) && size <= int32_t(env::MAX_SIZE) && size % 4 == 0; }

}  // namespace

ClauseCodeCheck::ClauseCodeCheck(const VofLoad& load) : L_(load) {
  for (uint32_t i = 0; i < L_.entry_count; ++i) procedures_.insert(pred_ref_of(loader_entry(i).proc));
  for (const tool::VofForeignRef& r : L_.contents.foreign_refs) foreign_places_.insert(r.code_offset);
}

bool ClauseCodeCheck::term_word_ok(uint32_t w) {
  if (has_tag_111(w)) return is_valid_atom_word(w < 0x1000000 ? w : functor_name(w));
  if ((w & 7) == 5) return is_valid_atom_word(functor_name(w + 2));  // a functor cell
  return true;
}

bool ClauseCodeCheck::stored_term_ok(Addr start, Addr end) {
  // Walks the term in the copier's order (machine/dynamic_select.cc),
  // counting the bytes the copy takes instead of making it.
  std::vector<uint32_t> todo;  // arguments still to read, per open compound
  uint64_t made = 0;           // bytes of the copy so far
  Addr src = start;
  bool root = true;
  for (;;) {
    if (src > end || end - src < 4) return false;
    uint32_t w = read32(src);
    src += 4;
    if ((w & 3) == 3) {
      if (!term_word_ok(w)) return false;
    } else if (w == 1) {
      made += 8;
      todo.push_back(2);
    } else if ((w & 3) == 1) {
      if (w == PROCEDURE_REFERENCE_WORD) {
        if (end - src < 4) return false;
        src += 4;
        made += 16;
        todo.push_back(1);
      } else {
        if (!term_word_ok(w)) return false;
        uint32_t n = functor_arity(w + 2);
        made += 4 + 4 * n;
        if (n) todo.push_back(n);
      }
    } else if ((w & 0x80000000u) == 0) {
      // A variable: its first occurrence is itself, a later one names the
      // cell of the first, made before it.
      if (root) return false;
      if ((w & 3) == 2 && w - 2 >= made) return false;
    } else if ((w & 3) == 0) {
      // A box of -w bytes: a known header and its payload.
      uint32_t bytes = uint32_t(-int32_t(w));
      uint32_t h = end - src >= 4 ? read32(src) : 0;
      uint32_t expected = h == BOX_INTEGER ? 8 : (h == BOX_FLOAT || h == BOX_DBREF) ? 12 : 0;
      if (expected == 0 || bytes != expected || end - src < bytes) return false;
      src += bytes;
      made += bytes;
    }
    root = false;
    if (todo.empty()) return true;
    if (--todo.back() == 0) todo.pop_back();
  }
}

bool ClauseCodeCheck::fail(const char* what, Addr at, Addr body) {
  problem_ = what;
  offset_ = at - body;
  return false;
}

bool ClauseCodeCheck::operands(uint16_t v, Addr at, Addr body, Addr end) {
  const unsigned row = v / 2;
  const char* layout = operand_layouts[operand_class(v)];
  const size_t count = std::strlen(layout);
  const Addr clause = body - clause::BODY;
  Addr p = at + 2;
  for (size_t k = 0; k < count; ++k) {
    char kind = layout[k];
    if (std::strchr("CFPBARIL", kind)) {
      // The padding rule puts every 32-bit operand on a word boundary; the
      // emulator reads them as words.
      if ((p - L_.code) % 4 != 0) return fail("Misaligned operand", at, body);
      uint32_t w = read32(p);
      switch (kind) {
        case 'C':
          if (!constant_ok(w)) return fail("Illegal constant operand", at, body);
          break;
        case 'F':
          if (!functor_ok(w)) return fail("Illegal functor operand", at, body);
          break;
        case 'P':
          if (!procedures_.count(w) && !(row == I_raise_or_call && w == 0))
            return fail("Illegal procedure operand", at, body);
          break;
        case 'B':
          // A box reference counts from its own word, plus 1.
          box_operands_.push_back(uint32_t(p - clause + int32_t(w) - 1));
          break;
        case 'A':
          if (!foreign_places_.count(p - L_.code)) return fail("Illegal C function operand", at, body);
          break;
        default:
          break;
      }
      p += 4;
      continue;
    }
    const int16_t h = read16(p);
    // The register families' operands are generic 16-bit words in the
    // layout; the row says which are registers and permanent variables.
    const char* regs = register_operands[row];
    if (kind == 'H' && *regs && k < std::strlen(regs)) kind = regs[k];
    switch (kind) {
      case 'X':
        // An argument register: the X area (A5 down) or A1-A4, never the
        // machine's own cells between them (E, CP, B, TR, HB, scratch).
        if (h % 4 != 0 || !((h >= int32_t(frame::X_FIRST) && h <= int32_t(frame::A5)) ||
                            (h >= int32_t(frame::A1) && h <= int32_t(frame::A4))))
          return fail("Illegal register operand", at, body);
        break;
      case 'Y':
        if (h < int32_t(env::Y1) || h >= int32_t(env::MAX_SIZE) || h % 4 != 0)
          return fail("Illegal permanent variable operand", at, body);
        break;
      case 'H':
        // clause_end leads back to the first instruction: the code walkers
        // find a clause's start through it.
        if (row == I_clause_end && int64_t(p - clause) + h != int64_t(clause::BODY))
          return fail("Illegal end of clause", at, body);
        if (k + 1 == count && label_operand[row])
          labels_.push_back({uint32_t(at - clause), uint32_t(int64_t(p - clause) + h), row});
        break;
      default:
        break;
    }
    p += 2;
  }
  (void)end;
  return true;
}

// The order of the instructions, walked in code order with what reaches
// each one: falling in from the instruction before it, a jump or test
// label, or backtracking to the alternative a try or retry set.
bool ClauseCodeCheck::order(Addr clause, Addr body) {
  const uint32_t size = uint32_t(starts_.size());
  std::vector<uint8_t> jumped(size, 0), backtracked(size, 0);
  for (const Label& l : labels_) {
    const uint16_t from = code_order[l.row];
    if (from & (kOrderTry | kOrderRetry))
      backtracked[l.to / 2] = 1;
    else if (!(from & kOrderCommit))
      jumped[l.to / 2] = 1;
  }
  uint16_t carried = 0;  // what the row before opened for this one
  for (size_t i = 0; i < steps_.size(); ++i) {
    const Step& s = steps_[i];
    const uint16_t role = code_order[s.row];
    const Step* before = i ? &steps_[i - 1] : nullptr;
    // A label into the middle of a run would reach it without S set.
    const bool falls_in = before && !ends_straight_code[before->row];
    const bool labelled = jumped[s.at / 2] || backtracked[s.at / 2];
    const uint16_t opens = before && falls_in && !labelled ? carried : 0;
    // A heap check inside a run of argument instructions (the compiler
    // puts one before a long run that builds) leaves S and write mode as
    // they were: the row after it continues the run.
    carried = s.row == I_check_heap ? opens : role;
    if (role & (kOrderRetry | kOrderTrust)) {
      // B is the choice point the code made only when backtracking to it
      // is the one way in (a call enters at the first instruction).
      if (i == 0 || !backtracked[s.at / 2] || jumped[s.at / 2] || falls_in)
        return fail("Retry or trust without its try", clause + s.at, body);
    } else if (backtracked[s.at / 2]) {
      return fail("Choice point alternative that is no retry or trust", clause + s.at, body);
    }
    if ((role & kOrderArg) && !(opens & (kOrderArgs | kOrderList | kOrderArg)))
      return fail("Argument instruction without its structure", clause + s.at, body);
    // The first accumulator holds what the row before set (an expression's
    // load, a choice point reference, a loaded register, a character read);
    // anything else is a leftover word of an earlier goal.
    if ((role & kOrderArithOp) && !(opens & (kOrderArithLoad | kOrderArithOp)))
      return fail("Arithmetic operation without its load", clause + s.at, body);
    if (role & kOrderListStep) {
      const char* next = i + 1 < steps_.size() ? operand_layouts[steps_[i + 1].cls] : "";
      if (!(opens & kOrderList) || (std::strcmp(next, "P") != 0 && std::strcmp(next, "pP") != 0))
        return fail("Append step out of place", clause + s.at, body);
    }
  }
  return true;
}

// The permanent variables along every path through the clause, from its
// first instruction: falling on, a jump or test label, backtracking from a
// try or retry to its alternative, and the exception delivery, which
// resumes right behind the pop_choice_fail alternative of an exception
// frame. An environment cell holds what the frames before it left there
// until an instruction of the clause sets it, and an alternative runs with
// the cells as they stood when its choice point was made (a binding made
// after it may point into the heap that backtracking gave back). Where
// paths meet, a variable counts as set only when it is set on all of them.
bool ClauseCodeCheck::permanents(Addr clause, Addr body) {
  enum : uint8_t { NO_ENV, OWN_ENV, SOME_ENV };  // SOME_ENV: differs between paths
  struct State {
    bool reached = false;
    uint8_t env = NO_ENV;
    std::bitset<256> set;  // bit n: Yn holds a value the clause put there
    // The environment size of the last call or choice point: the frames
    // it pushed, a callee's choice points among them, may still stand
    // above it, so no permanent variable from there on is read or set.
    int32_t limit = int32_t(env::MAX_SIZE);
  };
  const size_t n = steps_.size();
  std::vector<uint32_t> index(starts_.size(), UINT32_MAX);
  for (size_t i = 0; i < n; ++i) index[steps_[i].at / 2] = uint32_t(i);
  std::vector<int32_t> label_to(n, -1);
  for (const Label& l : labels_) {
    const uint32_t i = index[l.from / 2];
    if (i != UINT32_MAX && l.to / 2 < index.size()) label_to[i] = int32_t(index[l.to / 2]);
  }
  // The 16-bit operands of a step: its permanent variables (environment
  // offsets) and its environment size (-1: none).
  auto operands_of = [&](const Step& s, std::vector<int32_t>* ys, int32_t* size) {
    ys->clear();
    *size = -1;
    const char* layout = operand_layouts[s.cls];
    const char* regs = register_operands[s.row];
    Addr p = clause + s.at + 2;
    for (size_t k = 0; layout[k]; ++k) {
      char kind = layout[k];
      if (std::strchr("CFPBARIL", kind)) {
        p += 4;
        continue;
      }
      const int16_t h = read16(p);
      if (kind == 'H' && *regs && k < std::strlen(regs)) kind = regs[k];
      if (kind == 'Y') ys->push_back(h);
      if (kind == 'E' || (k == 0 && (code_order[s.row] & kOrderTry))) *size = h;
      p += 2;
    }
    const EnvFacts& f = env_facts(s.row);
    for (unsigned y = 1; y <= 7; ++y)
      if (f.fixed & (1u << y)) ys->push_back(int32_t(y_offset(y)));
  };
  auto keep_below = [](State& st, int32_t size) {
    for (unsigned y = 1; y < 256; ++y)
      if (int32_t(y_offset(y)) + 4 > size) st.set.reset(y);
  };

  std::vector<State> in(n);
  std::vector<uint8_t> queued(n, 0);
  std::deque<uint32_t> work;
  auto reach = [&](int64_t to, const State& st) {
    if (to < 0 || size_t(to) >= n) return;
    State& t = in[size_t(to)];
    State before = t;
    if (!t.reached) {
      t = st;
    } else {
      if (t.env != st.env) t.env = SOME_ENV;
      t.set &= st.set;
      t.limit = std::min(t.limit, st.limit);
    }
    if ((!before.reached || before.env != t.env || before.set != t.set || before.limit != t.limit) &&
        !queued[size_t(to)]) {
      queued[size_t(to)] = 1;
      work.push_back(uint32_t(to));
    }
  };
  // One step from the state before it: the state after it, and the first
  // rule it breaks (nullptr: none). `at_choice` receives the state its
  // choice point keeps for the alternative.
  std::vector<int32_t> ys;
  bool final_pass = false;
  auto step = [&](size_t i, State st, State* at_choice) -> const char* {
    const Step& s = steps_[i];
    const EnvFacts& f = env_facts(s.row);
    int32_t size;
    operands_of(s, &ys, &size);
    const char* broken = nullptr;
    auto breaks = [&](const char* rule) {
      if (!broken) broken = rule;
    };
    if (f.c_entry) breaks("Instruction out of place");
    if (f.push) {
      if (st.env != NO_ENV) breaks("Environment allocated inside an environment");
      st.env = OWN_ENV;
      st.set.reset();
      st.limit = int32_t(env::MAX_SIZE);
    }
    if (!ys.empty()) {
      if (st.env != OWN_ENV) breaks("Permanent variable outside an environment");
      for (int32_t y : ys) {
        const unsigned k = unsigned((y - 8) / 4) & 255;
        if (y + 4 > st.limit)
          breaks("Permanent variable above the environment size");
        else if (f.sets)
          st.set.set(k);
        else if (!st.set.test(k))
          breaks("Permanent variable read before it is set");
      }
    }
    if (size >= 0 || (code_order[s.row] & kOrderTry)) {
      // A call or a choice point: the frames pushed from here on start
      // `size` bytes above the environment, over what lies beyond.
      if (st.env != OWN_ENV) breaks("Call or choice point outside an environment");
      if (!environment_size_ok(size)) breaks("Illegal environment size");
      keep_below(st, size);
      st.limit = std::min(st.limit, size);
    }
    if (at_choice) *at_choice = st;
    if (f.pop) {
      if (st.env != OWN_ENV) breaks("Deallocate outside an environment");
      st.env = NO_ENV;
      st.set.reset();
      st.limit = int32_t(env::MAX_SIZE);
    }
    if (f.exit && st.env != NO_ENV) breaks("Return inside an environment");
    if (broken || final_pass) return broken;
    // Hand the state on.
    if (!ends_straight_code[s.row] || s.row == I_pop_choice_fail) reach(int64_t(i) + 1, st);
    if (label_to[i] >= 0) {
      const uint16_t role = code_order[s.row];
      if (role & kOrderTry)
        reach(label_to[i], *at_choice);
      else if (!(role & kOrderCommit))
        reach(label_to[i], st);
    }
    return nullptr;
  };

  if (n == 0) return true;
  State start;
  start.reached = true;
  reach(0, start);
  while (!work.empty()) {
    const uint32_t i = work.front();
    work.pop_front();
    queued[i] = 0;
    State choice;
    (void)step(i, in[i], &choice);
  }
  // The rules, on the states all paths give.
  final_pass = true;
  for (size_t i = 0; i < n; ++i) {
    if (!in[i].reached) continue;
    State choice;
    if (const char* broken = step(i, in[i], &choice)) return fail(broken, clause + steps_[i].at, body);
  }
  return true;
}

// A foreign stub lays the C call's areas into the emulator frame below the
// procedure's argument offset, from the procedure the call named: its
// reserve_term_refs reads that procedure from the accumulator, which holds
// it only at the first instruction of the procedure's only clause (a
// clause entered by backtracking finds anything there), and the areas
// must fit below the offset. The other foreign rows work on those areas.
bool ClauseCodeCheck::foreign_stub(Addr clause, Addr body) {
  auto is_reserve = [](unsigned row) { return row == I_reserve_term_refs || row == I_reserve_term_refs_2; };
  for (size_t i = 0; i < steps_.size(); ++i) {
    const Step& s = steps_[i];
    if (is_reserve(s.row)) {
      const Addr p = clause + s.at + 2;  // units, slots, area, list, mode
      const uint32_t areas = 8u + uint16_t(read16(p + 2)) + uint16_t(read16(p + 4)) + uint16_t(read16(p + 6));
      const uint32_t arg_offset = arity_ <= 4 ? 2028 : 2048 - 4 * arity_;
      if (i != 0 || clauses_ != 1 || areas > arg_offset)
        return fail("Foreign stub out of place", clause + s.at, body);
    } else if (std::strncmp(instruction_names[s.row], "foreign_", 8) == 0 && !is_reserve(steps_[0].row)) {
      return fail("Foreign stub out of place", clause + s.at, body);
    }
  }
  return true;
}

bool ClauseCodeCheck::check(Addr clause, Addr end, std::string* problem, uint32_t* offset) {
  const Addr body = clause + clause::BODY;
  const uint32_t size = end - clause;
  starts_.assign(size / 2 + 1, 0);
  labels_.clear();
  steps_.clear();
  box_operands_.clear();
  problem_.clear();
  std::vector<uint32_t> boxes;
  bool ended = false;
  bool ok = true;
  unsigned last_row = 0;  // the instruction before clause_end (or the end)
  bool any = false;
  for (Addr at = body; ok && at < end;) {
    if (end - at < 2) {
      ok = fail("Truncated instruction", at, body);
      break;
    }
    const uint16_t v = uint16_t(read16(at));
    if (v >= kVirtualOpcodeCount) {
      ok = fail("Illegal opcode", at, body);
      break;
    }
    const unsigned row = v / 2, cls = operand_class(v);
    if (row == I_box_block) {
      // The boxes: behind clause_end, from the next word boundary to the end.
      if (!ended) {
        ok = fail("Boxes before the end of the code", at, body);
        break;
      }
      Addr b = clause + ((at + 2 - clause + 3) & ~3u);
      while (b < end) {
        uint32_t n = vof_box_length(b, end);
        if (n == 0) {
          ok = fail("Illegal box", b, body);
          break;
        }
        boxes.push_back(b - clause);
        b += n;
      }
      break;
    }
    if (ended) {
      ok = fail("Code after the end of the clause", at, body);
      break;
    }
    const bool trap = (opcode_info[opcode_of_virtual(v)].flags & kOpcodeTrap) != 0 && row != I_clause_end;
    if (!operand_class_is_valid(cls) || cls == CLASS_SWITCH_REENTER || cls == CLASS_CHAIN_HEADER ||
        cls == CLASS_DYNAMIC_ONLY_1 || cls == CLASS_DYNAMIC_ONLY_2 || trap) {
      ok = fail("Instruction out of place", at, body);
      break;
    }
    const int length = instruction_length(v);
    if (length < 2 || end - at < uint32_t(length)) {
      ok = fail("Truncated instruction", at, body);
      break;
    }
    if (row != I_clause_end) starts_[(at - clause) / 2] = 1;  // no label may lead to the end mark
    if (!operands(v, at, body, end)) {
      ok = false;
      break;
    }
    if (row == I_clause_end) {
      ended = true;
    } else {
      steps_.push_back({uint32_t(at - clause), row, cls});
      last_row = row;
      any = true;
    }
    at += uint32_t(length);
  }
  // Running on past the last instruction would run the end mark or what
  // follows the clause.
  if (ok && (!any || !ends_straight_code[last_row])) ok = fail("Code runs past its end", end, body);
  for (size_t i = 0; ok && i < labels_.size(); ++i) {
    uint32_t t = labels_[i].to;
    if (t < clause::BODY || t >= size || t % 2 != 0 || !starts_[t / 2]) ok = fail("Label outside the code", clause + t, body);
  }
  if (ok) ok = order(clause, body);
  if (ok) ok = permanents(clause, body);
  if (ok) ok = foreign_stub(clause, body);
  for (size_t i = 0; ok && i < box_operands_.size(); ++i) {
    bool found = false;
    for (uint32_t b : boxes) found = found || b == box_operands_[i];
    if (!found) ok = fail("Illegal box operand", clause + box_operands_[i], body);
  }
  if (!ok) {
    *problem = problem_;
    *offset = offset_;
  }
  return ok;
}

}  // namespace vr
