// The dependency lists of a save (see save_dependencies.h).
#include "vof/save_dependencies.h"

#include "control/errors.h"
#include "memory/atoms.h"
#include "vr/arena.h"
#include "vr/term.h"
#include "vr/vof.h"

namespace vr {
namespace {

// Turns file specification terms into text, gathers them in two process-wide lists and lays these
// out as bytes for the file being written. V9002719 converts and checks a term, then hands it to
// record_save_dependency. save_dependency_area only reads the lists, so entries carry over into a
// later save unless clear_save_dependencies runs in between.
constexpr int ERROR_DOMAIN = 14;  // domain_error(Goal, Arg, Domain, Culprit, 0)

std::vector<SaveDependency> vof_list, object_list;

bool name_text(TermCell w, std::string* out) {
  // Functor words and box headers carry tag 111 too, so the tag alone does not prove an atom.
  if (!has_tag_111(w) || is_functor_word(w) || is_box_header(w)) return false;
  out->assign(atom_cstring(w), atom_length(w));
  return out->find('\0') == std::string::npos;
}

}  // namespace

bool spec_text_of_term(VR_term spec, std::string* text) {
  TermCell t = deref(spec);
  std::string closing;
  text->clear();
  // Aliases nest: library(vantrel(name)) is "library(vantrel(name))".
  for (int depth = 0; depth < 64; ++depth) {
    if (has_tag_111(t)) {
      std::string name;
      if (!name_text(t, &name)) return false;
      *text += name;
      *text += closing;
      return true;
    }
    if (!is_struct_ptr(t)) return false;
    const Addr at = struct_address(t);
    const TermCell f = word(at);
    if (!is_functor_word(f) || functor_arity(f) != 1) return false;
    std::string alias;
    if (!name_text(functor_name(f), &alias)) return false;
    *text += alias;
    *text += '(';
    closing += ')';
    t = deref(word(at + 4));
  }
  // Reached when 64 steps find no atom; the bound also ends the walk on a cyclic term.
  return false;
}

bool record_save_dependency(uint8_t kind, const std::string& spec, const std::string& from) {
  if (kind < 1 || kind > 4) return false;
  std::vector<SaveDependency>& list = kind == VOF_DEPENDENCY_VOF ? vof_list : object_list;
  // Only the text is compared: on the shared list of kinds 2 to 4, the first entry's kind and
  // directory stay.
  for (const SaveDependency& d : list)
    if (d.spec == spec) return true;
  list.push_back({kind, spec, from});
  return true;
}

std::vector<uint8_t> save_dependency_area(uint32_t* vof_count, uint32_t* object_count) {
  std::vector<uint8_t> area;
  for (const std::vector<SaveDependency>* list : {&vof_list, &object_list}) {
    for (const SaveDependency& d : *list) {
      area.push_back(d.kind);
      area.push_back(0);  // no path codes: the text carries the aliases
      area.insert(area.end(), d.spec.begin(), d.spec.end());
      area.push_back(0);
      // The directory part is optional: kind 1 with "lib(a)" and none takes 1 + 1 + 6 + 1 = 9
      // bytes.
      if (!d.from.empty()) {
        area.push_back(VOF_DEPENDENCY_FROM);
        area.insert(area.end(), d.from.begin(), d.from.end());
        area.push_back(0);
      }
    }
  }
  *vof_count = uint32_t(vof_list.size());
  *object_count = uint32_t(object_list.size());
  return area;
}

void clear_save_dependencies() {
  vof_list.clear();
  object_list.clear();
}

}  // namespace vr

extern "C" void V9002719(int32_t kind, VR_term spec, const char* from) {
  std::string text;
  // The kind is tested before it is narrowed to a byte, where 257 would pass as 1.
  if (!vr::spec_text_of_term(spec, &text) || kind < 1 || kind > 4) {
    vr::raise_error(vr::ERROR_DOMAIN, 2, vr::atom_from_cstring("file_specification"),
                    vr::deref(spec), 0);
    return;
  }
  vr::record_save_dependency(uint8_t(kind), text, from ? from : "");
}
