// A test-only VOF writer: tests describe a file field by field (modules,
// dependencies, code and data areas with their relocation chains, atoms,
// procedures, db-references) and get its bytes, in native or in the other
// byte order, optionally behind a saved-state prefix. The reader's output is
// then compared with the description.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toollib/vof_contents.h"
#include "vr/vof.h"

namespace vr::test {

// Code or data area content as 16- and 32-bit items, so that it can be
// written in either byte order. Offset 0 holds the reserved word.
struct VofArea {
  struct Item {
    uint8_t width;  // 2, 4, or 8 for the payload of a float box
    uint64_t value;
  };
  std::vector<Item> items{{4, 0}};
  uint32_t size = 4;

  uint32_t add16(uint32_t v);
  uint32_t add32(uint32_t v);
  // The eight bytes of a double, reversed as a whole in the other byte order.
  uint32_t add_double(double v);
  void align4();
  void set32(uint32_t offset, uint32_t v);
  uint32_t get32(uint32_t offset) const;
};

// One relocation chain being built, in the engine's backward form or in the
// ring form of the compiler back end.
struct VofChain {
  bool ring = false;
  uint32_t head = 0;
  uint32_t first = 0;
  uint32_t last = 0;
  // Appends a 32-bit use of the chain's item to the area and links it in.
  uint32_t add_use(VofArea& area);
};

struct VofBuilder {
  bool other_byte_order = false;
  bool saved_state_prefix = false;
  uint16_t version = VOF_VERSION;
  uint16_t format_marker = VOF_FORMAT_MARKER;
  uint32_t writer = VOF_WRITER_COMPILER;

  std::vector<tool::VofModule> modules;
  std::vector<tool::VofDependency> vof_dependencies, object_dependencies;
  VofArea code, data;
  uint32_t code_first_filler = 0, data_first_filler = 0;
  std::vector<tool::VofAtomEntry> atoms;  // in block order; ENDs are added
  std::vector<tool::VofFileRecord> files;
  std::vector<tool::VofForeignRef> foreign_refs;
  std::vector<tool::VofProcedure> procedures;
  std::vector<VofDbrefEntry> dbrefs;

  // Header word 13 once the code area is complete.
  uint32_t code_bytes() const { return vof_round_up(code.size); }

  std::vector<uint8_t> build() const;
};

// Shapes of the instructions the tests use (classes by virtual opcode).
struct TestShapes {
  static constexpr uint16_t PUT_CONSTANT = 100;          // class 1: C32
  static constexpr uint16_t PUT_CONSTANT_PADDED = 101;   // class 2: pad, C32
  static constexpr uint16_t GET_X = 102;                 // class 38: X16
  static constexpr uint16_t CALL = 104;                  // class 19: P32, E16
  static constexpr uint16_t BAD_CLASS = 106;             // class 43: dynamic code only
  uint8_t classes[2200] = {};
  TestShapes();
};

// A small file using every section: one module, two dependencies, code with
// a clause and its boxes, a dynamic clause, atoms with chains of both forms,
// procedures, a file record, a foreign reference and a db-reference.
VofBuilder sample_vof();

}  // namespace vr::test
