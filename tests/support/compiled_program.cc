// Laying a stage-0 item stream into the test machine (see compiled_program.h).
#include "support/compiled_program.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "control/report.h"
#include "item_stream.h"
#include "memory/clause_chains.h"
#include "vr/instructions.h"

namespace vr::test {
namespace {

// Turns an item stream into clause blocks in the machine's code area. lay_compiled_program()
// resets the bump allocator held in these two variables, lays the sentinels, and then for each
// clause finds or creates the procedure, has ClauseWriter fill a new block and hands that block to
// V9002221. The sentinels must come first, because new procedure records copy undefined_code.
// Laying another program restarts the allocator, so its state serves one program at a time.
Addr bump_next = 0, bump_end = 0;
// Sizes are rounded up to whole words (10 becomes 12), which keeps blocks aligned if the start is.
// Running past the end is fatal.
Addr bump_alloc(uint32_t size, uint32_t) {
  Addr a = bump_next;
  bump_next += (size + 3) & ~3u;
  if (bump_next > bump_end) fatal_error("compiled program code space full");
  return a;
}
// Freed blocks are not reused.
void bump_free(uint32_t, Addr) {}

// Writes the records of one clause in stream order, with pos_ as the byte offset into the body. An
// instruction stays open while its operands arrive, and its length is checked when the next
// instruction, a box or the end of the clause closes it.
class ClauseWriter {
 public:
  ClauseWriter(TestMachine& m, CompiledProgram& p, const stage0::Clause& c, Addr body)
      : m_(m), p_(p), c_(c), body_(body) {}

  void write() {
    for (const stage0::Record& r : c_.code) record(r);
    // The last instruction has no successor to close it, so it is checked here.
    end_instruction(c_.code.empty() ? 0 : c_.code.back().line);
    if (pos_ != c_.size) fail(0, "the code does not fill the clause's size");
  }

 private:
  TestMachine& m_;
  CompiledProgram& p_;
  const stage0::Clause& c_;
  Addr body_;
  uint32_t pos_ = 0;
  int open_virtual_ = -1;  // the instruction being written, -1 for none
  uint32_t open_at_ = 0;

  [[noreturn]] void fail(int line, const std::string& what) {
    throw std::runtime_error(c_.name + "/" + std::to_string(c_.arity) + " (item stream line " +
                             std::to_string(line) + "): " + what);
  }
  // A missing argument reads as 0, so an "op" record without a second argument means the unpadded
  // variant.
  static int64_t integer(const stage0::Record& r, size_t i) {
    return i < r.args.size() ? r.args[i].integer : 0;
  }
  const std::string& text(const stage0::Record& r, size_t i) {
    if (i >= r.args.size() || r.args[i].kind != stage0::Value::ATOM) fail(r.line, "an atom was expected");
    return r.args[i].text;
  }
  void put16(uint32_t v) {
    half(body_ + pos_) = uint16_t(v);
    pos_ += 2;
  }
  void put32(int line, uint32_t v) {
    if ((pos_ & 3) != 0) fail(line, "a 32-bit word off a 4-byte boundary");
    word(body_ + pos_) = v;
    pos_ += 4;
  }
  // The instruction just written must have its operand class's length.
  void end_instruction(int line) {
    if (open_virtual_ < 0) return;
    int expected = instruction_length(unsigned(open_virtual_));
    // An expected length of 0 means the class has no fixed length.
    if (expected != 0 && uint32_t(expected) != pos_ - open_at_)
      fail(line, "instruction " + std::string(instruction_names[open_virtual_ >> 1]) + " has " +
                     std::to_string(pos_ - open_at_) + " bytes, its class " + std::to_string(expected));
    open_virtual_ = -1;
  }
  void record(const stage0::Record& r) {
    const std::string& n = r.name;
    if (n == "op") {
      end_instruction(r.line);
      // The padded variant is the number after the unpadded one: 6 and 7 share the name at index
      // 3.
      unsigned v = unsigned(integer(r, 0)), padded = unsigned(integer(r, 1));
      if (v >= unsigned(kVirtualOpcodeCount) || !operand_class_is_valid(OperandInfo[v + padded]))
        fail(r.line, "no such instruction");
      open_virtual_ = int(v + padded);
      open_at_ = pos_;
      put16(opcode_of_virtual(v + padded));
      if (padded) put16(0);
    } else if (n == "h") {
      put16(uint32_t(integer(r, 0)));
    } else if (n == "w") {
      put32(r.line, uint32_t(integer(r, 0)));
    } else if (n == "atom") {
      put32(r.line, m_.atom(text(r, 0)));
    } else if (n == "functor") {
      put32(r.line, m_.functor(text(r, 0), unsigned(integer(r, 1))));
    } else if (n == "proc") {
      put32(r.line, procedure(m_, p_, text(r, 0), unsigned(integer(r, 1))));
    } else if (n == "small") {
      put32(r.line, make_small_int(int32_t(integer(r, 0))));
    } else if (n == "box") {
      // The added 1 is the pointer tag, as for BOX32 in Assembler::finish().
      put32(r.line, uint32_t(integer(r, 0)) + 1);
    } else if (n == "box_integer") {
      // Box words are data, so the open instruction is closed first. Otherwise they would count
      // towards its length.
      end_instruction(r.line);
      put32(r.line, BOX_INTEGER);
      put32(r.line, uint32_t(integer(r, 0)));
    } else if (n == "box_float") {
      end_instruction(r.line);
      double d = r.args.empty() ? 0 : r.args[0].number;
      uint32_t w[2];
      // On a little-endian host the low word comes first: 1.0 gives 0 and 0x3FF00000.
      std::memcpy(w, &d, sizeof d);
      put32(r.line, BOX_FLOAT);
      put32(r.line, w[0]);
      put32(r.line, w[1]);
    } else {
      fail(r.line, "record " + n + " is not laid by the test machine");
    }
  }

 public:
  // Calls and definitions share one record per name and arity. A procedure that is called before
  // its first clause starts with undefined_code, and later clauses reach that same record through
  // the map. The pred_ref points 16 bytes into the record.
  static Addr procedure(TestMachine& m, CompiledProgram& p, const std::string& name, unsigned arity) {
    std::string key = name + "/" + std::to_string(arity);
    auto it = p.procedures.find(key);
    if (it != p.procedures.end()) return it->second;
    Addr rec = code_space_alloc(40);
    std::memset(ptr<uint8_t>(rec), 0, 40);
    word(rec + 4) = m.functor(name, arity);
    word(rec + 12) = argument_offset(arity);
    Addr pred = rec + 16;
    word(pred + proc::ENTRY) = chain_sentinels.undefined_code;
    word(pred + proc::CLAUSE_CODE) = chain_sentinels.undefined_code;
    half(pred + proc::FLAGS) = proc::KIND_STATIC;
    p.procedures[key] = pred;
    return pred;
  }
};

}  // namespace

Addr CompiledProgram::pred(const std::string& name, unsigned arity) const {
  auto it = procedures.find(name + "/" + std::to_string(arity));
  if (it == procedures.end()) throw std::runtime_error("no procedure " + name);
  return it->second;
}

CompiledProgram lay_compiled_program(TestMachine& m, Addr from, const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<stage0::Clause> clauses = stage0::read_item_stream(in);

  bump_next = from;
  bump_end = m.code + TestMachine::CODE_BYTES;
  set_code_space({bump_alloc, bump_free});
  // Two separate fail instructions, so that the two cases have different addresses although they
  // behave alike.
  Addr sentinels = code_space_alloc(8);
  half(sentinels) = opcode_of_row(I_fail);
  half(sentinels + 2) = opcode_of_row(I_fail);
  chain_sentinels.undefined_code = sentinels;
  chain_sentinels.no_clauses_code = sentinels + 2;

  CompiledProgram p;
  for (const stage0::Clause& c : clauses) {
    Addr pred = ClauseWriter::procedure(m, p, c.name, c.arity);
    uint32_t block = clause::BODY + c.size;
    Addr at = code_space_alloc(block);
    half(at + clause::OPCODE) = opcode_of_row(I_skip_header);
    half(at + clause::SIZE) = uint16_t(block);
    word(at + clause::NEXT) = 0;
    // The body is complete before the clause joins its procedure, so a record that cannot be laid
    // throws before the block is linked.
    ClauseWriter(m, p, c, at + clause::BODY).write();
    V9002221(pred, at);
  }
  return p;
}

}  // namespace vr::test
