// The C query interface: looking predicates up, once-queries, open queries
// (next solution, cut, close; only the innermost open query may be used),
// VR_unify, VR_compare and the exception term.
//
// The C arguments of a query travel to the stub's import instructions
// through an argument list in the arena: the list is laid out here from the
// variable arguments, as the stub's import instructions declare them (a
// native pointer never goes into the arena). An output argument's item is
// the arena address of a result slot; after each solution the slots are
// copied to the C variables. A term output's item is the caller's own
// term reference, which the export fills directly.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "control/engine_state.h"
#include "control/errors.h"
#include "control/term_stack.h"
#include "machine/instruction_set.h"
#include "machine/machine.h"
#include "machine/query_cells.h"
#include "memory/alloc.h"
#include "memory/atoms.h"
#include "memory/procs.h"
#include "memory/stack_area.h"
#include "vr/instruction_numbers.h"
#include "vr/libvr.h"
#include "vr/stream.h"
#include "vr/symbol_table.h"
#include "vr/vr.h"

namespace vr {
namespace {

constexpr uint32_t NO_PREDICATE = 0xFFFFFFFEu;  // -2
constexpr int STATUS_CODE_RUNNING = -3;         // compiled code runs: no entry
constexpr uint32_t MAX_QUERY_ARGS = 255;

enum ImportKind : uint8_t {
  K_INTEGER,
  K_ATOM,
  K_STRING,
  K_SINGLE,
  K_DOUBLE,
  K_ADDRESS,
  K_TERM,
  K_OUTPUT
};

// What a stub's instructions say about its C arguments.
struct StubPlan {
  uint32_t count;
  uint8_t kind[MAX_QUERY_ARGS];
  uint8_t output_type[MAX_QUERY_ARGS];  // for outputs, in argument order: the export's type
};

// Reads the stub at `start` (the C entry point: entry + 10).
void read_stub(Addr start, StubPlan& plan) {
  plan.count = 0;
  uint32_t outputs = 0, exports = 0;
  bool in_imports = true;
  Addr p = start;
  for (int guard = 0; guard < 4 * int(MAX_QUERY_ARGS) + 8; ++guard) {
    uint16_t op = half(p);
    uint16_t v = virtual_opcode_of(op);
    if (v == kNoVirtualOpcode) return;
    unsigned n = v / 2;
    if (in_imports && n >= I_c_import_integer_a1 && n <= I_c_import_output_y_x &&
        plan.count < MAX_QUERY_ARGS) {
      unsigned k =
          n < I_c_import_output_y4_a1 ? (n - I_c_import_integer_a1) / 5 : unsigned(K_OUTPUT);
      if (k == K_OUTPUT) ++outputs;
      plan.kind[plan.count++] = uint8_t(k);
    } else if (n >= I_c_query_try_arity0 && n <= I_c_query_call_arityn) {
      in_imports = false;
    } else if (n >= I_c_export_integer_y4 && n <= I_c_export_next_term_y) {
      if (exports < outputs)
        plan.output_type[exports++] = uint8_t(((n - I_c_export_integer_y4) % 35) / 5);
    } else if (n != I_c_query_enter && n != I_c_query_enter_2) {
      return;  // c_export_done or the clause end
    }
    p += uint32_t(instruction_length(v));
  }
}

// One C argument as taken from the variable argument list.
union CArg {
  int32_t i;
  uint32_t u;
  double d;
  const char* s;
  void* out;
};

// Host side of a query's outputs: the C variables and their arena slots.
struct QueryOutputs {
  uint32_t count = 0;
  void* target[MAX_QUERY_ARGS];
  uint8_t type[MAX_QUERY_ARGS];
  Addr slot[MAX_QUERY_ARGS];
  Addr block = 0;
  uint32_t block_bytes = 0;
};

// Lays out the argument list; returns the arena block (or 0 when no
// argument needs one).
void lay_out_arguments(const StubPlan& plan, const CArg* args, QueryOutputs& out) {
  uint32_t bytes = 8;
  for (uint32_t i = 0; i < plan.count; ++i) {
    bytes += plan.kind[i] == K_DOUBLE ? 8 : 4;
    if (plan.kind[i] == K_STRING && args[i].s)
      bytes += (uint32_t(std::strlen(args[i].s)) + 4) & ~3u;
    if (plan.kind[i] == K_OUTPUT) bytes += 8;
  }
  Addr block = raw_get_space(bytes);
  out.block = block;
  out.block_bytes = bytes;
  Addr item = block, extra = block;
  for (uint32_t i = 0; i < plan.count; ++i) extra += plan.kind[i] == K_DOUBLE ? 8 : 4;
  uint32_t outputs = 0;
  for (uint32_t i = 0; i < plan.count; ++i) {
    switch (plan.kind[i]) {
      case K_INTEGER:
      case K_ADDRESS:
      case K_ATOM:
      case K_TERM:
        word(item) = args[i].u;
        break;
      case K_SINGLE: {
        float f = float(args[i].d);
        std::memcpy(ptr<unsigned char>(item), &f, 4);
        break;
      }
      case K_DOUBLE:
        store_double(item, args[i].d);
        item += 4;
        break;
      case K_STRING:
        if (!args[i].s) {
          word(item) = 0;
        } else {
          uint32_t len = uint32_t(std::strlen(args[i].s));
          std::memcpy(ptr<char>(extra), args[i].s, len + 1);
          word(item) = extra;
          extra += (len + 4) & ~3u;
        }
        break;
      case K_OUTPUT: {
        uint8_t type = plan.output_type[outputs];
        if (type == K_TERM) {
          word(item) = args[i].u;  // the caller's term reference
        } else {
          out.target[out.count] = args[i].out;
          out.type[out.count] = type;
          out.slot[out.count] = extra;
          ++out.count;
          word(item) = extra;
          extra += 8;
        }
        ++outputs;
        break;
      }
    }
    item += 4;
  }
  query_cells().query_arg_list = block;
}

void copy_outputs(const QueryOutputs& out) {
  for (uint32_t i = 0; i < out.count; ++i) {
    void* t = out.target[i];
    if (!t) continue;
    Addr s = out.slot[i];
    switch (out.type[i]) {
      case K_INTEGER:
      case K_ADDRESS:
        *static_cast<int*>(t) = int32_t(word(s));
        break;
      case K_ATOM:
        *static_cast<VR_atom*>(t) = word(s);
        break;
      case K_STRING:
        *static_cast<const char**>(t) = ptr<const char>(word(s));
        break;
      case K_SINGLE:
        std::memcpy(t, ptr<unsigned char>(s), 4);
        break;
      case K_DOUBLE:
        *static_cast<double*>(t) = load_double(s);
        break;
      default:
        break;
    }
  }
}

void release_arguments(QueryOutputs& out) {
  if (out.block) raw_free_space(out.block_bytes, out.block);
  out.block = 0;
}

// Reads the variable arguments by the stub's plan.
void read_varargs(const StubPlan& plan, va_list ap, CArg* args) {
  uint32_t outputs = 0;
  for (uint32_t i = 0; i < plan.count; ++i) {
    switch (plan.kind[i]) {
      case K_INTEGER:
      case K_ADDRESS:
        args[i].i = va_arg(ap, int);
        break;
      case K_ATOM:
      case K_TERM:
        args[i].u = va_arg(ap, uint32_t);
        break;
      case K_STRING:
        args[i].s = va_arg(ap, const char*);
        break;
      case K_SINGLE:
      case K_DOUBLE:
        args[i].d = va_arg(ap, double);
        break;
      case K_OUTPUT:
        if (plan.output_type[outputs++] == K_TERM)
          args[i].u = va_arg(ap, uint32_t);
        else
          args[i].out = va_arg(ap, void*);
        break;
    }
  }
}

// A term output must name a term reference: 0 (or anything in the first
// 64 KB of the arena, which is never handed out) would be written through.
bool term_outputs_valid(const StubPlan& plan, const CArg* args) {
  uint32_t outputs = 0;
  for (uint32_t i = 0; i < plan.count; ++i) {
    if (plan.kind[i] != K_OUTPUT) continue;
    if (plan.output_type[outputs++] == K_TERM && args[i].u < ARENA_FIRST) return false;
  }
  return true;
}

// An open query: 12 bytes in the code space, as C sees it.
struct OpenQuery {
  uint32_t frame;
  uint32_t id;
  uint32_t previous;
};
static_assert(sizeof(OpenQuery) == 12);

// The innermost open query lives in an arena cell: a stack shift relocates
// the frame word of every open query it chains to.
Addr& innermost_open_query() { return query_cells().innermost_open_query; }
// The outputs of each open query, by its handle.
std::unordered_map<Addr, QueryOutputs*> open_outputs;

// 0 go on, -3 code is running, -2 (error 1) never started.
int check_engine_state() {
  int32_t s = engine_state();
  if (s >= ENGINE_IN_C) return 0;
  if (s == ENGINE_RUNNING_CODE) return STATUS_CODE_RUNNING;
  set_interface_error(INTERFACE_NOT_INITIALISED);
  return EXIT_ERROR_STATUS;
}

// Whether pred is the pred_ref of a procedure record: the record lies in
// memory handed out, and the procedure table finds it by its own name,
// arity and module. A forged number is never read through.
bool pred_ref_issued(uint32_t pred) {
  if (pred < PRED_REF_OFFSET || (pred & 3)) return false;
  const Addr record = record_of(pred);
  if (!vu_arena_committed(record, sizeof(ProcRecord))) return false;
  const ProcRecord& r = proc_record(record);
  if (!is_valid_atom_word(functor_name(r.key)) || !is_valid_atom_word(r.module)) return false;
  return find_proc(functor_name(r.key), functor_arity(r.key), r.module, 0) == record;
}

// 0, or -2 with the interface error, for a predicate to be queried.
int check_predicate(uint32_t pred) {
  if (pred == NO_PREDICATE || pred == 0) {
    set_interface_error(INTERFACE_NO_SUCH_PREDICATE);
    return EXIT_ERROR_STATUS;
  }
  if (!pred_ref_issued(pred)) {
    set_interface_error(INTERFACE_NO_SUCH_PREDICATE);
    return EXIT_ERROR_STATUS;
  }
  if (!(proc_record(record_of(pred)).flags & PROC_CALLABLE_FROM_C)) {
    set_interface_error(INTERFACE_NOT_CALLABLE);
    return EXIT_ERROR_STATUS;
  }
  return 0;
}

// Solutions no longer available: after -1 or -2 the query only waits to be
// cut or closed. A query whose opening entry already ended with -1 or -2
// never left a start block: cutting or closing it has nothing to remove.
enum class QueryEnd { exhausted, never_started };
std::unordered_map<Addr, QueryEnd> exhausted;

bool never_started(Addr q) {
  auto it = exhausted.find(q);
  return it != exhausted.end() && it->second == QueryEnd::never_started;
}

int check_innermost(Addr q) {
  // Only the innermost open query is compared before anything is read: a
  // query id the engine never issued (0, an error value, a forged number) is
  // not the innermost open query and is never dereferenced.
  if (q == 0 || q != innermost_open_query() || ptr<OpenQuery>(q)->id == 0) {
    set_interface_error(INTERFACE_NOT_INNERMOST);
    return -1;
  }
  OpenQuery& oq = *ptr<OpenQuery>(q);
  // Unless it never left a start block, it must also be the innermost run:
  // its own block must be the newest register block.
  if ((!never_started(q) &&
       (oq.id != word(oq.frame + qframe::ID) || !newest_block_is_query(oq.frame)))) {
    set_interface_error(INTERFACE_NOT_INNERMOST);
    return -1;
  }
  return 0;
}

void forget_query(Addr q) {
  OpenQuery& oq = *ptr<OpenQuery>(q);
  innermost_open_query() = oq.previous;
  oq.id = 0;
  auto it = open_outputs.find(q);
  if (it != open_outputs.end()) {
    release_arguments(*it->second);
    delete it->second;
    open_outputs.erase(it);
  }
  exhausted.erase(q);
  raw_free_space(sizeof(OpenQuery), q);
}

// Set while VR_exception_term runs its query: reading the exception term
// must not forget it.
bool reading_exception = false;

// Whether Prolog runs below the caller: the newest register block is one
// that a foreign, service or cleanup call from a run pushed (they fail
// back through return_to_c_pop and have a block before them), not the
// first block nor a block of an open query.
bool prolog_runs_below() {
  Addr r = engine_cells().register_block_ptr;
  if (r == 0) return false;
  Addr blk = r - regblock::SIZE;
  return word(blk + regblock::ALT) == static_cell_address(STATIC_FIRST_EXIT) &&
         word(blk + regblock::PREV) != 0;
}

// A query started from C with no Prolog run below it ends with its own
// result: the exception or interface error of an earlier query is
// forgotten. A query nested in a running one (C called from Prolog) keeps
// it, so the outer run still sees the exception it is handling.
void start_query_result() {
  bool keep = reading_exception;
  reading_exception = false;  // only VR_exception_term's own query keeps it
  if (!keep && !prolog_runs_below()) clear_pending_exception();
}

}  // namespace

// Every entry from C nests a run of the emulator on the native stack; past
// the room for one more, the query ends with the out-of-space error.
int check_nesting_room() {
  if (emulator_nesting_room()) return 0;
  set_interface_error(INTERFACE_OUT_OF_SPACE);
  return EXIT_ERROR_STATUS;
}

int run_query_va(uint32_t pred, va_list ap) {
  if (int s = check_engine_state()) return s;
  start_query_result();
  if (int s = check_predicate(pred)) return s;
  if (int s = check_nesting_room()) return s;
  QueryCells& qc = query_cells();
  qc.query_start_p = word(pred) + 10;
  StubPlan plan;
  read_stub(qc.query_start_p, plan);
  CArg args[MAX_QUERY_ARGS];
  read_varargs(plan, ap, args);
  if (!term_outputs_valid(plan, args)) {
    set_interface_error(INTERFACE_BAD_TERM_REF);
    return EXIT_ERROR_STATUS;
  }
  QueryOutputs out;
  lay_out_arguments(plan, args, out);
  int status = enter_query();
  if (status == EXIT_SUCCESS_STATUS) copy_outputs(out);
  release_arguments(out);
  if (status == EXIT_BAD_ATOM_STATUS) {
    set_interface_error(INTERFACE_BAD_ATOM);
    return EXIT_ERROR_STATUS;
  }
  return status;
}

uint32_t open_query_va(uint32_t pred, va_list ap) {
  if (int s = check_engine_state()) return uint32_t(s);
  start_query_result();
  if (int s = check_predicate(pred)) return uint32_t(s);
  if (int s = check_nesting_room()) return uint32_t(s);
  QueryCells& qc = query_cells();
  qc.query_start_p = word(pred) + 10;
  StubPlan plan;
  read_stub(qc.query_start_p, plan);
  CArg args[MAX_QUERY_ARGS];
  read_varargs(plan, ap, args);
  if (!term_outputs_valid(plan, args)) {
    set_interface_error(INTERFACE_BAD_TERM_REF);
    return uint32_t(EXIT_ERROR_STATUS);
  }
  QueryOutputs* out = new QueryOutputs;
  lay_out_arguments(plan, args, *out);
  qc.entering_query_id = qc.next_query_id;
  int status = enter_open_query();
  if (status == EXIT_BAD_ATOM_STATUS) {
    release_arguments(*out);
    delete out;
    set_interface_error(INTERFACE_BAD_ATOM);
    return uint32_t(EXIT_ERROR_STATUS);
  }
  Addr q = raw_get_space(sizeof(OpenQuery));
  OpenQuery& oq = *ptr<OpenQuery>(q);
  oq.frame = qc.open_query_frame;
  oq.id = qc.next_query_id;
  oq.previous = innermost_open_query();
  innermost_open_query() = q;
  qc.next_query_id += 4;
  open_outputs[q] = out;
  if (status != EXIT_SUCCESS_STATUS) exhausted[q] = QueryEnd::never_started;
  return q;
}

}  // namespace vr

using namespace vr;

extern "C" {

VR_pred_ref VR_pred(VR_atom name, int arity, VR_atom module) {
  const bool atoms_valid = is_valid_atom_word(name) && is_valid_atom_word(module);
  Addr record = atoms_valid && arity >= 0 ? find_proc(name, uint32_t(arity), module, 0) : 0;
  if (!record) {
    set_interface_error(INTERFACE_NO_SUCH_PREDICATE);
    return 0xFFFFFFFEu;
  }
  if (!(proc_record(record).flags & PROC_CALLABLE_FROM_C)) {
    set_interface_error(INTERFACE_NOT_CALLABLE);
    return 0xFFFFFFFEu;
  }
  return pred_ref_of(record);
}

// Before start-up the atom table does not exist: interface error 1.
VR_pred_ref VR_predicate(const char* name, int arity, const char* module) {
  if (engine_state() < ENGINE_RUNNING_CODE) {
    set_interface_error(INTERFACE_NOT_INITIALISED);
    return NO_PREDICATE;
  }
  // Names no atom can hold are no predicate (the atom table would raise).
  static char joined[ATOM_TEXT_MAX + 1];
  size_t len = name ? std::strlen(name) : 0;
  if (len + 1 > ATOM_TEXT_MAX || (module && std::strlen(module) > ATOM_TEXT_MAX)) {
    set_interface_error(INTERFACE_NO_SUCH_PREDICATE);
    return 0xFFFFFFFEu;
  }
  joined[0] = '_';
  if (len) std::memcpy(joined + 1, name, len);
  joined[len + 1] = 0;
  return VR_pred(atom_from_cstring(joined), arity, atom_from_cstring(module ? module : "user"));
}

int VR_query(VR_pred_ref pred, ...) {
  va_list ap;
  va_start(ap, pred);
  int status = run_query_va(pred, ap);
  va_end(ap);
  return status;
}

VR_qid VR_open_query(VR_pred_ref pred, ...) {
  va_list ap;
  va_start(ap, pred);
  uint32_t q = open_query_va(pred, ap);
  va_end(ap);
  return q;
}

int VR_next_solution(VR_qid q) {
  if (int s = check_engine_state()) return s;
  if (check_innermost(q) < 0) return EXIT_ERROR_STATUS;
  if (exhausted.count(q)) return EXIT_FAILURE_STATUS;
  start_query_result();
  int status = next_solution_entry(ptr<OpenQuery>(q)->frame);
  if (status == EXIT_SUCCESS_STATUS)
    copy_outputs(*open_outputs[q]);
  else
    exhausted[q] = QueryEnd::exhausted;
  return status;
}

int VR_cut_query(VR_qid q) {
  if (int s = check_engine_state()) return s;
  if (check_innermost(q) < 0) return EXIT_ERROR_STATUS;
  if (!never_started(q)) cut_query_entry();
  forget_query(q);
  return 0;
}

int VR_close_query(VR_qid q) {
  if (int s = check_engine_state()) return s;
  if (check_innermost(q) < 0) return EXIT_ERROR_STATUS;
  if (!never_started(q)) close_query_entry();
  forget_query(q);
  return 0;
}

// References the term stack did not hand out: -2 with VR_errno 1010.
int VR_unify(VR_term a, VR_term b) {
  if (int s = check_engine_state()) return s;
  if (!term_ref_valid(a) || !term_ref_valid(b)) {
    VR_errno = ERR_BAD_ARGUMENT;
    return EXIT_ERROR_STATUS;
  }
  query_cells().unify_operand[0] = a;
  query_cells().unify_operand[1] = b;
  return unify_entry();
}

int VR_compare(VR_term a, VR_term b) {
  if (int s = check_engine_state()) return s;
  if (!term_ref_valid(a) || !term_ref_valid(b)) {
    VR_errno = ERR_BAD_ARGUMENT;
    return EXIT_ERROR_STATUS;
  }
  query_cells().unify_operand[0] = a;
  query_cells().unify_operand[1] = b;
  return compare_entry();
}

int VR_exception_term(VR_term t) {
  if (int s = check_engine_state()) return s;
  VR_pred_ref p =
      VR_pred(atom_from_cstring("_$Vantrel: error_code"), 1, atom_word(ATOM_INDEX_SYSTEM_MODULE));
  if (p == NO_PREDICATE) return EXIT_ERROR_STATUS;
  reading_exception = true;
  int status = VR_query(p, t);
  reading_exception = false;
  return status;
}

// Gives back the memory the stacks, the term stack and the heap do not use.
int VR_trimcore(void) {
  if (int s = check_engine_state()) return s;
  V9003045();
  return 0;
}

}  // extern "C"

namespace vr {

Addr innermost_open_query_mark() { return innermost_open_query(); }

// An abort abandons the open queries opened since the mark: their handles
// are released without running anything.
void forget_open_queries_to(Addr mark) {
  while (innermost_open_query() && innermost_open_query() != mark) forget_query(innermost_open_query());
}

}  // namespace vr
