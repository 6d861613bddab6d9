// Atom numbers and procedure-area symbols of a VOF file (see vof_symbols.h).
#include "toollib/vof_symbols.h"

#include <cstring>

#include "toollib/status.h"
#include "toollib/vof_chain.h"

namespace vr::tool {

namespace {

// Builds the tables that give atom entries their numbers and procedure-area words their symbols,
// and answers lookups from them. Numbering comes first, then each entry's text chain is walked
// while AreaWalk notes the places behind the code, and last the entry offsets are added up.
// Lookups need the finished tables.
struct AreaWalk {
  VofSymbols* symbols;
  uint32_t code_size;
  uint32_t entry;
  static void visit(void* self, uint32_t place) {
    auto* w = static_cast<AreaWalk*>(self);
    // Places count through the code into the procedure area: with 256 bytes of code, place 264 is
    // area offset 8.
    if (place >= w->code_size) w->symbols->area_entry[place - w->code_size] = w->entry;
  }
};

}  // namespace

uint32_t vof_area_word(const VofFile& file, uint32_t area_offset) {
  // The sum is taken in 64 bits, so a large offset cannot wrap.
  if (uint64_t(area_offset) + 4 > file.procedure_area.size) return 0;
  uint32_t w;
  std::memcpy(&w, file.procedure_area.data + area_offset, 4);
  return w;
}

int32_t vof_map_symbols(const VofFile& file, const VofContents& contents, VofSymbols* symbols) {
  *symbols = VofSymbols{};
  VofSymbols& s = *symbols;
  s.texts.assign(VOF_FIXED_ATOMS, "$anon");
  s.hidden.assign(VOF_FIXED_ATOMS, false);
  s.texts[0] = "[]";
  s.texts[1] = ".";
  // A functor entry takes the number of the latest atom entry before it, or 0 when there is none.
  uint32_t recent = 0;
  for (const VofAtomEntry& e : contents.atoms) {
    if (e.is_atom) {
      if (e.list == 1 && (e.text == "[]" || e.text == ".")) {
        recent = e.text == "[]" ? 0 : 1;
      } else {
        recent = uint32_t(s.texts.size());
        s.texts.push_back(e.list == 1 ? e.text : "");
        s.hidden.push_back(e.list != 1);
      }
    }
    s.entry_atom.push_back(recent);
    s.entry_arity.push_back(e.is_atom ? -1 : int32_t(e.arity));
  }
  const uint32_t code_size = file.code.size;
  for (uint32_t i = 0; i < contents.atoms.size(); ++i) {
    const VofAtomEntry& e = contents.atoms[i];
    if (!e.has_text) continue;
    AreaWalk walk{&s, code_size, i};
    if (vof_walk_chain(file, VOF_TEXT_CHAIN, e.text_head, &AreaWalk::visit, &walk) != VOF_OK)
      return set_error(VOF_BAD_FILE);
  }
  // With two files and one foreign reference, the files are at 0 and 8, the reference at 20 and
  // the first procedure at 32, as a word closes each list.
  uint32_t at = 0;
  for (size_t i = 0; i < contents.files.size(); ++i, at += 8) s.file_at.push_back(at);
  at += 4;
  for (size_t i = 0; i < contents.foreign_refs.size(); ++i, at += 8) s.foreign_at.push_back(at);
  at += 4;
  for (const VofProcedure& p : contents.procedures) {
    s.procedure_at.push_back(at);
    at += 8 + (p.has_details ? 12 : 0) + 4 * (p.has_text + p.has_data + p.has_dbref);
  }
  return VOF_OK;
}

VofSymbolRef vof_area_symbol(const VofFile& file, const VofSymbols& symbols, uint32_t area_offset) {
  VofSymbolRef r{};
  auto it = symbols.area_entry.find(area_offset);
  if (it != symbols.area_entry.end()) {
    r.from_chain = true;
    r.entry = it->second;
    r.atom = symbols.entry_atom[it->second];
    r.arity = symbols.entry_arity[it->second];
    return r;
  }
  uint32_t w = vof_area_word(file, area_offset);
  r.from_chain = false;
  // The literal 0x02000027 gives atom 4 and arity 2.
  r.atom = (w >> 3) & 0x1FFFFF;
  r.arity = int32_t(w >> 24);
  return r;
}

}  // namespace vr::tool
