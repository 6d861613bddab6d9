// The test assembler (see assembler.h).
#include "support/assembler.h"

#include <stdexcept>

#include "machine/instruction_set.h"
#include "machine/layout.h"

namespace vr::test {

// Collects instruction bytes in a vector as if they already stood at base_, so here() gives final
// arena addresses while nothing has yet been written there. An operand that names a label is laid
// as zeros with a fixup, which lets code refer forward. finish() then patches the fixups and
// copies everything into the arena, so each label used must be bound by then. Values are laid low
// byte first.
Operand X(unsigned n) { return Operand::i16(int(arg_slot(n))); }
Operand Y(unsigned n) { return Operand::i16(int(y_offset(n))); }
Operand Imm(int v) { return Operand::i16(v); }
Operand C(uint32_t constant) { return Operand::u32(constant); }
Operand F(uint32_t functor) { return Operand::u32(functor); }
Operand Proc(Addr pred_ref) { return Operand::u32(pred_ref); }

Assembler::Assembler(Addr base, uint32_t capacity) : base_(base), capacity_(capacity) {}

Label Assembler::label() {
  labels_.push_back(-1);
  return Label{int(labels_.size()) - 1};
}

// The offset of the next byte to be emitted replaces the -1 that marks an unbound label. A default
// Label (id -1) makes at() throw.
void Assembler::bind(Label l) { labels_.at(size_t(l.id)) = int64_t(code_.size()); }

Addr Assembler::address(Label l) const {
  int64_t off = labels_.at(size_t(l.id));
  if (off < 0) throw std::logic_error("unbound label");
  return base_ + uint32_t(off);
}

void Assembler::put16(uint16_t v) {
  code_.push_back(uint8_t(v));
  code_.push_back(uint8_t(v >> 8));
}

void Assembler::put32(uint32_t v) {
  put16(uint16_t(v));
  put16(uint16_t(v >> 16));
}

void Assembler::emit_operand(const Operand& o) {
  switch (o.kind) {
    case Operand::I16: put16(uint16_t(int16_t(o.value))); break;
    case Operand::U32: put32(uint32_t(o.value)); break;
    // The fixup records where the operand itself stands, because finish() measures the distance
    // from there and not from the start of the instruction.
    case Operand::LABEL16:
      fixups_.push_back({uint32_t(code_.size()), o});
      put16(0);
      break;
    case Operand::ADDR32:
    case Operand::BOX32:
      if ((here() & 3) != 0) throw std::logic_error("unaligned 32-bit operand");
      fixups_.push_back({uint32_t(code_.size()), o});
      put32(0);
      break;
  }
}

static bool wide(const Operand& o) { return o.kind != Operand::I16 && o.kind != Operand::LABEL16; }

Addr Assembler::emit(int number, bool padded, const std::vector<Operand>& operands) {
  Addr at = here();
  put16(opcode_of(unsigned(number), padded));
  if (padded) put16(0);
  for (const Operand& o : operands) {
    if (wide(o) && (here() & 3) != 0) throw std::logic_error("unaligned 32-bit operand");
    emit_operand(o);
  }
  return at;
}

Addr Assembler::op(const std::string& name, std::vector<Operand> operands) {
  int n = instruction_by_name(name.c_str());
  if (n < 0) throw std::invalid_argument("no instruction " + name);
  bool padded = false;
  // Padding is decided by where the first 32-bit operand would fall. At 0x1000 with a 32-bit
  // operand first, it would land on 0x1002, so the padded variant moves it to 0x1004. With one
  // 16-bit operand before it, it lands on 0x1004 unpadded.
  if (has_padded_variant(unsigned(n))) {
    uint32_t offset = 2;
    for (const Operand& o : operands) {
      if (wide(o)) break;
      offset += 2;
    }
    padded = ((here() + offset) & 3) != 0;
  }
  InstructionInfo info = instruction_info(unsigned(n));
  Addr at = emit(n, padded, operands);
  // A table length of 0 means there is no fixed length to check.
  int length = InstrLength[info.operand_class + (padded ? 1 : 0)];
  if (length && int(here() - at) != length)
    throw std::logic_error(name + ": operands do not match its operand class");
  return at;
}

// Skips the length check of op(), but a misaligned 32-bit operand still throws in emit().
Addr Assembler::op_variant(const std::string& name, bool padded, std::vector<Operand> operands) {
  int n = instruction_by_name(name.c_str());
  if (n < 0) throw std::invalid_argument("no instruction " + name);
  return emit(n, padded, operands);
}

Addr Assembler::chain_header(const std::string& name, Operand link, uint16_t size) {
  int n = instruction_by_name(name.c_str());
  if (n < 0) throw std::invalid_argument("no instruction " + name);
  if ((here() & 3) != 0) throw std::logic_error("chain header off a 4-byte boundary");
  Addr at = here();
  put16(opcode_of(unsigned(n)));
  put16(size);
  emit_operand(link);
  return at;
}

// Opcode and argument offset take 4 bytes, so both 32-bit operands stay aligned.
Addr Assembler::list_entry(const std::string& name, int16_t argument_offset, Operand next, Operand clause) {
  int n = instruction_by_name(name.c_str());
  if (n < 0) throw std::invalid_argument("no instruction " + name);
  if ((here() & 3) != 0) throw std::logic_error("list entry off a 4-byte boundary");
  Addr at = here();
  put16(opcode_of(unsigned(n)));
  put16(uint16_t(argument_offset));
  emit_operand(next);
  emit_operand(clause);
  return at;
}

void Assembler::size_word(int16_t size) { put16(uint16_t(size)); }
void Assembler::word16(uint16_t w) { put16(w); }
void Assembler::word32(uint32_t w) { put32(w); }
void Assembler::word32(Operand o) { emit_operand(o); }

void Assembler::align4() {
  if (here() & 3) op("noop");
}

Label Assembler::box(const std::vector<uint32_t>& words) {
  while (here() & 3) put16(0);
  // Bound after the padding, so the label marks the header word.
  Label l = label();
  bind(l);
  for (uint32_t w : words) put32(w);
  return l;
}

void Assembler::finish() {
  for (const Fixup& f : fixups_) {
    Addr target = address(f.operand.label);
    Addr at = base_ + f.at;
    uint8_t* p = code_.data() + f.at;
    uint32_t v;
    switch (f.operand.kind) {
      case Operand::LABEL16: {
        // Measured from the operand word: an operand at 0x1002 and a target at 0x1010 give 14.
        int32_t d = int32_t(target - at);
        p[0] = uint8_t(d);
        p[1] = uint8_t(d >> 8);
        continue;
      }
      case Operand::ADDR32: v = target; break;
      // With the operand at 0x1004 and the box at 0x1010 the value is 0xD, and 0x1004 + 0xD =
      // 0x1011.
      default: v = target + 1 - at; break;  // BOX32: operand address + value = tagged pointer
    }
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
  }
  // Checked before the copy, so code that does not fit leaves the arena untouched.
  if (code_.size() > capacity_) throw std::length_error("code area full");
  std::memcpy(ptr<uint8_t>(base_), code_.data(), code_.size());
}

}  // namespace vr::test
