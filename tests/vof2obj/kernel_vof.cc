// Test VOF files for the converter (see kernel_vof.h).
#include "vof2obj/kernel_vof.h"

#include "vr/instructions.h"
#include "vr/symbol_table.h"
#include "vr/term.h"

namespace vr::test {

// With hooks, six procedures are entered by name only, with no code, flags or details. They take
// the numbers 0 to 5, so the first procedure a caller adds is number 6 instead of 0.
KernelVof::KernelVof(bool hooks) {
  if (!hooks) return;
  const struct {
    uint32_t module;
    const char* name;
    uint32_t arity;
  } kernel[] = {{SYSTEM, "diagnose_builtin", 4},  {SYSTEM, "diagnose_foreign", 4},
                {DEBUGGER, "$interpreter_hook", 2}, {DEBUGGER, "$undefined_trap", 2},
                {11, "Setof", 1},                    {13, "Recorded", 2}};
  for (const auto& k : kernel) procedure({k.module, k.name, k.arity, 0, 0, 0, 0, false, {}, {}});
}

uint32_t KernelVof::op(uint32_t row) { return code.add16(2 * row); }

// Emits an instruction whose operand word must start at a multiple of 4. Row 10 at offset 6 is the
// half-word 20, with the operand at 8; at offset 8 it becomes the odd, padded form 21 plus a zero
// half-word, with the operand at 12.
uint32_t KernelVof::wide_op(uint32_t row) {
  if (code.size % 4 == 2) return code.add16(2 * row);
  uint32_t at = code.add16(2 * row + 1);
  code.add16(0);
  return at;
}

// Each filler adds two bytes, so the loop ends only if the code size is even.
void KernelVof::align4() {
  while (code.size % 4) op(I_noop);
}

// Lays down the 8-byte header: instruction, a size half-word and a link word, the last two still
// 0. The returned offset has to be handed to end_block, which fills them in.
uint32_t KernelVof::begin_block(uint32_t chain_row) {
  align4();
  uint32_t at = code.add16(2 * chain_row);
  code.add16(0);
  code.add32(0);
  return at;
}

// The size runs from the header to the present end of the code, so this must be called before
// anything is added behind the block: a block at 16 with the code ending at 40 gets 24.
void KernelVof::end_block(uint32_t block, int32_t link) {
  // The size half-word is the second item of the block.
  uint32_t pos = 0;
  for (size_t i = 0; i < code.items.size(); ++i) {
    if (pos == block + 2) code.items[i].value = code.size - block;
    if (pos == block + 4) code.items[i].value = uint32_t(link);
    pos += code.items[i].width;
  }
}

// The first mention of a name fixes its place in atom_order_, and with it the order of the atom
// entries that builder() writes. Later mentions only find the existing record.
KernelVof::AtomUses& KernelVof::uses(const std::string& name) {
  if (!atoms_.count(name)) atom_order_.push_back(name);
  return atoms_[name];
}

// Like the other use methods, leaves a 0 in the code and remembers the place; builder() later
// threads the places of one symbol into a chain.
uint32_t KernelVof::atom_use(const std::string& name) {
  uint32_t at = code.add32(0);
  uses(name).code.push_back(at);
  return at;
}

uint32_t KernelVof::atom_data_use(const std::string& name) {
  uint32_t at = data.add32(0);
  uses(name).data.push_back(at);
  return at;
}

uint32_t KernelVof::functor_use(const std::string& name, uint32_t arity) {
  uint32_t at = code.add32(0);
  uses(name).functor_code[arity].push_back(at);
  return at;
}

// The procedure must have been entered before: proc is the number that procedure() returned, and
// at() throws for one out of range.
uint32_t KernelVof::pred_ref_use(uint32_t proc) {
  uint32_t at = code.add32(0);
  procs_.at(proc).code_uses.push_back(at);
  return at;
}

// The place is kept with the foreign reference rather than with the atom, but the name still needs
// an atom entry, because the reference's name word is linked into that atom's chain.
uint32_t KernelVof::foreign_use(const std::string& name) {
  uint32_t at = code.add32(0);
  foreign_.push_back({name, at});
  uses(name);
  return at;
}

// The names are registered before p is moved from. The returned number is what pred_ref_use() and
// proc() take.
uint32_t KernelVof::procedure(Proc p) {
  uses(p.name);
  if (!p.module_name.empty()) uses(p.module_name);
  procs_.push_back(std::move(p));
  return uint32_t(procs_.size() - 1);
}

void KernelVof::source_file(const std::string& name, uint32_t number) {
  uses(name);
  files_.push_back({name, number});
}

// Works in three steps: lay out the procedure area to know where its words will lie, thread the
// chains through area and code, then store the chain words in the finished records. Patches go
// into copies, so the object's own code and data keep their zeros.
VofBuilder KernelVof::builder() {
  VofBuilder b;
  b.code = code;
  b.data = data;
  const uint32_t code_bytes = b.code_bytes();

  // Procedure-area words: the name word of each file record and foreign
  // reference, and the functor word of each procedure.
  uint32_t area = 0;
  std::map<std::string, std::vector<uint32_t>> name_area;
  for (const auto& [name, number] : files_) {
    name_area[name].push_back(area);
    b.files.push_back({0, number});
    area += 8;
  }
  area += 4;
  for (const auto& [name, offset] : foreign_) {
    name_area[name].push_back(area);
    b.foreign_refs.push_back({0, offset});
    area += 8;
  }
  area += 4;
  std::map<std::pair<std::string, uint32_t>, std::vector<uint32_t>> functor_area;
  for (const Proc& p : procs_) {
    functor_area[{p.name, p.arity}].push_back(area);
    if (!p.module_name.empty()) name_area[p.module_name].push_back(area + 4);
    // A procedure takes 8 bytes, 12 more with details, and 4 for each kind of use it has; with
    // details and code uses that is 24. The walk at the end of this function repeats the sum and
    // has to agree with it.
    area += 8 + (p.details ? 12 : 0) + 4 * (!p.code_uses.empty() + !p.data_uses.empty());
  }

  // Chains: procedure-area words first (each holding the next place as an
  // offset beyond the code), then code places, each holding the distance
  // to the next, the last 0.
  std::vector<std::pair<uint32_t, uint32_t>> area_words;  // area offset, value
  // With 200 bytes of code, area place 12 and code places 40 and 72, the head is 212, the area
  // word holds 40, the word at 40 holds the distance 32 and the word at 72 holds 0. Area words are
  // set aside, since their records are not complete yet.
  auto text_chain = [&](const std::vector<uint32_t>& in_area, const std::vector<uint32_t>& in_code) {
    std::vector<uint32_t> places;
    for (uint32_t a : in_area) places.push_back(code_bytes + a);
    for (uint32_t c : in_code) places.push_back(c);
    for (size_t i = 0; i < places.size(); ++i) {
      uint32_t here = places[i];
      uint32_t next = i + 1 < places.size() ? places[i + 1] : 0;
      if (here >= code_bytes) {
        area_words.push_back({here - code_bytes, next});
      } else {
        b.code.set32(here, next ? uint32_t(int32_t(next - here)) : 0);
      }
    }
    return places.empty() ? 0u : places[0];
  };
  auto data_chain = [&](const std::vector<uint32_t>& places) {
    for (size_t i = 0; i < places.size(); ++i)
      b.data.set32(places[i], i + 1 < places.size() ? uint32_t(int32_t(places[i + 1] - places[i])) : 0);
    return places.empty() ? 0u : places[0];
  };

  for (const std::string& name : atom_order_) {
    AtomUses& u = atoms_[name];
    tool::VofAtomEntry atom{true, 1, 0, false, false, 0, 0, name};
    std::vector<uint32_t> in_area = name_area[name];
    if (!in_area.empty() || !u.code.empty())
      atom.has_text = true, atom.text_head = text_chain(in_area, u.code);
    if (!u.data.empty()) atom.has_data = true, atom.data_head = data_chain(u.data);
    b.atoms.push_back(atom);
    // Gathers the arities used in code and those of procedures with this name. The map drops
    // duplicates and sorts them, so the functor entries follow their atom in ascending arity.
    std::map<uint32_t, bool> arities;
    for (auto& [arity, places] : u.functor_code) arities[arity] = true;
    for (const Proc& p : procs_)
      if (p.name == name) arities[p.arity] = true;
    for (const auto& [arity, unused] : arities) {
      (void)unused;
      // The arity is stored in one byte, so values above 255 would be cut.
      tool::VofAtomEntry f{false, 1, uint8_t(arity), false, false, 0, 0, ""};
      std::vector<uint32_t> f_area = functor_area[{name, arity}];
      std::vector<uint32_t> f_code = u.functor_code[arity];
      if (!f_area.empty() || !f_code.empty()) f.has_text = true, f.text_head = text_chain(f_area, f_code);
      b.atoms.push_back(f);
    }
  }

  for (const Proc& p : procs_) {
    tool::VofProcedure v{};
    v.functor = 0;  // patched through the functor's chain
    // A module given by number becomes an atom word at once, 13 giving 13 * 8 + 7 = 111. One given
    // by name stays 0 here and gets its chain word below.
    v.module = p.module_name.empty() ? p.module * 8 + 7 : 0;
    v.has_details = p.details;
    v.first = p.entry, v.last = p.clause_code, v.flags = p.flags, v.file_id = p.file;
    if (!p.code_uses.empty()) v.has_text = true, v.text_head = text_chain({}, p.code_uses);
    if (!p.data_uses.empty()) v.has_data = true, v.data_head = data_chain(p.data_uses);
    b.procedures.push_back(v);
  }
  // The chain words that stand in the procedure area.
  for (const auto& [offset, value] : area_words) {
    uint32_t at = offset;
    if (at < 8 * files_.size()) {
      b.files[at / 8].name = value;
    } else if (at < 8 * files_.size() + 4 + 8 * foreign_.size() + 4) {
      // With one file and two foreign references, the files end at 8 and the references start at
      // 12 after a gap word. Offset 20 then gives (20 - 8 - 4) / 8 = 1, the second reference.
      b.foreign_refs[(at - 8 * files_.size() - 4) / 8].name = value;
    } else {
      uint32_t pos = uint32_t(8 * files_.size() + 4 + 8 * foreign_.size() + 4);
      for (size_t i = 0; i < procs_.size(); ++i) {
        // Offsets are matched against the start of each record for the functor word and 4 bytes
        // further for the module word.
        if (pos == at) b.procedures[i].functor = value;
        if (pos + 4 == at) b.procedures[i].module = value;
        pos += 8 + (procs_[i].details ? 12 : 0) +
               4 * (!procs_[i].code_uses.empty() + !procs_[i].data_uses.empty());
      }
    }
  }
  return b;
}

// Builds a kernel in which the first top-level goal sets the given exit status and raises an
// event, while the other goals succeed at once. Procedures are entered before the code that refers
// to them, because pred_ref_use() needs their numbers.
KernelVof KernelVof::halting(int32_t status) {
  KernelVof k;
  constexpr uint16_t STATIC_SYSTEM = PROC_SYSTEM | PROC_IN_IMAGE | PROC_KIND_STATIC;
  constexpr uint16_t C_ENTRY = STATIC_SYSTEM | PROC_CALLABLE_FROM_C;
  auto proc = [&](const char* name, uint32_t arity, uint16_t flags, uint32_t block) {
    return k.procedure({SYSTEM, name, arity, flags, block, block, 0, true, {}, {}});
  };
  uint32_t b = k.begin_block(I_skip_header);
  k.op(I_proceed);
  k.end_block(b);
  const uint32_t test_true = proc("$test_true", 0, STATIC_SYSTEM, b);

  auto foreign_stub = [&](const char* function, bool with_result) {
    uint32_t block = k.begin_block(I_skip_header);
    k.op(I_reserve_term_refs_2);
    for (uint16_t operand : {0, 0, 0, 4, 0}) k.code.add16(operand);
    k.op(I_foreign_arg_integer_a1);
    k.wide_op(I_foreign_call_2);
    k.foreign_use(function);
    k.code.add16(uint16_t(-4));
    if (with_result) k.op(I_foreign_return_integer_a2);
    k.op(I_foreign_proceed_2);
    k.end_block(block);
    return block;
  };
  const uint32_t set_exitstatus = proc("set_exitstatus", 1, STATIC_SYSTEM, foreign_stub("_V9002928", false));
  const uint32_t prolog_event = proc("prolog_event", 2, STATIC_SYSTEM, foreign_stub("_V9000062", true));

  // The body is set_exitstatus(status) followed by prolog_event(3, _). The environment is needed
  // for the first call, which returns here; the second is the last call and gives the environment
  // up.
  b = k.begin_block(I_skip_header);
  k.op(I_allocate);
  k.wide_op(I_put_constant_a1);
  k.code.add32(make_small_int(status));
  k.wide_op(I_call);
  k.pred_ref_use(set_exitstatus);
  k.code.add16(12);
  k.wide_op(I_put_constant_a1);
  k.code.add32(make_small_int(3));
  k.op(I_put_variable_a2);
  k.wide_op(I_deallocate_execute);
  k.pred_ref_use(prolog_event);
  k.end_block(b);
  const uint32_t test_halt = proc("$test_halt", 0, STATIC_SYSTEM, b);

  auto c_entry_stub = [&](uint32_t goal) {
    uint32_t block = k.begin_block(I_skip_header);
    k.op(I_fail);
    k.op(I_c_query_enter_2);
    k.op(I_c_query_try_arity0);
    k.code.add16(24);
    // The header and four half-words end at offset 16 of the block, so the padded form puts the
    // reference at 20, a multiple of 4.
    k.code.add16(2 * I_c_query_call_arity0 + 1);  // padded: the pred_ref aligned
    k.code.add16(0);
    k.pred_ref_use(goal);
    k.code.add16(24);
    k.op(I_c_export_done);
    k.end_block(block);
    return block;
  };
  for (const char* goal : {"_initialize_prolog", "_first_top_level", "_break_top_level",
                           "_abort_top_level", "_abort_while_init"}) {
    bool first = std::string(goal) == "_first_top_level";
    // The engine finds its top-level goals in the system module, atom 3.
    k.procedure({SYSTEM, goal, 0, C_ENTRY, 0, 0, 0, true, {}, {}});
    uint32_t stub = c_entry_stub(first ? test_halt : test_true);
    // The goal is still the last procedure, since c_entry_stub() adds code but no procedure. It
    // was entered with empty addresses and gets its stub only now.
    k.proc(uint32_t(k.procs_.size() - 1)).entry = stub;
    k.proc(uint32_t(k.procs_.size() - 1)).clause_code = stub;
  }
  k.procedure({DEBUGGER, "debug_interrupt_trap", 3, 0, 0, 0, 0, false, {}, {}});
  k.source_file("kernel_test", 1);
  return k;
}

std::vector<uint8_t> KernelVof::build() { return builder().build(); }

}  // namespace vr::test
