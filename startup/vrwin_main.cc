// vrwin: the development executable. Its linked image is compiled in as a
// container of bytes (vrwin_image.h).
#include "entry.h"
#include "vrwin_image.h"

int main(int argc, char** argv) {
  vr::development_entry(argc, argv, vrwin_image, vrwin_image_bytes);
}
