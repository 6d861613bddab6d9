// The information sections of a VOF file read into host records: module
// tables, dependency entries, atom block entries with their texts, file
// records, foreign references, procedure records and db-reference entries.
// Decoding checks every count, offset and length against its section, so a
// damaged file gives 3 ("Bad VOF file") and never a read outside a buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vr/vof.h"

namespace vr::tool {

struct VofFile;

struct VofExport {
  std::string name;
  int arity;
};
struct VofMetaDeclaration {
  std::string name;
  std::vector<std::string> specs;  // one per argument
};
struct VofModule {
  std::string name;
  std::vector<VofExport> exports;
  std::vector<VofMetaDeclaration> metas;
};

struct VofDependency {
  uint8_t kind;            // 1 VOF file; other kinds go with the object dependencies
  std::string path_codes;  // outermost alias first (vr/vof.h PathCode)
  std::string spec;
  bool has_from;
  std::string from;        // the file that declared the dependency
};

// An entry of the atom block: an atom, or a functor of the atom before it.
struct VofAtomEntry {
  bool is_atom;
  int list;          // 0 atoms without text, 1 atoms with a text in the atom strings
  uint8_t arity;     // functors
  bool has_text, has_data;
  uint32_t text_head, data_head;
  std::string text;  // list 1 atoms
};

struct VofFileRecord {
  uint32_t name;  // text-chain link of the file name's atom
  uint32_t file_id;
};
struct VofForeignRef {
  uint32_t name;  // -1: the operand word holds a virtual opcode
  uint32_t code_offset;
};
struct VofProcedure {
  uint32_t functor, module;
  bool has_details;
  uint32_t first, last;
  uint16_t flags, file_id;
  bool has_text, has_data, has_dbref;
  uint32_t text_head, data_head, dbref_head;
};

struct VofContents {
  std::vector<VofModule> modules;
  std::vector<VofDependency> dependencies;
  std::vector<VofAtomEntry> atoms;
  std::vector<VofFileRecord> files;
  std::vector<VofForeignRef> foreign_refs;
  std::vector<VofProcedure> procedures;
  std::vector<VofDbrefEntry> dbrefs;
};

// Decodes the information sections. 0 or 3 (also in the error cell).
int32_t vof_decode(const VofFile& file, VofContents* contents);
// Decodes the file and walks every relocation chain, the switch ring and the
// filler chains it names. 0 or 3 (also in the error cell).
int32_t vof_check_file(const VofFile& file);
// Checks the VOF file ids that file records and procedure definitions carry
// against the file count (header word 11): record ids run from 1 to the
// count, a definition names 0 (no file) or one of them. Tools that index
// tables by these ids refuse a file that fails: 0 or 3 (also in the error
// cell).
int32_t vof_check_file_ids(const VofFile& file, const VofContents& contents);

}  // namespace vr::tool
