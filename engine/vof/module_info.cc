// The module-information exports (see module_info.h): reports go out under
// the engine's VOF program name.
#include "vof/module_info.h"

#include "toollib/vof_module_info.h"
#include "vof/vof_reader.h"

extern "C" int32_t V9002693(const char* path) {
  return vr::tool::vof_module_info_open(path, vr::VOF_ENGINE_PROGRAM_NAME);
}
extern "C" void V9002692(char** name, int32_t* exports, int32_t* metas) {
  vr::tool::vof_module_info_module(name, exports, metas);
}
extern "C" void V9002689(char** name, int32_t* arity) { vr::tool::vof_module_info_export(name, arity); }
extern "C" void V9002690(char** name, int32_t* count) { vr::tool::vof_module_info_meta(name, count); }
extern "C" void V9002691(char** text) { vr::tool::vof_module_info_meta_arg(text); }
extern "C" void V9002672() { vr::tool::vof_module_info_end(); }
