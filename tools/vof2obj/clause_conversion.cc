// Clause-code conversion: every clause of every procedure goes from the VOF
// form (virtual opcodes, VOF box headers, relative links) to the engine's
// dispatch form (opcodes, heap box headers, image offsets with relocations);
// procedures without clauses that nothing calls implicitly are reported
// (see converter.h).
#include <cstdio>
#include <cstring>

#include "converter.h"
#include "toollib/status.h"
#include "vr/instructions.h"

namespace vr::vof2obj {
namespace {

// Rewrites clause code in place, in the text for static clauses and in the data for clauses kept
// as records. convert_procedures walks each procedure's chain; convert_clause and
// convert_dynamic_clause convert one block and return the offset of the next, or the end value
// that closes the chain. Both enter a block in converted_ before its body, because a link turns
// from relative to absolute and must be changed only once. Errors travel through the tool's error
// cell: report_clause leaves VOF_ABORTED there and the loops poll it. current_proc_ and last_file_
// must be set before a chain is walked.
constexpr uint32_t CLASS_SWITCH = 40;
constexpr uint32_t CLASS_BOXES = 47;
constexpr uint16_t VOP_SWITCH_ON_FIRST_ARG = 622;
constexpr uint16_t VOP_DYNAMIC_CLAUSE = 748;
constexpr uint16_t VOP_TRUST_FORMS[6] = {1556, 1558, 1560, 1562, 1564, 1566};
constexpr uint32_t MULTIFILE_FLAG = PROC_MULTIFILE;

// Bytes an instruction takes during the walk, by operand class; 0 is
// illegal. The clause-header classes 41 and 42 are stepped over by their
// opcode word only.
constexpr uint8_t step_of_class(uint32_t c) {
  switch (c) {
    case 35: case 36: case 37: case 41: case 42: case 43: case 44: return 2;
    case 38: case 45: case 49: return 4;
    case 1: case 9: case 13: case 17: case 31: case 33: case 39: case 46: case 50: case 52:
    case 53: return 6;
    case 2: case 3: case 10: case 11: case 14: case 15: case 18: case 19: case 23: case 32:
    case 34: return 8;
    case 4: case 5: case 12: case 16: case 20: case 21: case 24: case 27: return 10;
    case 6: case 22: case 28: case 29: case 51: return 12;
    case 7: case 30: return 14;
    case 8: return 16;
    // Classes 40 and 47 also land here; convert_clause handles both before it asks for a step, so
    // a 0 there means an illegal class.
    default: return 0;
  }
}

// The heap box header of a VOF box header, and the box's whole size; 0 when
// the word is no VOF box header.
struct BoxForm {
  uint32_t image_header, bytes;
};
constexpr BoxForm box_form(uint32_t vof_header) {
  switch (vof_header) {
    case VOF_BOX_INTEGER: return {0x00F84017, 8};
    case VOF_BOX_FLOAT: return {0x00F8801F, 12};
    case VOF_BOX_DBREF: return {0x00F8C01F, 12};
    default: return {0, 0};
  }
}

bool is_trust_form(uint16_t v) {
  for (uint16_t t : VOP_TRUST_FORMS)
    if (v == t) return true;
  return false;
}

}  // namespace

// ---- the pass ---------------------------------------------------------------------------

int32_t Converter::convert_procedures() {
  tool::set_error(VOF_UNDEFINED);
  // Runs from the last procedure down to 0; the decrement sits in the test because i is unsigned
  // and could not fall below 0.
  for (uint32_t i = procs_; i-- > 0;) {
    current_proc_ = i;
    last_file_ = 0;
    const uint32_t rec = record_offset(i);
    const uint16_t flags = data_half(rec + offsetof(ProcRecord, flags));
    // The low bit marks a chain's end. Clause offsets are even, so this reference to the
    // procedure's record cannot be taken for one.
    const uint32_t end_value = (rec + PRED_REF_OFFSET) | 1;
    const bool multifile = flags & MULTIFILE_FLAG;
    auto failed = [] { return tool::error_cell() == VOF_ABORTED; };
    const uint32_t kind = flags & PROC_KIND_MASK;
    if (holds_clause_records(flags)) {
      uint32_t at = data_word(rec + offsetof(ProcRecord, clause_code));
      // FAIL_CODE stands for an empty chain. A chain cannot hold more clauses than the data has
      // bytes, so a larger step count means that its links form a loop, which converted_ alone
      // would follow forever.
      for (uint32_t steps = 0; at != FAIL_CODE && at != end_value; ++steps) {
        if (failed()) return VOF_ABORTED;
        if (steps > data_.size()) return tool::set_error(VOF_BAD_FILE);
        at = convert_dynamic_clause(at, end_value, multifile);
      }
    } else if (kind != 0) {
      uint32_t at = data_word(rec + offsetof(ProcRecord, entry));
      for (uint32_t steps = 0; at != end_value; ++steps) {
        if (failed()) return VOF_ABORTED;
        if (steps > text_.size()) return tool::set_error(VOF_BAD_FILE);
        at = convert_clause(at, end_value, multifile);
      }
    } else {
      const uint32_t module = data_word(rec + offsetof(ProcRecord, module));
      const uint32_t functor = data_word(rec + offsetof(ProcRecord, key));
      // The in-use flag is read here and cleared below, so the order matters. Multifile, declared
      // or used procedures and those called implicitly are passed over; the report itself does not
      // stop the pass.
      if (!options_.no_warnings && !multifile && !(flags & (PROC_DECLARED | PROC_IN_USE)) &&
          !is_implicitly_called(module, functor)) {
        tool::set_error(VOF_UNDEFINED);
        tool::vof_report(procedure_name(i).c_str());
      }
      set_data_half(rec + offsetof(ProcRecord, flags), uint16_t(flags & ~PROC_IN_USE));
    }
    // A block that fails as the last of its chain ends the loop before the cell is polled again,
    // so it is tested once more here.
    if (failed()) return VOF_ABORTED;
  }
  return VOF_OK;
}

bool Converter::is_implicitly_called(uint32_t module, uint32_t functor) const {
  const uint32_t module_number = module >> 3;
  // The name is the 21 bits above the three tag bits and the arity is the top byte: 0x02000320
  // gives atom 100 with arity 2.
  const uint32_t name = (functor >> 3) & 0x1FFFFF, arity = functor >> 24;
  auto named = [&](const char* text, uint32_t a) {
    // A negative result means that the atom does not exist in this unit, so nothing can be named
    // by it.
    int32_t n = lookup_atom(text);
    return n >= 0 && uint32_t(n) == name && a == arity;
  };
  auto module_is = [&](const char* text) {
    int32_t n = lookup_atom(text);
    return n >= 0 && uint32_t(n) == module_number && (module & 7) == 7;
  };
  if (module_number == 3) {
    for (const char* apply : {"apply", "debug_apply", "apply_interpreted", "apply_singleton"})
      if (named(apply, 2)) return true;
  }
  if (!options_.extended && module_is("user")) {
    const struct {
      const char* name;
      uint32_t arity;
    } hooks[] = {{"file_search_path", 2}, {"library_directory", 1}, {"portray", 1},
                 {"term_expansion", 2},   {"user_help", 0},         {"user_error_handler", 4},
                 {"unknown_predicate_handler", 3}, {"query_hook", 6},
                 {"generate_message_hook", 3},     {"message_hook", 3},
                 {"display_help_file", 3},         {"parse_message_hook", 3}};
    for (const auto& h : hooks)
      if (named(h.name, h.arity)) return true;
  }
  // The message module is compared by its atom word, like every module.
  if (!options_.extended && module_is("VU_messages")) {
    if (named("generate_message", 3) || named("query_abbreviation", 3) ||
        named("parse_message", 3))
      return true;
  }
  // In these modules every procedure counts as implicitly called, whatever its name or arity.
  return module_number >= 9 && module_number <= 13;
}

// The cell holds VOF_MESSAGE while the text is reported and VOF_ABORTED afterwards; callers still
// have to return, as nothing is thrown.
void Converter::report_clause(const std::string& message) {
  std::string text = message + procedure_name(current_proc_);
  tool::set_error(VOF_MESSAGE);
  tool::vof_report(text.c_str());
  tool::set_error(VOF_ABORTED);
}

// Procedures are walked one at a time, so only the last entry of mfile_ can belong to the current
// one. New files go to the front and repeats are dropped: noting 3, 5, 3 leaves 5, 3.
void Converter::note_multifile_file(uint32_t file) {
  if (!mfile_.empty() && mfile_.back().proc == current_proc_) {
    std::vector<uint32_t>& files = mfile_.back().files;
    for (uint32_t f : files)
      if (f == file) return;
    files.insert(files.begin(), file);
  } else {
    mfile_.push_back({current_proc_, {file}});
  }
}

// ---- static clauses ---------------------------------------------------------------------

uint32_t Converter::convert_clause(uint32_t block, uint32_t end_value, bool multifile) {
  // A block reached a second time (a switch block's sub-chain joins the
  // procedure's chain) is already converted: only its next link is wanted.
  auto seen = converted_.find(block);
  if (seen != converted_.end()) return seen->second;
  char message[512];
  // With no readable header there is no link to follow, so the end value is returned to close the
  // caller's loop.
  if (block % 2 || block < 4 || !text_range(block, 8) || block >= code_bytes_) {
    std::snprintf(message, sizeof message, "Illegal clause at offset %u\n in clause %d of proc: ",
                  block, -1);
    report_clause(message);
    return end_value;
  }
  const uint16_t chain_opcode = text_half(block);
  const uint16_t size = text_half(block + 2);
  const int32_t link = int32_t(text_word(block + 4));
  uint32_t next;
  // The link is relative to the block and 0 means the last clause: block 100 with link 40 goes on
  // at 140. The end value lies in the data and a clause in the text, hence the different
  // relocation targets.
  if (link == 0) {
    next = end_value;
    set_text_word(block + 4, end_value);
    add_text_relocation(block + 4, TARGET_DATA);
  } else {
    next = uint32_t(int64_t(block) + link);
    set_text_word(block + 4, next);
    add_text_relocation(block + 4, TARGET_TEXT);
  }
  converted_[block] = next;
  // The size counts the 8-byte header, so a smaller one is corrupt. The link is already converted
  // here, which lets the error path return a usable next offset.
  if (chain_opcode >= kVirtualOpcodeCount || size < 8 || !text_range(block, size) ||
      uint64_t(block) + size > code_bytes_) {
    std::snprintf(message, sizeof message,
                  "Illegal instruction class %d\n at offset %d in clause %d of proc: ", 0, 0, -1);
    report_clause(message);
    return next;
  }
  // A multifile clause ends in a halfword with its file number, which must not be read as code:
  // block 100 of size 24 has code from 108 up to 122.
  const uint32_t end = block + size - (multifile ? 2 : 0);
  uint32_t at = block + 8;
  bool switch_block = false;
  while (at < end) {
    const uint16_t v = text_half(at);
    // The class is looked up by the virtual opcode, so v must be read before the halfword is
    // overwritten. An opcode out of range gets class 0 and is refused below.
    const uint32_t cls = v < kVirtualOpcodeCount ? OperandInfo[v] : 0;
    if (v < kVirtualOpcodeCount) set_text_half(at, opcode_of_virtual(v));
    if (cls == CLASS_SWITCH) {
      // The switch instruction of a SwitchBlock: convert its sub-chain.
      if (!text_range(block, 28)) break;
      // Unlike the header's link, these two words are used as text offsets as they stand: the
      // first clause of the sub-chain and the one following it.
      const uint32_t first = text_word(block + 20), after = text_word(block + 24);
      uint32_t c = first;
      for (uint32_t steps = 0; c != after && c != end_value && tool::error_cell() != VOF_ABORTED;
           ++steps) {
        if (steps > code_bytes_) {
          report_clause("Switch block without end\n in clause -1 of proc: ");
          break;
        }
        c = convert_clause(c, end_value, multifile);
      }
      // Under these chain opcodes the clause after the sub-chain is converted here too. If the
      // procedure's chain reaches it later, converted_ just returns its link.
      if ((chain_opcode == VOP_SWITCH_ON_FIRST_ARG || is_trust_form(chain_opcode)) &&
          after != end_value && tool::error_cell() != VOF_ABORTED)
        convert_clause(after, end_value, multifile);
      switch_block = true;
      break;
    }
    if (cls == CLASS_BOXES) {
      // Boxes start on a word boundary after the marker: a marker at 110 puts them at 112, one at
      // 112 puts them at 116.
      at += 2;
      if (at % 4) at += 2;
      while (at < end) {
        const uint32_t header = text_word(at);
        const BoxForm form = box_form(header);
        // Refusing an unknown header also keeps the loop moving, since its size would be 0. The
        // second test stops a box from running past the clause.
        if (!form.bytes || at + form.bytes > end) {
          std::snprintf(message, sizeof message,
                        "Illegal box type %08lx at offset %08lx\n in clause %d of proc: ",
                        static_cast<unsigned long>(header),
                        static_cast<unsigned long>(at - (block + 8)), -1);
          report_clause(message);
          return next;
        }
        // Only the header changes form; the number behind it stays as it is. Boxes fill the rest
        // of the clause, so the walk over instructions ends after them.
        set_text_word(at, form.image_header);
        at += form.bytes;
      }
      break;
    }
    const uint32_t step = step_of_class(cls);
    if (step == 0 || v >= kVirtualOpcodeCount) {
      std::snprintf(message, sizeof message,
                    "Illegal instruction class %d\n at offset %d in clause %d of proc: ", int(cls),
                    int(at - (block + 8)), -1);
      report_clause(message);
      return next;
    }
    at += step;
  }
  if (multifile && !switch_block) {
    // The top bit is dropped before the number is stored back, so 0x8003 becomes 3. A switch block
    // is left out because its last halfword is not treated as a file number.
    const uint16_t file = text_half(block + size - 2) & 0x7FFF;
    set_text_half(block + size - 2, file);
    if (file != last_file_) note_multifile_file(file), last_file_ = file;
  }
  // The header's first halfword is a virtual opcode too, outside the walk above, and goes through
  // the same mapping.
  set_text_half(block, opcode_of_virtual(chain_opcode));
  return next;
}

// ---- dynamic clauses --------------------------------------------------------------------

uint32_t Converter::convert_dynamic_clause(uint32_t offset, uint32_t end_value, bool multifile) {
  char message[512];
  // The offset that links use points 8 bytes into the record, at its opcode halfword; c is the
  // record's start. Relative words below count from offset, not from c.
  const uint32_t c = offset - 8;
  if (offset < 8 || offset % 4 || !data_range(c, 24) || offset >= data_.size()) {
    std::snprintf(message, sizeof message,
                  "Illegal clause at dynamic offset %08lx\n in clause %d of proc: ",
                  static_cast<unsigned long>(offset), -1);
    report_clause(message);
    return end_value;
  }
  // Text and data offsets share converted_, so the high bit keeps them apart: data offset 64 is
  // entered as 0x80000040, text block 64 as 0x40.
  auto seen = converted_.find(offset | 0x80000000u);
  if (seen != converted_.end()) return seen->second;
  const uint32_t size = data_word(c);
  const int32_t next_rel = int32_t(data_word(c + 20));
  const uint32_t next = next_rel == 0 ? end_value : uint32_t(int64_t(offset) + next_rel);
  converted_[offset | 0x80000000u] = next;
  set_data_word(c + 4, data_word(c + 4) + offset);
  add_data_relocation(c + 4, TARGET_DATA);
  set_data_word(c + 20, next);
  // One target serves both cases here, since the next record and the end value both lie in the
  // data.
  add_data_relocation(c + 20, TARGET_DATA);
  set_data_word(c + 12, 0);  // birth
  const uint16_t opcode = data_half(c + 8), kind = data_half(c + 10);
  if (size < 24 || uint64_t(c) + size > data_.size() || opcode >= kVirtualOpcodeCount ||
      kind >= kVirtualOpcodeCount) {
    std::snprintf(message, sizeof message,
                  "Illegal clause at dynamic offset %08lx\n in clause %d of proc: ",
                  static_cast<unsigned long>(offset), -1);
    report_clause(message);
    return next;
  }
  if (kind != VOP_DYNAMIC_CLAUSE) {
    // A DynIndex: its hash table, then the clauses under it.
    if (size < 44) {
      report_clause("Illegal dynamic index\n in clause -1 of proc: ");
      return next;
    }
    // The relative word becomes a data offset before build_dynamic_index is called; the walk below
    // reads it again to find the first clause.
    set_data_word(c + 32, data_word(c + 32) + offset);
    set_data_word(c + 36, 0);
    build_dynamic_index(c);
    if (tool::error_cell() == VOF_ABORTED) return next;
    // Clauses under an index end at the index itself, not at the procedure: for an index at offset
    // 64 the end value is 65, which a last clause's zero link is turned into.
    const uint32_t index_end = offset | 1;
    uint32_t at = data_word(c + 32);
    for (uint32_t steps = 0; at != index_end && tool::error_cell() != VOF_ABORTED; ++steps) {
      if (steps > data_.size()) {
        report_clause("Dynamic index without end\n in clause -1 of proc: ");
        break;
      }
      at = convert_dynamic_clause(at, index_end, multifile);
    }
  } else {
    const uint32_t end = c + size - (multifile ? 2 : 0);
    // Only whole words are scanned, so in a multifile clause the last word, which holds the file
    // number, is left out.
    for (uint32_t at = c + 24; at + 4 <= end;) {
      const uint32_t w = data_word(at);
      at += 4;
      // A negative word with its two low bits clear announces a box right behind it. The box must
      // be skipped whole, or its number could be taken for another such word: a float announced at
      // c + 24 has its header at c + 28, and the scan resumes at c + 40.
      if (int32_t(w) < 0 && (w & 3) == 0) {
        const uint32_t header = at + 4 <= end ? data_word(at) : 0;
        const BoxForm form = box_form(header);
        if (!form.bytes || at + form.bytes > end) {
          std::snprintf(message, sizeof message,
                        "Illegal box type %08lx at dynamic offset %08lx\n in clause %d of proc: ",
                        static_cast<unsigned long>(header), static_cast<unsigned long>(offset), -1);
          report_clause(message);
          return next;
        }
        set_data_word(at, form.image_header);
        at += form.bytes;
      }
    }
    if (multifile) {
      const uint16_t file = data_half(c + size - 2) & 0x7FFF;
      set_data_half(c + size - 2, file);
      // The comparison with last_file_ saves a search of the list when neighbouring clauses come
      // from the same file.
      if (file != last_file_) note_multifile_file(file), last_file_ = file;
    }
  }
  // Both halfwords are mapped last because the choice between index and clause above was made on
  // the virtual numbers.
  set_data_half(c + 8, opcode_of_virtual(opcode));
  set_data_half(c + 10, opcode_of_virtual(kind));
  return next;
}

}  // namespace vr::vof2obj
