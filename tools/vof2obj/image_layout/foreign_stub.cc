// ForeignStub bodies from argument modes (see foreign_stub.h).
#include "foreign_stub.h"

#include <stdexcept>

#include "vr/instructions.h"

namespace vr::image {
namespace {

// Argument register n as an X operand: its offset in the emulator frame.
uint32_t register_operand(uint32_t n) { return 2052 - 4 * n; }

// The family's row for register n: the four A forms, then the X form.
StubInstruction register_form(uint32_t a1_row, uint32_t n) {
  // n counts from 1, and the five rows of a family must be consecutive. Register 3 gives a1_row +
  // 2 without an operand; register 6 gives a1_row + 4 with the operand 2052 - 24 = 2028.
  if (n <= 4) return {a1_row + n - 1, {}};
  return {a1_row + 4, {{false, register_operand(n)}}};
}

// Yields only the row for the first register; register_form steps from there to the one needed.
// The three row functions differ in their use: loading arguments, storing outputs after the call,
// and handling the function's result.
uint32_t arg_row(StubKind k) {
  switch (k) {
    case StubKind::integer:
      return I_foreign_arg_integer_a1;
    case StubKind::address:
      return I_foreign_arg_address_a1;
    case StubKind::atom:
      return I_foreign_arg_atom_a1;
    case StubKind::string:
      return I_foreign_arg_string_a1;
    case StubKind::single:
      return I_foreign_arg_single_a1;
    case StubKind::dbl:
      return I_foreign_arg_double_a1;
    case StubKind::term:
      return I_foreign_arg_term_a1;
  }
  return 0;
}
uint32_t out_row(StubKind k) {
  switch (k) {
    case StubKind::integer:
      return I_foreign_out_integer_a1;
    case StubKind::address:
      return I_foreign_out_address_a1;
    case StubKind::atom:
      return I_foreign_out_atom_a1;
    case StubKind::string:
      return I_foreign_out_string_a1;
    case StubKind::single:
      return I_foreign_out_single_a1;
    case StubKind::dbl:
      return I_foreign_out_double_a1;
    case StubKind::term:
      return I_foreign_out_term_a1;
  }
  return 0;
}
uint32_t return_row(StubKind k) {
  switch (k) {
    case StubKind::integer:
      return I_foreign_return_integer_a1;
    case StubKind::address:
      return I_foreign_return_address_a1;
    case StubKind::atom:
      return I_foreign_return_atom_a1;
    case StubKind::string:
      return I_foreign_return_string_a1;
    case StubKind::single:
      return I_foreign_return_single_a1;
    case StubKind::dbl:
      return I_foreign_return_double_a1;
    case StubKind::term:
      return I_foreign_return_term_a1;
  }
  return 0;
}

}  // namespace

// Accepts "+kind" for an input, "-kind" for an output and "[-kind]" for the result. Kind names
// must match exactly, without spaces; everything else, including "[+integer]", gives nullopt.
std::optional<StubMode> parse_stub_mode(std::string_view t) {
  StubDirection d;
  if (t.size() > 3 && t.front() == '[' && t.back() == ']' && t[1] == '-') {
    d = StubDirection::result;
    // Drops "[-" in front and "]" at the end: "[-integer]" has 10 characters, so 7 are kept from
    // position 2.
    t = t.substr(2, t.size() - 3);
  } else if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    d = t[0] == '+' ? StubDirection::in : StubDirection::out;
    t.remove_prefix(1);
  } else {
    return std::nullopt;
  }
  static const std::pair<std::string_view, StubKind> kinds[] = {
      {"integer", StubKind::integer}, {"address", StubKind::address}, {"atom", StubKind::atom},
      {"string", StubKind::string},   {"single", StubKind::single},   {"double", StubKind::dbl},
      {"term", StubKind::term}};
  for (const auto& [name, kind] : kinds)
    if (t == name) return StubMode{d, kind};
  return std::nullopt;
}

// Takes one pass over the modes to add up sizes and collect the parameter instructions, because
// the reserve instruction that needs the totals comes first. For +integer, +double, -term, [-atom]
// it finds refs 1, slot_bytes 4 and list_bytes 4 + 8 + 4 = 16.
std::vector<StubInstruction> foreign_stub_code(const std::vector<StubMode>& modes,
                                               uint32_t function) {
  // The limit also keeps 256 * refs within a 16-bit operand: 256 * 255 is 65280.
  if (modes.size() > 255) throw std::invalid_argument("a ForeignStub of more than 255 arguments");
  uint32_t refs = 0, slot_bytes = 0, list_bytes = 0, results = 0;
  std::vector<StubInstruction> params;
  for (uint32_t i = 0; i < modes.size(); ++i) {
    const StubMode& m = modes[i];
    // Result arguments count too, so the arguments after one keep their own register numbers.
    const uint32_t n = i + 1;
    if (m.direction == StubDirection::result) {
      // The result is not passed to the function, so it adds nothing to the argument list.
      ++results;
      continue;
    }
    // Only a double passed in takes 8 bytes; an output takes 4 whatever its kind.
    list_bytes += m.direction == StubDirection::in && m.kind == StubKind::dbl ? 8 : 4;
    if (m.direction == StubDirection::in) {
      refs += m.kind == StubKind::term;
      params.push_back(register_form(arg_row(m.kind), n));
    } else if (m.kind == StubKind::term) {
      // An output term needs both a term reference and a slot, while an input term needs only the
      // reference.
      ++refs;
      slot_bytes += 4;
      params.push_back({I_foreign_slot_term, {}});
    } else if (m.kind == StubKind::dbl) {
      slot_bytes += 8;
      params.push_back({I_foreign_slot_double, {}});
    } else {
      // Integer, address, atom, string and single outputs all share the 4-byte integer slot; their
      // kinds matter again only in out_row.
      slot_bytes += 4;
      params.push_back({I_foreign_slot_integer, {}});
    }
  }
  if (results > 1) throw std::invalid_argument("a ForeignStub with more than one result");
  std::vector<StubInstruction> code;
  code.push_back(
      {I_reserve_term_refs_2,
       {{false, 256 * refs}, {false, slot_bytes}, {false, 0}, {false, list_bytes}, {false, 0}}});
  code.insert(code.end(), params.begin(), params.end());
  // The list size goes in negated as 16 bits, so 16 bytes become 0xFFF0. The function is the only
  // wide operand in a stub and stands first, which the padding test in emit_foreign_stub relies
  // on.
  code.push_back(
      {I_foreign_call_2, {{true, function}, {false, uint32_t(uint16_t(-int32_t(list_bytes)))}}});
  // The result first (the out instructions overwrite the accumulators),
  // then the output slots in parameter order.
  for (uint32_t i = 0; i < modes.size(); ++i)
    if (modes[i].direction == StubDirection::result)
      code.push_back(register_form(return_row(modes[i].kind), i + 1));
  for (uint32_t i = 0; i < modes.size(); ++i)
    if (modes[i].direction == StubDirection::out)
      code.push_back(register_form(out_row(modes[i].kind), i + 1));
  // The pop form is chosen only when references were reserved, and its operand counts 4 for each
  // of them.
  if (refs)
    code.push_back({I_foreign_pop_proceed_2, {{false, 4 * refs}}});
  else
    code.push_back({I_foreign_proceed_2, {}});
  return code;
}

Addr emit_foreign_stub(ImageLayout& image, const std::vector<StubMode>& modes, uint32_t function) {
  // The code is built before anything is emitted, so an exception for bad modes leaves the image
  // untouched.
  std::vector<StubInstruction> code = foreign_stub_code(modes, function);
  while (image.code_address() % 4) image.emit_opcode(2 * I_noop);
  // The returned entry is this header's address, aligned to 4 by the no-ops before it, not that of
  // the first stub instruction.
  Addr entry = image.emit_opcode(2 * I_skip_header);
  image.emit_half(0);
  image.emit_word(0);
  for (const StubInstruction& in : code) {
    bool wide_first = !in.operands.empty() && in.operands[0].wide;
    // A wide first operand should start on a multiple of 4, just after the 2-byte opcode. An
    // opcode at address 8 would put it at 10, so the odd opcode is used; at address 10 it falls on
    // 12 and the even one serves.
    bool pad = wide_first && (image.code_address() + 2) % 4 != 0;
    image.emit_opcode(2 * in.row + (pad ? 1 : 0));
    for (const StubOperand& o : in.operands) {
      if (o.wide)
        image.emit_word(o.value);
      else
        image.emit_half(uint16_t(o.value));
    }
  }
  return entry;
}

}  // namespace vr::image
