// The emulator: one function with GCC computed goto. Every instruction is a
// 16-bit opcode followed by its operands; dispatch reads the opcode and jumps
// through the normal-entry table, or through the alternate-entry table when
// the previous handler keeps write mode going. Both tables are built from the
// opcode table the first time the machine starts.
//
// P, H, S and the accumulators are locals; B0, the X area, E, TR, CP, B, HB
// and A1-A4 stay in the emulator frame, whose byte offsets are the register
// operands. Calls out of the hot path spill the locals into the EmulatorRun
// (SPILL) and reload them afterwards (RELOAD).
#include <cstddef>
#include <cstring>

#include "control/engine_state.h"
#include "control/errors.h"
#include "control/image_cells.h"
#include "control/instruction_errors.h"
#include "control/interrupt_bridge.h"
#include "control/report.h"
#include "machine/dynamic_select.h"
#include "debug/profile_blocks.h"
#include "machine/arith.h"
#include "machine/bad_code.h"
#include "machine/call_targets.h"
#include "machine/foreign_cells.h"
#include "machine/hook_frame.h"
#include "machine/hook_entry.h"
#include "machine/instruction_set.h"
#include "machine/machine.h"
#include "machine/query_cells.h"
#include "machine/term_walk.h"
#include "machine/char_io.h"
#include "vr/vr_streams.h"
#include "machine/type_tests.h"
#include "memory/atoms.h"
#include "memory/heap_gc.h"
#include "memory/pseudo_cells.h"
#include "control/instruction_errors.h"
#include "vr/libvr.h"
#include "vr/symbol_table.h"

namespace vr {
namespace {

// Dispatch tables indexed by opcode: normal entry, alternate entry, second
// alternate entry, and for padded variants the entry behind the pad. They
// cover the opcodes of the table and one entry more, which every opcode
// above the table's dispatches to (an unknown opcode): start-up fills a
// thousand entries instead of every 16-bit value.
constexpr unsigned DISPATCH_SPAN = unsigned(kOpcodeLimit) + 1;
constexpr unsigned dispatch_index(unsigned op) {
  return op < unsigned(kOpcodeLimit) ? op : unsigned(kOpcodeLimit);
}
static_assert(DISPATCH_SPAN <= OPCODE_SPAN);
void* normal_entry[DISPATCH_SPAN];
void* alt_entry[DISPATCH_SPAN];
void* alt2_entry[DISPATCH_SPAN];
void* padded_normal[DISPATCH_SPAN];
void* padded_alt[DISPATCH_SPAN];
void* padded_alt2[DISPATCH_SPAN];
bool padded_opcode[DISPATCH_SPAN];  // the opcode of a padded variant
bool has_report_form[DISPATCH_SPAN];  // its second alternate entry is no missing one
uintptr_t handler_low = 0, handler_high = 0;  // native range of the handlers

// The safe point's out-of-line part (the test of the pending flag is inline).
__attribute__((noinline, cold)) void safe_point_slow(EmulatorRun& run) {
  frame_word(run, frame::TEMP1) = frame_word(run, frame::B0);
  interrupt_call(run);
  frame_word(run, frame::B0) = frame_word(run, frame::TEMP1);
}

// Whether the report replay of an expression that stopped with P at `stop`
// may start at the first-operand load whose operand begins at `start` (the
// error_culprit the load recorded): the code from that load up to the
// instruction that stopped must be committed arena memory made of
// instructions with report forms. Only the run's own expression passes: a
// start left behind by an earlier run, or a culprit cell set by an argument
// error, fails, as does damaged code that reaches an arithmetic instruction
// without a load of its own expression before it.
__attribute__((noinline, cold)) bool replay_start_sound(uint32_t start, uint32_t stop) {
  if (start < ARENA_FIRST + 2 || start >= ARENA_END || start % 2 != 0 || stop < start) return false;
  for (Addr at = start - 2; at < stop;) {
    if (!vu_arena_committed(at, 2)) return false;
    uint16_t op = half(at);
    if (!has_report_form[dispatch_index(op)]) return false;
    bool padded = false;
    int n = instruction_of_opcode(op, &padded);
    if (n < 0) return false;
    int length = instruction_length(2 * unsigned(n) + (padded ? 1 : 0));
    if (length < 2 || !vu_arena_committed(at, uint32_t(length))) return false;
    if (stop <= at + uint32_t(length)) return true;
    at += uint32_t(length);
  }
  return false;
}

// Code that is no instruction raises an error in the running program; the
// emulator goes on at the error procedure.
__attribute__((noinline, cold)) void bad_code(EmulatorRun& run, Addr at, BadCode kind) {
  raise_bad_code(run, at, kind);
}

}  // namespace

int emulate(EmulatorRun& run) {
  unsigned char* const mem = vu_arena_base;

  if (run.frame == 0) {
    // ---- build the dispatch tables --------------------------------------------------
    static void* plain_label[INSTRUCTION_COUNT];
    static void* write_label[INSTRUCTION_COUNT];
    static void* report_label[INSTRUCTION_COUNT];
    static void* float_label[INSTRUCTION_COUNT];
    static void* body_label[INSTRUCTION_COUNT];  // profiled bodies of the profiled twins
    // Each handler is bound to its row by the generated constant
    // row_named::row_<name>, so building the tables costs no name lookups at
    // start-up.
    auto bind_float = [](unsigned n, void* twin) { float_label[n] = twin; };
    auto bind_report = [](unsigned n, void* report) { report_label[n] = report; };
    auto bind_body = [](unsigned n, void* body) { body_label[n] = body; };
    auto bind_row = [](unsigned n, void* plain, void* write) {
      plain_label[n] = plain;
      write_label[n] = write;
    };
#define H_(name) bind_row(row_named::row_##name, &&name, nullptr);
#define HW_(name) bind_row(row_named::row_##name, &&name, &&name##_write);
#define WRITE_(name)
#define R2_(name) bind_report(row_named::row_##name, &&name##_report);
    // F_(name): the float-mode twin of an arithmetic instruction (its
    // alternate entry); HN_(label, name): a handler whose label cannot be
    // the instruction's name (`float`).
#define F_(name) bind_float(row_named::row_##name, &&name##_float);
#define HN_(label, name) bind_row(row_named::row_##name, &&label, nullptr);
#define B_(name) bind_body(row_named::row_##name, &&name##_body);
#define CODE(...)
#include "machine/handlers_control.inc"
#include "machine/handlers_put.inc"
#include "machine/handlers_get.inc"
#include "machine/handlers_unify.inc"
#include "machine/handlers_choice.inc"
#include "machine/handlers_profiled.inc"
#include "machine/handlers_report.inc"
#include "machine/handlers_query.inc"
#include "machine/handlers_foreign.inc"
#include "machine/handlers_terms.inc"
#include "machine/handlers_charIO.inc"
#include "machine/handlers_memory.inc"
#include "machine/handlers_dynamic.inc"
#include "machine/handlers_types.inc"
#include "machine/handlers_arith.inc"
#include "machine/handlers_arith_report.inc"
#include "machine/handlers_memory_report.inc"
#include "machine/handlers_hooks.inc"
#undef H_
#undef HW_
#undef WRITE_
#undef R2_
#undef F_
#undef HN_
#undef B_
#undef CODE
    for (unsigned op = 0; op < DISPATCH_SPAN; ++op) {
      normal_entry[op] = &&unknown_opcode;
      alt_entry[op] = &&missing_alternate;
      alt2_entry[op] = &&missing_alternate2;
    }
    for (unsigned n = 0; n < INSTRUCTION_COUNT; ++n) {
      InstructionInfo info = instruction_info(n);
      uint16_t op0 = opcode_of(n, false), op1 = opcode_of(n, true);
      void* normal = plain_label[n] ? plain_label[n] : &&unknown_opcode;
      if (opcode_info[op0].flags & kOpcodeTrap) normal = &&illegal_instruction;
      void* alt = &&missing_alternate;
      switch (info.alt) {
        case AlternateEntry::self: alt = normal; break;
        case AlternateEntry::write_twin: alt = write_label[n] ? write_label[n] : &&missing_alternate; break;
        case AlternateEntry::backtrack: alt = &&backtrack; break;
        case AlternateEntry::float_twin: alt = float_label[n] ? float_label[n] : &&missing_alternate; break;
        case AlternateEntry::not_integer_exit: alt = &&arith_exit_not_integer; break;
        case AlternateEntry::once_query: alt = write_label[n] ? write_label[n] : &&missing_alternate; break;
        case AlternateEntry::first_call: alt = write_label[n] ? write_label[n] : &&missing_alternate; break;
        case AlternateEntry::trap: alt = &&illegal_instruction; break;
        case AlternateEntry::other_row:
          alt = plain_label[info.alternate_row] ? plain_label[info.alternate_row] : &&missing_alternate;
          break;
        case AlternateEntry::plain_body: {
          // A profiled twin's own body, else the plain form the plain map names.
          if (body_label[n]) {
            alt = body_label[n];
            break;
          }
          int plain = instruction_of_opcode(uint16_t(plain_map[2 * n]));
          alt = plain >= 0 && plain_label[plain] ? plain_label[plain] : &&missing_alternate;
          break;
        }
        default: alt = &&missing_alternate; break;
      }
      normal_entry[op0] = normal;
      alt_entry[op0] = alt;
      if (info.alt2 == SecondAlternateEntry::margin_check) alt2_entry[op0] = &&check_heap_report;
      if (report_label[n]) alt2_entry[op0] = report_label[n];
      if (op1 != op0 && operand_class(2 * n) == 35) {
        // The two forms of a two-byte instruction (the append steps) differ
        // by alignment only: neither has a pad word to skip.
        normal_entry[op1] = normal;
        alt_entry[op1] = alt;
        alt2_entry[op1] = alt2_entry[op0];
      } else if (op1 != op0) {
        padded_opcode[op1] = true;
        normal_entry[op1] = &&skip_pad;
        padded_normal[op1] = normal;
        alt_entry[op1] = info.alt == AlternateEntry::none ? alt : &&skip_pad_alt;
        padded_alt[op1] = alt;
        if (alt2_entry[op0] != &&missing_alternate2) {
          alt2_entry[op1] = &&skip_pad_alt2;
          padded_alt2[op1] = alt2_entry[op0];
        }
      }
    }
    // A twin without second alternate entries of its own (the report forms
    // of an instrumented evaluation, the plain form of a hooked twin)
    // shares those of its plain instruction.
    for (unsigned n = 0; n < INSTRUCTION_COUNT; ++n) {
      int plain = instruction_of_opcode(uint16_t(plain_map[2 * n]));
      if (plain < 0 || unsigned(plain) == n) continue;
      for (bool padded : {false, true}) {
        uint16_t twin_op = opcode_of(n, padded), plain_op = opcode_of(unsigned(plain), padded);
        if (alt2_entry[twin_op] != &&missing_alternate2 || alt2_entry[plain_op] == &&missing_alternate2)
          continue;
        alt2_entry[twin_op] = alt2_entry[plain_op];
        if (padded_opcode[twin_op]) padded_alt2[twin_op] = padded_alt2[plain_op];
      }
    }
    for (unsigned k = 0; k < 8; ++k)
      normal_entry[unlisted_opcode(Unlisted(unsigned(Unlisted::return_to_c_pop_error) + k))] = &&return_to_c_error;
    normal_entry[kReturnOpcode] = alt_entry[kReturnOpcode] = &&opcode_zero;
    for (unsigned op = 0; op < DISPATCH_SPAN; ++op) has_report_form[op] = alt2_entry[op] != &&missing_alternate2;
    handler_low = UINTPTR_MAX;
    for (unsigned op = 0; op < DISPATCH_SPAN; ++op) {
      for (void* entry : {normal_entry[op], alt_entry[op], alt2_entry[op]}) {
        uintptr_t a = reinterpret_cast<uintptr_t>(entry);
        if (a < handler_low) handler_low = a;
        if (a > handler_high) handler_high = a;
      }
    }
    return 0;
  }

  // ---- registers --------------------------------------------------------------------
  unsigned char* fp = mem + run.frame;
  const unsigned char* P = mem + run.P;
  uint32_t H = run.H;
  uint32_t S = run.S;
  uint32_t acc = run.acc;
  uint32_t acc2 = run.acc2;
  bool replaying = false;  // a report replay runs (from an error exit to report_builtin_goal)
  uint16_t op = 0;
  MachineCells& cells = machine_cells();
  EngineCellPage& page = engine_cells();
  QueryCells& qc = query_cells();

#define W(a) (*reinterpret_cast<uint32_t*>(mem + (a)))
#define FR(off) (*reinterpret_cast<uint32_t*>(fp + (off)))
#define R_E FR(frame::E)
#define R_B FR(frame::B)
#define R_B0 FR(frame::B0)
#define R_TR FR(frame::TR)
#define R_CP FR(frame::CP)
#define R_HB FR(frame::HB)
#define PADDR (static_cast<uint32_t>(P - mem))
#define OPND16() (P += 2, *reinterpret_cast<const int16_t*>(P - 2))
#define OPND32() (P += 4, *reinterpret_cast<const uint32_t*>(P - 4))
#define NEXT()                                       \
  do {                                               \
    op = *reinterpret_cast<const uint16_t*>(P);      \
    P += 2;                                          \
    goto* normal_entry[dispatch_index(op)];          \
  } while (0)
#define NEXT_ALT()                                   \
  do {                                               \
    op = *reinterpret_cast<const uint16_t*>(P);      \
    P += 2;                                          \
    goto* alt_entry[dispatch_index(op)];             \
  } while (0)
#define NEXT_ALT2()                                  \
  do {                                               \
    op = *reinterpret_cast<const uint16_t*>(P);      \
    P += 2;                                          \
    goto* alt2_entry[dispatch_index(op)];            \
  } while (0)
#define SPILL() (run.P = PADDR, run.H = H, run.S = S, run.acc = acc, run.acc2 = acc2)
#define RELOAD() \
  (fp = mem + run.frame, P = mem + run.P, H = run.H, S = run.S, acc = run.acc, acc2 = run.acc2)
#define DEREF(v)                        \
  while (((v) & 3) == 0) {              \
    uint32_t next_ = W(v);              \
    if (next_ == (v)) break;            \
    (v) = next_;                        \
  }
#define TRAIL(a)         \
  do {                   \
    uint32_t tr_ = R_TR - 4; \
    W(tr_) = (a);        \
    R_TR = tr_;          \
  } while (0)
  // Binding an unbound cell found through a register: heap cells are
  // trailed below HB, local cells (above H) below B.
#define BIND(p, v)                                        \
  do {                                                    \
    W(p) = (v);                                           \
    if ((p) > H ? (p) < R_B : (p) < R_HB) TRAIL(p);       \
  } while (0)
#define HEAP_CHECK(reason)                                \
  if (H + margin::HEAP > R_TR || __builtin_expect(gc_torture_on, 0)) { \
    SPILL();                                              \
    heap_overflow(run, reason);                           \
    RELOAD();                                             \
  }
#define FAIL() goto backtrack
  // Calls, executes and backtracking are the safe points where recorded
  // signals are delivered. The hot path tests one counter and jumps to one
  // shared out-of-line block when it is set.
#define INTERRUPT_PENDING() \
  __builtin_expect(interrupts_pending.load(std::memory_order_relaxed) > 0, 0)
#define SAFE_POINT() \
  if (INTERRUPT_PENDING()) goto interrupt_at_call
#define UNIFY(t1, t2)                                     \
  do {                                                    \
    uint32_t u1_ = (t1), u2_ = (t2);                      \
    DEREF(u1_);                                           \
    DEREF(u2_);                                           \
    if (u1_ == u2_) NEXT();                               \
    if ((u1_ & 3) == 0 && (u2_ & 3) == 0) {               \
      if (u1_ > u2_) BIND(u1_, u2_); else BIND(u2_, u1_); \
      HEAP_CHECK(15);                                     \
      NEXT();                                             \
    }                                                     \
    if ((u1_ & 3) == 0) { BIND(u1_, u2_); HEAP_CHECK(15); NEXT(); } \
    if ((u2_ & 3) == 0) { BIND(u2_, u1_); HEAP_CHECK(15); NEXT(); } \
    if ((u1_ & 3) == 3 || (u2_ & 3) == 3) FAIL();         \
    SPILL();                                              \
    bool ok_ = general_unify(run, u1_, u2_);              \
    RELOAD();                                             \
    if (!ok_) FAIL();                                     \
    NEXT();                                               \
  } while (0)
  // The local-stack top: B when B is above E, else E plus the size word at CP.
#define LOCAL_TOP() (R_B > R_E ? R_B : R_E + uint32_t(*reinterpret_cast<const int16_t*>(mem + R_CP)))

  // Register and permanent-variable cells of the operand-free and general forms.
#define RP_a1 reinterpret_cast<uint32_t*>(fp + frame::A1)
#define RP_a2 reinterpret_cast<uint32_t*>(fp + frame::A2)
#define RP_a3 reinterpret_cast<uint32_t*>(fp + frame::A3)
#define RP_a4 reinterpret_cast<uint32_t*>(fp + frame::A4)
#define RP_x reinterpret_cast<uint32_t*>(fp + OPND16())
#define RP_y1 reinterpret_cast<uint32_t*>(mem + R_E + 12)
#define RP_y2 reinterpret_cast<uint32_t*>(mem + R_E + 16)
#define RP_y3 reinterpret_cast<uint32_t*>(mem + R_E + 20)
#define RP_y4 reinterpret_cast<uint32_t*>(mem + R_E + 24)
#define RP_y reinterpret_cast<uint32_t*>(mem + R_E + OPND16())
#define ADDR_OF(p) static_cast<uint32_t>(reinterpret_cast<unsigned char*>(p) - mem)

  if (run.report_mode) {
    run.report_mode = false;
    NEXT_ALT2();
  }
  switch (run.start) {
    case START_ALTERNATE:
      run.start = START_NORMAL;
      NEXT_ALT();
    case START_BACKTRACK:
      run.start = START_NORMAL;
      goto backtrack;
    default:
      break;
  }
  NEXT();

#define H_(name) name:
#define HW_(name) name:
#define WRITE_(name) name##_write:
#define R2_(name) name##_report:
#define F_(name) name##_float:
#define HN_(label, name) label:
#define B_(name) name##_body:
#define CODE(...) __VA_ARGS__
#include "machine/handlers_control.inc"
#include "machine/handlers_put.inc"
#include "machine/handlers_get.inc"
#include "machine/handlers_unify.inc"
#include "machine/handlers_choice.inc"
#include "machine/handlers_profiled.inc"
#include "machine/handlers_report.inc"
#include "machine/handlers_query.inc"
#include "machine/handlers_foreign.inc"
#include "machine/handlers_terms.inc"
#include "machine/handlers_charIO.inc"
#include "machine/handlers_memory.inc"
#include "machine/handlers_dynamic.inc"
#include "machine/handlers_types.inc"
#include "machine/handlers_arith.inc"
#include "machine/handlers_arith_report.inc"
#include "machine/handlers_memory_report.inc"
#include "machine/handlers_hooks.inc"
#undef H_
#undef HW_
#undef WRITE_
#undef R2_
#undef F_
#undef HN_
#undef B_
#undef CODE

  // ---- dispatch paths ---------------------------------------------------------------
skip_pad:
  P += 2;
  goto* padded_normal[op];
skip_pad_alt:
  P += 2;
  goto* padded_alt[op];
skip_pad_alt2:
  P += 2;
  goto* padded_alt2[op];

#define BACKTRACK(ALT_MASK)                                                \
  {                                                                         \
    uint32_t b = R_B;                                                       \
    S = b - cp::E;                                                          \
    H = W(b - cp::H);                                                       \
    uint32_t limit = W(b - cp::TR);                                         \
    P = mem + (W(b - cp::ALT) & (ALT_MASK));                                \
    R_CP = W(b - cp::CP);                                                   \
    R_E = W(b - cp::E) & ~cp::E_MARKS;                                      \
    uint32_t tr = R_TR;                                                     \
    if (limit >= tr) {                                                      \
      while (tr < limit) {                                                  \
        uint32_t e = W(tr);                                                 \
        if (e == 0) break;                                                  \
        W(e) = e;                                                           \
        tr += 4;                                                            \
      }                                                                     \
      R_TR = tr;                                                            \
    }                                                                       \
    if (tr != limit) {                                                      \
      SPILL();                                                              \
      untrail_to(run, limit);                                               \
      RELOAD();                                                             \
    }                                                                       \
    NEXT();                                                                 \
  }
backtrack:
  if (INTERRUPT_PENDING()) goto interrupt_at_backtrack;
backtrack_now:
  // A hook frame (odd alternative) met by plain backtracking is left as
  // fail_hook_frame leaves it: the interrupted instruction resumes.
  if (__builtin_expect(W(R_B - cp::ALT) & 1, 0)) {
    cells.hook_frame_active = 1;
    goto backtrack_to_hook;
  }
  BACKTRACK(~0u)
  // A choice point made for a hook frame has bit 0 of its alternative set.
backtrack_to_hook:
  BACKTRACK(~1u)

shallow_backtrack:
  if (R_B0 < R_B) {
    S = R_B - cp::E;
    P = mem + W(R_B - cp::ALT);
    NEXT();
  }
  goto backtrack;

  // The safe points' delivery: the machine goes into a register block while
  // the signals are delivered, then the call or the backtracking goes on.
interrupt_at_call:
  SPILL();
  safe_point_slow(run);
  RELOAD();
  NEXT();
interrupt_at_backtrack:
  SPILL();
  safe_point_slow(run);
  RELOAD();
  goto backtrack_now;

unknown_opcode:
  SPILL();
  bad_code(run, PADDR - 2, BadCode::unknown_opcode);
  RELOAD();
  NEXT();
missing_alternate:
  SPILL();
  bad_code(run, PADDR - 2, BadCode::missing_alternate);
  RELOAD();
  NEXT();
missing_alternate2:
  // A replay that runs into an instruction without a report form (damaged
  // code loaded from a file) reports what it can: the fallback procedure
  // gets the error code without a goal, as when there is nothing to replay.
  if (replaying) goto replay_without_goal;
  SPILL();
  bad_code(run, PADDR - 2, BadCode::missing_alternate2);
  RELOAD();
  NEXT();
illegal_instruction:
  SPILL();
  bad_code(run, PADDR - 2, BadCode::trap);
  RELOAD();
  NEXT();
opcode_zero:
  SPILL();
  bad_code(run, PADDR - 2, BadCode::opcode_zero);
  RELOAD();
  NEXT();
}

void emulator_code_bounds(uint32_t* base, uint32_t* end) {
  *base = uint32_t(handler_low);
  *end = uint32_t(handler_high);
}

}  // namespace vr
