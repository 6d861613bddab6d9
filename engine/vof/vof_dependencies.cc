// The dependency lists of the VOF file being loaded (see vof_dependencies.h).
#include "vof/vof_dependencies.h"

#include "toollib/file_specs.h"
#include "toollib/status.h"
#include "vof/vof_loader.h"

namespace vr {

namespace {

// The term of one specification text: the innermost name's atom, wrapped
// name by name into structures of arity 1. False when the text does not
// parse (the parser has reported it).
bool spec_term(const char* text, VR_term out) {
  tool::FileSpecNode* names = nullptr;
  if (tool::parse_file_spec(text, true, &names) == 0) return false;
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
  return !first;
}

// The term of one entry: its path codes (outermost first) as aliases around
// the term of its text.
bool dependency_term(const tool::VofDependency& d, VR_term out) {
  if (!spec_term(d.spec.c_str(), out)) return false;
  VR_term inner = VR_new_term_ref();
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

int32_t filespec_from_string(const char* text, VR_term out) { return spec_term(text, out) ? 1 : 0; }

void put_loaded_dependencies(const VR_term lists[8]) {
  for (int i = 0; i < 8; ++i) VR_put_nil(lists[i]);
  VR_term spec = VR_new_term_ref();
  VR_term from = VR_new_term_ref();
  for (const tool::VofDependency& d : vof_load().contents.dependencies) {
    if (d.kind < 1 || d.kind > 4) continue;
    if (!dependency_term(d, spec)) continue;
    VR_put_atom(from, VR_atom_from_string(d.has_from ? d.from.c_str() : ""));
    push_front(lists[2 * (d.kind - 1)], spec);
    push_front(lists[2 * (d.kind - 1) + 1], from);
  }
}

}  // namespace vr

extern "C" int32_t V9002683(VR_term s1, VR_term f1, VR_term s2, VR_term f2, VR_term s3, VR_term f3,
                            VR_term s4, VR_term f4) {
  const VR_term lists[8] = {s1, f1, s2, f2, s3, f3, s4, f4};
  vr::put_loaded_dependencies(lists);
  return 0;
}

extern "C" int32_t V9002676(const char* text, VR_term out) { return vr::filespec_from_string(text, out); }
