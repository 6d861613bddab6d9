// Starts the engine with vrwin's test image for the C query program: the
// image copied into the arena and handed over, then _VR_initialize.
#include <cstdio>
#include <string>

#include "image_loader.h"
#include "vr/image.h"
#include "vrwin_image.h"

extern "C" int _VR_initialize(int argc, char** argv);

extern "C" int start_test_image(int argc, char** argv) {
  std::string error;
  const vr::LinkedImageHeader* image =
      vr::copy_image_into_arena(vrwin_image, vrwin_image_bytes, &error);
  if (!image) {
    std::fprintf(stderr, "test image: %s\n", error.c_str());
    return -1;
  }
  vr::set_image_cells(*image);
  V9003787();
  V9003785();
  return _VR_initialize(argc, argv);
}
