// Choice-point questions of the debugger (see choice_point_queries.h).
#include "debug/choice_point_queries.h"

#include "machine/choice_point_access.h"
#include "machine/layout.h"
#include "machine/machine.h"
#include "memory/code_walk.h"
#include "memory/pseudo_cells.h"
#include "memory/stack_area.h"
#include "vr/instructions.h"

namespace vr {
namespace {

// Bounds the two chain walks below, so a chain that loops ends in the answer 0 instead of running
// forever.
constexpr uint32_t GUARD = 1u << 24;

// The start of the first local block's frames.
Addr local_bottom() {
  StackArea* area = stack_area();
  return area ? area->first_local + block::LOCAL_DATA : 0;
}

// Bit 0 of the ALT word is a mark, not part of the address. It is cleared here so that choice
// points with and without it compare equal.
Addr alternative_of(Addr b) { return word(b - cp::ALT) & ~1u; }
Addr environment_of(Addr b) { return word(b - cp::E) & ~cp::E_MARKS; }

}  // namespace

// The instruction at the alternative address decides how the procedure is found: a dynamic retry
// keeps it in the choice point, other forms need a lookup in the code.
Addr choice_point_proc(uint32_t ref) {
  Addr b = choice_point_of(ref);
  if (b == 0) return 0;
  Addr alt = word(b - cp::ALT);
  Addr a = alt & ~1u;
  uint16_t v = virtual_opcode_of(half(a));
  if (v == kNoVirtualOpcode) return 0;
  unsigned row = v >> 1;
  switch (row) {
    case I_dynamic_retry: case I_dynamic_retry_hooked: case I_dynamic_retry_2:
    case I_dynamic_retry_2_hooked: case I_dynamic_retry_bucket: case I_dynamic_retry_bucket_hooked:
      return word(b - cp::A1 - 4);  // word 8: the A2 slot of a dynamic choice point
    case I_retry_me_else: case I_trust_me: case I_retry_me_else_debug: case I_trust_me_debug:
      return proc_of_code(a);
    case I_pop_choice_fail:
      return proc_of_code(a + 2);
    case I_return_to_c_pop: case I_return_to_c_pop_2:
      return 0;
    default:
      break;
  }
  if (row >= I_return_to_c_1 && row <= I_return_to_c_6) return 0;
  // A marked alternative may point into the middle of a clause, so the scan has to begin from the
  // start of that clause.
  if ((alt & 1) && operand_class(v) != 41) {
    Addr clause = find_clause_start(a);
    return clause == NO_CODE_ADDRESS ? 0 : scan_compiled_for_proc(clause);
  }
  return scan_compiled_for_proc(a);
}

Addr older_same_alternative(Addr b) {
  Addr bottom = local_bottom();
  if (b == 0 || b == bottom) return 0;
  Addr alt = alternative_of(b);
  Addr k = word(b - cp::PREV_B);
  for (uint32_t guard = 0; guard < GUARD && k != 0 && k != bottom && alternative_of(k) != alt; ++guard)
    k = word(k - cp::PREV_B);
  // The loop also stops when the guard runs out, so the match is tested again before k is
  // returned.
  return k != 0 && k != bottom && alternative_of(k) == alt ? k : 0;
}

Addr parent_environment(Addr e) {
  StackArea* area = stack_area();
  // The base environment lies 20 bytes into the first local block and has no parent to read.
  if (e == 0 || (area && e == area->first_local + 20)) return 0;
  return word(e + env::PREV_E);
}

uint32_t ancestor_cp(uint32_t ref) {
  Addr b = choice_point_of(ref);
  if (b == 0) return 0;
  // Choice points at or below this limit belong to an outer level. A limit of 0 excludes none.
  uint32_t top_ref = V9PSEUDO_ptr ? pseudo_word(PSEUDO_CP_LIMIT) : 0;
  Addr limit = top_ref ? choice_point_of(top_ref) : 0;
  Addr e = environment_of(b);
  Addr k = older_same_alternative(b);
  if (k == 0 || k <= limit) return 0;
  // Two cursors move towards older frames, and the one with the higher address steps. With e at
  // 0x300 (parent 0x200) and candidates whose environments are 0x280 and 0x200, e steps to 0x200,
  // k steps to the second candidate, and the two meet.
  for (uint32_t guard = 0; guard < GUARD; ++guard) {
    Addr ke = environment_of(k);
    if (e == ke) return choice_point_ref(k);
    if (e < ke) {
      k = older_same_alternative(k);
      if (k == 0 || k <= limit) return 0;
    } else {
      e = parent_environment(e);
      if (e == 0) return 0;
    }
  }
  return 0;
}

}  // namespace vr

extern "C" {
uint32_t V9002651(int32_t ref) { return vr::choice_point_proc(uint32_t(ref)); }
int32_t V9002203(int32_t ref) { return int32_t(vr::ancestor_cp(uint32_t(ref))); }
}
