// Interim instruction rows and opcode numbering (see instruction_set.h).
#include "machine/instruction_set.h"

#include <cstring>
#include <string>

namespace vr {
namespace {

struct Table {
  InstructionInfo rows[INSTRUCTION_COUNT] = {};
  std::string names[INSTRUCTION_COUNT];
  uint16_t opcodes[2 * INSTRUCTION_COUNT] = {};
  int32_t reverse[OPCODE_SPAN];
  uint16_t highest = 0;

  void set(unsigned n, const std::string& name, uint8_t cls, AltEntry alt, bool alt2 = false) {
    names[n] = name;
    rows[n] = InstructionInfo{nullptr, cls, alt, alt2};
  }

  Table() {
    using A = AltEntry;
    const char* regs[5] = {"a1", "a2", "a3", "a4", "x"};
    const char* vars[5] = {"y1", "y2", "y3", "y4", "y"};
    auto ops16 = [](int i, int j) { return uint8_t(37 + (i == 4) + (j == 4)); };

    // Control.
    set(0, "illegal", 37, A::trap);
    set(36, "illegal_alternative", 37, A::trap);
    set(1011, "box_block", 47, A::none);
    set(1012, "clause_end", 49, A::none);
    set(37, "noop", 37, A::self);
    set(1, "proceed", 37, A::self);
    set(2, "deallocate_proceed", 37, A::self);
    set(3, "allocate", 37, A::write_twin);
    set(4, "deallocate", 37, A::self);
    set(5, "execute_counted", 17, A::self);
    set(6, "deallocate_execute_counted", 17, A::self);
    for (int k = 1; k <= 4; ++k)
      set(6 + k, "deallocate_execute_args" + std::to_string(k) + "_counted", 17, A::self);
    set(11, "call_counted", 19, A::self);
    set(12, "execute", 17, A::self);
    set(13, "deallocate_execute", 17, A::self);
    for (int k = 1; k <= 4; ++k) set(13 + k, "deallocate_execute_args" + std::to_string(k), 17, A::self);
    set(18, "call", 19, A::self);
    for (int v = 0; v < 5; ++v) {
      set(299 + v, std::string("allocate_get_variable_") + vars[v] + "_a1", v == 4 ? 38 : 37, A::self);
      set(1035 + v, std::string("allocate_get_variable_") + vars[v] + "_a1_debug", v == 4 ? 38 : 37,
          A::self);
    }
    set(356, "apply", 37, A::none);
    set(357, "debug_apply", 37, A::none);
    set(358, "check_heap", 37, A::write_twin, true);
    set(375, "apply_interpreted", 37, A::none);
    set(377, "check_heap_proceed", 37, A::self);
    set(378, "check_heap_deallocate_proceed", 37, A::self);
    set(1019, "ensure_heap", 37, A::self);
    set(1022, "proceed_debug", 37, A::self);
    set(1023, "deallocate_proceed_debug", 37, A::self);
    set(1024, "allocate_debug", 37, A::write_twin);
    set(1025, "deallocate_debug", 37, A::self);
    set(1029, "check_heap_proceed_debug", 37, A::plain_body);
    set(1030, "check_heap_deallocate_proceed_debug", 37, A::plain_body);

    // Put.
    for (int v = 0; v < 5; ++v) set(38 + v, std::string("init_") + vars[v], v == 4 ? 38 : 37, A::self);
    for (int d = 0; d < 5; ++d) {
      set(43 + d, std::string("put_variable_") + regs[d], d == 4 ? 38 : 37, A::self);
      for (int s = 0; s < 5; ++s) {
        std::string dn = regs[d];
        set(48 + 5 * d + s, "put_variable_" + std::string(vars[s]) + "_" + dn, ops16(d, s), A::self);
        set(73 + 5 * d + s, "put_value_" + std::string(regs[s]) + "_" + dn, ops16(d, s), A::self);
        set(98 + 5 * d + s, "put_value_" + std::string(vars[s]) + "_" + dn, ops16(d, s), A::self);
        set(123 + 5 * d + s, "put_unsafe_value_" + std::string(vars[s]) + "_" + dn, ops16(d, s), A::self);
      }
    }
    for (int v = 0; v < 5; ++v) {
      uint8_t cls = v == 4 ? 21 : 19;
      set(153 + v, std::string("put_value_") + vars[v] + "_a1_call", cls, A::self);
      set(148 + v, std::string("put_value_") + vars[v] + "_a1_call_counted", cls, A::self);
      set(343 + v, std::string("put_unsafe_value_") + vars[v] + "_a1_call", cls, A::self);
      set(338 + v, std::string("put_unsafe_value_") + vars[v] + "_a1_call_counted", cls, A::self);
    }
    for (int d = 0; d < 5; ++d) {
      bool x = d == 4;
      set(158 + d, std::string("put_constant_") + regs[d], x ? 3 : 1, A::self);
      set(163 + d, std::string("put_nil_") + regs[d], x ? 38 : 37, A::self);
      set(168 + d, std::string("put_list_") + regs[d], x ? 38 : 37, A::self);
      set(173 + d, std::string("put_structure_") + regs[d], x ? 15 : 13, A::self);
      set(469 + d, std::string("put_boxed_") + regs[d], x ? 11 : 9, A::self);
    }
    set(349, "put_constant_a1_call", 29, A::self);
    set(348, "put_constant_a1_call_counted", 29, A::self);
    set(462, "put_constant_a1_execute", 27, A::self);
    set(460, "put_constant_a1_execute_counted", 27, A::self);
    set(463, "put_constant_a1_deallocate_execute", 27, A::self);
    set(461, "put_constant_a1_deallocate_execute_counted", 27, A::self);

    // Get.
    for (int r = 0; r < 5; ++r) {
      bool x = r == 4;
      for (int v = 0; v < 5; ++v) {
        set(178 + 5 * r + v, "get_variable_" + std::string(vars[v]) + "_" + regs[r], ops16(r, v), A::self);
        set(203 + 5 * r + v, "get_value_" + std::string(regs[v]) + "_" + regs[r], ops16(r, v), A::self);
      }
      set(228 + r, std::string("get_value_y_") + regs[r], x ? 39 : 38, A::self);
      set(233 + r, std::string("get_constant_") + regs[r], x ? 3 : 1, A::self);
      set(241 + r, std::string("get_nil_") + regs[r], x ? 38 : 37, A::self);
      set(246 + r, std::string("get_structure_") + regs[r], x ? 15 : 13, A::self);
      set(251 + r, std::string("get_list_") + regs[r], x ? 38 : 37, A::self);
      set(464 + r, std::string("get_boxed_") + regs[r], x ? 11 : 9, A::self);
    }
    const uint8_t ending_classes[3] = {1, 5, 7};
    for (int k = 0; k < 3; ++k) {
      uint8_t cls = ending_classes[k];
      set(238 + k, "get_constants_proceed_a" + std::to_string(k + 2), cls, A::self);
      set(1026 + k, "get_constants_proceed_a" + std::to_string(k + 2) + "_debug", cls, A::self);
    }

    // Unify.
    for (int k = 0; k < 4; ++k) set(256 + k, "unify_void_" + std::to_string(k + 1), 37, A::write_twin);
    set(260, "unify_void_n", 38, A::write_twin);
    for (int r = 0; r < 5; ++r) {
      bool x = r == 4;
      set(261 + r, std::string("unify_variable_") + regs[r], x ? 38 : 37, A::write_twin);
      set(266 + r, std::string("unify_variable_") + vars[r], x ? 38 : 37, A::write_twin);
      set(271 + r, std::string("unify_value_") + regs[r], x ? 38 : 37, A::write_twin);
      set(276 + r, std::string("unify_value_") + vars[r], x ? 38 : 37, A::write_twin);
      set(281 + r, std::string("unify_local_value_") + regs[r], x ? 38 : 37, A::write_twin);
      set(286 + r, std::string("unify_local_value_") + vars[r], x ? 38 : 37, A::write_twin);
      set(304 + r, std::string("allocate_unify_variable_") + vars[r], x ? 38 : 37, A::write_twin);
      set(1040 + r, std::string("allocate_unify_variable_") + vars[r] + "_debug", x ? 38 : 37,
          A::write_twin);
      for (int s = 0; s < 5; ++s)
        set(313 + 5 * r + s, "unify_variable_" + std::string(regs[r]) + "_" + regs[s], ops16(r, s),
            A::write_twin);
    }
    set(291, "unify_constant", 1, A::write_twin);
    set(292, "unify_nil", 37, A::write_twin);
    set(351, "unify_structure", 13, A::write_twin);
    set(352, "unify_list", 37, A::write_twin);
    set(474, "unify_boxed", 9, A::write_twin);
    set(1021, "unify_boxed_last", 9, A::write_twin);

    // Choice points, backtracking and cut.
    set(24, "skip_header", 41, A::none);
    set(32, "set_alternative", 41, A::none);
    for (int k = 0; k <= 5; ++k) {
      std::string ar = k == 5 ? "n" : std::to_string(k);
      set(754 + k, "try_arity" + ar, 41, A::none);
      set(766 + k, "retry_arity" + ar, 41, A::none);
      set(778 + k, "trust_arity" + ar, 41, A::none);
    }
    for (int k = 1; k <= 5; ++k) {
      std::string ar = k == 5 ? "n" : std::to_string(k);
      set(789 + k, "try_label_arity" + ar, 41, A::none);
      set(799 + k, "retry_label_arity" + ar, 41, A::none);
      set(809 + k, "trust_label_arity" + ar, 41, A::none);
    }
    set(26, "push_choice", 50, A::self);
    set(1045, "push_choice_debug", 50, A::self);
    set(27, "retry_me_else", 49, A::self);
    set(1046, "retry_me_else_debug", 49, A::self);
    set(28, "trust_me", 33, A::self);
    set(1047, "trust_me_debug", 33, A::self);
    set(457, "commit_if_then", 49, A::self);
    set(458, "pop_choice_fail", 37, A::trap);
    set(459, "fail_to_c_boundary", 37, A::self);
    set(29, "jump", 38, A::self);
    set(34, "fail", 37, A::backtrack);
    set(35, "fail_to_hook", 37, A::self);
    set(823, "prev_choice_value", 37, A::self);
    set(30, "get_choice_value", 37, A::self);
    set(19, "cut_proceed", 37, A::self);
    set(20, "cut_neck", 37, A::self);
    set(21, "cut", 37, A::self);
    set(22, "cut_deallocate_proceed", 37, A::self);
    set(23, "cut_to_value", 37, A::self);
    set(1048, "cut_proceed_debug", 37, A::self);
    set(1049, "cut_deallocate_proceed_debug", 37, A::self);
    set(311, "switch_on_first_arg", 41, A::none);
    set(31, "switch_reenter", 40, A::none);

    // Exits to C.
    set(972, "c_export_done", 37, A::none);
    const char* exits[8] = {"return_to_c_pop", "return_to_c_pop_2", "return_to_c_1", "return_to_c_2",
                            "return_to_c_3",   "return_to_c_4",     "return_to_c_5", "return_to_c_6"};
    for (int k = 0; k < 8; ++k) set(977 + k, exits[k], 37, A::none);

    for (unsigned n = 0; n < INSTRUCTION_COUNT; ++n)
      if (!names[n].empty()) rows[n].name = names[n].c_str();

    // Opcodes: 5 for instructions 0 and 36, 6 for 1011, 7 for 1012; the other
    // rows densely from 8 in row order, the padded variant right after.
    for (auto& r : reverse) r = -1;
    uint16_t next = 8;
    for (unsigned n = 0; n < INSTRUCTION_COUNT; ++n) {
      if (!rows[n].name) continue;
      uint16_t plain, padded;
      if (n == 0 || n == 36) plain = padded = 5;
      else if (n == 1011) plain = padded = 6;
      else if (n == 1012) plain = padded = 7;
      else {
        plain = next++;
        padded = has_padded_variant(n) ? next++ : plain;
      }
      opcodes[2 * n] = plain;
      opcodes[2 * n + 1] = padded;
      if (reverse[plain] < 0) reverse[plain] = int32_t(2 * n);
      if (reverse[padded] < 0) reverse[padded] = int32_t(2 * n + 1);
      if (padded > highest) highest = padded;
    }
  }

  bool has_padded_variant(unsigned n) const {
    uint8_t c = rows[n].operand_class;
    return c < 35 && (c & 1);
  }
};

const Table& table() {
  static const Table t;
  return t;
}

constexpr int16_t LENGTHS[54] = {
    0,  6,  8,  8,  10, 10, 12, 14, 16, 6, 8, 8, 10, 6, 8, 8, 10, 6, 8, 8, 10, 10, 12, 8, 10, 2, 2,
    10, 12, 12, 14, 6,  8,  6,  8,  2,  2, 2, 4, 6,  2, 8, 0, 0,  0, 0, 0, 0, 0,  4,  6,  0,  0,  0};

}  // namespace

const InstructionInfo& instruction_info(unsigned number) {
  static const InstructionInfo missing{};
  return number < INSTRUCTION_COUNT ? table().rows[number] : missing;
}

int instruction_by_name(const char* name) {
  const Table& t = table();
  for (unsigned n = 0; n < INSTRUCTION_COUNT; ++n)
    if (t.rows[n].name && std::strcmp(t.rows[n].name, name) == 0) return int(n);
  return -1;
}

bool has_padded_variant(unsigned number) {
  return number < INSTRUCTION_COUNT && table().has_padded_variant(number);
}

uint16_t opcode_of(unsigned number, bool padded) {
  return number < INSTRUCTION_COUNT ? table().opcodes[2 * number + (padded ? 1 : 0)] : 0;
}

int instruction_of_opcode(uint16_t opcode, bool* padded) {
  int v = table().reverse[opcode];
  if (v < 0) return -1;
  if (padded) *padded = (v & 1) != 0;
  return v >> 1;
}

int instruction_length(unsigned operand_class) {
  return operand_class < 54 ? LENGTHS[operand_class] : 0;
}

uint16_t max_opcode() { return table().highest; }

}  // namespace vr
