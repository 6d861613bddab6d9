// get_dependencies/8: the dependency records of the VOF file being loaded,
// as four pairs of lists (VOF files, object files, libraries, shared
// libraries), each pair a list of file specifications and a list of the
// names of the files that declared them. Each list holds its entries in the
// reverse of file order; the Prolog side turns them round.
//
// A specification's text comes back as an atom, wrapped in the alias
// structures of its path codes (outermost alias outermost).
#include <string>

#include "memory/atoms.h"
#include "vof/vof_loader.h"
#include "vr/vof.h"
#include "vr/vr.h"

namespace vr {
namespace {

constexpr int DEPENDENCY_KINDS = 4;

VR_term specification_term(const tool::VofDependency& d) {
  VR_term t = VR_new_term_ref();
  VR_put_atom(t, VR_atom_from_string(d.spec.c_str()));
  for (size_t i = d.path_codes.size(); i-- > 0;) {
    const char* alias = path_code_alias(static_cast<unsigned char>(d.path_codes[i]));
    if (!alias) continue;
    VR_term inner = t;
    t = VR_new_term_ref();
    VR_cons_functor(t, VR_atom_from_string(alias), 1, inner);
  }
  return t;
}

}  // namespace
}  // namespace vr

using namespace vr;

extern "C" void V9002683(uint32_t vof_specs, uint32_t vof_names, uint32_t object_specs,
                         uint32_t object_names, uint32_t library_specs, uint32_t library_names,
                         uint32_t executable_specs, uint32_t executable_names) {
  const uint32_t outs[2 * DEPENDENCY_KINDS] = {vof_specs,     vof_names,     object_specs,     object_names,
                                               library_specs, library_names, executable_specs, executable_names};
  VR_term lists[2 * DEPENDENCY_KINDS];
  for (VR_term& l : lists) {
    l = VR_new_term_ref();
    VR_put_nil(l);
  }
  for (const tool::VofDependency& d : vof_load().contents.dependencies) {
    if (d.kind < 1 || d.kind > DEPENDENCY_KINDS) continue;
    VR_term spec = specification_term(d);
    VR_term from = VR_new_term_ref();
    VR_put_atom(from, VR_atom_from_string(d.has_from ? d.from.c_str() : ""));
    VR_term& specs = lists[2 * (d.kind - 1)];
    VR_term& names = lists[2 * (d.kind - 1) + 1];
    VR_term s = VR_new_term_ref(), n = VR_new_term_ref();
    VR_cons_list(s, spec, specs);
    VR_cons_list(n, from, names);
    specs = s;
    names = n;
  }
  for (int i = 0; i < 2 * DEPENDENCY_KINDS; ++i) word(outs[i]) = word(lists[i]);
}
