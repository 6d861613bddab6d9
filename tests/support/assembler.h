// A small assembler for engine tests: instructions by name with operands,
// the padded variant chosen by alignment, labels, chain headers, clause-list
// entries and boxes. Opcodes come from the opcode table, so tests read like
// listings and never hold an opcode value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vr/arena.h"

namespace vr::test {

struct Label {
  int id = -1;
};

// One operand. Widths: 16-bit (registers, Y offsets, counts, labels) or
// 32-bit (constants, functors, procedures, addresses, boxes).
struct Operand {
  enum Kind { I16, U32, LABEL16, ADDR32, BOX32 } kind;
  int64_t value = 0;
  Label label{};

  static Operand i16(int v) { return {I16, v, {}}; }
  static Operand u32(uint32_t v) { return {U32, v, {}}; }
  static Operand to(Label l) { return {LABEL16, 0, l}; }       // relative label word
  static Operand at(Label l) { return {ADDR32, 0, l}; }        // absolute code address
  static Operand box(Label l) { return {BOX32, 0, l}; }        // self-relative box reference
};

// Register operands.
Operand X(unsigned n);  // argument register An (n >= 5) or any X slot by number
Operand Y(unsigned n);  // permanent variable Yn
Operand Imm(int v);
Operand C(uint32_t constant);
Operand F(uint32_t functor);
Operand Proc(Addr pred_ref);

class Assembler {
 public:
  Assembler(Addr base, uint32_t capacity);

  Addr here() const { return base_ + uint32_t(code_.size()); }
  Label label();
  void bind(Label l);
  Addr address(Label l) const;  // after finish()

  // One instruction; the variant is chosen so that 32-bit operands are aligned.
  Addr op(const std::string& name, std::vector<Operand> operands = {});
  // An instruction forced into its padded (or unpadded) variant.
  Addr op_variant(const std::string& name, bool padded, std::vector<Operand> operands = {});
  // 8-byte chain header (try/retry/trust/skip_header/set_alternative/switch_on_first_arg).
  Addr chain_header(const std::string& name, Operand link, uint16_t size = 0);
  // 12-byte clause-list entry (try_label/retry_label/trust_label).
  Addr list_entry(const std::string& name, int16_t argument_offset, Operand next, Operand clause);
  // A 16-bit environment size word (behind a call).
  void size_word(int16_t size);
  void word16(uint16_t w);
  void word32(uint32_t w);
  void word32(Operand o);
  // Pads with noop to a 4-byte boundary.
  void align4();
  // A box (header and data words) at a 4-byte boundary; returns its label.
  Label box(const std::vector<uint32_t>& words);

  // Resolves labels and copies the code into the arena.
  void finish();

 private:
  struct Fixup {
    uint32_t at;
    Operand operand;
  };
  Addr base_;
  uint32_t capacity_;
  std::vector<uint8_t> code_;
  std::vector<int64_t> labels_;
  std::vector<Fixup> fixups_;
  void put16(uint16_t v);
  void put32(uint32_t v);
  void emit_operand(const Operand& o);
  Addr emit(int number, bool padded, const std::vector<Operand>& operands);
};

}  // namespace vr::test
