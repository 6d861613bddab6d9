// ForeignStub bodies from a stub's argument modes: the instructions the
// stub compiler lays for a C-defined built-in (reserve_term_refs with its
// room operands, one argument or output-slot instruction per C parameter,
// foreign_call, the result instructions and the foreign proceed), as a list
// that an image layout (or a test assembler) emits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "image_layout.h"

namespace vr::image {

enum class StubDirection : uint8_t { in, out, result };
enum class StubKind : uint8_t { integer, address, atom, string, single, dbl, term };

struct StubMode {
  StubDirection direction;
  StubKind kind;
};

// "+integer", "-term", "[-atom]", ...; nothing for any other text.
std::optional<StubMode> parse_stub_mode(std::string_view text);

// One instruction of a stub: its row and operands in order, each 16 or 32
// bits wide. A 32-bit operand first in the list wants a 4-byte aligned
// place (the emitter takes the padded variant when needed).
struct StubOperand {
  bool wide;
  uint32_t value;
};
struct StubInstruction {
  uint32_t row;
  std::vector<StubOperand> operands;
};

// The body of a ForeignStub whose arguments have `modes` (argument order)
// and whose foreign_call names `function` (vr/foreign.h). Throws
// std::invalid_argument for more than one result mode or more than 255
// arguments.
std::vector<StubInstruction> foreign_stub_code(const std::vector<StubMode>& modes,
                                               uint32_t function);

// Emits a ClauseBlock (skip_header chain slot, then the body) into the
// image's code; returns its address: the procedure's entry and clause code.
Addr emit_foreign_stub(ImageLayout& image, const std::vector<StubMode>& modes, uint32_t function);

}  // namespace vr::image
