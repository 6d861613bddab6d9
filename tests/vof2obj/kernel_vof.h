// Test VOF files for the converter, written with the test VOF writer: a
// small kernel with the procedures the image's hooks need, code emitted with
// the instruction table's virtual opcodes, and atom, functor, procedure and
// foreign-name uses linked into their relocation chains.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/vof_builder.h"

namespace vr::test {

class KernelVof {
 public:
  // Module atom numbers 3 to 14 are the built-in modules.
  static constexpr uint32_t SYSTEM = 3, DEBUGGER = 4;

  struct Proc {
    uint32_t module;
    std::string name;
    uint32_t arity;
    uint16_t flags;
    uint32_t entry = 0, clause_code = 0;  // code offsets (static) or data offset (dynamic)
    uint16_t file = 0;
    bool details = true;
    std::vector<uint32_t> code_uses;
    std::vector<uint32_t> data_uses;
    std::string module_name = "";  // a module named by a listed atom instead
  };

  // With the hook procedures of PSEUDO (without clauses) when `hooks`.
  explicit KernelVof(bool hooks = true);

  VofArea code;  // word 0 reserved
  VofArea data;

  // Code emission: opcodes of rows of the instruction table.
  uint32_t op(uint32_t row);
  // The form whose 32-bit operand lands on a 4-byte boundary.
  uint32_t wide_op(uint32_t row);
  void align4();
  // A clause block head: chain opcode row, size and link filled by end_block.
  uint32_t begin_block(uint32_t chain_row);
  void end_block(uint32_t block, int32_t link = 0);
  // 32-bit uses that receive an atom word, a functor word, a procedure
  // reference or a foreign function.
  uint32_t atom_use(const std::string& name);
  uint32_t functor_use(const std::string& name, uint32_t arity);
  uint32_t pred_ref_use(uint32_t proc);
  uint32_t foreign_use(const std::string& name);
  // A data-area use of an atom (the word of a dynamic clause's term).
  uint32_t atom_data_use(const std::string& name);

  uint32_t procedure(Proc p);
  Proc& proc(uint32_t n) { return procs_.at(n); }
  void source_file(const std::string& name, uint32_t number);

  std::vector<uint8_t> build();

  // A kernel that halts with the status: the top-level goals are C entry
  // stubs; _first_top_level/0 runs halt(status) through set_exitstatus/1 and
  // prolog_event/2, foreign stubs that call the engine's exports by name.
  static KernelVof halting(int32_t status);
  VofBuilder builder();

 private:
  struct AtomUses {
    std::vector<uint32_t> code, data, area;  // area: procedure-area word offsets
    std::map<uint32_t, std::vector<uint32_t>> functor_code, functor_area;  // by arity
  };
  AtomUses& uses(const std::string& name);
  std::vector<std::string> atom_order_;
  std::map<std::string, AtomUses> atoms_;
  std::vector<Proc> procs_;
  std::vector<std::pair<std::string, uint32_t>> files_;
  std::vector<std::pair<std::string, uint32_t>> foreign_;  // name, code offset
};

}  // namespace vr::test
