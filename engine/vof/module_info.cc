// The module-information exports (see module_info.h): reports go out under
// the engine's VOF program name.
//
// The reader hands out each name or text in memory of its own, which the
// caller frees. The stub's result instruction reads a text only after the
// export has returned, so the engine keeps the last text it handed out and
// frees it at the next call, or when the reading ends.
#include "vof/module_info.h"

#include <cstdlib>

#include "toollib/vof_module_info.h"
#include "vof/vof_reader.h"

namespace {

char* handed_out = nullptr;

void release_text() {
  std::free(handed_out);
  handed_out = nullptr;
}

void hand_out(char** text) {
  release_text();
  handed_out = *text;
}

}  // namespace

extern "C" int32_t V9002693(const char* path) {
  release_text();
  return vr::tool::vof_module_info_open(path, vr::VOF_ENGINE_PROGRAM_NAME);
}
extern "C" void V9002692(char** name, int32_t* exports, int32_t* metas) {
  vr::tool::vof_module_info_module(name, exports, metas);
  hand_out(name);
}
extern "C" void V9002689(char** name, int32_t* arity) {
  vr::tool::vof_module_info_export(name, arity);
  hand_out(name);
}
extern "C" void V9002690(char** name, int32_t* count) {
  vr::tool::vof_module_info_meta(name, count);
  hand_out(name);
}
extern "C" void V9002691(char** text) {
  vr::tool::vof_module_info_meta_arg(text);
  hand_out(text);
}
extern "C" void V9002672() {
  release_text();
  vr::tool::vof_module_info_end();
}
