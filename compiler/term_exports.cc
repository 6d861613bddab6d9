// The numbered exports of libvrc.so that work on Prolog terms through the
// engine's C term interface (resolved against the engine that loads the
// library). They carry the engine's own export names, so they live only in
// the shared library.
#include <cstdlib>

#include "compiler/backend.h"
#include "vr/vr.h"

using namespace vr::vrc;

extern "C" {

__attribute__((visibility("default"))) void V9002719(uint32_t kind, VR_term spec,
                                                     const char* from_name) {
  record_dependency_term(kind, spec, from_name);
}
__attribute__((visibility("default"))) void V9002717(const char* path, VR_term list) {
  read_vof_dependencies(path, list);
}
__attribute__((visibility("default"))) char* V9002677(VR_term spec, const char* extension) {
  return spec_text_of_term(spec, extension);
}
__attribute__((visibility("default"))) int32_t V9002707(const char* text, char** prefix,
                                                     VR_term term) {
  return prefixed_spec_term(text, prefix, term);
}

}  // extern "C"
