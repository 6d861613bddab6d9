// get_dependencies/8 (V9002683): the dependency records of the VOF file the
// loader holds, as four pairs of lists for the Prolog side: VOF files,
// object files, libraries and shared libraries, each a list of file
// specifications and a list of the directories they are relative to (the
// empty atom for none). Entries are put in front, so each list comes out
// newest first; the Prolog side reverses them.
#include "vof/vof_dependency_lists.h"

#include "toollib/file_specs.h"
#include "vof/vof_loader.h"
#include "vr/vof.h"
#include "vr/vr.h"

namespace vr {
namespace {

// The specification term of an entry: the text's names (alias(name) nests
// outwards), then its path codes as aliases around it, innermost code
// first. False for a text that is no specification (the parser reports it)
// or an unknown path code.
bool dependency_spec_term(const tool::VofDependency& d, VR_term out) {
  tool::FileSpecNode* names = nullptr;
  if (tool::parse_file_spec(d.spec.c_str(), true, &names) == 0) return false;
  VR_term inner = VR_new_term_ref();
  bool first = true;
  for (tool::FileSpecNode* n = names; n; n = n->next) {
    VR_atom a = VR_atom_from_string(n->text);
    if (first) {
      VR_put_atom(out, a);
      first = false;
    } else {
      VR_put_term(inner, out);
      VR_cons_functor(out, a, 1, inner);
    }
  }
  tool::free_file_spec(names, true);
  for (size_t i = d.path_codes.size(); i > 0; --i) {
    const char* alias = path_code_alias(static_cast<unsigned char>(d.path_codes[i - 1]));
    if (!alias) return false;
    VR_put_term(inner, out);
    VR_cons_functor(out, VR_atom_from_string(alias), 1, inner);
  }
  return true;
}

void push_front(VR_term list, VR_term item) {
  VR_term tail = VR_new_term_ref();
  VR_put_term(tail, list);
  VR_cons_list(list, item, tail);
}

}  // namespace
}  // namespace vr

extern "C" void V9002683(VR_term s1, VR_term f1, VR_term s2, VR_term f2, VR_term s3, VR_term f3,
                         VR_term s4, VR_term f4) {
  using namespace vr;
  const VR_term specs[4] = {s1, s2, s3, s4};
  const VR_term froms[4] = {f1, f2, f3, f4};
  VR_term spec_lists[4], from_lists[4];
  for (int k = 0; k < 4; ++k) {
    spec_lists[k] = VR_new_term_ref();
    from_lists[k] = VR_new_term_ref();
    VR_put_nil(spec_lists[k]);
    VR_put_nil(from_lists[k]);
  }
  VR_term spec = VR_new_term_ref();
  VR_term from = VR_new_term_ref();
  for (const tool::VofDependency& d : vof_load().contents.dependencies) {
    if (d.kind < 1 || d.kind > 4) continue;
    if (!dependency_spec_term(d, spec)) continue;
    VR_put_atom(from, VR_atom_from_string(d.has_from ? d.from.c_str() : ""));
    push_front(spec_lists[d.kind - 1], spec);
    push_front(from_lists[d.kind - 1], from);
  }
  for (int k = 0; k < 4; ++k) {
    VR_put_term(specs[k], spec_lists[k]);
    VR_put_term(froms[k], from_lists[k]);
  }
}
