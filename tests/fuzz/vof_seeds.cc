// Writes the VOF reader's seed corpus: the test builder's sample file in both
// byte orders, with and without a saved-state prefix.
//
//   fuzz_vof_seeds <directory>
#include <cstdio>
#include <string>
#include <vector>

#include "support/vof_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_vof_seeds directory\n");
    return 2;
  }
  for (bool swapped : {false, true}) {
    for (bool prefix : {false, true}) {
      vr::test::VofBuilder b = vr::test::sample_vof();
      b.other_byte_order = swapped;
      b.saved_state_prefix = prefix;
      const std::vector<uint8_t> bytes = b.build();
      const std::string path = std::string(argv[1]) + "/sample" + (swapped ? "-swapped" : "") +
                               (prefix ? "-prefix" : "") + ".vof";
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        return 1;
      }
    }
  }
  return 0;
}
