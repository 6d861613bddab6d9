// Fuzz target: file specifications as the tools and the link editor parse
// them (alias(alias(name)) forms), and the suffix helpers on the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toollib/file_specs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // up to the first NUL, as a C string arrives
  for (bool innermost_first : {false, true}) {
    vr::tool::FileSpecNode* list = nullptr;
    if (vr::tool::parse_file_spec(text.c_str(), innermost_first, &list) > 0 && list)
      vr::tool::free_file_spec(list, true);
  }
  vr::tool::base_name_length(text.c_str());
  std::string copy = text;
  vr::tool::strip_suffix(".vof", copy.data());
  return 0;
}
