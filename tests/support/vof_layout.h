// An independent reading of a VOF file's bytes for the golden-file tests:
// the header words, the sections and their lengths, the module table, the
// dependencies, the atom strings and atom block, the procedure area and the
// text chains that name each procedure. It shares no code with the readers
// and writers it checks, so a golden file regenerated from a writer's own
// output is held to the format, not only to its previous bytes.
//
// decode_vof collects every place where the bytes break a rule of the
// format into `faults` and decodes what it can.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vr::test {

struct VofLayoutModule {
  std::string name;
  std::vector<std::pair<std::string, int>> exports;
  // Name, then the argument specifications.
  std::vector<std::pair<std::string, std::vector<std::string>>> metas;
};

struct VofLayoutDependency {
  int kind = 0;
  std::vector<int> path_codes;
  std::string text;
  std::string source;  // empty when absent
  bool has_source = false;
};

struct VofLayoutProcedure {
  std::string module;  // texts resolved through literals or text chains
  std::string name;
  int arity = 0;
  uint32_t module_word = 0;  // the literal module word, or 0xFFFFFFFF for a chain entry
  bool defined = false;      // plane 3: a definition is present
  uint32_t first = 0, second = 0;
  uint16_t flags = 0;
  uint16_t file_id = 0;
  bool text_chain = false, data_chain = false, dbref_chain = false;
};

struct VofLayout {
  std::vector<std::string> faults;
  uint32_t header[32] = {};
  size_t prefix = 0;  // 256 for a saved state
  size_t module_table_at = 0, code_at = 0, data_at = 0, dbref_at = 0, dependencies_at = 0,
         atom_strings_at = 0, sub_header_at = 0, bitmap_at = 0, procedure_area_at = 0,
         atom_block_at = 0, end_at = 0;
  uint32_t sub_header[16] = {};
  std::vector<VofLayoutModule> modules;
  std::vector<VofLayoutDependency> dependencies;
  std::vector<std::string> atoms;  // list 1 of the atom block, the atom strings in order
  int list0_atoms = 0;
  std::vector<std::pair<uint32_t, uint32_t>> file_records;  // name word, file id
  int unnamed_foreign = 0, named_foreign = 0;
  int switch_blocks = 0;  // blocks on the switch ring
  // Atom strings naming atoms 0 and 1 ("[]" and "."), which are literals in
  // a file and should have no text; a loader binds such a text to the atom.
  int texts_of_fixed_atoms = 0;
  // Items whose code-area uses form a ring (the first use holding the
  // distance to the last) where the format ends a chain's first use with 0
  // and starts it from the last use.
  std::vector<std::string> ring_chains;
  std::vector<VofLayoutProcedure> procedures;
};

// Decodes `bytes`; faults name the rule broken and where.
VofLayout decode_vof(const std::vector<uint8_t>& bytes);

// The bytes of a hex text: two hex digits a byte, separated by white space.
std::vector<uint8_t> bytes_of_hex(const std::string& text);

// The text of an atom below the file's own atoms, as the lister names it.
std::string fixed_atom_text(uint32_t atom_number);

}  // namespace vr::test
