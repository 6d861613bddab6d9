// VOF information as Prolog terms, through the engine's C term interface:
// file-specification terms to texts and back, recording a dependency given
// as a term, and reading the VOF dependencies of an existing VOF file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/backend.h"
#include "toollib/file_specs.h"
#include "toollib/files.h"
#include "toollib/status.h"
#include "toollib/vof_contents.h"
#include "toollib/vof_file.h"
#include "vr/vof.h"
#include "vr/vr.h"

// The term interface is the engine's: weak references, so that a program
// that links the back end without the engine (the stage-0 driver) still
// links; these functions then refuse.
#pragma weak VR_new_term_ref
#pragma weak VR_atom_from_string
#pragma weak VR_string_from_atom
#pragma weak VR_put_atom
#pragma weak VR_put_term
#pragma weak VR_put_nil
#pragma weak VR_cons_functor
#pragma weak VR_cons_list
#pragma weak VR_get_atom
#pragma weak VR_get_functor
#pragma weak VR_get_arg

namespace vr::vrc {

using namespace vr::tool;

namespace {

bool engine_present() {
  if (&VR_new_term_ref != nullptr) return true;
  set_error(VOF_MESSAGE);
  vof_report("Prolog terms need the engine");
  return false;
}

}  // namespace

char* spec_text_of_term(VR_term spec, const char* extension) {
  if (!engine_present()) return nullptr;
  std::string prefix, closing;
  VR_term t = spec;
  for (int depth = 0; depth < 64; ++depth) {
    VR_atom name;
    int arity = 0;
    if (VR_get_atom(t, &name)) {
      const char* text = VR_string_from_atom(name);
      if (!text) return nullptr;
      const char* with_suffix = add_file_suffix(text, extension);
      std::string whole = prefix + with_suffix + closing;
      if (with_suffix != text) std::free(const_cast<char*>(with_suffix));
      return strdup(whole.c_str());
    }
    if (!VR_get_functor(t, &name, &arity) || arity != 1) return nullptr;
    const char* alias = VR_string_from_atom(name);
    if (!alias) return nullptr;
    prefix += alias;
    prefix += "(";
    closing += ")";
    VR_term inner = VR_new_term_ref();
    if (!VR_get_arg(1, t, inner)) return nullptr;
    t = inner;
  }
  return nullptr;
}

void record_dependency_term(uint32_t kind, VR_term spec, const char* from_name) {
  char* text = spec_text_of_term(spec, nullptr);
  if (!text) {
    set_error(VOF_ILLEGAL_FILE_SPEC);
    vof_report("dependency");
    return;
  }
  record_dependency(kind, text, from_name);
  std::free(text);
}

int32_t spec_term_from_text(const char* text, VR_term out) {
  if (!engine_present()) return 0;
  FileSpecNode* names = nullptr;
  if (parse_file_spec(text, true, &names) == 0) return 0;
  VR_term inner = VR_new_term_ref();
  bool first = true;
  for (FileSpecNode* n = names; n; n = n->next) {
    VR_atom a = VR_atom_from_string(n->text);
    if (first) {
      VR_put_atom(out, a);
      first = false;
    } else {
      VR_put_term(inner, out);
      VR_cons_functor(out, a, 1, inner);
    }
  }
  free_file_spec(names, true);
  return 1;
}

namespace {

// The term of one dependency entry: its path codes as aliases around the
// term of its specification text.
bool dependency_term(const VofDependency& d, VR_term out) {
  if (!spec_term_from_text(d.spec.c_str(), out)) return false;
  VR_term inner = VR_new_term_ref();
  for (size_t i = d.path_codes.size(); i > 0; --i) {
    const char* alias = path_code_alias(static_cast<unsigned char>(d.path_codes[i - 1]));
    if (!alias) return false;
    VR_put_term(inner, out);
    VR_cons_functor(out, VR_atom_from_string(alias), 1, inner);
  }
  return true;
}

}  // namespace

void read_vof_dependencies(const char* path, VR_term result) {
  if (!engine_present()) return;
  int fd = -1;
  if (open_read(&fd, path) != VOF_OK) {
    vof_report(path);
    return;
  }
  VofFile file{};
  VofContents contents;
  int32_t status = vof_read_file(fd, &file, nullptr);
  ::close(fd);
  if (status == VOF_OK) status = vof_decode(file, &contents);
  vof_free_file(&file);
  if (status != VOF_OK) {
    vof_report(path);
    return;
  }
  VR_term list = VR_new_term_ref();
  VR_term head = VR_new_term_ref();
  VR_term tail = VR_new_term_ref();
  VR_put_nil(list);
  for (const VofDependency& d : contents.dependencies) {
    if (d.kind != VOF_DEPENDENCY_VOF) continue;
    if (!dependency_term(d, head)) continue;  // the parser has reported it
    VR_put_term(tail, list);
    VR_cons_list(list, head, tail);
  }
  VR_put_term(result, list);
}

int32_t prefixed_spec_term(const char* text, char** prefix, VR_term out) {
  if (!engine_present() || !text) return 0;
  const char* colon = std::strchr(text, ':');
  if (!colon) {
    VR_put_atom(out, VR_atom_from_string(""));
    return 1;
  }
  *prefix = strndup(text, size_t(colon - text));
  return spec_term_from_text(colon + 1, out);
}

}  // namespace vr::vrc
