// The link editor's state: the merged code and data segments and the
// records of everything the inputs name (atoms, functors, procedures,
// source files, foreign references, database references, modules and
// dependencies), from which the merged VOF file is written.
//
// Uses are kept as lists of places in the merged segments; the writer
// links each symbol's places into one ring when it writes the file, so
// joining what two inputs share is a matter of concatenating lists.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vr::vrld {

constexpr uint32_t NONE = 0xFFFFFFFF;

struct Places {
  std::vector<uint32_t> code;  // offsets in the merged code segment
  std::vector<uint32_t> data;  // offsets in the merged data segment
};

// An atom or a literal atom word (atoms below 15, which every engine has).
struct NameRef {
  bool literal = false;
  uint32_t word = 0;     // literal: the atom word
  uint32_t atom = NONE;  // else: the atom record
};

struct LinkAtom {
  std::string text;
  bool hidden = false;          // an atom without text: never shared
  int32_t fixed = -1;           // 0 to 14: a fixed atom whose functors are literal words
  Places uses;
  std::map<uint32_t, uint32_t> functors;  // arity -> functor record
};

struct LinkFunctor {
  uint32_t atom;
  uint32_t arity;
  Places uses;
  std::vector<uint32_t> procedures;
};

struct LinkProcedure {
  uint32_t functor;
  NameRef module;
  bool details = false;
  uint32_t first = 0, last = 0;
  uint16_t flags = 0, file = 0;
  Places uses;
  std::vector<uint32_t> dbrefs;  // database references it owns, in table order
  std::set<uint16_t> file_numbers;  // of a multifile procedure's clauses
};

struct LinkFile {
  NameRef name;
  uint32_t number;
  std::string source;  // the input that brought it
};

struct LinkForeign {
  bool named;
  NameRef name;
  uint32_t offset;
};

struct LinkDbref {
  Places uses;
  uint32_t object;
  uint32_t owner = NONE;
};

// A dependency of the merged file or a node of the input queue.
struct QueueNode {
  int kind;               // 0 dropped, 1 VOF, 2 object or resource, 3 library, 4 shared library
  std::string spec;       // the file specification
  std::string codes;      // path codes (empty: none)
  std::string source;     // the file that named it ("" none)
  std::string resolved;   // "" until resolved
  std::string directory;  // search directory ("" none)
  bool has_directory = false;
};

struct LinkState {
  std::vector<uint8_t> code{0, 0, 0, 0};  // word 0 heads the switch ring
  std::vector<uint8_t> data{0, 0, 0, 0};
  bool empty = true;                     // no input laid yet
  uint32_t code_chain = 0, data_chain = 0;  // heads of the block chains (header words 23, 24)

  std::vector<LinkAtom> atoms;
  std::map<std::string, uint32_t> named_atoms;  // byte-wise order of the texts
  std::map<uint32_t, uint32_t> fixed_atoms;     // atom number -> record
  std::vector<LinkFunctor> functors;
  std::vector<LinkProcedure> procedures;
  std::map<std::pair<uint32_t, uint64_t>, uint32_t> procedure_index;  // (functor, module key)
  std::vector<LinkFile> files;
  std::vector<LinkForeign> foreign_refs;
  std::vector<LinkDbref> dbrefs;

  std::vector<std::vector<uint8_t>> module_records;  // raw records, input order
  std::set<std::string> module_names;

  std::vector<QueueNode> vof_dependencies;
  std::vector<QueueNode> object_dependencies;
  uint32_t merged = 0;  // VOF files merged
  std::string current_input;
};

// The fixed atom record of an atom number below 15.
uint32_t fixed_atom(LinkState& s, uint32_t number);
// The named atom of a text, made when new.
uint32_t named_atom(LinkState& s, const std::string& text);
// The functor of an atom and arity, made when new.
uint32_t functor_of(LinkState& s, uint32_t atom, uint32_t arity);
// "module:name/arity" for reports.
std::string procedure_text(const LinkState& s, uint32_t functor, const NameRef& module);

}  // namespace vr::vrld
