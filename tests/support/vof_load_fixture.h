// Loading VOF files into a test machine: dynamic-procedure machinery (the
// loaded code runs there), the loader's sentinels and the atoms the answers
// print, a scratch file, and the loader's whole protocol as the Prolog
// loader drives it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/dynamic_fixture.h"

namespace vr::test {

class VofLoadFixture : public DynamicFixture {
 protected:
  std::string scratch;               // a file of this test's own
  std::map<std::string, Addr> procs;  // "name/arity" -> pred_ref of the last load

  void SetUp() override;
  void TearDown() override;

  // The whole protocol; every question about an existing definition is
  // answered with `answer` (first asked with -1, or -2 to take every loaded
  // definition at once). The loader's file records get engine file numbers
  // from `first_file_number` on. Returns the first non-zero status, or 0.
  int32_t load(const std::string& path, int32_t first_answer = -2, int32_t first_file_number = 1);

  void write_scratch(const std::vector<uint8_t>& bytes);
  static std::vector<uint8_t> read_all(const std::string& path);
};

}  // namespace vr::test
