// vrc_replay: the stage-0 bridge from the clause compiler to the compiler
// back end. It reads an item stream (item_stream.h) and makes the calls the
// compiler's Prolog code makes on the system itself: symbols, one static
// clause after another, instructions word by word, and the VOF writer.
//
// Usage: vrc_replay ITEMS OUTPUT.vof
//        vrc_replay -o OUTPUT.vof ITEMS...
//
// The second form replays several streams, in order, into one compilation
// unit: the files of a program (the system's and the user's) become one VOF
// file. Clauses of one procedure from several streams join its chain in
// stream order.
//
// A pseudo(Name) operand "V9nnnnnn" is an engine cell, whose address the
// runner gives; any other is a field of the system-variable record
// (pseudo_fields.h).
//
// The system's built-in modules are fixed atoms of every image (atom 3 is
// `system`, 4 `debugger`, ...): their names are bound to those numbers
// before any clause is replayed, so their procedures land in the modules the engine
// and the image converter look them up in, and get the system flag.
//
// The back end pads each opcode by its operand class; the stream already
// says where the compiler's layout padded, and every clause is checked to
// come out at the size the compiler computed, so labels and box distances
// are right. Exit status 0, or 1 with a message for a stream it cannot
// replay (the back end's own fatal errors end the process with theirs).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "compiler/vrc.h"
#include "item_stream.h"
#include "pseudo_fields.h"
#include "vr/instructions.h"
#include "vr/symbol_table.h"

namespace {

using vr::stage0::Clause;
using vr::stage0::Record;

bool built_in_module(const std::string& name) {
  for (const auto& m : vr::kBuiltInModuleAtoms)
    if (name == m.name) return true;
  return false;
}

class Replay {
 public:

  bool bind_modules = true;  // the built-in modules by number

  void unit(const std::vector<Clause>& clauses, const std::string& output) {
    vrc_start_unit();
    if (bind_modules)
      for (const auto& m : vr::kBuiltInModuleAtoms) vrc_bind_atom(atom(m.name), m.number);
    vrc_select_code();
    for (const Clause& c : clauses) clause(c);
    vrc_end_unit();
    vrc_write_unit(output.c_str());
  }

 private:
  std::map<std::string, vrc_handle> atoms_;
  std::map<std::pair<std::string, uint32_t>, vrc_handle> functors_;
  std::map<std::tuple<std::string, uint32_t, std::string>, vrc_handle> procedures_;

  vrc_handle atom(const std::string& text) {
    auto it = atoms_.find(text);
    if (it != atoms_.end()) return it->second;
    return atoms_[text] = vrc_new_atom(text.c_str());
  }
  vrc_handle functor(const std::string& name, uint32_t arity) {
    auto key = std::make_pair(name, arity);
    auto it = functors_.find(key);
    if (it != functors_.end()) return it->second;
    return functors_[key] = vrc_new_functor(atom(name), arity);
  }
  vrc_handle procedure(const std::string& name, uint32_t arity, const std::string& module) {
    auto key = std::make_tuple(name, arity, module);
    auto it = procedures_.find(key);
    if (it != procedures_.end()) return it->second;
    return procedures_[key] = vrc_new_procedure(functor(name, arity), atom(module));
  }

  [[noreturn]] static void fail(const Clause& c, const Record* r, const std::string& what) {
    throw std::runtime_error(c.source + ": " + c.name + "/" + std::to_string(c.arity) +
                             " (item stream line " + std::to_string(r ? r->line : 0) + "): " + what);
  }
  static int64_t integer(const Record& r, size_t i) { return i < r.args.size() ? r.args[i].integer : 0; }
  static const std::string& text(const Clause& c, const Record& r, size_t i) {
    if (i >= r.args.size() || r.args[i].kind != vr::stage0::Value::ATOM) fail(c, &r, "an atom was expected");
    return r.args[i].text;
  }

  // A clause whose code starts by matching its first argument against a
  // constant, a structure, a list or a boxed number joins its procedure's
  // switch block, as the engine indexes a clause added at run time; the
  // image converter builds the block's tables. The key's symbol was entered
  // into its use chain with the instruction, so the key is not read again.
  static bool first_argument_indexed(const Clause& c) {
    for (const Record& r : c.code) {
      if (r.name == "flags") continue;  // no code
      if (r.name != "op") return false;
      // The key is the operand word after the padded opcode (the operand
      // is aligned behind the 8-byte header), as the engine and the image
      // converter read it; the list instruction has none.
      const unsigned v = unsigned(integer(r, 0));
      const bool padded = integer(r, 1) == 1;
      if (v == 2u * vr::I_get_list_a1) return true;
      return padded && (v == 2u * vr::I_get_constant_a1 || v == 2u * vr::I_get_structure_a1 ||
                        v == 2u * vr::I_get_boxed_a1);
    }
    return false;
  }

  void clause(const Clause& c) {
    vrc_handle p = procedure(c.name, c.arity, c.module);
    if (bind_modules && built_in_module(c.module)) vrc_set_flags(p, vr::PROC_SYSTEM);
    if (c.dynamic_declaration) {
      // A dynamic procedure without clauses; static clauses from any
      // stream make it static (stage 0 lays no dynamic clauses).
      if (!vrc_has_clauses(p)) vrc_set_kind(p, 3);
      return;
    }
    vrc_set_kind(p, 1);
    vrc_align();
    vrc_link_static_clause(p, c.arity, first_argument_indexed(c) ? 1 : 0);
    uint32_t start = vrc_offset();
    const unsigned box_marker = 2u * vr::I_box_block;
    bool after_marker = false;
    for (const Record& r : c.code) {
      uint32_t pos = vrc_offset() - start;
      if (r.name == "op") {
        unsigned v = unsigned(integer(r, 0));
        if (v >= unsigned(vr::kVirtualOpcodeCount) || (v & 1) != 0) fail(c, &r, "no such instruction");
        vrc_emit_opcode(v);
        uint32_t written = vrc_offset() - start - pos;
        unsigned padded = unsigned(integer(r, 1));
        // The box marker and the alignment-dependent two-byte forms take
        // their filler or variant from the cursor; the others must agree
        // with the compiler's layout.
        if (v == box_marker) {
          after_marker = written == 4;
          continue;
        }
        if (vr::operand_class(v) != 35 && written != 2 + 2 * padded)
          fail(c, &r, "the back end padded the opcode otherwise than the compiler");
        continue;
      }
      if (after_marker && r.name == "h") {  // the marker's filler, written already
        after_marker = false;
        continue;
      }
      after_marker = false;
      if (r.name == "h") {
        vrc_emit16(uint32_t(integer(r, 0)) & 0xFFFF);
      } else if (r.name == "w") {
        vrc_emit32(uint32_t(integer(r, 0)));
      } else if (r.name == "atom") {
        vrc_emit_use(atom(text(c, r, 0)));
      } else if (r.name == "functor") {
        vrc_emit_use(functor(text(c, r, 0), uint32_t(integer(r, 1))));
      } else if (r.name == "proc") {
        vrc_emit_use(procedure(text(c, r, 0), uint32_t(integer(r, 1)), text(c, r, 2)));
      } else if (r.name == "small") {
        vrc_emit_small_integer(int32_t(integer(r, 0)));
      } else if (r.name == "box") {
        vrc_emit32(uint32_t(integer(r, 0)) + 1);
      } else if (r.name == "box_integer") {
        vrc_emit_integer_box(int32_t(integer(r, 0)));
      } else if (r.name == "box_float") {
        vrc_emit_float_box(r.args.empty() ? 0.0 : r.args[0].number);
      } else if (r.name == "pseudo" && text(c, r, 0).compare(0, 2, "V9") == 0) {
        // An engine cell by its exported name ("V9nnnnnn"): the runner
        // gives the use the cell's address.
        vrc_new_foreign_ref(atom("_" + text(c, r, 0)));
        vrc_emit32(0);
      } else if (r.name == "pseudo") {
        // A system-variable field: the PSEUDO record's address, which the
        // image converter adds to the field's offset written here.
        uint32_t offset = 0;
        if (!vr::stage0::pseudo_field_offset(text(c, r, 0), offset))
          fail(c, &r, "no system-variable field is named " + text(c, r, 0));
        vrc_new_foreign_ref(atom("_V9PSEUDO"));
        vrc_emit32(offset);
      } else if (r.name == "external") {
        // A C function by name: a foreign reference at this place, which
        // the image converter turns into an external symbol (the C
        // compiler's leading "_" added).
        vrc_new_foreign_ref(atom("_" + text(c, r, 0)));
        vrc_emit32(0);
      } else if (r.name == "flags") {
        // Procedure flags beyond the kind (callable from C); no code.
        vrc_set_flags(p, uint32_t(integer(r, 0)) & 0xFFFF);
        continue;
      } else {
        fail(c, &r, "record " + r.name + " is not replayed at stage 0");
      }
    }
    if (vrc_offset() - start != c.size) fail(c, nullptr, "the clause does not come out at its size");
    // The header's size word: the whole block, header and boxes included.
    vrc_patch16(start - 8 + 2, 8 + c.size);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string output;
  std::vector<std::string> inputs;
  if (argc == 3 && std::string(argv[1]) != "-o") {
    inputs.push_back(argv[1]);
    output = argv[2];
  } else if (argc >= 4 && std::string(argv[1]) == "-o") {
    output = argv[2];
    inputs.assign(argv + 3, argv + argc);
  } else {
    std::fprintf(stderr, "usage: vrc_replay ITEMS OUTPUT.vof\n       vrc_replay -o OUTPUT.vof ITEMS...\n");
    return 2;
  }
  try {
    std::vector<Clause> clauses;
    for (const std::string& input : inputs) {
      std::ifstream in(input);
      if (!in) throw std::runtime_error("cannot open " + input);
      std::vector<Clause> more;
      try {
        more = vr::stage0::read_item_stream(in);
      } catch (const std::runtime_error& e) {
        throw std::runtime_error(input + ": " + e.what());
      }
      for (Clause& c : more) c.source = input;
      clauses.insert(clauses.end(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
    }
    Replay replay;
    vrc_tool_start("vrc");
    replay.unit(clauses, output);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vrc_replay: %s\n", e.what());
    return 1;
  }
  return 0;
}
