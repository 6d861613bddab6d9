// The engine-test machine (see test_machine.h).
#include "support/test_machine.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "control/engine_state.h"
#include "control/report.h"
#include "control/services.h"
#include "control/term_stack.h"
#include "machine/instruction_set.h"
#include "memory/heap_gc.h"
#include "memory/heap_services.h"
#include "memory/stack_area.h"
#include "memory/stack_machine.h"
#include "memory/stack_planner.h"
#include "vr/libvr.h"

namespace vr::test {

// Builds a small stack machine in the arena and runs hand-laid code on it. A start routine
// provides the stack blocks, either fixed ones with hand-linked rings or the stack areas, and
// start_on() lays the code area, emulator frame, bottom environment and bottom choice point over
// them. Tests then lay code, call finish() to resolve labels and procedure entries, and only after
// that call run(). Terms parsed from text grow the heap at machine.H, the register the emulator
// continues from. The fixed-block dispatcher finds its machine through the static current_, so one
// machine is active at a time.
std::vector<uint32_t> TestMachine::service_reasons;
TestMachine* TestMachine::current_ = nullptr;

namespace {
constexpr uint32_t BOTTOM_ENV_BYTES = 12 + 4 * 16;  // three words and sixteen Y cells
constexpr uint32_t DATA_OFFSET = 0x18000;           // procedure records in the code chunk
}  // namespace

void TestMachine::start() {
  machine_init();
  current_ = this;
  service_reasons.clear();
  set_service_dispatcher(service_dispatcher);
  uint32_t got = 0;
  stacks = VU_alloc_mem((GLOBAL_BLOCKS + LOCAL_BLOCKS) * block::SIZE, block::SIZE, &got);
  if (!stacks) fatal_error("no arena for the test stacks");
  std::memset(ptr<uint8_t>(stacks), 0, (GLOBAL_BLOCKS + LOCAL_BLOCKS) * block::SIZE);
  for (unsigned i = 0; i < GLOBAL_BLOCKS; ++i) global[i] = stacks + i * block::SIZE;
  for (unsigned i = 0; i < LOCAL_BLOCKS; ++i) local[i] = stacks + (GLOBAL_BLOCKS + i) * block::SIZE;
  for (unsigned i = 0; i < GLOBAL_BLOCKS; ++i) {
    word(global[i] + block::PREV) = i ? global[i - 1] : 0xFFFFFFFFu;
    word(global[i] + block::NUMBER) = i;
  }
  for (unsigned i = 0; i < LOCAL_BLOCKS; ++i) {
    word(local[i] + block::PREV) = i ? local[i - 1] : 0xFFFFFFFFu;
    word(local[i] + block::NUMBER) = i;
  }
  // Both rings start with their spare block linked in. A test that wants an overflow relinks a
  // ring with false, which leads block 0 back to itself until the dispatcher links the spare
  // again.
  link_global_ring(true);
  link_local_ring(true);
  start_on(global[0], local[0]);
}

void TestMachine::start_on_stack_areas() {
  machine_init();
  current_ = this;
  service_reasons.clear();
  set_service_dispatcher(nullptr);  // V9000062: the stack planner
  start_stack_areas();
  // No collector runs here, and built-ins laid by the tests may take a fresh
  // block at each margin test: the stacks grow as far as the arena lets
  // them, not to the limits vrwin reads from the environment.
  global_maximum_bytes = local_maximum_bytes = 0x7FFF0000;
  // The links machine_init() and start-up make (set again: stack tests may
  // have replaced them).
  StackMachineLinks links{};
  links.register_block_ptr = engine_cell_page_address() + offsetof(EngineCellPage, register_block_ptr);
  set_stack_machine_links(links);
  link_machine_to_stacks();
  if (engine_cells().term_stack_top) link_term_stack_to_stacks();
  // The planner collects only under the torture setting (VR_GC_TORTURE);
  // otherwise these machines expand, as the stack tests expect.
  if (gc_torture_requested()) install_heap_collector();
  engine_cells().register_block_ptr = 0;
  on_stack_areas_ = true;
  StackArea& s = *stack_area();
  global[0] = s.first_global;
  local[0] = s.first_local;
  start_on(global[0], local[0]);
  system_state = SYSTEM_REGISTERS_READY;
}

void TestMachine::start_on(Addr first_global, Addr first_local) {
  uint32_t got = 0;
  code = VU_alloc_mem(CODE_BYTES, block::SIZE, &got);
  if (!code) fatal_error("no arena for the test code");
  std::memset(ptr<uint8_t>(code), 0, CODE_BYTES);
  a = Assembler(code, DATA_OFFSET);
  // Code grows up from the start of the chunk and records from 0x18000, which leaves 0x8000 bytes,
  // or 819 records of 40 bytes.
  data_next_ = code + DATA_OFFSET;

  // The continuation of the query: a size word, then the exit that returns 0.
  Label cont = a.label();
  a.align4();
  a.bind(cont);
  a.size_word(int16_t(BOTTOM_ENV_BYTES));
  a.op("c_export_done");
  // The continuation is taken as the start of the code area, so its size word must be the first
  // thing assembled.
  continuation = code;
  next_solution = a.here();
  a.op("fail");

  frame = push_emulator_frame();
  std::memset(ptr<uint8_t>(frame), 0, frame::SIZE);
  // Heap and trail share the first global block: the heap grows up from its data start while the
  // trail grows down from its bottom, which is why trail_entries() subtracts the current TR from
  // the older one.
  uint32_t h = first_global + block::GLOBAL_DATA;
  uint32_t tr = first_global + block::TRAIL_BOTTOM;
  // Two words below the bottom environment say "no debug prefix" (not 0).
  word(first_local + block::LOCAL_DATA) = 0xFFFFFFFFu;
  bottom_e = first_local + block::LOCAL_DATA + 8;
  word(bottom_e + env::PREV_E) = 0;
  word(bottom_e + env::CP) = continuation;
  word(bottom_e + env::B0) = 0;
  // An unbound cell holds its own address, so all sixteen Y cells start as unbound variables.
  for (unsigned n = 1; n <= 16; ++n) word(bottom_e + y_offset(n)) = bottom_e + y_offset(n);
  // The bottom choice point is six words directly above the environment, and B points just past
  // them. With a 76-byte environment, bottom_b is bottom_e + 100. The saved TR and H match the
  // registers set below, so failing back to it empties both the trail and the heap.
  Addr c = bottom_e + BOTTOM_ENV_BYTES;
  word(c) = bottom_e;
  word(c + 4) = continuation;
  word(c + 8) = 0;
  word(c + 12) = static_cell_address(STATIC_FIRST_EXIT);  // failure returns -1 to C
  word(c + 16) = tr;
  word(c + 20) = h;
  bottom_b = c + 24;
  reg(frame::E) = bottom_e;
  reg(frame::B) = bottom_b;
  reg(frame::B0) = bottom_b;
  reg(frame::HB) = h;
  reg(frame::TR) = tr;
  reg(frame::CP) = continuation;
  machine = EmulatorRun{frame, 0, h, 0, 0, 0, nullptr};
}

void TestMachine::stop() {
  pop_emulator_frame(frame);
  // An error thrown out of a service or foreign call leaves the call's
  // register block on the engine cell page; the next machine starts with
  // none.
  engine_cells().register_block_ptr = 0;
  if (on_stack_areas_) {
    discard_stack_area();
    set_stack_machine_links(StackMachineLinks{});
    engine_services.overflow_handler = nullptr;
    set_stack_services(nullptr);
    system_state = SYSTEM_LOADED;
    on_stack_areas_ = false;
  } else {
    VU_free_mem(stacks, (GLOBAL_BLOCKS + LOCAL_BLOCKS) * block::SIZE);
  }
  VU_free_mem(code, CODE_BYTES);
  set_service_dispatcher(nullptr);
  current_ = nullptr;
}

void TestMachine::link_global_ring(bool two_blocks) {
  // A ring word holds the data start of the next block, not its block address. Block 1 leads back
  // to block 0 in either setting, so only block 0's word decides whether the spare is reachable.
  word(global[0] + block::RING) = (two_blocks ? global[1] : global[0]) + block::GLOBAL_DATA;
  word(global[1] + block::RING) = global[0] + block::GLOBAL_DATA;
}

void TestMachine::link_local_ring(bool two_blocks) {
  word(local[0] + block::RING) = (two_blocks ? local[1] : local[0]) + block::LOCAL_DATA;
  word(local[1] + block::RING) = local[0] + block::LOCAL_DATA;
}

int TestMachine::service_dispatcher(int event) {
  if (event != 9) fatal_error("service call with event %d", event);
  uint32_t reason = machine_cells().overflow_reason;
  service_reasons.push_back(reason);
  // Reasons 6 and 7 ask for local-stack room; every other reason is served with the spare global
  // block. Returning 0 lets the interrupted code go on with the relinked ring.
  if (reason == 6 || reason == 7) current_->link_local_ring(true);
  else current_->link_global_ring(true);
  return 0;
}

Label TestMachine::listing(const std::vector<Line>& lines) {
  Label start = a.label();
  a.bind(start);
  for (const Line& l : lines) a.op(l.name, l.operands);
  a.op("proceed");
  return start;
}

std::vector<std::string> TestMachine::solutions(Label query,
                                                const std::function<std::string()>& show_solution) {
  std::vector<std::string> out;
  // The first run enters the query; later ones enter at the fail instruction, which backtracks
  // into the newest choice point left by the previous solution. When none of the query's remain,
  // the bottom choice point returns -1 and ends the loop.
  for (int status = run(query); status == 0; status = run(next_solution)) {
    out.push_back(show_solution());
    // Stops a query that never runs out of solutions, after 101 have been collected.
    if (out.size() > 100) break;
  }
  return out;
}

int TestMachine::run(Addr entry) {
  // These marks are taken on every entry, so after solutions() the growth figures cover only the
  // last re-entry, not the whole query.
  h_at_run_ = machine.H;
  tr_at_run_ = reg(frame::TR);
  machine.P = entry;
  machine.frame = frame;
  return run_emulator(machine);
}

uint16_t TestMachine::opcode(const char* name) {
  int n = instruction_by_name(name);
  if (n < 0) fatal_error("no instruction %s", name);
  return opcode_of(unsigned(n));
}

TermCell TestMachine::atom(const std::string& name) {
  if (name == "[]") return ATOM_NIL;
  auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  // Without a maker, words are numbered in order of first use: the first new name gets
  // atom_word(100), the next atom_word(101). Both maps are filled so that show() can turn the word
  // back into its name.
  uint32_t w = atom_maker ? atom_maker(name) : atom_word(uint32_t(100 + atoms_.size()));
  atoms_[name] = w;
  names_[w] = name;
  return w;
}

TermCell TestMachine::heap_var() {
  Addr h = machine.H;
  word(h) = h;
  machine.H = h + 4;
  return h;
}

TermCell TestMachine::local_var(unsigned n) {
  // Valid for n from 1 to 16, the cells of the bottom environment. The cell is made unbound again,
  // which drops a value left by an earlier case.
  Addr a = bottom_e + y_offset(n);
  word(a) = a;
  return a;
}

static void skip_space(const std::string& s, size_t& i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
}

// Recursive descent over well-formed text: i is left just past the term read, and vars is shared
// by the nested calls so that a repeated name gives the same cell.
TermCell TestMachine::parse(const std::string& s, size_t& i, std::map<std::string, TermCell>& vars) {
  skip_space(s, i);
  if (s[i] == '[') {
    ++i;
    skip_space(s, i);
    if (s[i] == ']') {
      ++i;
      return ATOM_NIL;
    }
    std::vector<TermCell> items;
    TermCell tail = ATOM_NIL;
    for (;;) {
      items.push_back(parse(s, i, vars));
      skip_space(s, i);
      if (s[i] == ',') {
        ++i;
        continue;
      }
      if (s[i] == '|') {
        ++i;
        tail = parse(s, i, vars);
        skip_space(s, i);
      }
      ++i;  // ']'
      break;
    }
    // Pairs are built from the last item back, so each tail exists before the pair that points to
    // it. For [a, b] the pair of b comes first, with tail [], and the pair of a lies 8 bytes above
    // it.
    for (size_t k = items.size(); k-- > 0;) {
      Addr cell = machine.H;
      word(cell) = items[k];
      word(cell + 4) = tail;
      machine.H += 8;
      tail = make_list_ptr(cell);
    }
    return tail;
  }
  size_t start = i;
  if (s[i] == '-' || std::isdigit(static_cast<unsigned char>(s[i]))) {
    ++i;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == 'e')) ++i;
    std::string num = s.substr(start, i - start);
    // Only a decimal point makes a float: 1.0e3 becomes a 12-byte box, a header word and an 8-byte
    // double.
    if (num.find('.') != std::string::npos) {
      Addr box = machine.H;
      word(box) = BOX_FLOAT;
      store_double(box + 4, std::stod(num));
      machine.H += 12;
      return make_struct_ptr(box);
    }
    long long v = std::stoll(num);
    // Integers outside the small range go into a two-word box, which show() marks with a trailing
    // #.
    if (fits_small_int(v)) return make_small_int(int32_t(v));
    Addr box = machine.H;
    word(box) = BOX_INTEGER;
    word(box + 4) = uint32_t(int32_t(v));
    machine.H += 8;
    return make_struct_ptr(box);
  }
  while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
  std::string name = s.substr(start, i - start);
  if (std::isupper(static_cast<unsigned char>(name[0])) || name[0] == '_') {
    auto it = vars.find(name);
    // Each plain underscore gets its own cell, so f(_, _) has two distinct variables.
    if (it != vars.end() && name != "_") return it->second;
    TermCell v = heap_var();
    vars[name] = v;
    return v;
  }
  skip_space(s, i);
  if (i < s.size() && s[i] == '(') {
    ++i;
    std::vector<TermCell> args;
    for (;;) {
      args.push_back(parse(s, i, vars));
      skip_space(s, i);
      if (s[i++] == ')') break;
    }
    // H is read only after the arguments are parsed, since they may have built cells of their own.
    // f(a, b) then takes 12 bytes: the functor word and two arguments.
    Addr f = machine.H;
    machine.H += 4 * uint32_t(args.size() + 1);
    word(f) = functor(name, unsigned(args.size()));
    for (size_t k = 0; k < args.size(); ++k) word(f + 4 * uint32_t(k + 1)) = args[k];
    return make_struct_ptr(f);
  }
  return atom(name);
}

TermCell TestMachine::term(const std::string& text) {
  std::map<std::string, TermCell> vars;
  size_t i = 0;
  return parse(text, i, vars);
}

std::string TestMachine::show(TermCell t) {
  t = deref(t);
  char buf[64];
  switch (t & 3) {
    case TAG_REF:
      std::snprintf(buf, sizeof buf, "_%x", t);
      return buf;
    case TAG_LIST: {
      std::string out = "[";
      // The list is walked along its dereferenced tails and only the items recurse. A last tail
      // other than [] is shown after a bar, as in [1,2|x].
      for (;;) {
        out += show(word(list_address(t)));
        TermCell tail = deref(word(list_address(t) + 4));
        if (is_list_ptr(tail)) {
          out += ",";
          t = tail;
          continue;
        }
        if (tail != ATOM_NIL) out += "|" + show(tail);
        return out + "]";
      }
    }
    case TAG_STRUCT: {
      Addr s = struct_address(t);
      uint32_t f = word(s);
      // Box headers must be tested before the word is read as a functor, because a box has no name
      // or arity.
      if (f == BOX_INTEGER) return std::to_string(int32_t(word(s + 4))) + "#";
      if (f == BOX_FLOAT) {
        std::snprintf(buf, sizeof buf, "%g#", load_double(s + 4));
        return buf;
      }
      std::string out = names_[functor_name(f)] + "(";
      for (unsigned k = 1; k <= functor_arity(f); ++k) out += (k > 1 ? "," : "") + show(word(s + 4 * k));
      return out + ")";
    }
    default:
      if (is_small_int(t)) return std::to_string(small_int_value(t));
      if (t == ATOM_NIL) return "[]";
      return names_.count(t) ? names_[t] : "?atom";
  }
}

Addr TestMachine::chain(unsigned arity, const std::vector<std::function<void()>>& clauses) {
  Label entry = a.label();
  Addr p = procedure(arity, entry);
  std::string cls = arity <= 4 ? std::to_string(arity) : "n";
  std::vector<Label> heads;
  // All head labels are made before any clause is laid, so that a header can name the clause after
  // it.
  for (size_t i = 0; i < clauses.size(); ++i) heads.push_back(a.label());
  for (size_t i = 0; i < clauses.size(); ++i) {
    a.align4();
    a.bind(heads[i]);
    if (i == 0) a.bind(entry);
    // Three clauses of arity 2 get try_arity2, retry_arity2 and trust_arity2; arities above 4 use
    // the suffix n. The last header carries the pred_ref plus 1 in place of a next clause.
    std::string name = clauses.size() == 1 ? "skip_header"
                       : i == 0           ? "try_arity" + cls
                       : i + 1 == clauses.size() ? "trust_arity" + cls
                                                 : "retry_arity" + cls;
    a.chain_header(name, i + 1 < clauses.size() ? Operand::at(heads[i + 1]) : Operand::u32(p + 1));
    clauses[i]();
  }
  return p;
}

Addr TestMachine::procedure(unsigned arity, Label entry) {
  if (record_maker) {
    Addr pred = record_maker(arity) + 16;
    procs_.push_back({pred, entry});
    return pred;
  }
  Addr rec = data_next_;
  // A record takes 40 bytes with its pred_ref at offset 16. The entry word there stays unset until
  // finish(), as the label may not be bound yet.
  data_next_ += 40;
  Addr pred = rec + 16;
  word(rec + 12) = argument_offset(arity);  // the i16 at pred_ref - 4
  procs_.push_back({pred, entry});
  return pred;
}

void TestMachine::finish() {
  // Labels must be resolved first, because the entry addresses are read from them.
  a.finish();
  for (auto& [pred, entry] : procs_) word(pred) = a.address(entry);
}

}  // namespace vr::test
